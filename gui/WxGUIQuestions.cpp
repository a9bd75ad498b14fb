// Questions, messages, help and the exit confirmation of the graphical front end.
#include "gui/WxGUI.h"

#include "engine/Installer.h"
#include "foundation/PConsole.h"
#include "foundation/TextUtils.h"
#include "gui/MainFrame.h"
#include "gui/fields/DialogField.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Null strings are shown as empty ones. The result is the toolkit's button code, so callers
// compare it with wxOK or wxYES instead of testing for nonzero.
int messageBox(const char *text, const char *caption, long style) {
  return wxMessageBox(wxString::FromUTF8(text ? text : ""), wxString::FromUTF8(caption ? caption : ""), style, nullptr);
}

// A question handed from another thread to the main thread.
struct CancelQuestion {
  std::mutex lock;
  std::condition_variable answered;
  // Both fields are guarded by lock. The waiting thread tests done rather than the wake-up itself,
  // because a condition variable can wake without an answer.
  bool done = false;
  int answer = 0;
};

bool isBitmapKind(int kind) { return kind == kElementImage || kind == kElementSlideShow; }

// An empty condition counts as fulfilled. Pictures may have no control until they are first
// needed, so one is made here. The function only shows: an element whose condition fails keeps the
// visibility it had, so callers start from hidden controls.
void showIfHolds(MainFrame *frame, Installer *installer, PageElement &entry) {
  if (entry.condition[0] && installer->evaluateCondition(entry.condition) == 0)
    return;
  if (!entry.control && isBitmapKind(entry.kind))
    frame->createBitmapElement(entry);
  if (entry.control)
    entry.control->Show();
}

} // namespace

// Returns nonzero when the cancel may go ahead. On the main thread it asks directly; from another
// thread it queues the question and waits. The wait is bounded, so a main thread that doesn't
// answer can't block the caller for good.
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
    // The lambda holds its own reference to the question, so an answer that comes after the
    // waiting thread has given up still writes to live memory.
    wxTheApp->CallAfter([this, question] {
      // The question is asked before the lock is taken. With the lock held during the dialog, the
      // other thread could not get it back after a timed wait and would be stuck until the user
      // answered.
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
    // At most 600 waits of 100 ms, about a minute. The short slices let the thread notice between
    // them that the front end or the application object is gone.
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
  // States 1 and 5 refuse the cancel. In other states nobody can be asked here, so it goes ahead
  // only if skip says that no question is needed: state 2 with skip 1 gives 1, state 2 with skip 0
  // gives 0.
  return state != 1 && state != 5 && skip != 0;
}

// The answer comes from the first source that has one: the skip flag, then the installer's own
// message, then the built-in texts. In states 1 and 5 every path returns 0, so a message there
// only informs and offers no choice.
int WxGUI::askCancelOnMainThread() {
  if (!installer)
    return 1;
  const int state = installer->getState();
  const bool busy = state == 1 || state == 5;
  SharedString message;
  int skip = 0;
  installer->getAbortMessage(message, state, &skip);
  // Skip suppresses the dialog, not the rule: a busy installer still refuses, any other state
  // agrees silently.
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
  if (state == 1) {
    messageBox("The installation is running and can not be aborted!", "Cancel information", wxOK);
    return 0;
  }
  if (state == 5) {
    messageBox("The installer is busy and cannot be interrupted", "Cancel information", wxOK);
    return 0;
  }
  // Starts out empty so that the question stays a valid string even if no name is filled in.
  char name[200] = "";
  installer->getFullname(name, sizeof name);
  std::string question = std::string("This will cancel the installation of\n") + name + "\nAre you sure?";
  return messageBox(question.c_str(), "Cancel confirmation", wxYES_NO | wxICON_INFORMATION) == wxYES;
}

// Kinds 0 and 2 return 1 only for OK or Yes, so closing or declining the box counts as no. Kind 1
// is a plain notice and returns 1 whatever happens. Any other kind shows the text and returns 0.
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

// Empty text shows no box at all. A caption given by the caller wins; otherwise severity 0 to 2
// picks a default one, unless bit 0 of flags asks for none. With severity 1, no caption and flags
// 0, the warning caption and icon appear; severity 7 gives an empty caption and no icon.
int WxGUI::showMessage(const char *text, const char *caption, int severity, int flags) {
  if (!text || !*text)
    return 0;
  static const char *const kCaptions[3] = {"Quirn Group Installer Information", "Quirn Group Installer Warning",
                                           "Quirn Group Installer Error"};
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
    // The busy cursor lasts until the end of this block, so it is gone before the error box below
    // opens.
    wxBusyCursor busy;
    opened = installer->openHelpUrl(this);
  }
  if (!opened)
    messageBox("The help WebPage could not be opened.", "Error", wxOK | wxICON_ERROR);
}

// Builds the confirmation's controls ahead of time and leaves them hidden. Entries are appended in
// the order of the dialog description, even when no control was made, because
// setExitConfirmationDialog pairs them with the description by index.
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
    // A picture still without a control gets it now, so that it can be hidden together with the
    // rest.
    if (!entry.control && isBitmapKind(entry.kind))
      frame->createBitmapElement(entry);
    if (entry.control)
      entry.control->Hide();
    frame->exitElements.append(entry);
  }
}

// Puts the prepared confirmation in place of the current page. The page has to be set aside first,
// since the confirmation's entries go into the same mainButtons and mainElements lists that the
// page uses. returnFromExitConfirmationDialog takes the page back from savedPage.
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
  for (int i = 0; i < frame->exitButtons.count && i < dialog->buttons.count; ++i)
    frame->placeButton(&dialog->buttons.items[i], frame->exitButtons.items[i]);
  for (int i = 0; i < frame->exitElements.count && i < dialog->elements.count; ++i)
    frame->placeElement(&dialog->elements.items[i], frame->exitElements.items[i]);
  for (int i = 0; i < frame->exitButtons.count; ++i) {
    PageButton &entry = frame->exitButtons.items[i];
    // The entry is a copy that points to the same control. Its condition is evaluated on each
    // opening, and Show(false) hides a button that was visible last time but no longer applies.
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
  // Forgets the covered page's control, so restoreFocus does not start from one that is hidden
  // now.
  frame->focusControl = nullptr;
  frame->restoreFocus(false);
  frame->Refresh(true);
  frame->Update();
}

// Reverses setExitConfirmationDialog: hide the confirmation, empty the lists, swap the saved page
// back in, show it, then rebind names, accelerators and focus. The confirmation's controls stay
// alive in exitButtons and exitElements for the next opening.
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
  // The current lists had to be emptied before these swaps, otherwise the confirmation's entries
  // would land in savedPage.
  swapPageLists(frame->mainFields, saved.mainFields);
  arrangeFields(frame->mainFields);
  swapPageLists(frame->subFields, saved.subFields);
  arrangeFields(frame->subFields);
  swapPageLists(frame->fieldCommands, saved.fieldCommands);
  swapPageLists(frame->mainElements, saved.mainElements);
  // Conditions are evaluated again, so an element whose condition changed while the confirmation
  // was open may now stay hidden.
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
  // Must follow the swaps, because it looks at the lists now in place; from here on progress and
  // details reach the page's controls again.
  bindNamedControls();
  frame->rebuildAccelerators();
  frame->restoreFocus(false);
  frame->Refresh(true);
  frame->Update();
}
