#pragma once

#include "foundation/SharedString.h"
#include "gui/fields/DialogField.h"

class wxStaticText;

// A summary line: the Label and the variable's value rendered by the kind its Content names
// ("Directory", "CheckBox", "RadioButtons", "EditBox", "Info"), shortened with "..." when too
// wide. Never writes its variable; an empty Directory parameter is invalid.
class InstallParameterField : public DialogField {
public:
  InstallParameterField(const DialogFieldDesc &desc, int index, int spacing);

  void handleCommand(int) override {}
  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  void destroyControls() override;
  void setEnabled(bool enable) override;
  void raiseControls() override;
  void loadValue() override;
  void storeValue() override {}
  void arrangeControls(int *runningY) override;
  bool validate() override;
  void setVisible(bool show) override;

  void setParameterValue(const char *value);
  bool fitValueText();
  void setExpandedToolTip(const char *text, wxWindow *control);

  wxStaticText *label = nullptr;
  wxStaticText *valueCtrl = nullptr;
  char fullText[512] = "";
  char shownText[512] = "";
  SharedString optionTip;
  int truncated = 0;
  int parameterKind = 0;

private:
  void labelTip();
  void applyLabelColours(bool byValidity);
};

DialogField *makeInstallParameterField(const DialogFieldDesc &desc, int index, int spacing, bool trim);
