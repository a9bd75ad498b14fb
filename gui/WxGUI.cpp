// Start-up and shut-down of the graphical front end.
#include "gui/WxGUI.h"

#include "engine/description/DialogDesc.h"
#include "engine/description/DialogElementDesc.h"
#include "engine/procedures/FrontEndExchange.h"
#include "engine/procedures/MainProcedureContext.h"
#include "foundation/PConsole.h"
#include "foundation/ProcessPaths.h"
#include "foundation/TextUtils.h"
#include "gui/FrontEndBlocks.h"
#include "gui/FullInstallerInitializationProcedure.h"
#include "gui/InstallerApp.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/fields/DialogField.h"
#include "gui/fields/StandardFields.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

// The instance whose toolkit run is in progress, or null. It is atomic because confirmCancel reads
// it from other threads, before and while it waits for the main thread.
std::atomic<WxGUI *> WxGUI::current{nullptr};

namespace {

// Borrowed log for logAssertion, which is a plain function and has no instance to ask.
// runMainProcedure sets it; null turns the logging off.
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
  // The system's own STATIC class needs no registration, so the probe works before the toolkit has
  // started.
  HWND probe =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!probe)
    return false;
  DestroyWindow(probe);
  return true;
}

} // namespace

WxGUI::WxGUI(bool uninstallerFlag, int ignoreErrorsValue) : GenericUI(uninstallerFlag, ignoreErrorsValue) {
  pendingEventsWatch.Start();
  // Taken again in runMainProcedure, so that confirmCancel compares with the thread that runs the
  // toolkit even when the object was made on another one.
  mainThreadId = GetCurrentThreadId();
  registerStandardDialogFields();
}

WxGUI::~WxGUI() {
  initProcedure.reset();
  threadManager.reset();
  splashScreen.reset();
  detailsBuffer.freeBuffer();
  // Clears current only while it still points to this object; another instance that has taken its
  // place stays registered.
  WxGUI *self = this;
  current.compare_exchange_strong(self, nullptr);
}

// Runs the toolkit from start to end on the calling thread and returns the exit code. The
// procedure is only stored here, not called; wxEntry blocks until the application ends, and
// procedureRan tells afterwards whether the procedure was reached.
int WxGUI::runMainProcedure(MainProcedure procedure, MainProcedureContext *context) {
  // Set before the handler is installed, so that the first failed check already finds its log.
  assertLog = context ? context->log : nullptr;
  wxSetAssertHandler(logAssertion);
  wxLog::SetLogLevel(wxLOG_Info);
  // A null procedure keeps the one stored before, together with its context.
  if (procedure) {
    mainProcedure = procedure;
    mainContext = context;
  }
  wchar_t program[520] = {0};
  const char *path = InstallerFileUtils::getExecutablePath();
  wxString wide = wxString::FromUTF8(path ? path : "");
  // At most 519 characters are copied into the zero-filled array of 520, so a longer path is cut
  // but still terminated.
  wcsncpy(program, wide.wc_str(), 519);
  wchar_t *argv[2] = {program, nullptr};
  int argc = 1;
  // Checked before wxEntry is entered. The -1 is only the fallback: outcomeCode returns an exit
  // code that has been set ahead of it.
  if (!canCreateWindows()) {
    reportNoWindow();
    return outcomeCode(-1);
  }
  current = this;
  mainThreadId = GetCurrentThreadId();
  int result = wxEntry(argc, argv);
  // wxEntry also returns when the toolkit's own initialization fails; the procedure has not run
  // then, and this is reported like a missing window.
  if (!procedureRan)
    reportNoWindow();
  // A question handed over from another thread is no longer answered.
  current = nullptr;
  // The toolkit's windows are gone after wxEntry, so the pointer must not outlive them.
  frame = nullptr;
  return outcomeCode(result);
}

// Picks the exit code by rank: one set explicitly, a negative procedure result, a failed
// initialization, then the run's own result. The toolkit's value counts only when the run's result
// is kExitSuccess, so a toolkit result of -1 still shows through an otherwise successful run.
int WxGUI::outcomeCode(int toolkitResult) {
  if (exitCodeSet)
    return exitCode;
  if (InstallerApp::procedureResult < 0)
    return InstallerApp::procedureResult;
  // A failed initialization must not look like a success: an initializationCode of 0 or more is
  // replaced by kGuiExitInitFailed.
  if (initializationFailed)
    return initializationCode < 0 ? initializationCode : kGuiExitInitFailed;
  int code = runResult(0);
  return code != kExitSuccess ? code : toolkitResult;
}

// Writes to stderr and the log, since a message box would need the very window that cannot be
// made. The exit code set here then takes part in outcomeCode.
void WxGUI::reportNoWindow() {
  const char *text = "ERROR: The graphical installer cannot show a window. Run it with -gui=0 for the console "
                     "front end, or with -auto or -configFile to install unattended.";
  fprintf(stderr, "%s\n", text);
  fflush(stderr);
  if (mainContext && mainContext->log)
    mainContext->log->Print("%s", text);
  setExitCode(kExitNoWindow);
}

// Starts the initialization through a new thread manager. initProcedure owns the procedure and the
// manager gets a plain pointer to it; when no manager could be created, the procedure is made but
// not started.
void WxGUI::startFullInitialization(MainProcedureContext *context, PConsole *log) {
  initProcedure.reset();
  threadManager.reset(KUtils::createThreadManager());
  initProcedure.reset(new FullInstallerInitializationProcedure(context, log));
  if (threadManager)
    threadManager->start(initProcedure.get(), nullptr);
}

