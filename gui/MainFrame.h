#pragma once

#include "foundation/DynArray.h"
#include "gui/PageRecords.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <utility>

class FrontEndExchange;
class InstallExchangeInfo;
class WxGUI;
class DialogField;
class ProgressBarInterface;
class wxIcon;
class wxImage;
class wxImageList;
class wxPanel;
class wxCommandEvent;
class wxTimerEvent;
class wxActivateEvent;
class wxIdleEvent;
class wxCloseEvent;
class wxNavigationKeyEvent;
class wxFocusEvent;
class wxMouseEvent;
struct DialogElementDesc;
struct ButtonDesc;
struct AliasData;
class PConsole;

// Control identifiers of the frame.
enum : int {
  ID_DEFAULT_ACTION = 400,
  ID_TOGGLE_MNEMONICS = 401,
  ID_CANCEL_ACTION = 402,
  ID_PAGE_TIMER = 403,
  ID_START_UI = 405,
};

// Exchanges the storage of two lists; nothing is copied or destroyed.
template <typename T> void swapPageLists(DynArray<T> &a, DynArray<T> &b) {
  std::swap(a.count, b.count);
  std::swap(a.step, b.step);
  std::swap(a.capacity, b.capacity);
  std::swap(a.items, b.items);
}

// The lists of a page covered by the exit confirmation.
struct SavedPage {
  DynArray<DialogField *> mainFields;
  DynArray<DialogField *> subFields;
  DynArray<FieldCommandEntry> fieldCommands;
  DynArray<PageElement> mainElements;
  DynArray<PageElement> subElements;
  DynArray<PageButton> mainButtons;
  DynArray<PageButton> subButtons;
};

// The installer window: one page panel holding every control of the shown page, the lists that
// describe that page, the task-state icons and the window's own events. It destroys itself
// once the installer reports the run finished or the exit confirmed.
class MainFrame : public wxFrame {
public:
  MainFrame(WxGUI *gui, const wxString &title, const wxSize &size, long style);
  ~MainFrame() override;

  // The first entry of mainButtons, then of subButtons, with the identifier; null when none.
  PageButton *findButtonEntry(int id);
  // The page's client size in pixels; never 0 x 0 once the frame had a size.
  void getPageSize(int *width, int *height);
  // Recomputes the entry's box from the description and moves its control.
  void placeElement(const DialogElementDesc *desc, PageElement &entry);
  // Shown, enabled (no modal box over it) and not going.
  bool mayTakeFocus();
  // Gives the focus to the remembered control, else the default button, else the first usable
  // button; only while mayTakeFocus unless forced.
  void restoreFocus(bool force);
  // Keeps the focus on a shown, enabled control of the page that takes it from the keyboard: a
  // focus lost with a disabled or hidden control, or parked on another button while the default
  // one was disabled, goes to the default button. Only while mayTakeFocus.
  void ensureFocus();
  // The page's Cancel: the first shown, enabled button that cancels, leaves or returns from the
  // exit confirmation; null when the page has none.
  PageButton *cancelButton();
  // The five task-state icons fitted to width x height (description units, 0 keeps the icons'
  // own size) over the background; owned by the caller; null without icons.
  wxImageList *makeTaskImageList(uint32_t background, int width, int height);
  void loadTaskIcons();
  // A left-button drag on the window moves the frame.
  void bindDragHandlers(wxWindow *window);

  // Page builders: each returns the filled entry; the counter is read for the id and advanced.
  PageElement createElement(const DialogElementDesc *desc, int *idCounter);
  void createBitmapElement(PageElement &entry);
  PageButton createButton(const ButtonDesc *desc, int *idCounter);
  // Computes the button's box against the page's size now and moves its control there.
  void placeButton(const ButtonDesc *desc, PageButton &entry);
  wxWindow *createTextElement(const DialogElementDesc *desc, int id, const wxPoint &position, const wxSize &size);
  wxWindow *createHtmlText(const DialogElementDesc *desc, int id, const wxPoint &position, const wxSize &size);
  wxWindow *createRichText(const DialogElementDesc *desc, int id, const wxPoint &position, const wxSize &size);
  wxWindow *createPlainText(const DialogElementDesc *desc, int id, const wxPoint &position, const wxSize &size);

