#pragma once

#include "console/GenericUI.h"

// The console front end.
class ConsoleUI : public GenericUI {
public:
  ConsoleUI(bool uninstaller, int ignoreErrors, int quiet);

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
  int addDetailsText(const char *text, bool flush) override;
  void clearDetails() override {}
  int askConfirmation(const char *text, int kind) override;
  int isGraphical() override { return 0; }
  int setTaskStatus(const char *, const char *, int) override { return 0; }
  void setWindowState(int) override {}
  const char *getUIName() override { return "ConsoleUI"; }
  int showMessage(const char *text, const char *caption, int severity, int flags) override;

  // Runs the procedure on the calling thread.
  int runMainProcedure(MainProcedure procedure, MainProcedureContext *context) override;

  int quiet;
};
