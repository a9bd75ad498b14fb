#pragma once

#include "gui/fields/DialogField.h"

#include <string>
#include <vector>

class wxSettableControl;
class wxStaticText;

// A label and one radio button per option of the Content; the variable holds the chosen
// option's zero-based index. Style words: "horizontal", "vertical", "allow_empty". Enable holds
// one condition per option, separated by "|".
class RadioButtonsField : public DialogField {
public:
  enum { kMaxOptions = 20 };

  RadioButtonsField(const DialogFieldDesc &desc, int index, int spacing);

  void handleCommand(int id) override;
  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  // Destroys the label; the buttons go to the deferred destruction, as a click may be running.
  void destroyControls() override;
  void setEnabled(bool enable) override;
  void raiseControls() override;
  void loadValue() override;
  void storeValue() override;
  void arrangeControls(int *runningY) override;
  bool validate() override { return true; }
  void setVisible(bool show) override;

  // Evaluates the options' conditions and enables the buttons and the label by them.
  void applyOptionConditions();
  // The options of a Content: every ";" ends one, a last piece counts only when not empty.
  static std::vector<std::string> splitOptions(const char *text);

  wxStaticText *label = nullptr;
  wxSettableControl *buttons[kMaxOptions] = {};
  bool hasDescriptions = false;
  bool optionEnabled[kMaxOptions] = {};
  int optionCount = 0;
  bool horizontal = false;
  bool allowEmpty = false;

private:
  // Sets the option on and every other option off.
  void choose(int option);
  bool ownerDrawn() const;
};

DialogField *makeRadioButtonsField(const DialogFieldDesc &desc, int index, int spacing, bool trim);
