#include "gui/MainFrame.h"

#include "engine/Installer.h"
#include "engine/payload/AliasData.h"
#include "foundation/FileReading.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"
#include "gui/FrontEndBlocks.h"
#include "gui/ScreenScale.h"
#include "gui/WxGUI.h"
#include "gui/controls/ColourFunctions.h"
#include "gui/fields/DialogField.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stopwatch.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char kSentence[] = "The quick brown fox jumps over the lazy dog";
const char *const kTaskIconNames[5] = {"icon_not_started", "icon_current", "icon_good_finish", "icon_bad_finish",
                                       "icon_inactive"};

// The page size last read while the frame had one.
int rememberedWidth = 0;
int rememberedHeight = 0;

// Shared by the timer and the idle events: the page is re-evaluated at most once a second.
wxStopWatch &reevaluationWatch() {
  static wxStopWatch watch;
  return watch;
}

wxColour opaque(uint32_t value) {
  return wxColour(static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>((value >> 8) & 0xff),
                  static_cast<unsigned char>((value >> 16) & 0xff));
}

} // namespace

int uiConfigurationValue(Installer *installer, int slot) {
  int *configuration = installer ? installer->getUIConfiguration() : nullptr;
  return configuration ? configuration[slot] : 0;
}

MainFrame::MainFrame(WxGUI *frontEnd, const wxString &title, const wxSize &size, long style)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, size, style, "frame") {
  gui = frontEnd;
  installer = frontEnd ? frontEnd->installer : nullptr;
  Centre(wxBOTH);
  SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  panel->SetFont(GetFont());
  bindDragHandlers(panel);
  {
    wxClientDC dc(panel);
    dc.SetFont(panel->GetFont());
    lineHeight = dc.GetTextExtent(kSentence).GetHeight();
  }

  AliasData data;
  if (readPicture("AppIcon", false, data)) {
    wxImage image = loadImage(data.data, static_cast<int>(data.size));
    if (image.IsOk()) {
      icon = new wxIcon();
      icon->CopyFromBitmap(wxBitmap(image));
      SetIcon(*icon);
    }
  }
  loadTaskIcons();

  if (installer && installer->usesCustomColours()) {
    uint32_t background = installer->getThemeColour(0);
    uint32_t foreground = installer->getThemeColour(10);
    if (background != 0xffffff)
      panel->SetBackgroundColour(opaque(background));
    if (foreground != 0xffffff)
      panel->SetForegroundColour(opaque(foreground));
  }

  Bind(wxEVT_MENU, &MainFrame::onStartEvent, this, ID_START_UI);
  timer.SetOwner(this, ID_PAGE_TIMER);
  timer.Start(1000);
  Bind(wxEVT_TIMER, &MainFrame::onTimer, this, ID_PAGE_TIMER);
  Bind(wxEVT_ACTIVATE, &MainFrame::onActivate, this);
  Bind(wxEVT_IDLE, &MainFrame::onIdle, this);
  Bind(wxEVT_BUTTON, &MainFrame::onCommand, this, ID_DEFAULT_ACTION);
  Bind(wxEVT_MENU, &MainFrame::onCommand, this, ID_DEFAULT_ACTION);
  Bind(wxEVT_MENU, &MainFrame::onCommand, this, ID_CANCEL_ACTION);
  Bind(wxEVT_MENU, &MainFrame::onToggleMnemonics, this, ID_TOGGLE_MNEMONICS);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
  rebuildAccelerators();
  Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
  panel->Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
  bindDragHandlers(this);
  SetDoubleBuffered(true);
}

MainFrame::~MainFrame() {
  timer.Stop();
  // The controls go with the window tree; the field objects and the front end's references
  // to page controls must not outlive the frame.
  if (gui)
    gui->frameDestroyed(this);
  for (DynArray<DialogField *> *list : {&mainFields, &subFields, &savedPage.mainFields, &savedPage.subFields}) {
    for (int i = 0; i < list->count; ++i)
      delete list->items[i];
    list->clear();
  }
  delete[] taskIcons;
  taskIcons = nullptr;
  delete icon;
  icon = nullptr;
}

