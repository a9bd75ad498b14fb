#pragma once

#include "engine/description/ItemLayout.h"
#include "foundation/SharedString.h"

// What a field edits, from its "Type".
enum DialogFieldKind : int {
  kFieldDirectory = 30,
  kFieldCheckBox = 31,
  kFieldRadioButtons = 32,
  kFieldInstallParameter = 34,
  // Only given by the graphical front end to install parameters of type "Info".
  kFieldInfo = 35,
  kFieldEditBox = 36,
  kFieldPassword = 37,
  kFieldDiskSpace = 38,
  kFieldTextWithLinks = 40,
};

// The kind of a "Type" text (case ignored); 0 for a missing or unknown type.
int parseDialogFieldKind(const char *type);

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
