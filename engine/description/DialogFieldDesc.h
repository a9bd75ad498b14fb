#pragma once

#include "engine/description/ItemLayout.h"
#include "foundation/SharedString.h"

// What an install parameter whose Content names a kind shows of its variable's value: nothing
// ("Error reading parameter!"), the folder path cleaned, "Yes" or "No", the chosen option of its
// Description, the text as it is; or its Description (the Content "Info", which no row names).
enum class ParameterShows { kNothing, kPath, kYesNo, kOption, kText, kDescription };

// Every field kind a "Type" names, one row each: the type text (case ignored), the kind, its
// value, whether its value is a secret (kept out of the action log and the answer file, masked in
// the log), whether a typed value is stored without its outer white space (false for a kind that
// takes no typed text), what an install parameter shows of it, the console form (a
// ConsoleInterface class) and the graphical maker. Each front end expands the rows with its own
// column, so a row without one does not build and a new kind is one row here.
#define DIALOG_FIELD_KINDS(ROW)                                                                                        \
  ROW("Directory", kFieldDirectory, 30, false, true, kPath, DirectoryField, makeDirectoryField)                        \
  ROW("CheckBox", kFieldCheckBox, 31, false, false, kYesNo, CheckboxField, makeCheckBoxField)                          \
  ROW("RadioButtons", kFieldRadioButtons, 32, false, false, kOption, RadioField, makeRadioButtonsField)                \
  ROW("InstallParameter", kFieldInstallParameter, 34, false, false, kNothing, ParameterField,                          \
      makeInstallParameterField)                                                                                       \
  ROW("EditBox", kFieldEditBox, 36, false, true, kText, PlainTextField, makeEditBoxField)                              \
  ROW("Password", kFieldPassword, 37, true, false, kNothing, PasswordField, makePasswordField)                         \
  ROW("DiskSpace", kFieldDiskSpace, 38, false, false, kNothing, DiskSpaceField, makeDiskSpaceField)                    \
  ROW("TextWithLinks", kFieldTextWithLinks, 40, false, false, kNothing, LinkTextField, makeTextWithLinksField)

// What a field edits, from its "Type".
enum DialogFieldKind : int {
#define DIALOG_FIELD_KIND_ENUMERATOR(type, kind, value, secret, trimmed, parameter, console, graphical) kind = value,
  DIALOG_FIELD_KINDS(DIALOG_FIELD_KIND_ENUMERATOR)
#undef DIALOG_FIELD_KIND_ENUMERATOR
  // Only given by the graphical front end to install parameters of type "Info".
  kFieldInfo = 35,
};

struct DialogFieldKindName {
  const char *type;
  DialogFieldKind kind;
  bool secret;
  bool trimmed;
  ParameterShows parameter;
};

constexpr DialogFieldKindName kDialogFieldKinds[] = {
#define DIALOG_FIELD_KIND_NAME(type, kind, value, secret, trimmed, parameter, console, graphical)                      \
  {type, kind, secret, trimmed, ParameterShows::parameter},
    DIALOG_FIELD_KINDS(DIALOG_FIELD_KIND_NAME)
#undef DIALOG_FIELD_KIND_NAME
};
constexpr int kDialogFieldKindCount = static_cast<int>(sizeof kDialogFieldKinds / sizeof kDialogFieldKinds[0]);

constexpr bool sameFieldType(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x != y)
      return false;
  }
  return *a == *b;
}
// Whether no two rows share a "Type" (case ignored) and no row takes 0 (no kind) or kFieldInfo.
constexpr bool dialogFieldKindsDistinct() {
  for (int row = 0; row < kDialogFieldKindCount; ++row) {
    if (kDialogFieldKinds[row].kind == 0 || kDialogFieldKinds[row].kind == kFieldInfo)
      return false;
    for (int other = row + 1; other < kDialogFieldKindCount; ++other)
      if (sameFieldType(kDialogFieldKinds[row].type, kDialogFieldKinds[other].type))
        return false;
  }
  return true;
}
static_assert(dialogFieldKindsDistinct(), "each row of DIALOG_FIELD_KINDS has a Type and a value of its own");
// Whether an install parameter shows no secret kind, and no row takes kDescription (the Content
// "Info"'s).
constexpr bool dialogFieldSecretsStayHidden() {
  for (const DialogFieldKindName &row : kDialogFieldKinds)
    if ((row.secret && row.parameter != ParameterShows::kNothing) || row.parameter == ParameterShows::kDescription)
      return false;
  return true;
}
static_assert(dialogFieldSecretsStayHidden(), "an install parameter shows no secret kind's value");

// Whether the kind's value is a secret: never written to the action log or the answer file,
// masked in the log (its row says so; false for a kind no row has).
constexpr bool dialogFieldKindIsSecret(int kind) {
  for (const DialogFieldKindName &row : kDialogFieldKinds)
    if (row.kind == kind)
      return row.secret;
  return false;
}

// Whether a value typed into a field of the kind loses its outer white space when it is stored
// (its row says so; false for a kind no row has).
constexpr bool dialogFieldKindIsTrimmed(int kind) {
  for (const DialogFieldKindName &row : kDialogFieldKinds)
    if (row.kind == kind)
      return row.trimmed;
  return false;
}

// The kind of a "Type" text (case ignored); 0 for a missing or unknown type.
int parseDialogFieldKind(const char *type);
// The row of a kind in kDialogFieldKinds; -1 for a kind no row has (kFieldInfo among them).
int dialogFieldKindRow(int kind);

struct DialogFieldDesc;
// The kind an install parameter's Content names (case ignored): a row's whose column shows
// something, or kFieldInfo for "Info"; 0 for any other.
int installParameterKind(const char *content);
// What an install parameter of the kind (installParameterKind's) shows: its row's column,
// kDescription for kFieldInfo, kNothing for any other.
ParameterShows installParameterShows(int parameterKind);
// What an install parameter shows for its variable's value, at most size - 1 bytes, as
// installParameterShows says; "Error reading parameter!" when it shows nothing.
void installParameterText(const DialogFieldDesc &field, int parameterKind, const char *value, char *out, int size);

// One field: an input bound to an installation variable. Colours: [0] background (no
// attribute) and "LabelColour", [1] input, [2] button, [3] invalid state.
struct DialogFieldDesc {
  DialogFieldDesc();
  DialogFieldDesc(const DialogFieldDesc &other) { *this = other; }
  DialogFieldDesc &operator=(const DialogFieldDesc &other);

  // Copies the fixed texts cut to their fields (null gives empty); tooltip and style become
  // new texts, null when the argument is null.
  void setTexts(const char *fieldLabel, const char *fieldVariable, const char *fieldContent, const char *fieldCondition,
                const char *fieldDescription, const char *fieldEnable, const char *fieldValidationVariable,
                const char *fieldTooltip, const char *fieldStyle);

  char label[200] = "";
  // The variable the field edits: the content of the Field element.
  char variable[200] = "";
  int kind = 0;
  char content[512] = "";
  char condition[512] = "";
  char description[512] = "";
  char enable[512] = "";
  char validationVariable[512] = "";
  SharedString tooltip;
  SharedString styleText;
  ItemLayout layout;
};