// Makes the main window in a fixed order: title, final scale, window, hidden exit confirmation
// controls, then the dialogs. The scale has to be settled before the window is made, because the
// sizes of the window and its pages are multiplied by dpiScale. Without an installer the present
// frame is returned, which may be null.
MainFrame *WxGUI::createMainFrame() {
  if (!installer)
    return frame;
  char title[400] = "";
  installer->getTitle(title, sizeof title);
  char name[200] = "";
  // The installation's title names the setup; the uninstaller's window says that it removes.
  if (installer->isUninstallation() && installer->getFullname(name, sizeof name) == 0 && name[0])
    snprintf(title, sizeof title, "Remove %s", name);
  // The pages are scaled to the screen's DPI, but never past its work area: a page of 500 units
  // at 144 DPI is taller than a screen of 768 lines. Their type shrinks with them, so that what
  // fits its box at the screen's scale fits it still.
  {
    const double screenScale = dpiScale;
    // No window exists yet to ask for its screen, so the one under the mouse pointer counts; a
    // pointer on no display falls back to the first.
    int index = wxDisplay::GetFromPoint(wxGetMousePosition());
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    const int chromeX = 2 * wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X);
    const int chromeY =
        wxSystemSettings::GetMetric(wxSYS_CAPTION_Y) + 2 * wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y);
    // With 700 pixels of height left, a page of 500 units at scale 1.5 would need 750, so the
    // scale drops to 1.4. A later page can only lower it further, so the tightest page decides. It
    // stops at 1.0 even if a page is then still too large.
    for (int i = 0; i < installer->getDialogCount() && !area.IsEmpty(); ++i) {
      const int w = installer->getDialogWidth(i);
      const int h = installer->getDialogHeight(i);
      if (w > 0 && w * dpiScale > area.width - chromeX)
        dpiScale = std::max(1.0, static_cast<double>(area.width - chromeX) / w);
      if (h > 0 && h * dpiScale > area.height - chromeY)
        dpiScale = std::max(1.0, static_cast<double>(area.height - chromeY) / h);
    }
    // A screen scale of 1.5 lowered to 1.2 multiplies fontScale by 0.8.
    if (dpiScale < screenScale)
      fontScale *= dpiScale / screenScale;
  }
  const double s = dpiScale;
  // showDialog chooses between the same two styles for each page, there by the page's own flag.
  long style = uiConfigurationValue(installer, kUiDialogsStyle) == 1 ? 0x400800 : 0x20401C00;
  // A frameless window has no caption: its first size, which places it, is its page's.
  const bool framed = style != 0x400800;
  // Only the starting size: showDialog later sets the client area to the exact size of its page.
  int width = static_cast<int>(installer->getDialogWidth(0) * s) +
              (framed ? wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X) : 0);
  int height =
      static_cast<int>(installer->getDialogHeight(0) * s) +
      (framed ? wxSystemSettings::GetMetric(wxSYS_CAPTION_Y) + wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y) : 0);
  frame = new MainFrame(this, wxString::FromUTF8(title), wxSize(width, height), style);
  ErrorRef ignored;
  createExitConfirmationControls(ignored);
  ignored.reset(); // a description without an exit confirmation is no start-up failure
  // The frame must be assigned by now, because the page methods that are called back through this
  // return -1 while it is null.
  installer->startDialogs(this);
  return frame;
}

// Makes the main window and shows it, at once or after the splash screen has had its least time.
// Returns -1 when there is no window, and 0 when it is shown, when it waits for the timer, or when
// the run has already ended.
int WxGUI::startUI() {
  MainFrame *created = createMainFrame();
  if (!created)
    return -1;
  if (!created->GetHWND()) {
    // The window could not be made after all: the run ends instead of waiting on nothing.
    reportNoWindow();
    splashScreen.reset();
    // Cleared before Destroy, so that a call of frameDestroyed for this window returns at its
    // first check.
    frame = nullptr;
    created->Destroy();
    if (wxTheApp)
      wxTheApp->ExitMainLoop();
    return -1;
  }
  if (wxTheApp)
    wxTheApp->SetTopWindow(created);
  // The first page may already have ended the run (an automatic page, a cancelled start).
  if (frame != created) {
    splashScreen.reset();
    return 0;
  }
  // A quick start would take the splash screen away before anyone sees it.
  const long left = splashScreen ? splashMinimum - splashWatch.Time() : 0;
  // A least time of 3000 ms with 1200 ms gone leaves 1800 ms for the timer. An uninstallation does
  // not wait, because its pages must run before startUI returns.
  if (left > 0 && !installer->isUninstallation()) {
    if (!splashTimer)
      splashTimer.reset(new SplashTimer(*this));
    splashTimer->StartOnce(static_cast<int>(left));
    return 0;
  }
  return showMainFrame();
}

// The delayed half of startUI: the window is shown exactly as it would have been without the wait.
void SplashTimer::Notify() { gui.showMainFrame(); }

int WxGUI::showMainFrame() {
  // Stops a timer that is still waiting, so that a direct call is not followed by a second one
  // from the timer.
  if (splashTimer)
    splashTimer->Stop();
  splashScreen.reset();
  if (!frame)
    return 0;
  MainFrame *shown = frame;
  shown->Show(true);
  shown->SetFocus();
  // The start command is only queued. It is handled when an event loop runs: the main loop after
  // this method has returned, or the page loop below.
  wxCommandEvent start(wxEVT_MENU, ID_START_UI);
  shown->GetEventHandler()->AddPendingEvent(start);
  // The uninstallation reads its description in the start-up hook, before the main loop, and
  // closes its action log once startUI returns: its pages run here, like the console's.
  if (installer->isUninstallation() && wxTheApp && !wxTheApp->IsMainLoopRunning()) {
    // Run blocks until frameDestroyed calls Exit through pageLoop. The pointer is cleared
    // afterwards, because the loop is a local object.
    wxGUIEventLoop loop;
    pageLoop = &loop;
    loop.Run();
    pageLoop = nullptr;
  }
  return 0;
}

// Forgets the window and the pointers to its controls, after which the setters for progress,
// status and details do nothing. The check at the start keeps a late call for an old window from
// clearing its successor.
void WxGUI::frameDestroyed(MainFrame *destroyed) {
  if (frame != destroyed)
    return;
  frame = nullptr;
  detailsText = nullptr;
  statusText = nullptr;
  pageProgressBar = nullptr;
  // A window that goes while it waits behind the splash screen (a cancelled start) leaves
  // nothing to show: the splash screen goes with it, not when its least time is up.
  if (splashTimer)
    splashTimer->Stop();
  splashScreen.reset();
  if (pageLoop)
    pageLoop->Exit(0);
}

// Shows the picture fitted to the given size. The old splash screen is replaced only after loading
// and scaling have succeeded, so unusable input leaves it, and its least time, as they were.
void WxGUI::showSplashScreen(const AliasData &image, int width, int height, long minimumTime) {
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
  // Paints now instead of waiting for an event loop to deliver the paint message.
  splashScreen->Update();
  splashMinimum = minimumTime;
  // Started after painting, so that the least time counts from the moment the picture can be seen.
  splashWatch.Start();
}

