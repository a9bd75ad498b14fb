#pragma once

#include "gui/fields/DialogField.h"

class wxFocusEvent;
class wxStaticText;
class wxTextCtrl;

// A label and a one-line text control editing the variable as free text: written at every
// keystroke, trimmed when the page is left (trim set), invalid while empty.
class EditBoxField : public DialogField {
public:
  EditBoxField(const DialogFieldDesc &desc, int index, int spacing, bool trimText)
      : DialogField(desc, index, spacing), trim(trimText) {}

  void handleCommand(int) override {}
  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  void destroyControls() override;
  void setEnabled(bool enable) override;
  void raiseControls() override;
  void loadValue() override;
  void storeValue() override;
  void arrangeControls(int *runningY) override;
  bool validate() override;
  void setVisible(bool show) override;

  void onTextChanged(wxCommandEvent &event);
  void onTextSetFocus(wxFocusEvent &event);
  void onTextKillFocus(wxFocusEvent &event);

  bool updating = false;
  wxStaticText *label = nullptr;
  wxTextCtrl *text = nullptr;
  bool trim = true;

protected:
  // Builds the label and the text control of the given text style.
  void buildControls(int x, int *runningY, int *nextId, bool visible, long style);
  // Recolours the text control by its validity (custom colours only).
  void colourByValidity();
};

DialogField *makeEditBoxField(const DialogFieldDesc &desc, int index, int spacing, bool trim);