bool MainFrame::readPicture(const char *alias, bool installedOnly, AliasData &out) {
  out.reset();
  if (!installer)
    return false;
  if (installer->isUninstallation()) {
    char path[kPathBufferSize] = "";
    installer->getAliasDestination(alias, path, sizeof path);
    if (path[0] && fileExists(path)) {
      int64_t size = 0;
      char *bytes = nullptr;
      ErrorRef error = InstallerFileUtils::readFileBuf(path, &size, &bytes);
      if (!error && bytes && size > 0) {
        out.data = reinterpret_cast<unsigned char *>(bytes);
        out.size = size;
        return true;
      }
      free(bytes);
      return false;
    }
    if (installedOnly)
      return false;
  }
  ErrorRef error = installer->GetAliasData(alias, out);
  return !error && out.data && out.size > 0;
}

void MainFrame::loadTaskIcons() {
  delete[] taskIcons;
  taskIcons = new wxImage[5];
  for (int i = 0; i < 5; ++i) {
    AliasData data;
    if (!readPicture(kTaskIconNames[i], true, data)) {
      // Either all five state icons or none.
      delete[] taskIcons;
      taskIcons = nullptr;
      return;
    }
    taskIcons[i] = loadImage(data.data, static_cast<int>(data.size));
  }
}

wxImageList *MainFrame::makeTaskImageList(uint32_t background, int width, int height) {
  if (!taskIcons)
    return nullptr;
  int w = width > 0 ? static_cast<int>(width * dpiScale) : taskIcons[0].GetWidth();
  int h = height > 0 ? static_cast<int>(height * dpiScale) : taskIcons[0].GetHeight();
  if (w <= 0 || h <= 0)
    return nullptr;
  wxImageList *list = new wxImageList(w, h, false, 5);
  for (int i = 0; i < 5; ++i) {
    wxImage fitted = scaleImage(taskIcons[i], w, h);
    if (!fitted.IsOk())
      fitted = wxImage(w, h);
    if (!fitted.HasAlpha())
      fitted.InitAlpha();
    unsigned char *rgb = fitted.GetData();
    unsigned char *alpha = fitted.GetAlpha();
    const int pixels = fitted.GetWidth() * fitted.GetHeight();
    const wxColour backgroundColour = opaque(background);
    for (int p = 0; p < pixels; ++p) {
      wxColour blended =
          blendColours(wxColour(rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]), backgroundColour, alpha[p] * 0.003921569f);
      rgb[3 * p] = blended.Red();
      rgb[3 * p + 1] = blended.Green();
      rgb[3 * p + 2] = blended.Blue();
      alpha[p] = 255;
    }
    list->Add(wxBitmap(fitted));
  }
  return list;
}

PageButton *MainFrame::findButtonEntry(int id) {
  for (int i = 0; i < mainButtons.count; ++i)
    if (mainButtons.items[i].id == id)
      return &mainButtons.items[i];
  for (int i = 0; i < subButtons.count; ++i)
    if (subButtons.items[i].id == id)
      return &subButtons.items[i];
  return nullptr;
}

void MainFrame::getPageSize(int *width, int *height) {
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  if (w > 0 || h > 0) {
    rememberedWidth = w;
    rememberedHeight = h;
  } else if (rememberedWidth <= 0 || rememberedHeight <= 0) {
    if (installer) {
      int dialog = installer->getCurrentDialog();
      rememberedWidth = installer->getDialogWidth(dialog);
      rememberedHeight = installer->getDialogHeight(dialog);
    }
  }
  *width = rememberedWidth;
  *height = rememberedHeight;
}

void MainFrame::placeElement(const DialogElementDesc *desc, PageElement &entry) {
  int pageWidth = 0, pageHeight = 0;
  getPageSize(&pageWidth, &pageHeight);
  placePageElement(*desc, pageWidth, pageHeight, entry);
}

bool MainFrame::mayTakeFocus() {
  // A modal message box disables the frame; a focus that went with a disabled control leaves
  // the frame inactive to the toolkit, yet the page must get it back.
  return IsShown() && IsEnabled() && !IsBeingDeleted();
}