  // Page validation: true when a field of the list is not valid; every field is validated.
  bool validateFields(DynArray<DialogField *> &list);
  // 4 when a field is invalid, else the installer's state with 4 turned into 0.
  int validatePage();
  void rebuildAccelerators();
  void saveAndHidePage();
  // Removes the command entries of the fields of one list only.
  void removeFieldCommands(const DynArray<DialogField *> &list);

  // Event handlers.
  void onStartEvent(wxCommandEvent &event);
  void onTimer(wxTimerEvent &event);
  void onActivate(wxActivateEvent &event);
  void onIdle(wxIdleEvent &event);
  void onCommand(wxCommandEvent &event);
  // Return in a field's text box (which takes Return itself): the default action of the page.
  void onTextReturn(wxCommandEvent &event);
  void onToggleMnemonics(wxCommandEvent &event);
  void onClose(wxCloseEvent &event);
  void onNavigationKey(wxNavigationKeyEvent &event);
  void onTaskListFocus(wxFocusEvent &event);
  void onFieldCommand(wxCommandEvent &event);
  void onDragStart(wxMouseEvent &event);
  void onDragEnd(wxMouseEvent &event);
  void onDragMove(wxMouseEvent &event);

  int defaultControlId = 100;
  int lineHeight = 0;
  bool navigateForward = true;
  bool mnemonicsShown = false;
  bool enterNavigates = false;
  wxWindow *focusControl = nullptr;
  // The button that restoreFocus chose while the default button could not take the focus.
  wxWindow *fallbackFocus = nullptr;
  WxGUI *gui = nullptr;
  FrontEndExchange *installer = nullptr;
  wxIcon *icon = nullptr;
  wxPanel *panel = nullptr;
  wxImage *taskIcons = nullptr;
  wxTimer timer;
  DynArray<PageTask> taskRows;
  DynArray<DialogField *> mainFields;
  DynArray<DialogField *> subFields;
  DynArray<FieldCommandEntry> fieldCommands;
  DynArray<PageElement> mainElements;
  DynArray<PageElement> subElements;
  DynArray<PageElement> keptElements;
  DynArray<PageButton> mainButtons;
  DynArray<PageButton> subButtons;
  ProgressBarInterface *pageProgressBar = nullptr;
  DynArray<PageElement> exitElements;
  DynArray<PageButton> exitButtons;
  SavedPage savedPage;
  bool dragging = false;
  int dragOffsetX = 0;
  int dragOffsetY = 0;

private:
  // Reads a picture by alias: the installed file during an uninstallation, else the payload.
  // False when there is none.
  bool readPicture(const char *alias, bool installedOnly, AliasData &out);
};

// Opens a link of a document element through the installer's document start, which opens only
// http, https and mailto addresses and files of the installation, and never as administrator
// where an unelevated start is possible. False (logged) when not opened.
bool openDocumentLink(const char *address, FrontEndExchange *installer);

// Reads "name=value;..." items of a task list's Details: "size", "width", "height".
void parseTaskIconSize(const char *details, int *width, int *height);

// Slots of the installer's UI configuration.
enum : int {
  kUiDialogsStyle = 0,
  kUiDialogButtonsVersion = 1,
  kUiLinkButtonsVersion = 2,
  kUiCheckBoxVersion = 3,
  kUiProgressBarVersion = 4,
  kUiRadioButtonVersion = 5,
  kUiDirectoryFieldVersion = 6,
};

// One slot of the installer's UI configuration; 0 without one.
int uiConfigurationValue(InstallExchangeInfo *installer, int slot);
