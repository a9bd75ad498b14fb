#include "engine/description/DialogFieldDesc.h"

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

DialogFieldDesc::DialogFieldDesc() { layout.x = layout.y = layout.width = layout.height = -1; }

DialogFieldDesc &DialogFieldDesc::operator=(const DialogFieldDesc &other) {
  if (this == &other)
    return *this;
  kind = other.kind;
  layout = other.layout;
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