// The page life cycle of the graphical front end: build, keep, show, enable, validate, clear.
namespace {

// Sub-dialog fields number their controls from their own base, so that a command of a
// dialog field can never reach a sub-dialog field (or none) and the other way round.
const int kDialogFieldIds = 200;
const int kSubDialogFieldIds = 2000;

// The buttons are hidden at once but destroyed later: the page change may have been started by a
// click on one of them, and that button must outlive its own handler. Without an application
// nobody would do the later step, so Destroy is called directly.
void hideAndDestroyLater(DynArray<PageButton> &list) {
  for (int i = 0; i < list.count; ++i) {
    if (wxWindow *control = list.items[i].control) {
      control->Hide();
      if (wxTheApp)
        wxTheApp->ScheduleForDestruction(control);
      else
        control->Destroy();
    }
  }
  list.clear();
}

// Destroys the controls of the list; the frame's page bar goes with its element.
void destroyElements(MainFrame *frame, DynArray<PageElement> &list) {
  for (int i = 0; i < list.count; ++i) {
    wxWindow *control = list.items[i].control;
    // The cast gets the bar's window part for the comparison. The frame's pointer is cleared
    // before the control it refers to is destroyed.
    if (control && frame->pageProgressBar && dynamic_cast<wxWindow *>(frame->pageProgressBar) == control)
      frame->pageProgressBar = nullptr;
    if (control)
      control->Destroy();
    list.items[i] = PageElement();
  }
  list.clear();
}

// The kinds whose entries may wait without a control: the code that shows elements calls
// createBitmapElement for them when it is needed.
bool isBitmapKind(int kind) { return kind == kElementImage || kind == kElementSlideShow; }

// The control of the first element with the name in the lists, in order; null when none.
wxWindow *findNamedControl(MainFrame *frame, const char *name) {
  // Kept elements are searched last, so a control in the lists of the current page wins over a
  // kept one of the same name. Entries without a control are passed over.
  for (DynArray<PageElement> *list : {&frame->mainElements, &frame->subElements, &frame->keptElements})
    for (int i = 0; i < list->count; ++i)
      if (list->items[i].control && _stricmp(list->items[i].name, name) == 0)
        return list->items[i].control;
  return nullptr;
}

} // namespace

namespace {

// A window that its size moved off the work area of its screen (a large page at a high DPI) is
// moved back onto it, its top left corner first.
void keepOnScreen(wxTopLevelWindow *window) {
  int index = wxDisplay::GetFromWindow(window);
  wxRect area = wxDisplay(index == wxNOT_FOUND ? 0 : static_cast<unsigned>(index)).GetClientArea();
  if (area.IsEmpty())
    return;
  const wxRect r = window->GetRect();
  // The max is applied last, so the left and top edges win when the window is larger than the
  // area. With an area from 0 to 1280 and a width of 1400, the min gives at most -120 and the max
  // brings x back to 0.
  int x = std::max(area.x, std::min(r.x, area.GetRight() + 1 - r.width));
  int y = std::max(area.y, std::min(r.y, area.GetBottom() + 1 - r.height));
  if (x != r.x || y != r.y)
    window->Move(x, y);
}

} // namespace

// Fits the frame to the page, fills it and derives its state. validatePage needs the finished
// fields, and updateControlsState reads the state that validation has set; the named controls are
// bound last, when the new elements exist.
int WxGUI::showDialog(int dialog) {
  if (!installer || !frame)
    return -1;
  DialogDesc *desc = installer->getDialog(dialog, -1);
  const bool noCaption = desc && (desc->specialFlags & DialogDesc::kNoCaption);
  long style = noCaption ? 0x400800 : 0x20401C00;
  // The style comes before the size, because the borders and caption it brings decide the outer
  // size that SetClientSize works out.
  if (frame->GetWindowStyleFlag() != style)
    frame->SetWindowStyleFlag(style);
  int w = static_cast<int>(installer->getDialogWidth(dialog) * dpiScale);
  int h = static_cast<int>(installer->getDialogHeight(dialog) * dpiScale);
  // The page is the client area, whatever the frame's borders and caption take.
  frame->SetClientSize(w, h);
  keepOnScreen(frame);
  // Forgotten before the rebuild, which may destroy the control it points to.
  frame->focusControl = nullptr;
  buildButtons(dialog, -1, frame->mainButtons);
  buildElements(dialog, -1, frame->mainElements);
  buildFields(dialog, -1, frame->mainFields);
  installer->setState(frame->validatePage());
  updateControlsState(dialog, -1);
  bindNamedControls();
  return 0;
}

// Fills only the sub-dialog lists and leaves the main dialog's controls standing beside them. The
// size and style of the window stay as showDialog set them.
int WxGUI::showSubDialog(int dialog, int subDialog) {
  if (!installer || !frame)
    return -1;
  frame->focusControl = nullptr;
  buildButtons(dialog, subDialog, frame->subButtons);
  buildElements(dialog, subDialog, frame->subElements);
  buildFields(dialog, subDialog, frame->subFields);
  installer->setState(frame->validatePage());
  updateControlsState(dialog, subDialog);
  bindNamedControls();
  return 0;
}

void WxGUI::buildButtons(int dialog, int subDialog, DynArray<PageButton> &list) {
  if (!installer || !frame)
    return;
  hideAndDestroyLater(list);
  // Main buttons are numbered from 100 and sub-dialog buttons from 150, so both sets can be in the
  // window together. beginPage names 100 as the default control.
  int counter = subDialog < 0 ? 100 : 150;
  const int count = installer->getDialogButtonCount(dialog, subDialog);
  for (int i = 0; i < count; ++i) {
    ButtonDesc *desc = installer->getDialogButton(dialog, i, subDialog);
    if (!desc)
      continue;
    PageButton entry = frame->createButton(desc, &counter);
    if (entry.control && entry.condition[0])
      entry.control->Show(installer->evaluateCondition(entry.condition) != 0);
    list.append(entry);
  }
  // Done once the list is complete; clearPage and the exit confirmation also rebuild the
  // accelerators after they change the button lists.
  frame->rebuildAccelerators();
}

