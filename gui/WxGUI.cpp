// Start-up and shut-down of the graphical front end.
#include "gui/WxGUI.h"

#include "engine/Installer.h"
#include "engine/procedures/MainProcedureContext.h"
#include "foundation/PConsole.h"
#include "foundation/ProcessPaths.h"
#include "gui/FrontEndBlocks.h"
#include "gui/FullInstallerInitializationProcedure.h"
#include "gui/InstallerApp.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/fields/StandardFields.h"

#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <windows.h>

#include <cstdio>
#include <cstring>

std::atomic<WxGUI *> WxGUI::current{nullptr};

namespace {

PConsole *assertLog = nullptr;

// A failed toolkit check is written to the debug log; a shipped installer never stops in a
// debugger trap or a dialog for one.
void logAssertion(const wxString &file, int line, const wxString &function, const wxString &condition,
                  const wxString &message) {
  if (assertLog)
    assertLog->Print("WARNING: wxWidgets check failed at %s(%d) in %s: %s %s", file.utf8_str().data(), line,
                     function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}

// Whether this process can make a window at all: without a display (or a desktop) the system
// refuses even a hidden one, and the toolkit would go on with invalid windows.
bool canCreateWindows() {
  HWND probe =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!probe)
    return false;
  DestroyWindow(probe);
  return true;
}

} // namespace

WxGUI::WxGUI(bool uninstallerFlag) : GenericUI(uninstallerFlag, 0) {
  pendingEventsWatch.Start();
  mainThreadId = GetCurrentThreadId();
  registerStandardDialogFields();
}

WxGUI::~WxGUI() {
  initProcedure.reset();
  threadManager.reset();
  splashScreen.reset();
  detailsBuffer.freeBuffer();
  WxGUI *self = this;
  current.compare_exchange_strong(self, nullptr);
}

int WxGUI::runMainProcedure(MainProcedure procedure, MainProcedureContext *context) {
  assertLog = context ? context->log : nullptr;
  wxSetAssertHandler(logAssertion);
  wxLog::SetLogLevel(wxLOG_Info);
  if (procedure) {
    mainProcedure = procedure;
    mainContext = context;
  }
  wchar_t program[520] = {0};
  const char *path = InstallerFileUtils::getExecutablePath();
  wxString wide = wxString::FromUTF8(path ? path : "");
  wcsncpy(program, wide.wc_str(), 519);
  wchar_t *argv[2] = {program, nullptr};
  int argc = 1;
  if (!canCreateWindows()) {
    reportNoWindow();
    return outcomeCode(-1);
  }
  current = this;
  mainThreadId = GetCurrentThreadId();
  int result = wxEntry(argc, argv);
  if (!procedureRan)
    reportNoWindow();
  // A question handed over from another thread is no longer answered.
  current = nullptr;
  frame = nullptr;
  return outcomeCode(result);
}

int WxGUI::outcomeCode(int toolkitResult) {
  if (exitCodeSet)
    return exitCode;
  if (InstallerApp::procedureResult < 0)
    return InstallerApp::procedureResult;
  if (initializationFailed)
    return initializationCode < 0 ? initializationCode : kGuiExitInitFailed;
  int code = runResult(0);
  return code != kExitSuccess ? code : toolkitResult;
}

void WxGUI::reportNoWindow() {
  const char *text = "ERROR: The graphical installer cannot show a window. Run it with -gui=0 for the console "
                     "front end, or with -auto or -configFile to install unattended.";
  fprintf(stderr, "%s\n", text);
  fflush(stderr);
  if (mainContext && mainContext->log)
    mainContext->log->Print("%s", text);
  setExitCode(kExitNoWindow);
}

void WxGUI::startFullInitialization(MainProcedureContext *context, PConsole *log) {
  initProcedure.reset();
  threadManager.reset(KUtils::createThreadManager());
  initProcedure.reset(new FullInstallerInitializationProcedure(context, log));
  if (threadManager)
    threadManager->start(initProcedure.get(), nullptr);
}

MainFrame *WxGUI::createMainFrame() {
  if (!installer)
    return frame;
  char title[400] = "";
  installer->getTitle(title, sizeof title);
  const double s = dpiScale;
  int width = static_cast<int>(installer->getDialogWidth(0) * s) + wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X);
  int height = static_cast<int>(installer->getDialogHeight(0) * s) + wxSystemSettings::GetMetric(wxSYS_CAPTION_Y) +
               wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y);
  long style = uiConfigurationValue(installer, kUiDialogsStyle) == 1 ? 0x400800 : 0x20401C00;
  frame = new MainFrame(this, wxString::FromUTF8(title), wxSize(width, height), style);
  ErrorRef ignored;
  createExitConfirmationControls(ignored);
  ignored.reset(); // a description without an exit confirmation is no start-up failure
  installer->startDialogs(this);
  return frame;
}

int WxGUI::startUI() {
  MainFrame *created = createMainFrame();
  if (!created)
    return -1;
  if (!created->GetHWND()) {
    // The window could not be made after all: the run ends instead of waiting on nothing.
    reportNoWindow();
    splashScreen.reset();
    frame = nullptr;
    created->Destroy();
    if (wxTheApp)
      wxTheApp->ExitMainLoop();
    return -1;
  }
  if (wxTheApp)
    wxTheApp->SetTopWindow(created);
  if (splashScreen) {
    // A quick start would take the splash screen away before anyone sees it.
    const long left = kSplashScreenMinimum - splashWatch.Time();
    if (left > 0)
      wxMilliSleep(static_cast<unsigned long>(left));
  }
  splashScreen.reset();
  // The first page may already have ended the run (an automatic page, a cancelled start).
  if (frame != created)
    return 0;
  created->Show(true);
  created->SetFocus();
  wxCommandEvent start(wxEVT_MENU, ID_START_UI);
  created->GetEventHandler()->AddPendingEvent(start);
  // The uninstallation reads its description in the start-up hook, before the main loop, and
  // closes its action log once startUI returns: its pages run here, like the console's.
  if (installer->isUninstallation() && wxTheApp && !wxTheApp->IsMainLoopRunning()) {
    wxGUIEventLoop loop;
    pageLoop = &loop;
    loop.Run();
    pageLoop = nullptr;
  }
  return 0;
}

void WxGUI::frameDestroyed(MainFrame *destroyed) {
  if (frame != destroyed)
    return;
  frame = nullptr;
  detailsText = nullptr;
  statusText = nullptr;
  pageProgressBar = nullptr;
  if (pageLoop)
    pageLoop->Exit(0);
}

void WxGUI::showSplashScreen(const AliasData &image, int width, int height) {
  if (!image.data || image.size <= 0 || width <= 0 || height <= 0)
    return;
  wxImage picture = loadImage(image.data, static_cast<int>(image.size));
  if (!picture.IsOk() || picture.GetWidth() <= 0 || picture.GetHeight() <= 0)
    return;
  wxImage fitted = scaleImage(picture, width, height);
  if (!fitted.IsOk())
    return;
  splashScreen.reset();
  wxBitmap bitmap(fitted);
  splashScreen.reset(new SplashScreen(bitmap, wxSize(fitted.GetWidth(), fitted.GetHeight()), 0x400800));
  showAndFocus(splashScreen.get());
  splashScreen->Refresh(true);
  splashScreen->Update();
  splashWatch.Start();
}
