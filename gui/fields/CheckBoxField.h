#pragma once

#include "gui/fields/DialogField.h"

class wxSettableControl;

// One check box whose label is the description's Label; its variable holds "1" when on and
// "0" when off. The box is also the labelControl, so the base destroys, enables and raises it.
class CheckBoxField : public DialogField {
public:
  using DialogField::DialogField;

  // Writes the new state at once and asks for a page update when the page uses the variable.
  void handleCommand(int id) override;
  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  // On for any value but "0".
  void loadValue() override;
  void storeValue() override;
  void arrangeControls(int *runningY) override;
  bool validate() override { return true; }
  void setVisible(bool show) override;

  wxSettableControl *control = nullptr;
};

DialogField *makeCheckBoxField(const DialogFieldDesc &desc, int index, int spacing, bool trim);
