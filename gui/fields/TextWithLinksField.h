#pragma once

#include "foundation/DynArray.h"
#include "gui/PageRecords.h"
#include "gui/fields/DialogField.h"

#include <string>

class wxStaticText;

// One line of text whose braced words are links; a click on the k-th link runs the k-th button
// action of the Description (";"-separated). The field has no value.
class TextWithLinksField : public DialogField {
public:
  using DialogField::DialogField;

  // Runs the action of the clicked link: only the button actions the installer knows; any
  // other item does nothing and is logged as a warning.
  void handleCommand(int id) override;
  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  // Texts are destroyed; links go to the deferred destruction, as their click may be running.
  void destroyControls() override;
  void setEnabled(bool enable) override;
  void raiseControls() override;
  void loadValue() override {}
  void storeValue() override {}
  void arrangeControls(int *runningY) override;
  bool validate() override { return true; }
  void setVisible(bool show) override;

  // Whether one item of an action text is a button action: a keyword action or a variable
  // assignment such as [NAME]='value'.
  static bool isButtonAction(const char *item);
  // The known items of the action joined by ";"; the others are logged and dropped.
  std::string knownActions(const char *action);

  DynArray<wxStaticText *> texts;
  DynArray<PageButton> links;
};

DialogField *makeTextWithLinksField(const DialogFieldDesc &desc, int index, int spacing, bool trim);