// Replaces the elements of one list. A main dialog creates all of its elements; a sub-dialog first
// takes over those set aside by keepControl and creates a control only for descriptions whose name
// no kept entry has.
void WxGUI::buildElements(int dialog, int subDialog, DynArray<PageElement> &list) {
  if (!installer || !frame)
    return;
  destroyElements(frame, list);
  int counter = subDialog < 0 ? 300 : 350;
  const int count = installer->getDialogElementCount(dialog, subDialog);
  if (subDialog < 0) {
    for (int j = 0; j < count; ++j) {
      DialogElementDesc *desc = installer->getDialogElement(dialog, j, -1);
      if (desc)
        list.append(frame->createElement(desc, &counter));
    }
    return;
  }
  DynArray<PageElement> &kept = frame->keptElements;
  for (int k = 0; k < kept.count; ++k) {
    list.append(kept.items[k]);
    // Moves the numbering past the kept controls, so that new ones cannot get an id still in use:
    // a kept id of 353 makes the next number 354.
    if (kept.items[k].id + 1 > counter)
      counter = kept.items[k].id + 1;
    // The entry now belongs to list; blanking the slot leaves a single holder of the control.
    kept.items[k] = PageElement();
  }
  const int keptCount = kept.count;
  kept.clear();
  for (int j = 0; j < count; ++j) {
    DialogElementDesc *desc = installer->getDialogElement(dialog, j, subDialog);
    if (!desc)
      continue;
    bool matched = false;
    // The list was emptied above, so its first keptCount entries are exactly the kept ones, and
    // elements created in this loop are not searched. There is no early exit: several kept entries
    // of the same name are all placed by this description.
    for (int k = 0; k < keptCount; ++k) {
      PageElement &entry = list.items[k];
      if (_stricmp(entry.name, desc->name) != 0)
        continue;
      // The condition is replaced as well as the place, because the later visibility checks read
      // it from the entry and not from the description.
      copyStringBounded(entry.condition, desc->condition, sizeof entry.condition);
      frame->placeElement(desc, entry);
      matched = true;
    }
    if (!matched)
      list.append(frame->createElement(desc, &counter));
  }
}

namespace {

// Where the first field of a page starts, in description units.
constexpr int kFieldsTop = 65;

} // namespace

// Rebuilds one list of fields from top to bottom, with y carried from row to row through
// fieldRowTop and createDialogField. The descriptions come from the installer's current dialog and
// sub-dialog; subDialog only selects the range of control numbers.
int WxGUI::buildFields(int dialog, int subDialog, DynArray<DialogField *> &list) {
  (void)dialog;
  if (!installer || !frame)
    return -1;
  // Only this list's command entries go; the other list's fields keep theirs.
  frame->removeFieldCommands(list);
  // The list owns its fields: their controls are destroyed first, then the objects themselves.
  for (int i = 0; i < list.count; ++i) {
    list.items[i]->destroyControls();
    delete list.items[i];
  }
  list.clear();
  const double s = dpiScale;
  int y = scaled(kFieldsTop);
  int pageWidth = 0, pageHeight = 0;
  frame->getPageSize(&pageWidth, &pageHeight);
  int counter = subDialog < 0 ? kDialogFieldIds : kSubDialogFieldIds;
  const int current = installer->getCurrentDialog();
  const int currentSub = installer->getCurrentSubDialog();
  const int count = installer->getDialogFieldCount(current, currentSub);
  for (int i = 0; i < count; ++i) {
    DialogFieldDesc *desc = installer->getDialogField(current, i, currentSub);
    if (!desc)
      continue;
    // A failing condition does not skip the field; it is created with visible false.
    bool visible = installer->evaluateCondition(desc->condition) != 0;
    const ItemLayout &layout = desc->layout;
    y = fieldRowTop(layout, frame, y);
    int x;
    // An x of -1 stands for no position and gives 25 units from the left. A right-aligned x counts
    // back from the right edge: at scale 1.5, a page width of 900 and an x of 100 give 900 - 150 =
    // 750.
    if (layout.x == -1)
      x = static_cast<int>(25 * s);
    else if (layout.hAlign == kAlignRight)
      x = pageWidth - static_cast<int>(layout.x * s);
    else
      x = static_cast<int>(layout.x * s);
    DialogField *field = createDialogField(frame, *desc, x, &y, &counter, i, visible);
    if (field)
      list.append(field);
  }
  return 0;
}

// Points the details, status and progress members at the controls of the page now in the window.
// It runs after a page is built or exchanged, because the old pointers may refer to controls that
// are gone or covered. A missing name or a control of another type gives null, and the setters
// then do nothing.
void WxGUI::bindNamedControls() {
  if (!installer || !frame)
    return;
  detailsText = dynamic_cast<wxTextCtrl *>(findNamedControl(frame, "Destfilelist"));
  // A Text element's control is the panel that holds its label: the label is the status text.
  wxWindow *destination = findNamedControl(frame, "Destination");
  statusText = dynamic_cast<wxStaticText *>(destination);
  if (!statusText && dynamic_cast<wxPanel *>(destination)) {
    for (wxWindow *child : destination->GetChildren()) {
      // The cast result is assigned in every round, so statusText ends up null when no child is a
      // static text.
      if ((statusText = dynamic_cast<wxStaticText *>(child)))
        break;
    }
  }
  pageProgressBar = frame->pageProgressBar;
}

void WxGUI::updateControlsState(int dialog, int subDialog) {
  (void)dialog, (void)subDialog;
  if (!installer)
    return;
  int state = installer->getState();
  // A failing dialog condition overrides the state found above with 3, which disables the controls
  // below.
  if (installer->checkDialogCondition(this) == 0) {
    installer->setState(3);
    state = 3;
  }
  // States other than 0, 1, 3, 4 and 5 leave the controls as they are.
  if (state == 0)
    enableControls(true);
  else if (state == 1 || state == 3 || state == 4 || state == 5)
    enableControls(false);
}

int WxGUI::enableControls(bool enable) {
  if (!installer || !frame)
    return -1;
  wxWindow *focused = wxWindow::FindFocus();
  for (DynArray<PageButton> *list : {&frame->mainButtons, &frame->subButtons}) {
    for (int i = 0; i < list->count; ++i) {
      PageButton &button = list->items[i];
      if (!button.control)
        continue;
      // Only buttons with flag 8 follow the argument. An enable condition is applied second and
      // has the last word, so such a button can stay usable while the others are disabled.
      if (button.flags & 8)
        button.control->Enable(enable);
      if (button.enableCondition[0])
        button.control->Enable(installer->evaluateCondition(button.enableCondition) != 0);
    }
  }
  // The toolkit passes the focus of a disabled button on to the next control: it is held there
  // until the default button (Next after the copy) can take it.
  if (focused && !focused->IsEnabled())
    frame->restoreFocus(true);
  frame->ensureFocus();
  return 0;
}

