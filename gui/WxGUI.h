#pragma once

#include "engine/ExitCodes.h"

#include "console/GenericUI.h"
#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"
#include "foundation/StringBuilder.h"
#include "gui/PageRecords.h"

#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>

class MainFrame;
class DialogField;
class ProgressBarInterface;
class SplashScreen;
class wxTextCtrl;
class wxStaticText;
class wxEventLoopBase;
class PConsole;
namespace KUtils {
class WinThreadManager;
}
class FullInstallerInitializationProcedure;

// Exit codes of graphical runs that end without a code stored by setExitCode; the failure and
// cancel codes are the console's.
enum : int {
  kGuiExitInitFailed = -1,            // the installation could not be read
  kGuiExitFailed = kExitFailed,       // the installation or uninstallation reported errors
  kGuiExitCancelled = kExitCancelled, // the user confirmed the exit
};

class WxGUI;

// Shows the main frame once the splash screen has been up for its least time.
class SplashTimer : public wxTimer {
public:
  explicit SplashTimer(WxGUI &owner) : gui(owner) {}
  void Notify() override;

private:
  WxGUI &gui;
};

// The graphical front end over wxWidgets: the start-up with the initialisation on a worker,
// the main frame, the pages, progress and details, questions and the exit confirmation.
class WxGUI : public GenericUI {
public:
  explicit WxGUI(bool uninstaller, int ignoreErrors = 0);
  ~WxGUI() override;

  int startUI() override;
  int finishUI() override { return 0; }
  int showDialog(int dialog) override;
  int showSubDialog(int dialog, int subDialog) override;
  void updateControlsState(int dialog, int subDialog) override;
  int updateDialog(int dialog, int subDialog, int flags, bool focus) override;
  int refreshFields(int dialog, int subDialog) override;
  void updateControlsVisibility() override;
  void setExitConfirmationDialog(ErrorRef &error) override;
  void returnFromExitConfirmationDialog(ErrorRef &error) override;
  void showPageControls(int dialog, int subDialog, bool show) override;
  int beginDialog(int dialog) override;
  int beginSubDialog(int dialog, int subDialog) override;
  int endDialog(int dialog) override;
  int endSubDialog(int dialog, int subDialog) override;
  int clearTaskList() override;
  int clearPage() override;
  int keepControl(const char *name) override;
  // Any thread: off the main thread the question is handed to the main thread.
  int confirmCancel() override;
  int enableControls(bool enable) override;
  void processPendingEvents() override;
  int setProgress(int value) override;
  int setStatusText(const char *text) override;
  int updateUI() override;
  int addDetailsText(const char *text, bool flush) override;
  void clearDetails() override;
  int askConfirmation(const char *text, int kind) override;
  int beginProgress() override { return 0; }
  int endProgress() override { return 0; }
  int isGraphical() override { return 1; }
  int setTaskStatus(const char *task, const char *text, int state) override;
  void setWindowState(int state) override;
  void showHelp() override;
  const char *getUIName() override { return "WxGUI"; }
  int showMessage(const char *text, const char *caption, int severity, int flags) override;
  void showSplashScreen(const AliasData &image, int width, int height, long minimumTime) override;
  int runMainProcedure(MainProcedure procedure, MainProcedureContext *context) override;
  void startFullInitialization(MainProcedureContext *context, PConsole *log) override;

  // Creates the frame, the exit confirmation and the first page; the frame is stored.
  MainFrame *createMainFrame();
  void createExitConfirmationControls(ErrorRef &error);
  // Page builders of the life cycle.
  void buildButtons(int dialog, int subDialog, DynArray<PageButton> &list);
  void buildElements(int dialog, int subDialog, DynArray<PageElement> &list);
  int buildFields(int dialog, int subDialog, DynArray<DialogField *> &list);
  void bindNamedControls();
  void arrangeFields(DynArray<DialogField *> &list);
  void refreshFieldList(DynArray<DialogField *> &list);
  void updateButtons();
  // The start of a page: the list's values stored, its command entries dropped, the frame's
  // per-page state reset.
  int beginPage(DynArray<DialogField *> &list);
  // The frame is being destroyed: no call may reach its controls any more.
  void frameDestroyed(MainFrame *destroyed);
  // The confirmation question itself, on the main thread.
  int askCancelOnMainThread();
  // The code the run ends with when none was stored.
  int outcomeCode(int toolkitResult);

  wxStopWatch pendingEventsWatch;
  bool insidePendingEvents = false;
  MainFrame *frame = nullptr;
  StringBuilder detailsBuffer{1024};
  wxTextCtrl *detailsText = nullptr;
  wxStaticText *statusText = nullptr;
  ProgressBarInterface *pageProgressBar = nullptr;
  MainProcedure mainProcedure = nullptr;
  MainProcedureContext *mainContext = nullptr;
  std::unique_ptr<SplashScreen> splashScreen;
  // Started when the splash screen shows: it stays up at least splashMinimum ms, and a frame
  // that is ready sooner waits on splashTimer (made when it is needed, once the toolkit runs).
  wxStopWatch splashWatch;
  long splashMinimum = kSplashScreenMinimum;
  std::unique_ptr<SplashTimer> splashTimer;
  // Takes the splash screen away and shows the frame built by startUI.
  int showMainFrame();
  std::unique_ptr<KUtils::WinThreadManager> threadManager;
  std::unique_ptr<FullInstallerInitializationProcedure> initProcedure;
  // Set when the initialisation worker reported an error chain.
  bool initializationFailed = false;
  // Set when the toolkit reached the start-up hook; otherwise it could not start (no display).
  bool procedureRan = false;
  // Says on standard error that no window can be shown and sets kExitNoWindow.
  void reportNoWindow();
  int initializationCode = 0;
  // The loop that runs the pages of an uninstallation inside the start-up hook; null otherwise.
  wxEventLoopBase *pageLoop = nullptr;
  // The thread that runs the toolkit.
  unsigned long mainThreadId = 0;

  // The one front end of the process, set by runMainProcedure.
  static std::atomic<WxGUI *> current;
};