void MainFrame::restoreFocus(bool force) {
  if (!force && !mayTakeFocus())
    return;
  fallbackFocus = nullptr;
  if (focusControl && focusControl->IsShown() && focusControl->IsEnabled()) {
    focusControl->SetFocus();
    return;
  }
  auto usable = [](const PageButton &button) {
    return button.control && button.control->IsShown() && button.control->IsEnabled();
  };
  for (DynArray<PageButton> *list : {&mainButtons, &subButtons}) {
    for (int i = 0; i < list->count; ++i) {
      PageButton &button = list->items[i];
      if (!(button.flags & 16))
        continue;
      defaultControlId = button.id;
      if (usable(button)) {
        // A native default button also answers Return while a text box has the focus.
        if (auto *native = dynamic_cast<wxButton *>(button.control))
          native->SetDefault();
        button.control->SetFocus();
        return;
      }
    }
  }
  for (DynArray<PageButton> *list : {&mainButtons, &subButtons}) {
    for (int i = 0; i < list->count; ++i) {
      PageButton &button = list->items[i];
      if (button.flags & 16)
        defaultControlId = button.id;
      if (usable(button)) {
        button.control->SetFocus();
        fallbackFocus = button.control;
        return;
      }
    }
  }
  // No button takes it: the focus stays where it is until the default button can take it.
  fallbackFocus = wxWindow::FindFocus();
}

namespace {

// A control that the keyboard can reach and that shows it has the focus.
bool takesKeyboardFocus(wxWindow *window, wxWindow *frame, wxWindow *panel) {
  if (!window || window == panel || !window->IsShownOnScreen() || !window->IsEnabled() ||
      !window->AcceptsFocusFromKeyboard())
    return false;
  for (wxWindow *parent = window->GetParent(); parent; parent = parent->GetParent())
    if (parent == frame)
      return true;
  return false;
}

// An action with an item that cancels, asks to leave or returns from the exit confirmation.
bool isCancelAction(const char *action) {
  DynArray<SharedString> items;
  splitString(action, ';', items, 0);
  for (int i = 0; i < items.count; ++i) {
    const char *item = items.items[i].c_str();
    for (const char *keyword : {"Cancel", "ConfirmExit", "ReturnFromExit"})
      if (item && _strnicmp(item, keyword, strlen(keyword)) == 0)
        return true;
  }
  return false;
}

} // namespace

void MainFrame::ensureFocus() {
  if (!mayTakeFocus())
    return;
  wxWindow *focused = wxWindow::FindFocus();
  if (!takesKeyboardFocus(focused, this, panel)) {
    restoreFocus(true);
    return;
  }
  if (focused != fallbackFocus)
    return;
  for (DynArray<PageButton> *list : {&mainButtons, &subButtons})
    for (int i = 0; i < list->count; ++i) {
      const PageButton &button = list->items[i];
      if ((button.flags & 16) && button.control && button.control->IsShown() && button.control->IsEnabled()) {
        restoreFocus(true);
        return;
      }
    }
}

PageButton *MainFrame::cancelButton() {
  for (DynArray<PageButton> *list : {&mainButtons, &subButtons})
    for (int i = 0; i < list->count; ++i) {
      PageButton &button = list->items[i];
      if ((button.flags & 2) && button.control && button.control->IsShown() && button.control->IsEnabled() &&
          isCancelAction(button.action))
        return &button;
    }
  return nullptr;
}

void MainFrame::bindDragHandlers(wxWindow *window) {
  if (!window)
    return;
  window->Bind(wxEVT_LEFT_DOWN, &MainFrame::onDragStart, this);
  window->Bind(wxEVT_LEFT_UP, &MainFrame::onDragEnd, this);
  window->Bind(wxEVT_MOTION, &MainFrame::onDragMove, this);
}

bool MainFrame::validateFields(DynArray<DialogField *> &list) {
  bool invalid = false;
  for (int i = 0; i < list.count; ++i) {
    DialogField *field = list.items[i];
    bool valid = field->validate();
    if (field->desc.validationVariable[0] && installer)
      installer->setVariable(field->desc.validationVariable, valid ? "1" : "0");
    if (!valid)
      invalid = true;
  }
  return invalid;
}

int MainFrame::validatePage() {
  bool mainInvalid = validateFields(mainFields);
  bool subInvalid = validateFields(subFields);
  if (mainInvalid || subInvalid)
    return 4;
  int state = installer ? installer->getState() : 0;
  return state == 4 ? 0 : state;
}