// Brings the page up to date after a change. The flags choose the parts: 1 element visibility, 2
// fields, 4 tasks, 8 buttons, so 6 means fields and tasks. Triggers run first, since what they
// change must show in the parts refreshed after them; validation and the control state are done
// whatever the flags are.
int WxGUI::updateDialog(int dialog, int subDialog, int flags, bool focus) {
  if (!installer || !frame)
    return -1;
  int state = installer->getState();
  // States 1 and 5 stand for work in progress (see askCancelOnMainThread) and are kept. Any other
  // state goes back to 0, so that the validation below judges the page afresh.
  if (state != 1 && state != 5)
    installer->setState(0);
  installer->executeTriggers(this, 2, dialog, subDialog);
  // A trigger may have closed the window; frameDestroyed has then cleared frame.
  if (!frame)
    return 0;
  if (flags & 2) {
    // What the controls hold is stored before refreshFields loads the values back into them; the
    // other way round, input not yet stored would be lost.
    DynArray<DialogField *> *list;
    if (subDialog < 0) {
      endDialog(dialog);
      list = &frame->mainFields;
    } else {
      endSubDialog(dialog, subDialog);
      list = &frame->subFields;
    }
    arrangeFields(*list);
    refreshFields(dialog, subDialog);
  }
  int validation = frame->validatePage();
  // A result of 0 is not written, unlike in showDialog, so a state of 1 or 5 kept above survives a
  // valid page.
  if (validation != 0)
    installer->setState(validation);
  if (flags & 4)
    installer->refreshTaskStates(this);
  if (flags & 1)
    updateControlsVisibility();
  if (flags & 8)
    updateButtons();
  updateControlsState(dialog, subDialog);
  if (focus)
    frame->restoreFocus(false);
  if (flags != 0)
    frame->Refresh(true);
  return 0;
}

// Repeats the row layout of buildFields for fields that already exist. It starts at the same top,
// and each field moves y on for the next, so a row that takes more room pushes the ones below it
// down.
void WxGUI::arrangeFields(DynArray<DialogField *> &list) {
  if (!frame)
    return;
  int y = scaled(kFieldsTop);
  for (int i = 0; i < list.count; ++i) {
    DialogField *field = list.items[i];
    y = fieldRowTop(field->desc.layout, field->frame, y);
    field->arrangeControls(&y);
  }
}

int WxGUI::refreshFields(int dialog, int subDialog) {
  (void)dialog;
  if (!installer || !frame)
    return -1;
  // The main fields are reloaded for a sub-dialog too, since both lists are in the window at the
  // same time and may show the same values.
  refreshFieldList(frame->mainFields);
  if (subDialog >= 0)
    refreshFieldList(frame->subFields);
  return 0;
}

void WxGUI::refreshFieldList(DynArray<DialogField *> &list) {
  for (int i = 0; i < list.count; ++i) {
    DialogField *field = list.items[i];
    field->loadValue();
    // A field without an enable text keeps its state, and so does a radio button field even when
    // it has one.
    if (field->desc.enable[0] && field->desc.kind != kFieldRadioButtons && installer)
      field->setEnabled(installer->evaluateCondition(field->desc.enable) != 0);
  }
}

// Looks only at elements that have a condition. A bitmap element may have no control as long as
// its condition has failed; it gets one here when the condition holds.
void WxGUI::updateControlsVisibility() {
  if (!installer || !frame)
    return;
  for (DynArray<PageElement> *list : {&frame->mainElements, &frame->subElements}) {
    for (int i = 0; i < list->count; ++i) {
      PageElement &entry = list->items[i];
      if (!entry.condition[0])
        continue;
      if (installer->evaluateCondition(entry.condition) != 0) {
        if (!entry.control && isBitmapKind(entry.kind))
          frame->createBitmapElement(entry);
        if (entry.control)
          entry.control->Show();
      } else if (entry.control) {
        entry.control->Hide();
      }
    }
  }
}

// Unlike enableControls, this ignores flag 8 and touches only buttons with a condition of their
// own, so the others keep the state they had.
void WxGUI::updateButtons() {
  if (!installer || !frame)
    return;
  for (DynArray<PageButton> *list : {&frame->mainButtons, &frame->subButtons}) {
    for (int i = 0; i < list->count; ++i) {
      PageButton &button = list->items[i];
      if (!button.control)
        continue;
      if (button.condition[0])
        button.control->Show(installer->evaluateCondition(button.condition) != 0);
      if (button.enableCondition[0])
        button.control->Enable(installer->evaluateCondition(button.enableCondition) != 0);
    }
  }
}

void WxGUI::showPageControls(int dialog, int subDialog, bool show) {
  (void)dialog;
  if (!installer || !frame)
    return;
  DynArray<PageElement> &list = subDialog < 0 ? frame->mainElements : frame->subElements;
  for (int i = 0; i < list.count; ++i) {
    PageElement &entry = list.items[i];
    // An element without a condition simply follows show. One with a condition appears only if
    // show is set and the condition holds, and is hidden otherwise.
    if (!entry.condition[0] || (show && installer->evaluateCondition(entry.condition) != 0)) {
      if (!entry.control && isBitmapKind(entry.kind))
        frame->createBitmapElement(entry);
      if (entry.control)
        entry.control->Show(show);
    } else if (entry.control) {
      entry.control->Hide();
    }
  }
  frame->restoreFocus(false);
  frame->Refresh(true);
  frame->Update();
}

namespace {

void storeValues(DynArray<DialogField *> &list) {
  for (int i = 0; i < list.count; ++i)
    list.items[i]->storeValue();
}

} // namespace

// Leaves the present page: the values are stored while the controls still exist, then the events
// still waiting are run and the keyboard state is reset for the next page. Returns 0 as well when
// the window closed on the way.
int WxGUI::beginPage(DynArray<DialogField *> &list) {
  if (!installer || !frame)
    return -1;
  storeValues(list);
  // Only the command entries of the list being left go; the other list's fields keep theirs.
  frame->removeFieldCommands(list);
  // Events already queued are delivered before the next page is built. The list's command entries
  // are gone by then, so a late command finds no field of the old page.
  if (wxTheApp)
    wxTheApp->ProcessPendingEvents();
  // One of these events may have closed the window and cleared frame.
  if (!frame)
    return 0;
  frame->focusControl = nullptr;
  frame->fallbackFocus = nullptr;
  frame->mnemonicsShown = false;
  frame->enterNavigates = false;
  frame->defaultControlId = 100;
  return 0;
}

int WxGUI::beginDialog(int dialog) {
  (void)dialog;
  // The frame is tested here because the list is reached through it before beginPage can make its
  // own check.
  return frame ? beginPage(frame->mainFields) : -1;
}

int WxGUI::beginSubDialog(int dialog, int subDialog) {
  (void)dialog, (void)subDialog;
  return frame ? beginPage(frame->subFields) : -1;
}

