/*
 * Builds an installer dialog's page from its descriptions and turns what the user does on it into
 * installer steps. A page is held as lists of fields, elements and buttons, each in a main and a
 * sub set, and its controls are children of one panel. Clicks, mnemonics, Return, Escape and the
 * close box meet in onCommand, which finds the button's entry by id, runs its action and may move
 * to another dialog. A one-second timer and the idle events have the front end re-evaluate the
 * page, and they end the window once the run is over. Text and document elements are rendered here
 * too, the documents from payload data found by alias.
 */
#include "gui/MainFrame.h"

#include "console/QGMParser.h"
#include "console/QGMTranslator.h"
#include "console/RichEditTranslator.h"
#include "console/RtfTextConverter.h"
#include "console/TextTranslator.h"
#include "engine/description/ButtonDesc.h"
#include "engine/description/DialogElementDesc.h"
#include "engine/description/TaskDesc.h"
#include "engine/payload/AliasData.h"
#include "engine/procedures/FrontEndExchange.h"
#include "foundation/FileReading.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "gui/FrontEndBlocks.h"
#include "gui/ScreenScale.h"
#include "gui/TextStyle.h"
#include "gui/WxGUI.h"
#include "gui/controls/ColourFunctions.h"
#include "gui/controls/CustomControl.h"
#include "gui/controls/OwnerDrawnToggles.h"
#include "gui/fields/DialogField.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/html/htmlwin.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Only the height of this sample is used. It has capitals, ascenders and descenders, so the line
// height drawn from it fits ordinary text.
const char kSentence[] = "The quick brown fox jumps over the lazy dog";
// Indexed by task state: a row's state is also its image index in the task list, so the order here
// must match the states. The last one, 4, is what createElement gives a task whose enable
// condition fails.
const char *const kTaskIconNames[5] = {"icon_not_started", "icon_current", "icon_good_finish", "icon_bad_finish",
                                       "icon_inactive"};

// The page size last read while the frame had one.
int rememberedWidth = 0;
int rememberedHeight = 0;

// Shared by the timer and the idle events: the page is re-evaluated at most once a second.
wxStopWatch &reevaluationWatch() {
  // A wxStopWatch runs from its construction, so the first re-evaluation comes more than a second
  // after this is first called, not at once.
  static wxStopWatch watch;
  return watch;
}

// Red is in the low byte, then green, then blue; the top byte is dropped. 0x336699 gives red 0x99,
// green 0x66 and blue 0x33. The task list code packs a colour in the same order before handing it
// to makeTaskImageList.
wxColour opaque(uint32_t value) {
  return wxColour(static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>((value >> 8) & 0xff),
                  static_cast<unsigned char>((value >> 16) & 0xff));
}

} // namespace

// Gives 0 without an installer or a configuration, so callers that compare with 1 fall through to
// their other look. The slot is used as an index as it is and must lie within the configuration.
int uiConfigurationValue(InstallExchangeInfo *installer, int slot) {
  int *configuration = installer ? installer->getUIConfiguration() : nullptr;
  return configuration ? configuration[slot] : 0;
}

// Sets up an empty frame: the controls of a page come later, as children of the panel. The front
// end may be null; installer is then null too, which is why the handlers test both before they
// act.
MainFrame::MainFrame(WxGUI *frontEnd, const wxString &title, const wxSize &size, long style)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, size, style, "frame") {
  gui = frontEnd;
  installer = frontEnd ? frontEnd->installer : nullptr;
  Centre(wxBOTH);
  // Set before the panel exists, because the panel copies this font and the line height is
  // measured with it.
  SetFont(pageGuiFont());
  panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  panel->SetFont(GetFont());
  bindDragHandlers(panel);
  {
    wxClientDC dc(panel);
    dc.SetFont(panel->GetFont());
    lineHeight = dc.GetTextExtent(kSentence).GetHeight();
  }

  // A missing or undecodable icon is no error: the frame just keeps the toolkit's icon. During an
  // uninstallation the payload still serves when the installed file is not there.
  AliasData data;
  if (readPicture("AppIcon", false, data)) {
    wxImage image = loadImage(data.data, static_cast<int>(data.size));
    if (image.IsOk()) {
      icon = new wxIcon();
      icon->CopyFromBitmap(wxBitmap(image));
      SetIcon(*icon);
    }
  }
  // Read once for the life of the frame; makeTaskImageList makes scaled copies for each task list.
  loadTaskIcons();

  // In the colours handled in this code 0xffffff means that none is set, so the toolkit's colour
  // stays. Theme colour 0 is the page background, 10 the normal text and 11 the text of inactive
  // tasks.
  if (installer && installer->usesCustomColours()) {
    uint32_t background = installer->getThemeColour(0);
    uint32_t foreground = installer->getThemeColour(10);
    if (background != 0xffffff)
      panel->SetBackgroundColour(opaque(background));
    if (foreground != 0xffffff)
      panel->SetForegroundColour(opaque(foreground));
  }

  Bind(wxEVT_MENU, &MainFrame::onStartEvent, this, ID_START_UI);
  // Ticks reach the frame only through this owner and id, so they are set before the start. The
  // handler can be bound after it, since a tick is delivered by the event loop and not from within
  // Start.
  timer.SetOwner(this, ID_PAGE_TIMER);
  timer.Start(1000);
  Bind(wxEVT_TIMER, &MainFrame::onTimer, this, ID_PAGE_TIMER);
  Bind(wxEVT_ACTIVATE, &MainFrame::onActivate, this);
  Bind(wxEVT_IDLE, &MainFrame::onIdle, this);
  Bind(wxEVT_BUTTON, &MainFrame::onCommand, this, ID_DEFAULT_ACTION);
  // Accelerators arrive as menu events, hence the menu bindings for ids that belong to no menu.
  Bind(wxEVT_MENU, &MainFrame::onCommand, this, ID_DEFAULT_ACTION);
  Bind(wxEVT_MENU, &MainFrame::onCommand, this, ID_CANCEL_ACTION);
  Bind(wxEVT_MENU, &MainFrame::onToggleMnemonics, this, ID_TOGGLE_MNEMONICS);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
  // There are no buttons yet, so this installs Escape, and with custom colours Return and Alt. The
  // mnemonics of a page come in when it is called again with the button lists filled.
  rebuildAccelerators();
  Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
  // Navigation events are not command events and do not travel up to the parent, so the panel
  // needs its own binding beside the frame's.
  panel->Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
  bindDragHandlers(this);
  SetDoubleBuffered(true);
}