void MainFrame::rebuildAccelerators() {
  std::vector<wxAcceleratorEntry> entries;
  for (DynArray<PageButton> *list : {&mainButtons, &subButtons}) {
    for (int i = 0; i < list->count; ++i) {
      const PageButton &button = list->items[i];
      const char *amp = strchr(button.label, '&');
      if (!amp || !amp[1])
        continue;
      entries.emplace_back(wxACCEL_ALT, toupper(static_cast<unsigned char>(amp[1])), button.id);
      Bind(wxEVT_MENU, &MainFrame::onCommand, this, button.id);
    }
  }
  entries.emplace_back(wxACCEL_NORMAL, WXK_ESCAPE, ID_CANCEL_ACTION);
  // Native buttons take Return and show their mnemonics themselves.
  if (installer && installer->usesCustomColours()) {
    entries.emplace_back(wxACCEL_NORMAL, 13, ID_DEFAULT_ACTION);
    entries.emplace_back(wxACCEL_ALT, WXK_ALT, ID_TOGGLE_MNEMONICS);
  }
  wxAcceleratorTable table(static_cast<int>(entries.size()), entries.data());
  if (table.IsOk())
    SetAcceleratorTable(table);
}

void MainFrame::removeFieldCommands(const DynArray<DialogField *> &list) {
  int kept = 0;
  for (int i = 0; i < fieldCommands.count; ++i) {
    bool owned = false;
    for (int f = 0; f < list.count && !owned; ++f)
      owned = fieldCommands.items[i].field == list.items[f];
    if (!owned)
      fieldCommands.items[kept++] = fieldCommands.items[i];
  }
  fieldCommands.count = kept;
}

void MainFrame::saveAndHidePage() {
  savedPage.mainFields.clear();
  savedPage.subFields.clear();
  savedPage.fieldCommands.clear();
  savedPage.mainElements.clear();
  savedPage.subElements.clear();
  savedPage.mainButtons.clear();
  savedPage.subButtons.clear();
  swapPageLists(mainFields, savedPage.mainFields);
  swapPageLists(subFields, savedPage.subFields);
  swapPageLists(fieldCommands, savedPage.fieldCommands);
  swapPageLists(mainElements, savedPage.mainElements);
  swapPageLists(subElements, savedPage.subElements);
  swapPageLists(mainButtons, savedPage.mainButtons);
  swapPageLists(subButtons, savedPage.subButtons);
  for (DynArray<DialogField *> *list : {&savedPage.mainFields, &savedPage.subFields})
    for (int i = 0; i < list->count; ++i)
      list->items[i]->setVisible(false);
  for (DynArray<PageElement> *list : {&savedPage.mainElements, &savedPage.subElements})
    for (int i = 0; i < list->count; ++i)
      if (list->items[i].control)
        list->items[i].control->Hide();
  for (DynArray<PageButton> *list : {&savedPage.mainButtons, &savedPage.subButtons})
    for (int i = 0; i < list->count; ++i)
      if (list->items[i].control)
        list->items[i].control->Hide();
}

void MainFrame::onStartEvent(wxCommandEvent &) {
  Show(true);
  SetFocus();
  restoreFocus(true);
}

void MainFrame::onTimer(wxTimerEvent &) {
  wxIdleEvent idle;
  onIdle(idle);
  if (installer && gui && installer->getState() != 1 && !IsBeingDeleted())
    gui->processPendingEvents();
}

void MainFrame::onActivate(wxActivateEvent &event) {
  if (event.GetActive()) {
    // After the toolkit has put back the focus it remembers, which may be none.
    CallAfter([this] { ensureFocus(); });
    Refresh(true);
    Update();
  }
  event.Skip();
}

void MainFrame::onIdle(wxIdleEvent &) {
  if (!installer || !gui || IsBeingDeleted())
    return;
  if (!installer->isExitConfirmed() && !installer->isFinished()) {
    wxStopWatch &watch = reevaluationWatch();
    if (watch.Time() <= 1000)
      return;
    watch.Start();
    gui->updateDialog(installer->getCurrentDialog(), installer->getCurrentSubDialog(), 1, false);
    return;
  }
  timer.Stop();
  Destroy();
}

