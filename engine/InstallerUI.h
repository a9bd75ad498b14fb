#pragma once

#include "engine/payload/AliasData.h"
#include "foundation/ErrorChain.h"

struct MainProcedureContext;
class PConsole;

// How long in milliseconds the splash screen stays up at least when the description's
// SplashScreen sets no "minimumTime", and the most it may set.
const long kSplashScreenMinimum = 1000;
const long kSplashScreenMinimumCeiling = 10000;

// The user-interface interface that the installer drives, in its table order. Operations run
// on the thread that owns the installer, except confirmCancel, which the console control
// handler also calls from the system's thread. Every operation does nothing by default and
// answers 0 (no cancel, no confirmation, not graphical); a front end overrides what it shows.
class InstallerUI {
public:
  virtual ~InstallerUI() = default;
  // Starts the dialog sequence; non-zero on failure.
  virtual int startUI() { return 0; }
  virtual int finishUI() { return 0; }
  virtual int showDialog(int /*dialog*/) { return 0; }
  virtual int showSubDialog(int /*dialog*/, int /*subDialog*/) { return 0; }
  virtual void updateControlsState(int /*dialog*/, int /*subDialog*/) {}
  // Mask bits: 1 controls, 2 fields, 4 tasks, 8 buttons.
  virtual int updateDialog(int /*dialog*/, int /*subDialog*/, int /*mask*/, bool /*updateWindow*/) { return 0; }
  virtual int refreshFields(int /*dialog*/, int /*subDialog*/) { return 0; }
  virtual void updateControlsVisibility() {}
  virtual void setExitConfirmationDialog(ErrorRef &error) { error.reset(); }
  virtual void returnFromExitConfirmationDialog(ErrorRef &error) { error.reset(); }
  virtual void showPageControls(int /*dialog*/, int /*subDialog*/, bool /*show*/) {}
  virtual int beginDialog(int /*dialog*/) { return 0; }
  virtual int beginSubDialog(int /*dialog*/, int /*subDialog*/) { return 0; }
  virtual int endDialog(int /*dialog*/) { return 0; }
  virtual int endSubDialog(int /*dialog*/, int /*subDialog*/) { return 0; }
  virtual int clearTaskList() { return 0; }
  virtual int clearPage() { return 0; }
  virtual int keepControl(const char * /*name*/) { return 0; }
  // Asks whether to cancel; non-zero means cancel.
  virtual int confirmCancel() { return 0; }
  virtual int enableControls(bool /*enable*/) { return 0; }
  virtual void processPendingEvents() {}
  virtual int setProgress(int /*percent*/) { return 0; }
  virtual int setStatusText(const char * /*text*/) { return 0; }
  virtual int updateUI() { return 0; }
  // Appends a line to the details view; null text: flush only.
  virtual int addDetailsText(const char * /*text*/, bool /*flush*/) { return 0; }
  virtual void clearDetails() {}
  // Kind 0 OK/Cancel, 1 information, 2 yes/no; non-zero for OK or yes.
  virtual int askConfirmation(const char * /*text*/, int /*kind*/) { return 0; }
  virtual int beginProgress() { return -1; }
  virtual int endProgress() { return -1; }
  // 1 for the graphical front end.
  virtual int isGraphical() { return 0; }
  virtual int isIgnoringErrors() { return 0; }
  virtual int setTaskStatus(const char * /*task*/, const char * /*label*/, int /*state*/) { return 0; }
  // 1 show, 2 hide, 3 iconize, 4 maximize.
  virtual void setWindowState(int /*state*/) {}
  virtual void showHelp() {}
  virtual const char *getUIName() { return "Unknown"; }
  // An exit code that replaces the procedure's result.
  virtual void setExitCode(int /*code*/) {}
  // Severity 0 information, 1 warning, 2 error.
  virtual int showMessage(const char * /*text*/, const char * /*caption*/, int /*severity*/, int /*flags*/) {
    return 0;
  }
  // The splash stays up at least minimumTime ms, or until the window shows when that is later.
  virtual void showSplashScreen(const AliasData &image, int width, int height, long minimumTime) {
    (void)image;
    (void)width;
    (void)height;
    (void)minimumTime;
  }
  // Chooses where the answers come from by mode: "uninstall", "autoUninstall", "autoInstall", an
  // answer-file path or "" for the person at the console. 0 when it is ready, as it is for a
  // front end that asks nobody.
  virtual int initInputProvider(const char *mode) {
    (void)mode;
    return 0;
  }
  // Starts the full initialisation on a worker thread; nothing for a front end without one.
  virtual void startFullInitialization(MainProcedureContext *context, PConsole *log) {
    (void)context;
    (void)log;
  }
};

// The front end of a run without one: the shared InstallerUI that shows nothing and asks nobody.
// A front-end pointer is never null; code without a front end passes this one.
InstallerUI *noFrontEnd();
// False for noFrontEnd(), where an operation that needs a person or a window refuses instead.
bool hasFrontEnd(const InstallerUI *ui);