int WxGUI::endDialog(int dialog) {
  (void)dialog;
  if (!installer || !frame)
    return -1;
  storeValues(frame->mainFields);
  return 0;
}

int WxGUI::endSubDialog(int dialog, int subDialog) {
  // A negative sub-dialog means that there is none, and the main fields are stored instead.
  if (subDialog < 0)
    return endDialog(dialog);
  if (!installer || !frame)
    return -1;
  storeValues(frame->subFields);
  return 0;
}

// Takes away the sub-dialog page and leaves the main dialog's lists alone. Elements that are to
// survive must have been moved out by keepControl before, because everything still in subElements
// is destroyed.
int WxGUI::clearPage() {
  if (!installer || !frame)
    return -1;
  destroyElements(frame, frame->subElements);
  // Kept elements wait hidden for the next sub-dialog page.
  for (int i = 0; i < frame->keptElements.count; ++i)
    if (frame->keptElements.items[i].control)
      frame->keptElements.items[i].control->Hide();
  hideAndDestroyLater(frame->subButtons);
  frame->rebuildAccelerators();
  // The command entries go before the fields they lead to are deleted.
  frame->removeFieldCommands(frame->subFields);
  for (int i = 0; i < frame->subFields.count; ++i) {
    frame->subFields.items[i]->destroyControls();
    delete frame->subFields.items[i];
  }
  frame->subFields.clear();
  return 0;
}

// Moves the sub-dialog elements of this name to keptElements, where clearPage does not destroy
// them and the next sub-dialog picks them up in buildElements. The controls themselves are not
// touched.
int WxGUI::keepControl(const char *name) {
  if (!installer || !frame)
    return -1;
  if (!name)
    return 0;
  DynArray<PageElement> &list = frame->subElements;
  int i = 0;
  while (i < list.count) {
    if (_stricmp(list.items[i].name, name) == 0) {
      frame->keptElements.append(list.items[i]);
      // The last entry fills the gap, so the order is not kept: taking A out of A, B, C leaves C,
      // B. The index stays where it is, because the entry moved in has not been looked at yet.
      list.items[i] = list.items[list.count - 1];
      list.items[list.count - 1] = PageElement();
      --list.count;
      continue;
    }
    ++i;
  }
  return 0;
}

// Progress, status, details and the task list of the graphical front end.
int WxGUI::setProgress(int value) {
  if (pageProgressBar)
    pageProgressBar->setValue(value);
  return 0;
}

int WxGUI::setStatusText(const char *text) {
  if (statusText)
    statusText->SetLabel(wxString::FromUTF8(text ? text : ""));
  return 0;
}

// Collects lines in detailsBuffer and writes them to the control in one piece when flush is set,
// which saves a redraw for each line. A null text with flush writes just what is waiting. Without
// a details control the text is dropped, not collected.
int WxGUI::addDetailsText(const char *text, bool flush) {
  if (!detailsText)
    return 0;
  if (text) {
    detailsBuffer.append(text);
    detailsBuffer.append("\n");
  }
  if (flush && detailsBuffer.length() > 0) {
    detailsText->AppendText(wxString::FromUTF8(detailsBuffer.c_str()));
    detailsText->ShowPosition(detailsText->GetLastPosition());
    detailsBuffer.clear();
  }
  return 0;
}

void WxGUI::clearDetails() {
  if (detailsText)
    detailsText->Clear();
}

// Lets the window react during long work on the main thread. Events are handled only when more
// than 64 ms have passed since the last time, so a caller may come here very often at little cost.
void WxGUI::processPendingEvents() {
  if (pendingEventsWatch.Time() <= 64)
    return;
  pendingEventsWatch.Start();
  if (insidePendingEvents)
    return;
  // A handler run by Yield can arrive here again through updateUI; the flag keeps it from yielding
  // a second time inside the first.
  insidePendingEvents = true;
  if (wxTheApp)
    wxTheApp->Yield(true);
  insidePendingEvents = false;
}

int WxGUI::updateUI() {
  processPendingEvents();
  return 0;
}