// The timer goes first, so that no tick arrives while the frame is being taken apart.
MainFrame::~MainFrame() {
  timer.Stop();
  // The controls go with the window tree; the field objects and the front end's references
  // to page controls must not outlive the frame.
  if (gui)
    gui->frameDestroyed(this);
  // A page put aside by saveAndHidePage still has its field objects, so the saved lists are freed
  // along with the current ones.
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

// Fetches the bytes of a picture and returns true only when there is at least one. During an
// uninstallation the installed file comes first; if it is not on disk, installedOnly decides
// between giving up and reading the payload. Outside an uninstallation installedOnly has no
// effect.
bool MainFrame::readPicture(const char *alias, bool installedOnly, AliasData &out) {
  out.reset();
  if (!installer)
    return false;
  if (installer->isUninstallation()) {
    // Starts empty, so that a lookup which writes no destination counts as a file that is not
    // installed.
    char path[kPathBufferSize] = "";
    installer->getAliasDestination(alias, path, sizeof path);
    if (path[0] && fileExists(path)) {
      int64_t size = 0;
      char *bytes = nullptr;
      ErrorRef error = InstallerFileUtils::readFileBuf(path, &size, &bytes);
      if (!error && bytes && size > 0) {
        // The buffer passes to the caller's AliasData and must not be freed here; the other way
        // out of this block frees it.
        out.data = reinterpret_cast<unsigned char *>(bytes);
        out.size = size;
        return true;
      }
      // An installed file that exists but is empty or unreadable ends the search here, and the
      // payload is not tried. bytes may still be null at this point, which free accepts.
      free(bytes);
      return false;
    }
    if (installedOnly)
      return false;
  }
  ErrorRef error = installer->GetAliasData(alias, out);
  return !error && out.data && out.size > 0;
}

// All or nothing, so that makeTaskImageList needs to test a single pointer. It can be called
// again, since the former set is released first.
void MainFrame::loadTaskIcons() {
  delete[] taskIcons;
  taskIcons = new wxImage[5];
  for (int i = 0; i < 5; ++i) {
    AliasData data;
    // Installed files only: while uninstalling, an icon that was not copied to disk counts as
    // missing, and the task list then goes without pictures.
    if (!readPicture(kTaskIconNames[i], true, data)) {
      // Either all five state icons or none.
      delete[] taskIcons;
      taskIcons = nullptr;
      return;
    }
    // Whether the bytes decode is not tested here; makeTaskImageList puts a blank image where the
    // fitting yields nothing usable.
    taskIcons[i] = loadImage(data.data, static_cast<int>(data.size));
  }
}

// Makes the five state pictures for one task list, blended onto its background. The caller owns
// the result and hands it to the list control. Null means that the list shows text alone.
wxImageList *MainFrame::makeTaskImageList(uint32_t background, int width, int height) {
  if (!taskIcons)
    return nullptr;
  // A configured size grows with the screen scale: 16 at a scale of 1.5 gives 24. With no size, or
  // 0, the first icon's own pixels are taken unscaled. All five pictures share that one size,
  // because an image list holds images of equal size.
  int w = width > 0 ? static_cast<int>(width * dpiScale) : taskIcons[0].GetWidth();
  int h = height > 0 ? static_cast<int>(height * dpiScale) : taskIcons[0].GetHeight();
  if (w <= 0 || h <= 0)
    return nullptr;
  // Made without a mask: the loop below turns transparency into plain colour, so background has to
  // be the colour the list is drawn on.
  wxImageList *list = new wxImageList(w, h, false, 5);
  for (int i = 0; i < 5; ++i) {
    wxImage fitted = scaleImage(taskIcons[i], w, h);
    if (!fitted.IsOk())
      fitted = wxImage(w, h);
    // Without this GetAlpha would return null for a picture that has no alpha channel. The added
    // channel is opaque, except where a mask marks pixels as transparent.
    if (!fitted.HasAlpha())
      fitted.InitAlpha();
    unsigned char *rgb = fitted.GetData();
    unsigned char *alpha = fitted.GetAlpha();
    const int pixels = fitted.GetWidth() * fitted.GetHeight();
    const wxColour backgroundColour = opaque(background);
    for (int p = 0; p < pixels; ++p) {
      // 0.003921569 is 1/255, which turns alpha into a weight from 0 to 1: 255 gives 1.0 and 128
      // about 0.502.
      wxColour blended =
          blendColours(wxColour(rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]), backgroundColour, alpha[p] * 0.003921569f);
      rgb[3 * p] = blended.Red();
      rgb[3 * p + 1] = blended.Green();
      rgb[3 * p + 2] = blended.Blue();
      // The background is now mixed into the colour, so the pixel must count as opaque or it would
      // be blended a second time when drawn.
      alpha[p] = 255;
    }
    list->Add(wxBitmap(fitted));
  }
  return list;
}

// Looks through the main buttons and then the sub buttons. The pointer leads into the list itself
// and is good only until that list changes, so callers copy what they need before they run an
// action.
PageButton *MainFrame::findButtonEntry(int id) {
  for (int i = 0; i < mainButtons.count; ++i)
    if (mainButtons.items[i].id == id)
      return &mainButtons.items[i];
  for (int i = 0; i < subButtons.count; ++i)
    if (subButtons.items[i].id == id)
      return &subButtons.items[i];
  return nullptr;
}

// A minimised window has an empty client area; the last known size is then given, so that elements
// are not laid out on a page of 0 by 0. Before any size is known, the current dialog's described
// size is used, and without an installer the result can be 0 by 0. The remembered size is shared
// by all frames, as it lives outside the class.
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

// Works out the element's rectangle again from its description and the current page size, so it
// can be repeated whenever the page changes. createTextElement puts the label inside a panel of
// its own; that label is the child resized here.
void MainFrame::placeElement(const DialogElementDesc *desc, PageElement &entry) {
  int pageWidth = 0, pageHeight = 0;
  getPageSize(&pageWidth, &pageHeight);
  placePageElement(*desc, pageWidth, pageHeight, entry);
  // A text element's label fills its panel, so it follows the panel to its new size.
  if (entry.kind == kElementText && entry.control)
    for (wxWindow *label : entry.control->GetChildren())
      label->SetSize(entry.width, entry.height);
}

bool MainFrame::mayTakeFocus() {
  // A modal message box disables the frame; a focus that went with a disabled control leaves
  // the frame inactive to the toolkit, yet the page must get it back.
  return IsShown() && IsEnabled() && !IsBeingDeleted();
}

// Picks a control in a fixed order: the remembered one, a usable default button, then the first
// usable button of the page. Force skips the test of the frame's state but not the tests of the
// controls. It also keeps defaultControlId up to date, which onCommand looks up for Return.
void MainFrame::restoreFocus(bool force) {
  if (!force && !mayTakeFocus())
    return;
  // Stays null when the remembered control or a default button gets the focus. A value set further
  // down marks a substitute, which ensureFocus gives up once the default button becomes usable.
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
      // Bit 16 marks the default button of the page.
      if (!(button.flags & 16))
        continue;
      // Noted even when the button cannot take the focus now, so that Return finds it as soon as
      // it is enabled.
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
  // No default button is usable, so the first usable button takes the focus instead and is
  // remembered as the substitute.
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
  // The page panel is ruled out although it can hold the focus, since the user would see nothing
  // focused. IsShownOnScreen also looks at the parents, so a control on a hidden panel does not
  // count.
  if (!window || window == panel || !window->IsShownOnScreen() || !window->IsEnabled() ||
      !window->AcceptsFocusFromKeyboard())
    return false;
  // Climbs the parents to make sure that the control belongs to this frame. The frame itself is
  // not accepted, because the walk starts at the control's parent.
  for (wxWindow *parent = window->GetParent(); parent; parent = parent->GetParent())
    if (parent == frame)
      return true;
  return false;
}