void MainFrame::onCommand(wxCommandEvent &event) {
  if (!installer || !gui)
    return;
  int id = event.GetId();
  if (id == ID_CANCEL_ACTION) {
    PageButton *cancel = cancelButton();
    if (!cancel)
      return;
    id = cancel->id;
  } else if (id == ID_DEFAULT_ACTION) {
    wxWindow *focused = wxWindow::FindFocus();
    if (enterNavigates) {
      if (focused)
        focused->Navigate(wxNavigationKeyEvent::IsForward);
      return;
    }
    id = defaultControlId;
    // Return presses the button that has the focus.
    for (DynArray<PageButton> *list : {&mainButtons, &subButtons})
      for (int i = 0; i < list->count; ++i)
        if (focused && list->items[i].control == focused)
          id = list->items[i].id;
  }
  PageButton *entry = findButtonEntry(id);
  // A key of a hidden or disabled button does nothing.
  if (!entry || !entry->control || !entry->control->IsEnabled() || !entry->control->IsShown())
    return;
  // The lists may be rebuilt by the action: keep what the handler still needs.
  const int flags = entry->flags;
  const int step = entry->step;
  wxWindow *control = entry->control;
  std::string action = entry->action;
  if (flags & 2) {
    installer->performButtonAction(gui, action.c_str());
    if (!(flags & 1)) {
      if (gui->frame != this || IsBeingDeleted())
        return;
      focusControl = control;
      gui->updateDialog(installer->getCurrentDialog(), installer->getCurrentSubDialog(), 31, true);
      restoreFocus(false);
      return;
    }
  }
  if (flags & 1)
    installer->shiftDialog(gui, step);
}

void MainFrame::onToggleMnemonics(wxCommandEvent &) {
  mnemonicsShown = !mnemonicsShown;
  PageButton *entry = findButtonEntry(defaultControlId);
  if (entry && entry->control) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.SetEventObject(entry->control);
    key.m_altDown = mnemonicsShown;
    wxPostEvent(entry->control, key);
  }
}

void MainFrame::onClose(wxCloseEvent &event) {
  if (!event.CanVeto()) {
    // The window goes whatever the answer; a busy step is asked first so that it stops.
    if (installer && gui && (installer->getState() == 1 || installer->getState() == 5))
      installer->confirmCancel(gui);
    timer.Stop();
    Destroy();
    return;
  }
  if (!installer || !gui) {
    Destroy();
    return;
  }
  // Through the installer, so that a confirmed cancel is the run's outcome.
  installer->confirmCancel(gui);
  if (installer->isExitConfirmed()) {
    timer.Stop();
    Destroy();
  }
}

void MainFrame::onNavigationKey(wxNavigationKeyEvent &event) {
  navigateForward = event.GetDirection();
  event.Skip();
}

void MainFrame::onTaskListFocus(wxFocusEvent &event) {
  wxWindow *focused = wxWindow::FindFocus();
  if (focused)
    focused->Navigate(navigateForward ? wxNavigationKeyEvent::IsForward : wxNavigationKeyEvent::IsBackward);
  event.Skip();
}

void MainFrame::onFieldCommand(wxCommandEvent &event) {
  const int id = event.GetId();
  for (int i = 0; i < fieldCommands.count; ++i) {
    if (fieldCommands.items[i].id == id) {
      fieldCommands.items[i].field->handleCommand(id);
      return;
    }
  }
}

void MainFrame::onDragStart(wxMouseEvent &event) {
  CaptureMouse();
  wxPoint pointer = wxGetMousePosition();
  wxPoint position = GetPosition();
  dragOffsetX = pointer.x - position.x;
  dragOffsetY = pointer.y - position.y;
  dragging = true;
  (void)event; // a click on the background or a picture only starts a drag
}

void MainFrame::onDragEnd(wxMouseEvent &) {
  if (HasCapture() && dragging) {
    ReleaseMouse();
    dragging = false;
  }
}

void MainFrame::onDragMove(wxMouseEvent &event) {
  if (event.Dragging() && event.LeftIsDown() && dragging) {
    wxPoint pointer = wxGetMousePosition();
    Move(pointer.x - dragOffsetX, pointer.y - dragOffsetY);
  }
}

void parseTaskIconSize(const char *details, int *width, int *height) {
  *width = 0;
  *height = 0;
  if (!details)
    return;
  std::string text = details;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos)
      end = text.size();
    std::string item = text.substr(start, end - start);
    size_t equals = item.find('=');
    if (equals != std::string::npos) {
      std::string name = item.substr(0, equals);
      int value = atoi(item.c_str() + equals + 1);
      if (name == "size")
        *width = *height = value;
      else if (name == "width")
        *width = value;
      else if (name == "height")
        *height = value;
    }
    start = end + 1;
  }
}
