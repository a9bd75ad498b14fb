#pragma once

#include "console/GenericUI.h"

// The graphical front end over wxWidgets.
class WxGUI : public GenericUI {
public:
  explicit WxGUI(bool uninstaller);
  ~WxGUI() override;

  int confirmCancel() override;
  int isGraphical() override { return 1; }
  const char *getUIName() override { return "WxGUI"; }
  int showMessage(const char *text, const char *caption, int severity, int flags) override;
  // Runs the toolkit's entry; the application's start-up hook calls the procedure.
  int runMainProcedure(MainProcedure procedure, MainProcedureContext *context) override;

  bool uninstaller;
  MainProcedure procedure = nullptr;
  MainProcedureContext *context = nullptr;
};