// An action with an item that cancels, asks to leave or returns from the exit confirmation.
bool isCancelAction(const char *action) {
  // Items are separated by semicolons and compared by their beginning, without regard to case. In
  // "save;cancelled" the second item counts, because its first six letters match "Cancel".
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

// Repairs the focus without disturbing a good one. It acts in two cases: when no control that
// shows the focus has it, and when the focus still rests on restoreFocus's substitute although a
// default button can now take it.
void MainFrame::ensureFocus() {
  if (!mayTakeFocus())
    return;
  wxWindow *focused = wxWindow::FindFocus();
  if (!takesKeyboardFocus(focused, this, panel)) {
    restoreFocus(true);
    return;
  }
  // A focus elsewhere is the user's own choice and is left alone.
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

// Gives the button that Escape and the close box press: the first that is usable, runs an action
// (bit 2) and has a cancelling item in it. Null on a page that has none; Escape then does nothing
// and onClose asks by itself.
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

// Mouse events do not travel from a child to its parent, so each window that is to drag the frame
// needs these bindings: the frame, the panel, labels and pictures. The handlers are the frame's,
// so all of them share one drag state.
void MainFrame::bindDragHandlers(wxWindow *window) {
  if (!window)
    return;
  window->Bind(wxEVT_LEFT_DOWN, &MainFrame::onDragStart, this);
  window->Bind(wxEVT_LEFT_UP, &MainFrame::onDragEnd, this);
  window->Bind(wxEVT_MOTION, &MainFrame::onDragMove, this);
}

// Returns true when a field is invalid, not when all are valid. It goes on after a bad field, so
// that each field is validated and each named validation variable gets its current 1 or 0.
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

// 4 stands for invalid input. When the fields are valid but the installer's own state is still 4,
// the result is 0, so the caller can take 4 as a verdict on the fields as they are now. Other
// states pass through.
int MainFrame::validatePage() {
  // Both lists are validated before the results are combined; calling them within the condition
  // would skip the sub page whenever the main one is invalid.
  bool mainInvalid = validateFields(mainFields);
  bool subInvalid = validateFields(subFields);
  if (mainInvalid || subInvalid)
    return 4;
  int state = installer ? installer->getState() : 0;
  return state == 4 ? 0 : state;
}

// Builds the whole table anew from the current button lists, so it has to run after they change.
// Otherwise old mnemonics would lead to ids that no longer have an entry.
void MainFrame::rebuildAccelerators() {
  std::vector<wxAcceleratorEntry> entries;
  for (DynArray<PageButton> *list : {&mainButtons, &subButtons}) {
    for (int i = 0; i < list->count; ++i) {
      const PageButton &button = list->items[i];
      const char *amp = strchr(button.label, '&');
      if (!amp || !amp[1])
        continue;
      // "&Next" gives Alt+N: key codes for letters are the capitals. The cast is needed because
      // toupper is undefined for negative values, which the bytes of a UTF-8 label can be. Only
      // the first ampersand of a label counts, and one at the very end gives no key.
      entries.emplace_back(wxACCEL_ALT, toupper(static_cast<unsigned char>(amp[1])), button.id);
      // createButton binds the click alone, while the key arrives as a menu event. onCommand does
      // not skip the event, so it runs once even when the id was bound by an earlier rebuild.
      Bind(wxEVT_MENU, &MainFrame::onCommand, this, button.id);
    }
  }
  // Escape is there on pages without a cancelling button too; onCommand then ignores it.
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

// Takes out the commands that belong to the given fields and closes the gaps in place, keeping the
// order: with fields A, B, A and B in the list, the two of A move together and the count becomes
// 2. It has to run while the list still names its fields, because onFieldCommand would otherwise
// call through pointers to fields that are gone.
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

// Puts the current page aside without destroying its controls: they stay children of the panel and
// are just hidden. There is room for one page, and what the saved lists held before is dropped
// from them.
void MainFrame::saveAndHidePage() {
  savedPage.mainFields.clear();
  savedPage.subFields.clear();
  savedPage.fieldCommands.clear();
  savedPage.mainElements.clear();
  savedPage.subElements.clear();
  savedPage.mainButtons.clear();
  savedPage.subButtons.clear();
  // The saved lists were emptied first, so the swap leaves the current lists empty and ready for
  // the next page. All seven go together, since commands, fields and buttons of different pages
  // must not mix.
  swapPageLists(mainFields, savedPage.mainFields);
  swapPageLists(subFields, savedPage.subFields);
  swapPageLists(fieldCommands, savedPage.fieldCommands);
  swapPageLists(mainElements, savedPage.mainElements);
  swapPageLists(subElements, savedPage.subElements);
  swapPageLists(mainButtons, savedPage.mainButtons);
  swapPageLists(subButtons, savedPage.subButtons);
  // After the swap the page is in the saved lists, so those are the ones to hide. Fields hide
  // themselves through their own method, while elements and buttons may have no control at all.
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

// A hidden window cannot hold the keyboard focus, so the frame is shown before it and then one of
// its controls takes it.
void MainFrame::onStartEvent(wxCommandEvent &) {
  Show(true);
  SetFocus();
  restoreFocus(true);
}

// The toolkit sends idle events only after other events, so a page nobody touches would not be
// re-evaluated. The tick therefore calls the idle handler itself, with an event made for it.
void MainFrame::onTimer(wxTimerEvent &) {
  wxIdleEvent idle;
  onIdle(idle);
  // onIdle may just have destroyed the frame. Destroy only marks a top-level window for deletion,
  // so the members can still be read here, but nothing more may be started on it.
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
  // Skipped so that the toolkit's own handling runs and puts back the focus it remembers. The
  // deferred ensureFocus comes after that and has the last word.
  event.Skip();
}

// Re-evaluates the current page while the run goes on. Once the exit is confirmed or the installer
// has finished, it closes the window instead, without waiting for the second to pass.
void MainFrame::onIdle(wxIdleEvent &) {
  if (!installer || !gui || IsBeingDeleted())
    return;
  if (!installer->isExitConfirmed() && !installer->isFinished()) {
    wxStopWatch &watch = reevaluationWatch();
    if (watch.Time() <= 1000)
      return;
    // Restarted before the update, so that an idle event raised during the update finds less than
    // a second gone and returns, instead of starting a second update within the first.
    watch.Start();
    gui->updateDialog(installer->getCurrentDialog(), installer->getCurrentSubDialog(), 1, false);
    return;
  }
  // Destroy deletes the frame later, so without this another tick could still come in between.
  timer.Stop();
  Destroy();
}

// Turns the incoming id into a button's id and then presses that button. Escape and Return come
// with ids of their own and are resolved here; a click or a mnemonic already has the id of its
// button.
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
      // Return in a text box presses the default button, as in any wizard, unless that button
      // starts work on the machine (Next into the copy): then Return only moves on to the next
      // control, so that a Return typed to end a folder name never starts the installation.
      PageButton *target = findButtonEntry(defaultControlId);
      // Bit 1 means that the button changes the dialog, and step says by how many. A button with a
      // step of -1 goes back and starts no work, so Return still presses it even when the next
      // page would change the machine.
      const bool startsWork = target && (target->flags & 1) && target->step > 0 && installer->nextPageChangesMachine();
      if (!target || startsWork) {
        if (focused)
          focused->Navigate(wxNavigationKeyEvent::IsForward);
        return;
      }
    }
    id = defaultControlId;
    // Return presses the button that has the focus.
    bool pageButton = false;
    // A focused page button wins over the default one, so Return on a focused Back goes back.
    for (DynArray<PageButton> *list : {&mainButtons, &subButtons})
      for (int i = 0; i < list->count; ++i)
        if (focused && list->items[i].control == focused) {
          id = list->items[i].id;
          pageButton = true;
        }
    // A focused link or button of a field (the licence link) opens: Return presses what has the
    // focus, never the default button behind it. Check boxes and radio buttons leave Return to
    // the default button, as on Windows.
    auto *fieldControl = dynamic_cast<wxCustomControl *>(focused);
    if (!pageButton && fieldControl && fieldControl->IsEnabled() && !dynamic_cast<ToggleControlBase *>(focused)) {
      fieldControl->sendCommand(fieldControl->GetId());
      return;
    }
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
  // Bit 2 runs the action and bit 1 moves to another dialog. A button with both runs its action
  // first, so the installer has its effects before the page changes. With the action alone the
  // same page stays, and it is brought up to date here.
  if (flags & 2) {
    installer->performButtonAction(gui, action.c_str());
    if (!(flags & 1)) {
      // The action may have closed this frame or put another in its place; there is then no page
      // left here to update.
      if (gui->frame != this || IsBeingDeleted())
        return;
      // restoreFocus tries this control first, so the pressed button keeps the focus if the update
      // leaves it shown and enabled.
      focusControl = control;
      gui->updateDialog(installer->getCurrentDialog(), installer->getCurrentSubDialog(), 31, true);
      restoreFocus(false);
      return;
    }
  }
  if (flags & 1)
    installer->shiftDialog(gui, step);
}

// Passes Return on under the id that the accelerator uses, so both follow the same rule on when it
// presses the default button and when it only moves on.
void MainFrame::onTextReturn(wxCommandEvent &) {
  wxCommandEvent press(wxEVT_MENU, ID_DEFAULT_ACTION);
  onCommand(press);
}

// Flips the state and tells the default button by a made-up key event whose Alt flag carries the
// new value. The event is posted, so the button handles it after this handler has returned.
// Without a default button only the state changes.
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

// Closing is refused unless the exit is confirmed, except when the system allows no refusal or
// there is no installer to ask.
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
  // Refused before the question is put, so the toolkit treats the window as staying open. A
  // confirmed exit then removes it below by an explicit Destroy.
  event.Veto();
  // The close box asks what the page's Cancel button asks: it presses that button.
  if (cancelButton()) {
    wxCommandEvent press(wxEVT_MENU, ID_CANCEL_ACTION);
    onCommand(press);
    // The cancel action may itself have ended this frame, in which case its timer and window must
    // not be touched again.
    if (gui->frame != this || IsBeingDeleted())
      return;
    // Closes at once instead of leaving it to the next tick or idle event, which would come to the
    // same result.
    if (installer->isExitConfirmed()) {
      timer.Stop();
      Destroy();
    }
    return;
  }
  // Through the installer, so that a confirmed cancel is the run's outcome.
  installer->confirmCancel(gui);
  if (installer->isExitConfirmed()) {
    timer.Stop();
    Destroy();
  }
}

// Remembers whether the user goes forward or back, for onTaskListFocus. Skipping the event lets
// the toolkit move the focus as usual.
void MainFrame::onNavigationKey(wxNavigationKeyEvent &event) {
  navigateForward = event.GetDirection();
  event.Skip();
}

// The task list is for show, so the focus moves on in the direction in which it came. With a fixed
// direction, Shift+Tab would be thrown back to the control it had just left.
void MainFrame::onTaskListFocus(wxFocusEvent &event) {
  wxWindow *focused = wxWindow::FindFocus();
  if (focused)
    focused->Navigate(navigateForward ? wxNavigationKeyEvent::IsForward : wxNavigationKeyEvent::IsBackward);
  event.Skip();
}

// Hands a control's event to the field that registered its id; an unknown id is ignored. It
// returns right after the call and does not touch the list again, which the field's handler may
// have changed.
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
  // The frame captures the mouse even when a label or picture was pressed, so motion and release
  // still arrive when a fast pointer leaves the window.
  CaptureMouse();
  wxPoint pointer = wxGetMousePosition();
  wxPoint position = GetPosition();
  // Screen coordinates are used because the event's own position is relative to whichever child
  // was pressed. A pointer at 500 over a frame at 420 gives an offset of 80; when the pointer
  // reaches 530, onDragMove puts the frame at 450.
  dragOffsetX = pointer.x - position.x;
  dragOffsetY = pointer.y - position.y;
  dragging = true;
  (void)event; // a click on the background or a picture only starts a drag
}

