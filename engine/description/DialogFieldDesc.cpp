/*
 * Answers questions about field kinds from the rows of kDialogFieldKinds, and copies field
 * records. For an install parameter, installParameterKind turns its Content into a kind,
 * installParameterShows turns that into a way of display, and installParameterText formats the
 * value accordingly.
 */
#include "engine/description/DialogFieldDesc.h"

#include "foundation/Paths.h"
#include "foundation/TextUtils.h"

#include <cstdlib>
#include <cstring>

int parseDialogFieldKind(const char *type) {
  if (!type)
    return 0;
  for (const DialogFieldKindName &entry : kDialogFieldKinds)
    if (_stricmp(type, entry.type) == 0)
      return entry.kind;
  return 0;
}

int dialogFieldKindRow(int kind) {
  for (int row = 0; row < kDialogFieldKindCount; ++row)
    if (kDialogFieldKinds[row].kind == kind)
      return row;
  return -1;
}

int installParameterKind(const char *content) {
  if (!content)
    return 0;
  if (_stricmp(content, "Info") == 0)
    return kFieldInfo;
  // Rows that show nothing are passed over, so the Content "Password" gives 0, which
  // installParameterShows turns into kNothing and installParameterText into the error text.
  for (const DialogFieldKindName &entry : kDialogFieldKinds)
    if (entry.parameter != ParameterShows::kNothing && _stricmp(content, entry.type) == 0)
      return entry.kind;
  return 0;
}

ParameterShows installParameterShows(int parameterKind) {
  if (parameterKind == kFieldInfo)
    return ParameterShows::kDescription;
  const int row = dialogFieldKindRow(parameterKind);
  return row < 0 ? ParameterShows::kNothing : kDialogFieldKinds[row].parameter;
}

void installParameterText(const DialogFieldDesc &field, int parameterKind, const char *value, char *out, int size) {
  const char *text = value ? value : "";
  // Declared outside the switch because text may point into one of these options until the copy at
  // the end.
  DynArray<SharedString> options;
  const ParameterShows shows = installParameterShows(parameterKind);
  switch (shows) {
  case ParameterShows::kYesNo:
    // Any nonzero number counts as yes; empty text or text without a leading number parses as 0
    // and gives "No".
    text = strtol(text, nullptr, 10) != 0 ? "Yes" : "No";
    break;
  case ParameterShows::kOption: {
    const long chosen = strtol(text, nullptr, 10);
    splitString(field.description, ';', options, 0);
    // With the Description "Small;Full;Custom" the value "1" shows "Full", while "7" is out of
    // range and is shown as it stands.
    if (chosen >= 0 && chosen < options.count && options.items[chosen].c_str() && *options.items[chosen].c_str())
      text = options.items[chosen].c_str();
    break;
  }
  case ParameterShows::kDescription:
    text = field.description;
    break;
  case ParameterShows::kPath:
  case ParameterShows::kText:
    break;
  case ParameterShows::kNothing:
    text = "Error reading parameter!";
    break;
  }
  if (size <= 0)
    return;
  // Cut at most size - 1 bytes, never inside a UTF-8 character.
  size_t length = strlen(text);
  // With size 6 and "abcd" followed by a two-byte character, length starts at 5, where text[5] is
  // a continuation byte; it steps back to 4, and "abcd" is written.
  if (length > static_cast<size_t>(size - 1)) {
    length = static_cast<size_t>(size - 1);
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
      --length;
  }
  memcpy(out, text, length);
  out[length] = '\0';
  // The cleaning works on the caller's copy, since the variable's value itself must not change.
  if (shows == ParameterShows::kPath)
    sanitizePath(out);
}

DialogFieldDesc::DialogFieldDesc() { layout.x = layout.y = layout.width = layout.height = -1; }

DialogFieldDesc &DialogFieldDesc::operator=(const DialogFieldDesc &other) {
  if (this == &other)
    return *this;
  kind = other.kind;
  layout = other.layout;
  // A null tooltip or style of the source arrives here as null and stays null in the copy.
  setTexts(other.label, other.variable, other.content, other.condition, other.description, other.enable,
           other.validationVariable, other.tooltip.c_str(), other.styleText.c_str());
  return *this;
}

void DialogFieldDesc::setTexts(const char *fieldLabel, const char *fieldVariable, const char *fieldContent,
                               const char *fieldCondition, const char *fieldDescription, const char *fieldEnable,
                               const char *fieldValidationVariable, const char *fieldTooltip, const char *fieldStyle) {
  copyStringBounded(label, fieldLabel ? fieldLabel : "", sizeof label);
  copyStringBounded(variable, fieldVariable ? fieldVariable : "", sizeof variable);
  copyStringBounded(content, fieldContent ? fieldContent : "", sizeof content);
  copyStringBounded(condition, fieldCondition ? fieldCondition : "", sizeof condition);
  copyStringBounded(description, fieldDescription ? fieldDescription : "", sizeof description);
  copyStringBounded(enable, fieldEnable ? fieldEnable : "", sizeof enable);
  copyStringBounded(validationVariable, fieldValidationVariable ? fieldValidationVariable : "",
                    sizeof validationVariable);
  // New texts, not shares: the source may be this record's own.
  SharedString newTooltip;
  if (fieldTooltip)
    newTooltip.assign(fieldTooltip);
  SharedString newStyle;
  if (fieldStyle)
    newStyle.assign(fieldStyle);
  tooltip = newTooltip;
  styleText = newStyle;
}