// Updates the rows of a task in the list control named TaskList, which may also be among the kept
// elements. Without such a control nothing is changed, not even the recorded state.
int WxGUI::setTaskStatus(const char *task, const char *text, int state) {
  if (!frame || !task)
    return 0;
  wxListCtrl *list = nullptr;
  for (DynArray<PageElement> *elements : {&frame->mainElements, &frame->subElements, &frame->keptElements}) {
    for (int i = 0; i < elements->count && !list; ++i) {
      PageElement &entry = elements->items[i];
      if (entry.control && _stricmp(entry.name, "TaskList") == 0)
        list = dynamic_cast<wxListCtrl *>(entry.control);
    }
    if (list)
      break;
  }
  if (!list)
    return 0;
  const bool custom = installer && installer->usesCustomColours();
  // Row j of taskRows is item j of the control. Each row with the name is updated, and its state
  // is recorded even when the control has fewer items.
  for (int j = 0; j < frame->taskRows.count; ++j) {
    PageTask &row = frame->taskRows.items[j];
    if (_stricmp(row.name, task) != 0)
      continue;
    row.state = state;
    if (j >= list->GetItemCount())
      continue;
    // The last argument of SetItem is the image number, so the state also picks the picture of the
    // row.
    list->SetItem(j, 0, wxString::FromUTF8(text ? text : ""), state);
    wxColour colour;
    if (custom) {
      uint32_t value = installer->getThemeColour(state == 4 ? 11 : 10);
      // Red is in the lowest byte: a value of 0x00FF8000 gives red 0, green 128 and blue 255.
      colour = wxColour(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
    } else {
      colour = wxSystemSettings::GetColour(state == 4 ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT);
    }
    list->SetItemTextColour(j, colour);
  }
  return 0;
}

int WxGUI::clearTaskList() {
  if (frame)
    frame->taskRows.clear();
  return 0;
}

void WxGUI::setWindowState(int state) {
  if (!frame)
    return;
  switch (state) {
  case 1:
    frame->Show(true);
    frame->Update();
    frame->Refresh(true);
    break;
  case 2:
    frame->Hide();
    break;
  case 3:
    frame->Iconize(true);
    break;
  case 4:
    // With false this takes a maximized window back to its normal size.
    frame->Maximize(false);
    break;
  default:
    break;
  }
}

// Questions, messages, help and the exit confirmation of the graphical front end.
namespace {

int messageBox(const char *text, const char *caption, long style) {
  return wxMessageBox(wxString::FromUTF8(text ? text : ""), wxString::FromUTF8(caption ? caption : ""), style, nullptr);
}

// A question handed from another thread to the main thread.
struct CancelQuestion {
  // Guards done and answer; the waiting thread is notified when both are set.
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  int answer = 0;
};

// Shows an entry whose condition is empty or holds. It never hides one, so it is meant for entries
// that are hidden already.
void showIfHolds(MainFrame *frame, InstallExchangeInfo *installer, PageElement &entry) {
  if (entry.condition[0] && installer->evaluateCondition(entry.condition) == 0)
    return;
  if (!entry.control && isBitmapKind(entry.kind))
    frame->createBitmapElement(entry);
  if (entry.control)
    entry.control->Show();
}

} // namespace

// Returns nonzero when the run may be cancelled. The main thread asks the user directly; another
// thread hands the question over and waits, and falls back to the published state when no answer
// comes.
int WxGUI::confirmCancel() {
  if (!installer)
    return 1;
  if (GetCurrentThreadId() == mainThreadId)
    return askCancelOnMainThread();
  // Another thread (the console control handler): the toolkit is only called on the main
  // thread, so the question goes there and this thread waits for the answer.
  auto question = std::make_shared<CancelQuestion>();
  bool handedOver = false;
  if (wxTheApp && current == this) {
    // The lambda holds its own share of the question, so a late answer still has a place to go
    // after the waiting thread has given up and returned.
    wxTheApp->CallAfter([this, question] {
      // Asked before the lock is taken: the box may stay open for long, and the waiting thread
      // needs the lock each time it wakes to check done.
      int answer = askCancelOnMainThread();
      std::lock_guard<std::mutex> guard(question->lock);
      question->answer = answer;
      question->done = true;
      question->answered.notify_all();
    });
    handedOver = true;
  }
  if (handedOver) {
    std::unique_lock<std::mutex> guard(question->lock);
    // 600 waits of 100 ms make about a minute at most. The short steps let the thread notice in
    // between that the toolkit has ended; an early wake-up just uses up one step.
    for (int waited = 0; !question->done && waited < 600; ++waited) {
      question->answered.wait_for(guard, std::chrono::milliseconds(100));
      if (current != this || !wxTheApp)
        break;
    }
    if (question->done)
      return question->answer;
  }
  // No answer from the main thread: decide from the state the main thread published.
  std::string message;
  int skip = 0;
  int state = installer->getPublishedAbortMessage(message, &skip);
  // Agrees only where the main thread would have agreed without asking: state 0 with skip set
  // gives 1, while state 1 or 5 gives 0 whatever skip says.
  return state != 1 && state != 5 && skip != 0;
}

// Returns 1 to let the cancellation go on and 0 to refuse it. The installer's own abort message is
// used if there is one; otherwise a built-in text is chosen by the state. Work that cannot stop
// gets a notice with only an OK button, and the result is then 0.
int WxGUI::askCancelOnMainThread() {
  if (!installer)
    return 1;
  const int state = installer->getState();
  // The file copy stops at the next file and undoes itself; other work cannot stop.
  const bool copying = state == 1 && installer->isCopyRunning();
  const bool busy = (state == 1 || state == 5) && !copying;
  SharedString message;
  int skip = 0;
  installer->getAbortMessage(message, state, &skip);
  // With skip set no box appears: the answer is no while busy and yes otherwise, so a running copy
  // is cancelled without a question.
  if (skip)
    return busy ? 0 : 1;
  const char *text = message.c_str();
  if (text && *text) {
    if (busy) {
      messageBox(text, "Cancel information", wxOK);
      return 0;
    }
    return messageBox(text, "Cancel information", wxYES_NO | wxICON_INFORMATION) == wxYES;
  }
  char name[200] = "";
  installer->getFullname(name, sizeof name);
  // Tested before state 1 as such, because a running copy has that state too and would get the
  // notice that nothing can be aborted.
  if (copying) {
    std::string question = std::string("This will stop the installation of\n") + name +
                           "\nand undo what it has done so far.\nAre you sure?";
    return messageBox(question.c_str(), "Cancel confirmation", wxYES_NO | wxICON_INFORMATION) == wxYES;
  }
  if (state == 1) {
    messageBox("The installation is running and can not be aborted!", "Cancel information", wxOK);
    return 0;
  }
  if (state == 5) {
    messageBox("The installer is busy and cannot be interrupted", "Cancel information", wxOK);
    return 0;
  }
  if (installer->isInstallationKept()) {
    // Nothing is undone any more: closing finishes the installation.
    DialogDesc *page = installer->getDialog(installer->getCurrentDialog(), installer->getCurrentSubDialog());
    // On a finish page nothing more follows, so the words about pages still to come are left out.
    const bool last = page && (page->specialFlags & (DialogDesc::kFinish | DialogDesc::kBadFinish)) != 0;
    std::string question = std::string(name) + " is installed.\nClosing the setup now keeps it installed" +
                           (last ? "" : ", without the pages still to come") + ".\nClose the setup?";
    return messageBox(question.c_str(), "Cancel confirmation", wxYES_NO | wxICON_INFORMATION) == wxYES;
  }
  std::string question = std::string("This will cancel the installation of\n") + name + "\nAre you sure?";
  return messageBox(question.c_str(), "Cancel confirmation", wxYES_NO | wxICON_INFORMATION) == wxYES;
}

// Kinds 0 and 2 return the user's choice as 1 or 0. Kind 1 is a notice that returns 1 in any case,
// and an unknown kind shows the text but returns 0.
int WxGUI::askConfirmation(const char *text, int kind) {
  switch (kind) {
  case 0:
    return messageBox(text, "Installation", wxOK | wxCANCEL) == wxOK;
  case 1:
    messageBox(text, "Installation", wxOK);
    return 1;
  case 2:
    return messageBox(text, "Installation", wxYES_NO) == wxYES;
  default:
    messageBox(text, "Installation", 0);
    return 0;
  }
}

int WxGUI::showMessage(const char *text, const char *caption, int severity, int flags) {
  if (!text || !*text)
    return 0;
  static const char *const kCaptions[3] = {"Quirn Group Installer Information", "Quirn Group Installer Warning",
                                           "Quirn Group Installer Error"};
  // A caption that was passed in wins. Without one, flag 1 leaves the title empty; otherwise the
  // severity picks it, so severity 1 gives the warning title and icon. A severity outside 0 to 2
  // gives neither title nor icon.
  const char *shown = caption;
  if (!shown || !*shown)
    shown = (flags & 1) ? "" : severity >= 0 && severity <= 2 ? kCaptions[severity] : "";
  long icon = severity == 0 ? wxICON_INFORMATION : severity == 1 ? wxICON_WARNING : severity == 2 ? wxICON_ERROR : 0;
  messageBox(text, shown, wxOK | icon);
  return 0;
}

void WxGUI::showHelp() {
  if (!installer)
    return;
  char address[4096] = "";
  installer->getInstallHelpURL(address, sizeof address);
  if (!address[0]) {
    messageBox("Sorry, no help is available for this product", "Error", wxOK | wxICON_INFORMATION);
    return;
  }
  // The installer's Help action: it opens only web and mail addresses or a file of the
  // installation, and never as administrator where an unelevated start is possible.
  int opened = 0;
  {
    // The enclosing block ends the busy cursor before the error box below can appear.
    wxBusyCursor busy;
    opened = installer->openHelpUrl(this);
  }
  if (!opened)
    messageBox("The help WebPage could not be opened.", "Error", wxOK | wxICON_ERROR);
}

// Makes the controls of the exit confirmation in advance and hides them, so that
// setExitConfirmationDialog only has to place and show them. Their numbers start at 500 and 600,
// apart from where the page's buttons, fields and elements start.
void WxGUI::createExitConfirmationControls(ErrorRef &error) {
  error.reset();
  DialogDesc *dialog = installer ? installer->getExitConfirmationDialog() : nullptr;
  if (!dialog || !frame) {
    error = makeError("WxGUI::createExitConfirmationControls", -1, "Exit confirmation dialog does not exist");
    return;
  }
  int counter = 500;
  frame->exitButtons.clear();
  for (int i = 0; i < dialog->buttons.count; ++i) {
    PageButton entry = frame->createButton(&dialog->buttons.items[i], &counter);
    if (entry.control)
      entry.control->Hide();
    frame->exitButtons.append(entry);
  }
  counter = 600;
  for (int i = 0; i < dialog->elements.count; ++i) {
    PageElement entry = frame->createElement(&dialog->elements.items[i], &counter);
    if (!entry.control && isBitmapKind(entry.kind))
      frame->createBitmapElement(entry);
    if (entry.control)
      entry.control->Hide();
    frame->exitElements.append(entry);
  }
}

// Exchanges the page for the exit confirmation. The page's lists are put away in savedPage, and
// copies of the prepared entries go into the main lists, so that the usual code for buttons and
// elements works on them. returnFromExitConfirmationDialog is the way back.
void WxGUI::setExitConfirmationDialog(ErrorRef &error) {
  error.reset();
  if (!installer || !installer->getExitConfirmationDialog() || !frame) {
    error = makeError("WxGUI::setExitConfirmationDialog", -1, "Exit confirmation dialog does not exist");
    return;
  }
  frame->saveAndHidePage();
  // The controls were made against the first frame; the page may have another size now (a
  // frameless window's client area).
  DialogDesc *dialog = installer->getExitConfirmationDialog();
  // Entry i was made from description i, so both lists run in step and the shorter one ends the
  // loop.
  for (int i = 0; i < frame->exitButtons.count && i < dialog->buttons.count; ++i)
    frame->placeButton(&dialog->buttons.items[i], frame->exitButtons.items[i]);
  for (int i = 0; i < frame->exitElements.count && i < dialog->elements.count; ++i)
    frame->placeElement(&dialog->elements.items[i], frame->exitElements.items[i]);
  for (int i = 0; i < frame->exitButtons.count; ++i) {
    PageButton &entry = frame->exitButtons.items[i];
    frame->mainButtons.append(entry);
    if (entry.control)
      entry.control->Show(!entry.condition[0] || installer->evaluateCondition(entry.condition) != 0);
  }
  for (int i = 0; i < frame->exitElements.count; ++i) {
    frame->mainElements.append(frame->exitElements.items[i]);
    showIfHolds(frame, installer, frame->mainElements.items[frame->mainElements.count - 1]);
  }
  // The pages' named controls are covered; progress and details go nowhere meanwhile.
  bindNamedControls();
  frame->rebuildAccelerators();
  frame->focusControl = nullptr;
  frame->restoreFocus(false);
  frame->Refresh(true);
  frame->Update();
}

// Brings back the page that setExitConfirmationDialog put away. The confirmation's controls are
// only hidden, so that it can be shown again later.
void WxGUI::returnFromExitConfirmationDialog(ErrorRef &error) {
  error.reset();
  if (!frame)
    return;
  for (int i = 0; i < frame->mainButtons.count; ++i)
    if (frame->mainButtons.items[i].control)
      frame->mainButtons.items[i].control->Hide();
  for (int i = 0; i < frame->mainElements.count; ++i)
    if (frame->mainElements.items[i].control)
      frame->mainElements.items[i].control->Hide();
  // The confirmation's entries are copies that share the controls of exitButtons and
  // exitElements: the lists are emptied without destroying anything.
  for (int i = 0; i < frame->mainElements.count; ++i)
    frame->mainElements.items[i] = PageElement();
  frame->mainButtons.clear();
  frame->mainElements.clear();
  frame->focusControl = nullptr;
  SavedPage &saved = frame->savedPage;
  swapPageLists(frame->mainFields, saved.mainFields);
  arrangeFields(frame->mainFields);
  swapPageLists(frame->subFields, saved.subFields);
  arrangeFields(frame->subFields);
  swapPageLists(frame->fieldCommands, saved.fieldCommands);
  // The main elements and buttons are exchanged with lists emptied above, so savedPage holds no
  // second copy of their entries afterwards.
  swapPageLists(frame->mainElements, saved.mainElements);
  for (int i = 0; i < frame->mainElements.count; ++i)
    showIfHolds(frame, installer, frame->mainElements.items[i]);
  swapPageLists(frame->subElements, saved.subElements);
  for (int i = 0; i < frame->subElements.count; ++i)
    showIfHolds(frame, installer, frame->subElements.items[i]);
  swapPageLists(frame->mainButtons, saved.mainButtons);
  swapPageLists(frame->subButtons, saved.subButtons);
  for (DynArray<PageButton> *list : {&frame->mainButtons, &frame->subButtons})
    for (int i = 0; i < list->count; ++i)
      if (list->items[i].control)
        list->items[i].control->Show();
  // Progress, status and details find the page's own controls again.
  bindNamedControls();
  frame->rebuildAccelerators();
  frame->restoreFocus(false);
  frame->Refresh(true);
  frame->Update();
}