void MainFrame::onDragEnd(wxMouseEvent &) {
  // Releasing a mouse that is not captured is an error in the toolkit, and a button can come up
  // over the page without having gone down there.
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

// Reads items such as "size=24;height=32", which gives 24 by 32: later items override earlier
// ones. Names must match exactly. A size that is absent or not a number is 0, which
// makeTaskImageList takes as the icon's own size.
void parseTaskIconSize(const char *details, int *width, int *height) {
  *width = 0;
  *height = 0;
  if (!details)
    return;
  std::string text = details;
  size_t start = 0;
  // The last item has no semicolon after it, so its end is the text's length and the next start
  // lies one past that, which ends the loop. An empty text passes once with an empty item.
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

// Page buttons: the owner-drawn or native class, size, position and font of each button.
namespace {

// One axis of a button: the start from the near or the far edge, and the length (a negative
// one ends that far before the far edge; 0 is the caption's extent plus the margin).
void placeButtonAxis(int position, int length, bool fromFarEdge, int page, int extent, int margin, double s, int *start,
                     int *size) {
  *start = fromFarEdge ? page - static_cast<int>(position * s) : static_cast<int>(position * s);
  // The start is set first because a negative length is measured from it: on a page of 600 with
  // the start at 100, a length of -20 at scale 1 gives 480, so the button ends at 580. From the
  // far edge the position is the distance to the button's start, so 90 starts at 510.
  if (length < 0)
    *size = page + static_cast<int>(length * s) - *start;
  else if (length > 0)
    *size = static_cast<int>(length * s);
  else
    *size = extent + static_cast<int>(margin * s);
}

} // namespace

namespace {

// The layout the button is drawn with: the looks of the first button versions set their own
// font where the description sets none, and mark every button but the default one.
ItemLayout buttonLayout(const ButtonDesc *desc, InstallExchangeInfo *installer) {
  const bool linkStyle = (desc->flags & ButtonDesc::kLinkStyle) != 0;
  // Works on a copy, so the description stays as it was. placeButton and createButton both call
  // this, which keeps the measured caption and the drawn one in the same font. A font size of -1
  // and a weight of 0 mean that none is set.
  ItemLayout layout = desc->layout;
  if (uiConfigurationValue(installer, kUiDialogButtonsVersion) == 1 && !linkStyle) {
    if (!(desc->flags & ButtonDesc::kDefault))
      layout.style |= 1;
    if (layout.fontSize == -1)
      layout.fontSize = 16;
    if (layout.fontWeight == 0)
      layout.fontWeight = 3;
  }
  if (uiConfigurationValue(installer, kUiLinkButtonsVersion) == 1 && linkStyle) {
    if (layout.fontSize == -1)
      layout.fontSize = 15;
    if (layout.fontWeight == 0)
      layout.fontWeight = 3;
  }
  return layout;
}

} // namespace

// Fills in the rectangle of the entry and moves its control if there is one. createButton calls it
// before the control exists; for an existing button it adapts the place to the current page size.
void MainFrame::placeButton(const ButtonDesc *desc, PageButton &entry) {
  const double s = dpiScale;
  const ItemLayout layout = buttonLayout(desc, installer);
  int pageWidth = 0, pageHeight = 0;
  getPageSize(&pageWidth, &pageHeight);
  wxSize extent(0, 0);
  // The caption is measured only when a side has no length of its own, and in the button's own
  // font, since a heavier or larger one needs more room.
  if (layout.width == 0 || layout.height == 0) {
    wxClientDC dc(panel);
    dc.SetFont(makeFont(layout.fontSize, layout.fontWeight, panel));
    extent = dc.GetTextExtent(wxString::FromUTF8(desc->label));
  }
  // Added to the caption's measured extent and scaled, while the extent is in pixels already: a
  // caption of 60 with a margin of 10 at a scale of 1.5 gives 75.
  const int margin = (desc->flags & ButtonDesc::kLinkStyle) ? 4 : 10;
  placeButtonAxis(layout.x, layout.width, layout.hAlign == kAlignRight, pageWidth, extent.GetWidth(), margin, s,
                  &entry.x, &entry.width);
  placeButtonAxis(layout.y, layout.height, layout.vAlign == kAlignBottom, pageHeight, extent.GetHeight(), margin, s,
                  &entry.y, &entry.height);
  // Unchanged buttons are left alone, which spares them a needless layout and repaint.
  if (entry.control && (entry.control->GetPosition() != wxPoint(entry.x, entry.y) ||
                        entry.control->GetSize() != wxSize(entry.width, entry.height)))
    entry.control->SetSize(entry.x, entry.y, entry.width, entry.height);
}

// Makes one button and the entry that onCommand will work from. The strings are copied, cut to the
// size of their buffers, so the entry does not depend on the description afterwards.
PageButton MainFrame::createButton(const ButtonDesc *desc, int *idCounter) {
  PageButton entry;
  copyStringBounded(entry.label, desc->label, sizeof entry.label);
  copyStringBounded(entry.condition, desc->condition, sizeof entry.condition);
  copyStringBounded(entry.enableCondition, desc->enableCondition, sizeof entry.enableCondition);
  copyStringBounded(entry.action, desc->action, sizeof entry.action);
  entry.flags = desc->flags;
  const bool linkStyle = (desc->flags & ButtonDesc::kLinkStyle) != 0;
  const bool dialogButtons1 = uiConfigurationValue(installer, kUiDialogButtonsVersion) == 1;
  const bool linkButtons1 = uiConfigurationValue(installer, kUiLinkButtonsVersion) == 1;
  const ItemLayout layout = buttonLayout(desc, installer);
  const int styleValue = layout.style;
  wxFont font = makeFont(layout.fontSize, layout.fontWeight, panel);
  // The entry has no control yet, so this just computes the rectangle that the constructors below
  // need.
  placeButton(desc, entry);
  entry.hAlign = layout.hAlign;
  entry.vAlign = layout.vAlign;
  entry.step = desc->dialogShift;
  // This id ties the control, its events and its accelerator to the entry. The counter moves on,
  // so the next control made with it gets another one.
  entry.id = (*idCounter)++;

  const wxString label = wxString::FromUTF8(desc->label);
  const wxPoint position(entry.x, entry.y);
  const wxSize size(entry.width, entry.height);
  const int normal[2] = {layout.colours[0].background, layout.colours[0].foreground};
  const int active[2] = {layout.colours[1].background, layout.colours[1].foreground};
  const bool custom = installer && installer->usesCustomColours();
  // The tests run from the special to the general: link style beats the exit, iconize and back
  // styles, and these beat the themed dialog buttons. The native button is left for pages without
  // custom colours.
  if (linkStyle && linkButtons1) {
    entry.control = new wxSpecialLinkButton(panel, entry.id, label, position, size, normal, active, wxTAB_TRAVERSAL,
                                            styleValue, &font);
  } else if (linkStyle) {
    entry.control =
        new wxLinkStyledButton(panel, entry.id, label, position, size, normal, active, wxTAB_TRAVERSAL, &font);
  } else if (layout.style & ButtonDesc::kStyleExit) {
    auto *button = new wxExitButton(panel, entry.id, label, position, size, normal, active, 0, 0);
    button->createBitmaps();
    entry.control = button;
  } else if (layout.style & ButtonDesc::kStyleIconize) {
    auto *button = new wxIconizeButton(panel, entry.id, label, position, size, normal, active, 0, 0);
    button->createBitmaps();
    entry.control = button;
  } else if (layout.style & ButtonDesc::kStyleBack) {
    auto *button = new wxBackButton(panel, entry.id, label, position, size, normal, active, 0, 0);
    button->createBitmaps();
    entry.control = button;
  } else if (custom && dialogButtons1) {
    entry.control = new wxSpecialDialogButton(panel, entry.id, label, position, size, normal, active, wxTAB_TRAVERSAL,
                                              styleValue, &font);
  } else if (custom) {
    // The normal text colour is theme colour 11 here, not the described one. A described
    // foreground is applied further down, once the control exists.
    const int themed[2] = {layout.colours[0].background, static_cast<int>(installer->getThemeColour(11))};
    entry.control =
        new wxDialogButton(panel, entry.id, label, position, size, themed, active, wxTAB_TRAVERSAL, styleValue, &font);
  } else {
    entry.control = new wxButton(panel, entry.id, label, position, size, 0, wxDefaultValidator, "button");
  }
  // A click is a command event and travels up from the button to the frame, so it can be bound
  // here with the id as its filter.
  Bind(wxEVT_BUTTON, &MainFrame::onCommand, this, entry.id);
  if (custom) {
    if (static_cast<uint32_t>(layout.colours[0].foreground) != 0xffffff)
      entry.control->SetOwnForegroundColour(opaque(layout.colours[0].foreground));
    if (static_cast<uint32_t>(layout.colours[0].background) != 0xffffff)
      entry.control->SetOwnBackgroundColour(opaque(layout.colours[0].background));
  }
  // Starts disabled, so it cannot be pressed before its enable condition, kept in the entry, has
  // been evaluated.
  if (desc->flags & ButtonDesc::kDisableable)
    entry.control->Enable(false);
  return entry;
}

// The page element builder: every element kind of a dialog on the frame's page panel.
namespace {

// Shared by all slide shows of the run. -1 matches no slide, so the first choice is free.
int slideShowLastIndex = -1;
bool randomSeeded = false;

// The alias of the slide to show, or empty when the element names none.
std::string chooseSlide(const DialogElementDesc *desc) {
  // The element's name is the stem and its text the number of slides: "slide" with "5" gives one
  // of slide0 to slide4. A count below 1 gives no slide.
  char stem[200] = "";
  copyStringBounded(stem, desc->name, sizeof stem);
  if (!stem[0] || !desc->text)
    return std::string();
  char number[128] = "";
  copyStringBounded(number, desc->text, sizeof number);
  int n = atoi(number);
  if (n < 1)
    return std::string();
  // Seeded once per run: seeding again within the same second would start the same sequence and
  // pick the same slide.
  if (!randomSeeded) {
    srand(static_cast<unsigned>(time(nullptr)));
    randomSeeded = true;
  }
  int k = rand() % n;
  // Draws again until the slide differs from the last one. With a single slide there is no other
  // to find, and without the test of n the loop would never end.
  while (n > 1 && k == slideShowLastIndex)
    k = rand() % n;
  slideShowLastIndex = k;
  char alias[200] = "";
  snprintf(alias, sizeof alias, "%s%d", stem, k);
  return alias;
}

// Does not skip the event, so handling ends here and the control never acts on it. Bound to the
// task list's mouse events, it makes the list one that can only be looked at.
void ignoreEvent(wxEvent &) {}

} // namespace

// Builds what the element's kind calls for. Pictures end up as a bitmap without a control, which
// createBitmapElement adds later. If something is missing or does not decode, the entry is still
// returned, with neither control nor bitmap.
PageElement MainFrame::createElement(const DialogElementDesc *desc, int *idCounter) {
  PageElement entry;
  copyStringBounded(entry.name, desc->name, sizeof entry.name);
  copyStringBounded(entry.condition, desc->condition, sizeof entry.condition);
  entry.kind = desc->kind;
  entry.id = *idCounter;
  int pageWidth = 0, pageHeight = 0;
  getPageSize(&pageWidth, &pageHeight);
  placePageElement(*desc, pageWidth, pageHeight, entry);
  const wxPoint position(entry.x, entry.y);
  const wxSize size(entry.width, entry.height);
  const bool custom = installer && installer->usesCustomColours();
  const uint32_t background = desc->layout.colours[0].background;
  const uint32_t foreground = desc->layout.colours[0].foreground;

  switch (desc->kind) {
  case kElementText:
    entry.control = createTextElement(desc, entry.id, position, size);
    break;
  case kElementImage:
  case kElementSlideShow: {
    // An image names its alias in the text, while a slide show draws one at random. Each failure
    // below just leaves the bitmap invalid, which createBitmapElement tests.
    std::string alias = desc->kind == kElementImage ? std::string(desc->text ? desc->text : "") : chooseSlide(desc);
    if (alias.empty() || !installer)
      break;
    AliasData data;
    ErrorRef error = installer->GetAliasData(alias.c_str(), data);
    if (error || !data.data || data.size <= 0)
      break;
    wxImage picture = loadImage(data.data, static_cast<int>(data.size));
    if (!picture.IsOk())
      break;
    if (desc->kind == kElementImage && (picture.GetWidth() <= 0 || picture.GetHeight() <= 0))
      break;
    wxImage fitted = scaleImage(picture, entry.width, entry.height);
    if (!fitted.IsOk())
      break;
    // Transparent parts take the element's background, or white when none is set, as the picture
    // itself is shown without transparency.
    if (fitted.HasAlpha())
      blendOverColour(fitted, background == 0xffffff ? *wxWHITE : opaque(background));
    else
      liftDialogGrey(fitted);
    entry.bitmap = wxBitmap(fitted);
    break;
  }
  case kElementHLine:
    entry.control = new wxStaticLine(panel, entry.id, position, size, wxLI_HORIZONTAL, "staticLine");
    break;
  case kElementRichEditText:
    entry.control = createRichText(desc, entry.id, position, size);
    break;
  case kElementProgress: {
    // The three bar classes share this interface, so later progress can be reported without
    // knowing which one was made.
    ProgressBarInterface *bar = nullptr;
    const int capWidth = static_cast<int>(4.0 * dpiScale);
    if (custom && uiConfigurationValue(installer, kUiProgressBarVersion) == 1) {
      auto *special = new wxSpecialProgressBar(panel, entry.id, 100, position, size, 0, capWidth,
                                               static_cast<int>(background), static_cast<int>(foreground));
      entry.control = special;
      bar = special;
    } else if (custom) {
      auto *owner = new wxCustomProgressBar(panel, entry.id, 100, position, size, 0, capWidth);
      entry.control = owner;
      bar = owner;
    } else {
      auto *gauge = new NativeWxProgressBar(panel, entry.id, 100, position, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
      entry.control = gauge;
      bar = gauge;
    }
    // Only the bar with this exact name is remembered as the page's progress bar.
    if (strcmp(desc->name, "Overall") == 0)
      pageProgressBar = bar;
    break;
  }
  case kElementList: {
    auto *list =
        new wxTextCtrl(panel, entry.id, wxEmptyString, position, size,
                       wxVSCROLL | wxBORDER_STATIC | wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    wxFont font = list->GetFont();
    font.SetPointSize(font.GetPointSize() - 1);
    list->SetFont(font);
    entry.control = list;
    break;
  }
  case kElementTaskLB: {
    auto *list =
        new wxListCtrl(panel, entry.id, position, size, wxLC_REPORT | wxLC_ALIGN_LEFT | wxLC_NO_HEADER | wxBORDER_NONE,
                       wxDefaultValidator, "listCtrl");
    list->Bind(wxEVT_SET_FOCUS, &MainFrame::onTaskListFocus, this);
    // The list keeps its mouse events from the user: rows cannot be selected, scrolled by wheel or
    // clicked.
    for (wxEventType type : {wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL, wxEVT_LEFT_DOWN,
                             wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_RIGHT_UP,
                             wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_DCLICK, wxEVT_MIDDLE_UP})
      list->Bind(type, &ignoreEvent, entry.id);
    if (background != 0xffffff)
      list->SetBackgroundColour(opaque(background));
    if (installer) {
      const int dialog = installer->getCurrentDialog();
      const int tasks = installer->getTaskCount(dialog);
      // taskRows has to be empty before this, because the rows are appended and the loop further
      // down inserts all that it holds. A task whose show condition is 0 gets no row, so a row
      // number is not a task number.
      for (int i = 0; i < tasks; ++i) {
        TaskDesc *task = installer->getTask(dialog, i);
        if (!task || installer->evaluateCondition(task->showCondition) == 0)
          continue;
        PageTask row;
        copyStringBounded(row.name, task->name, sizeof row.name);
        // A task without a label for the time before it is reached shows its current label
        // instead.
        copyStringBounded(row.text, task->unreachedLabel[0] ? task->unreachedLabel : task->currentLabel,
                          sizeof row.text);
        row.state = installer->evaluateCondition(task->enableCondition) != 0 ? task->state : 4;
        taskRows.append(row);
      }
    }
    int iconWidth = 0, iconHeight = 0;
    parseTaskIconSize(desc->details, &iconWidth, &iconHeight);
    wxColour listBackground = custom && background != 0xffffff ? opaque(background) : panel->GetBackgroundColour();
    // Packed with red in the low byte, the order in which opaque unpacks it again.
    uint32_t backgroundValue = listBackground.Red() | (listBackground.Green() << 8) | (listBackground.Blue() << 16);
    // AssignImageList makes the control the owner, which deletes the images with itself;
    // SetImageList would leave them to the caller.
    if (wxImageList *images = makeTaskImageList(backgroundValue, iconWidth, iconHeight))
      list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    list->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_LEFT);
    // One pixel less than the list, so that the column does not call for a horizontal scroll bar.
    list->SetColumnWidth(0, entry.width - 1);
    for (int j = 0; j < taskRows.count; ++j) {
      const PageTask &row = taskRows.items[j];
      // The state doubles as the image index, so a task in state 2 shows the third icon of
      // kTaskIconNames.
      long item = list->InsertItem(j, wxString::FromUTF8(row.text), row.state);
      wxColour colour;
      if (custom)
        colour = opaque(installer->getThemeColour(row.state == 4 ? 11 : 10));
      else
        colour = wxSystemSettings::GetColour(row.state == 4 ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT);
      list->SetItemTextColour(item, colour);
    }
    list->SetColumnWidth(0, entry.width - 1);
    entry.control = list;
    break;
  }
  case kElementBorder:
    entry.control = new wxStaticBox(panel, entry.id, wxEmptyString, position, size, 0, "groupBox");
    break;
  case kElementHtmlEditText:
    entry.control = createHtmlText(desc, entry.id, position, size);
    break;
  case kElementPlainEditText:
    entry.control = createPlainText(desc, entry.id, position, size);
    break;
  default:
    break;
  }
  // Moves on even when no control was made, because a picture's control is created later under
  // this entry's id and nothing else may have taken it by then.
  ++*idCounter;

  if (entry.control) {
    // Hidden on creation, so nothing appears before the element's condition, kept in the entry,
    // has been evaluated.
    entry.control->Hide();
    if (custom) {
      const int kind = desc->kind;
      // These kinds set their text colour themselves, per row in the task list and in the document
      // builders for the rest, so a colour for the whole control is not laid over it. The task
      // list has its background already as well.
      if (foreground != 0xffffff && kind != kElementRichEditText && kind != kElementTaskLB &&
          kind != kElementHtmlEditText && kind != kElementPlainEditText) {
        entry.control->SetOwnForegroundColour(opaque(foreground));
      }
      if (background != 0xffffff && kind != kElementTaskLB) {
        entry.control->SetOwnBackgroundColour(opaque(background));
      }
    }
  }
  return entry;
}

// Turns the bitmap that createElement prepared into a control. An entry without a valid bitmap
// stays as it is.
void MainFrame::createBitmapElement(PageElement &entry) {
  if (!entry.bitmap.IsOk())
    return;
  const int bw = entry.bitmap.GetWidth();
  const int bh = entry.bitmap.GetHeight();
  int x = entry.x;
  int y = entry.y;
  // Aligns the picture within its box only when it is smaller in both directions and the box does
  // not start off the page. A picture of 120 in a box of 200 at x 10 goes to 50 when centred and
  // to 89 at the right.
  if (x >= 0 && y >= 0 && bw < entry.width && bh < entry.height) {
    if (entry.vAlign == kAlignCenter)
      y += (entry.height - bh) / 2;
    else if (entry.vAlign == kAlignBottom)
      y += entry.height - bh - 1;
    if (entry.hAlign == kAlignCenter)
      x += (entry.width - bw) / 2;
    else if (entry.hAlign == kAlignRight)
      x += entry.width - bw - 1;
  }
  entry.control = new wxStaticBitmap(panel, entry.id, entry.bitmap, wxPoint(x, y), wxSize(bw, bh), 0, "staticBitmap");
  bindDragHandlers(entry.control);
}

// Text elements: labels from the description, and documents from the payload as HTML, RTF,
// plain text or the installer's mark-up.
namespace {

int defaultGuiPointSize() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize(); }

// The document of a document element: its condition holds now and its alias reads. The text is
// NUL-terminated; false when there is nothing to show.
bool readDocument(InstallExchangeInfo *installer, const DialogElementDesc *desc, std::string &document) {
  if (!installer || !desc->text)
    return false;
  // Evaluated while the control is being built: an element whose condition fails now gets no
  // control at all instead of a hidden one, and its payload is not read.
  if (installer->evaluateCondition(desc->condition) == 0)
    return false;
  AliasData data;
  ErrorRef error = installer->GetAliasData(desc->text, data);
  if (error || !data.data)
    return false;
  // Copied by length, since the data object goes away on return. Bytes after a NUL are kept for
  // the RTF converter, which is given the size; readers that take a C string stop there.
  document.assign(reinterpret_cast<const char *>(data.data), static_cast<size_t>(data.size));
  return true;
}

// Parses mark-up with the settings of the document elements. False when it does not parse: the
// caller then shows the raw text, and a warning goes to the debug log.
bool parseMarkup(QGMParser &parser, const char *text, InstallExchangeInfo *installer, const DialogElementDesc *desc) {
  QGMParseStatus status;
  // The parser keeps the parsed document, so after a true result the caller runs its translator on
  // the same parser object.
  parser.parse(status, text);
  if (!status.errors)
    return true;
  if (installer)
    installer->logConsole()->Print(
        "WARNING: The mark-up text '%s' of element %s does not parse (errors 0x%x at line %d); "
        "it is shown as written",
        desc->text ? desc->text : "", desc->name, status.errors, static_cast<int>(status.line));
  return false;
}

// The HTML, rich text and plain text builders share these options, so a document has the same
// structure in whichever element shows it.
QGMParserOptions markupOptions() {
  QGMParserOptions options;
  // A list right under a paragraph is a list of its own.
  options.flags = kMarkupLetterItems;
  options.spacesPerLevel = 4;
  options.joinCharacter = ' ';
  options.debugDump = nullptr;
  return options;
}

// The raw text as an HTML page that shows it as written.
std::string rawTextPage(const std::string &text) {
  // Characters with a meaning in HTML are escaped, or parts of the text would vanish as tags.
  // Carriage returns are dropped and line feeds become breaks, so a CR LF pair gives one break and
  // not two.
  std::string page = "<html><body><p>";
  for (char c : text) {
    switch (c) {
    case '&':
      page += "&amp;";
      break;
    case '<':
      page += "&lt;";
      break;
    case '>':
      page += "&gt;";
      break;
    case '\r':
      break;
    case '\n':
      page += "<br>";
      break;
    default:
      page += c;
    }
  }
  page += "</p></body></html>";
  return page;
}

std::string withoutCarriageReturns(std::string text) {
  // removeChar edits a C string in place, so it gets a writable copy with a NUL added. The result
  // ends at the first NUL in the text.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  removeChar(buffer.data(), '\r', -1);
  return buffer.data();
}

// The panel of a label: the keyboard's focus passes it by, as it shows no sign of having it.
class TextHolder : public wxPanel {
public:
  TextHolder(wxWindow *parent, int id, const wxPoint &position, const wxSize &size)
      : wxPanel(parent, id, position, size, wxBORDER_NONE, "panel") {}
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

} // namespace

// Returns true when the address was handed over for opening. An empty address or a missing
// installer gives false without a log entry, while a failed start is logged here, so callers can
// ignore the result.
bool openDocumentLink(const char *address, FrontEndExchange *installer) {
  if (!installer || !address || !*address)
    return false;
  // The installer's own document start: its rule on what may open, and no elevated browser.
  ErrorRef error;
  installer->runProgram(error, address, nullptr, 1, nullptr, nullptr, 100, nullptr, nullptr);
  if (!error)
    return true;
  // The error text is masked as well as the address, because it can repeat the address.
  installer->logConsole()->Print("ERROR: The link \"%s\" was not opened: %s",
                                 installer->maskPasswordValues(address).c_str(),
                                 installer->maskPasswordValues(errorChainToString(error).c_str()).c_str());
  return false;
}

// Returns a panel with the label inside, or null for an element without text. The panel is what
// the page list holds, shows and moves.
wxWindow *MainFrame::createTextElement(const DialogElementDesc *desc, int id, const wxPoint &position,
                                       const wxSize &size) {
  if (!desc->text || !desc->text[0])
    return nullptr;
  SharedString expanded;
  if (installer)
    installer->expandVariables(desc->text, expanded, false);
  StringBuilder label(1024);
  CharSet shown = CharSet::printable();
  // Printable characters alone would lose the line breaks of a label with several lines.
  shown.add('\n');
  // Without an installer nothing was expanded, and the description's text is shown as it stands.
  label.appendFiltered(expanded.c_str() ? expanded.c_str() : desc->text, shown, '\0');

  auto *holder = new TextHolder(panel, id, position, size);
  holder->Hide();
  long alignment = 0;
  bool bold = false, italics = false;
  DynArray<SharedString> words;
  splitString(desc->details, ';', words, 0);
  // The words are compared without regard to case, unknown ones are ignored and the last alignment
  // wins: "center;bold;right" gives bold text at the right.
  for (int i = 0; i < words.count; ++i) {
    const char *word = words.items[i].c_str();
    if (!word)
      continue;
    if (_stricmp(word, "center") == 0)
      alignment = wxALIGN_CENTRE_HORIZONTAL;
    else if (_stricmp(word, "right") == 0)
      alignment = wxALIGN_RIGHT;
    else if (_stricmp(word, "bold") == 0)
      bold = true;
    else if (_stricmp(word, "italics") == 0)
      italics = true;
  }
  // The label keeps the element's size and wraps in it: a font set later would otherwise size
  // it to one line of the whole text, past its panel.
  auto *text = new wxStaticText(holder, wxID_ANY, wxString::FromUTF8(label.c_str()), wxDefaultPosition, size,
                                alignment | wxST_NO_AUTORESIZE, "staticText");
  bindDragHandlers(text);
  wxFont font;
  // With either word the label's own font is changed, and the described size and weight are not
  // used.
  if (bold || italics) {
    font = text->GetFont();
    if (bold)
      font.SetWeight(wxFONTWEIGHT_BOLD);
    if (italics)
      font.SetStyle(wxFONTSTYLE_ITALIC);
  } else {
    font = makeFont(desc->layout.fontSize, desc->layout.fontWeight, holder);
  }
  text->SetOwnFont(font);
  const uint32_t foreground = desc->layout.colours[0].foreground;
  // createElement colours just the panel, and a colour set as its own is not inherited by
  // children, so the label needs it here.
  if (installer && installer->usesCustomColours() && foreground != 0xffffff)
    text->SetOwnForegroundColour(opaque(foreground));
  return holder;
}

// Brings the document into one HTML string, by translating mark-up, by adding a text colour to
// HTML or unchanged, and then loads it. Null when the document's condition fails or its data
// cannot be read.
wxWindow *MainFrame::createHtmlText(const DialogElementDesc *desc, int id, const wxPoint &position,
                                    const wxSize &size) {
  std::string document;
  if (!readDocument(installer, desc, document))
    return nullptr;
  auto *window =
      new wxCustomHtmlWindow(panel, id, position, size, wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION, "htmlWindow");
  window->SetDoubleBuffered(true);
  // A link never loads into the page: web and mail addresses go to the browser, anything else
  // (a file, a program) is refused.
  FrontEndExchange *owner = installer;
  // The handler does not skip the event, which is what stops the HTML window from loading the
  // address itself. It holds the installer's pointer and not the frame, so the installer must
  // outlive the window.
  window->Bind(wxEVT_HTML_LINK_CLICKED, [owner](wxHtmlLinkEvent &event) {
    (void)openDocumentLink(event.GetLinkInfo().GetHref().utf8_str().data(), owner); // it logs a failure
  });
  const TextStyle style = parseTextStyle(desc->details, defaultGuiPointSize());
  // The installer is not null from here on: readDocument returns false without one.
  const bool custom = installer->usesCustomColours();
  std::string page;
  if (style.markdown) {
    QGMParser parser(markupOptions());
    if (parseMarkup(parser, document.c_str(), installer, desc)) {
      HTMLTranslatorSettings settings;
      settings.flags = HTMLTranslatorSettings::kHeader | HTMLTranslatorSettings::kFooter;
      settings.indentWidth = 1;
      settings.baseLevel = 2;
      settings.headingAlignment = style.hAlign;
      settings.paragraphAlignment = style.tAlign;
      settings.fillCharacter = '\t';
      settings.newlineCharacter = '\n';
      if (custom) {
        const uint32_t foreground = desc->layout.colours[0].foreground;
        settings.colourFlag = 1;
        // The element's own text colour comes before the theme's; 0xffffff counts as none.
        settings.colour = foreground != 0xffffff ? foreground : installer->getThemeColour(10);
      }
      InstallerHTMLTranslator translator(settings);
      parser.translate(translator);
      page = translator.getResult();
    } else {
      page = rawTextPage(document);
    }
  } else if (custom) {
    // HTML has no setting for a default text colour here, so a font tag is put inside the body.
    // Only body tags without attributes, all in capitals or all in small letters, are matched, and
    // the closing tag is replaced too, so that the font tag is closed.
    SharedString colour = formatHtmlColour(installer->getThemeColour(10));
    std::string open = std::string("<body><font color=\"") + (colour.c_str() ? colour.c_str() : "") + "\">";
    DynArray<StringPair> pairs;
    for (const char *tag : {"<BODY>", "<body>"}) {
      StringPair pair;
      pair.first = SharedString(tag);
      pair.second = SharedString(open.c_str());
      pairs.append(pair);
    }
    for (const char *tag : {"</BODY>", "</body>"}) {
      StringPair pair;
      pair.first = SharedString(tag);
      pair.second = SharedString("</font></body>");
      pairs.append(pair);
    }
    SharedString replaced = replaceAll(document.c_str(), pairs);
    page = replaced.c_str() ? replaced.c_str() : document;
  } else {
    page = document;
  }
  if (style.fontSize != 0) {
    // The HTML window has seven font sizes, for the steps from small print to large headings.
    // Giving all of them one value makes the whole document that size, headings included.
    int sizes[7];
    for (int i = 0; i < 7; ++i)
      sizes[i] = pagePoints(style.fontSize);
    window->SetFonts(wxEmptyString, wxEmptyString, sizes);
  } else if (fontScale < 1.0) {
    // The toolkit's own sizes, from its normal font but never below 10 points, shrink with the page.
    window->SetStandardFonts(pagePoints(std::max(10, wxNORMAL_FONT->GetPointSize())));
  }
  // Loaded after the fonts are set, so the page is laid out once, with the right sizes.
  window->SetPage(wxString::FromUTF8(page.c_str()));
  return window;
}

// Writes the document into a read-only rich text control, either through the mark-up translator or
// through the RTF converter. The control is filled while hidden.
wxWindow *MainFrame::createRichText(const DialogElementDesc *desc, int id, const wxPoint &position,
                                    const wxSize &size) {
  std::string document;
  if (!readDocument(installer, desc, document))
    return nullptr;
  auto *control =
      new wxRichTextCtrl(panel, id, wxEmptyString, position, size,
                         wxVSCROLL | wxBORDER_STATIC | wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
  control->Hide();
  const TextStyle style = parseTextStyle(desc->details, defaultGuiPointSize());
  // Applies to text written from now on, so it comes before the first write and is closed by
  // EndFontSize after the last. Both depend on the same test and must stay a pair.
  if (style.fontSize != 0)
    control->BeginFontSize(pagePoints(style.fontSize));
  const bool custom = installer->usesCustomColours();
  const uint32_t foreground = desc->layout.colours[0].foreground;
  const uint32_t colour = foreground != 0xffffff ? foreground : installer->getThemeColour(10);
  if (style.markdown) {
    QGMParser parser(markupOptions());
    if (parseMarkup(parser, document.c_str(), installer, desc)) {
      TextTranslatorSettings settings;
      settings.flags = TextTranslatorSettings::kIndentLists | (custom ? WxRichEditTranslator::kColour : 0);
      settings.indentWidth = 120;
      if (custom)
        settings.colour = colour;
      WxRichEditTranslator translator(control, settings);
      parser.translate(translator);
    } else {
      control->WriteText(wxString::FromUTF8(withoutCarriageReturns(document).c_str()));
    }
  } else {
    // The converter reads the RTF and reports what it finds to this callback, which writes into
    // the control. Callback, text colour and decoder must be in place before convert runs.
    wxRTFCallback callback(control);
    if (custom)
      callback.setTextColour(opaque(installer->getThemeColour(10)));
    RtfTextConverter converter;
    converter.setCallback(&callback);
    converter.setDecoder(decodeSystemCodePageCharacter);
    // A conversion that succeeds without producing any text counts as a failure too, as the user
    // would face an empty box; a notice is shown in its place. When text came out but a problem
    // was noted, the text stays and only the log tells of it.
    if (!converter.convert(document.c_str(), document.size(), RtfTextConverter::kCallbackStyles, 0) ||
        !converter.producedText()) {
      installer->logConsole()->Print("WARNING: The RTF document '%s' of element %s could not be shown: %s", desc->text,
                                     desc->name, converter.problem());
      callback.showDocumentNotShown();
    } else if (*converter.problem()) {
      installer->logConsole()->Print("WARNING: The RTF document '%s' of element %s is shown in part: %s", desc->text,
                                     desc->name, converter.problem());
    }
  }
  if (style.fontSize != 0)
    control->EndFontSize();
  return control;
}

// Shows the document in a plain read-only text box with one font and one colour, so the structure
// of mark-up has to be expressed by characters.
wxWindow *MainFrame::createPlainText(const DialogElementDesc *desc, int id, const wxPoint &position,
                                     const wxSize &size) {
  std::string document;
  if (!readDocument(installer, desc, document))
    return nullptr;
  auto *control =
      new wxTextCtrl(panel, id, wxEmptyString, position, size,
                     wxVSCROLL | wxBORDER_STATIC | wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
  control->Hide();
  const TextStyle style = parseTextStyle(desc->details, defaultGuiPointSize());
  // The page's normal font is the starting point, and a size in the element's details changes only
  // its points.
  wxFont font = pageGuiFont();
  if (style.fontSize != 0)
    font.SetPointSize(pagePoints(style.fontSize));
  control->SetOwnFont(font);
  if (style.markdown) {
    QGMParser parser(markupOptions());
    if (parseMarkup(parser, document.c_str(), installer, desc)) {
      TextTranslatorSettings settings;
      settings.flags = TextTranslatorSettings::kIndentLists;
      // Each level of a list is indented by one tab, and items begin with a hyphen.
      settings.indentFill = '\t';
      settings.bullet = '-';
      settings.indentWidth = 1;
      settings.lineWidth = 0;
      InstallerPlainTextTranslator translator(settings);
      parser.translate(translator);
      control->SetValue(wxString::FromUTF8(translator.getResult()));
    } else {
      // A line feed alone ends a line in the text control, so the carriage returns of Windows
      // files are taken out before the text is set.
      control->SetValue(wxString::FromUTF8(withoutCarriageReturns(document).c_str()));
    }
  } else {
    control->SetValue(wxString::FromUTF8(withoutCarriageReturns(document).c_str()));
  }
  if (installer->usesCustomColours())
    control->SetForegroundColour(opaque(installer->getThemeColour(10)));
  return control;
}
