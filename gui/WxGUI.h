#pragma once

#include "console/GenericUI.h"

// The graphical front end over wxWidgets.
class WxGUI : public GenericUI {
public:
  explicit WxGUI(bool uninstaller);
  ~WxGUI() override;

  int startUI() override { return 0; }
  int finishUI() override { return 0; }
  int showDialog(int) override { return 0; }
  int showSubDialog(int, int) override { return 0; }
  void updateControlsState(int, int) override {}
  int updateDialog(int, int, int, bool) override { return 0; }
  int refreshFields(int, int) override { return 0; }
  void updateControlsVisibility() override {}
  void showPageControls(int, int, bool) override {}
  int beginDialog(int) override { return 0; }
  int beginSubDialog(int, int) override { return 0; }
  int endDialog(int) override { return 0; }
  int endSubDialog(int, int) override { return 0; }
  int clearTaskList() override { return 0; }
  int clearPage() override { return 0; }
  int keepControl(const char *) override { return 0; }
  int confirmCancel() override;
  int enableControls(bool) override { return 0; }
  void processPendingEvents() override {}
  int setProgress(int) override { return 0; }
  int setStatusText(const char *) override { return 0; }
  int updateUI() override { return 0; }
  int addDetailsText(const char *, bool) override { return 0; }
  void clearDetails() override {}
  int askConfirmation(const char *text, int kind) override;
  int isGraphical() override { return 1; }
  int setTaskStatus(const char *, const char *, int) override { return 0; }
  void setWindowState(int) override {}
  const char *getUIName() override { return "WxGUI"; }
  int showMessage(const char *text, const char *caption, int severity, int flags) override;
  // Runs the toolkit's entry; the application's start-up hook calls the procedure.
  int runMainProcedure(MainProcedure procedure, MainProcedureContext *context) override;

  // Says on standard error that no window can be shown and sets kExitNoWindow.
  void reportNoWindow();

  MainProcedure procedure = nullptr;
  MainProcedureContext *context = nullptr;
  bool procedureRan = false;
};
