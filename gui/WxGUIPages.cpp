// The page life cycle of the graphical front end: build, keep, show, enable, validate, clear.
#include "gui/WxGUI.h"

#include "engine/Installer.h"
#include "foundation/TextUtils.h"
#include "gui/FrontEndBlocks.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/fields/DialogField.h"

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

namespace {

// Sub-dialog fields number their controls from their own base, so that a command of a
// dialog field can never reach a sub-dialog field (or none) and the other way round.
const int kDialogFieldIds = 200;
// The dialog fields can use 200 to 1999, that is 1800 numbers, before the two ranges meet.
const int kSubDialogFieldIds = 2000;

// Hiding takes effect at once, while destruction waits for the toolkit's event processing. A
// handler of one of these buttons that is still on the call stack can therefore finish before its
// control goes. Without an application object nothing would carry out the deferred deletion, so
// the control is destroyed directly.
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
    // The progress bar is held through an interface type, so it is cast to a window before it can
    // be compared with the element's control. This has to come before Destroy, since the cast
    // needs a live object.
    if (control && frame->pageProgressBar && dynamic_cast<wxWindow *>(frame->pageProgressBar) == control)
      frame->pageProgressBar = nullptr;
    if (control)
      control->Destroy();
    list.items[i] = PageElement();
  }
  list.clear();
}

// These kinds may have a record without a control: showPageControls and updateControlsVisibility
// create the bitmap when the element is first to be shown.
bool isBitmapKind(int kind) { return kind == kElementImage || kind == kElementSlideShow; }

// The control of the first element with the name in the lists, in order; null when none.
wxWindow *findNamedControl(MainFrame *frame, const char *name) {
  // The list order decides between equal names: a dialog element wins over a sub-dialog element,
  // and a kept one comes last. Case is ignored, and an element without a control is passed over,
  // so a later one with the same name can still match.
  for (DynArray<PageElement> *list : {&frame->mainElements, &frame->subElements, &frame->keptElements})
    for (int i = 0; i < list->count; ++i)
      if (list->items[i].control && _stricmp(list->items[i].name, name) == 0)
        return list->items[i].control;
  return nullptr;
}

} // namespace

// Replaces the dialog's own buttons, elements and fields and leaves the sub-dialog lists alone.
// The builders must run before validation, which works on the new fields, and before the named
// controls are bound, which searches the new elements.
int WxGUI::showDialog(int dialog) {
  if (!installer || !frame)
    return -1;
  DialogDesc *desc = installer->getDialog(dialog, -1);
  const bool noCaption = desc && (desc->specialFlags & DialogDesc::kNoCaption);
  long style = noCaption ? 0x400800 : 0x20401C00;
  // The style is applied only when it differs, so moving between pages of the same kind does not
  // restyle the window.
  if (frame->GetWindowStyleFlag() != style)
    frame->SetWindowStyleFlag(style);
  // Description units become pixels and the fraction is cut off: a width of 333 at a scale of 1.25
  // is 416.25 and gives 416.
  int w = static_cast<int>(installer->getDialogWidth(dialog) * dpiScale);
  int h = static_cast<int>(installer->getDialogHeight(dialog) * dpiScale);
  // The page is the client area, whatever the frame's borders and caption take.
  frame->SetClientSize(w, h);
  // The builders below destroy the previous controls, so a remembered focus must not outlive them.
  frame->focusControl = nullptr;
  buildButtons(dialog, -1, frame->mainButtons);
  buildElements(dialog, -1, frame->mainElements);
  buildFields(dialog, -1, frame->mainFields);
  // The result is stored even when it is 0, unlike in updateDialog, so a new page does not inherit
  // the state of the one before. updateControlsState then reads it.
  installer->setState(frame->validatePage());
  updateControlsState(dialog, -1);
  bindNamedControls();
  return 0;
}

// Builds the sub-dialog's controls next to those of the dialog, whose lists and frame size stay as
// showDialog left them.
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
  // Dialog buttons are numbered from 100 and sub-dialog buttons from 150. beginPage resets the
  // default control id to the same 100.
  int counter = subDialog < 0 ? 100 : 150;
  const int count = installer->getDialogButtonCount(dialog, subDialog);
  for (int i = 0; i < count; ++i) {
    ButtonDesc *desc = installer->getDialogButton(dialog, i, subDialog);
    if (!desc)
      continue;
    PageButton entry = frame->createButton(desc, &counter);
    // A button without a condition keeps the visibility createButton gave it.
    if (entry.control && entry.condition[0])
      entry.control->Show(installer->evaluateCondition(entry.condition) != 0);
    list.append(entry);
  }
  // The accelerators depend on the button lists, so they are rebuilt after each change of a list,
  // here and in clearPage.
  frame->rebuildAccelerators();
}

// A dialog gets all its elements new. A sub-dialog first takes over the elements set aside by
// keepControl, then matches them by name with its descriptions and creates only what is left.
void WxGUI::buildElements(int dialog, int subDialog, DynArray<PageElement> &list) {
  if (!installer || !frame)
    return;
  // Kept elements are not affected, because keepControl has already moved them out of this list.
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
    // New ids start above those of the kept elements: with a kept id of 352 the counter goes from
    // 350 to 353.
    if (kept.items[k].id + 1 > counter)
      counter = kept.items[k].id + 1;
    // Blanking the slot leaves the new list as the one holder of the control, so it is not
    // destroyed twice.
    kept.items[k] = PageElement();
  }
  const int keptCount = kept.count;
  kept.clear();
  for (int j = 0; j < count; ++j) {
    DialogElementDesc *desc = installer->getDialogElement(dialog, j, subDialog);
    if (!desc)
      continue;
    bool matched = false;
    // The kept elements fill the first keptCount places of the list, so elements created in this
    // loop are not compared. There is no early exit: each kept element with the name is placed
    // anew.
    for (int k = 0; k < keptCount; ++k) {
      PageElement &entry = list.items[k];
      if (_stricmp(entry.name, desc->name) != 0)
        continue;
      // The condition of the new page replaces the old one, as later visibility updates evaluate
      // the copy in the record.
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

int WxGUI::buildFields(int dialog, int subDialog, DynArray<DialogField *> &list) {
  (void)dialog;
  if (!installer || !frame)
    return -1;
  // Only this list's command entries go; the other list's fields keep theirs.
  frame->removeFieldCommands(list);
  // The list owns its fields. Their command entries are removed first, so that no command can lead
  // to a deleted field.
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
  // The fields are read from the installer's current page and not from the arguments; subDialog
  // only picks the id range. The installer must already stand on the page being built.
  const int current = installer->getCurrentDialog();
  const int currentSub = installer->getCurrentSubDialog();
  const int count = installer->getDialogFieldCount(current, currentSub);
  for (int i = 0; i < count; ++i) {
    DialogFieldDesc *desc = installer->getDialogField(current, i, currentSub);
    if (!desc)
      continue;
    bool visible = installer->evaluateCondition(desc->condition) != 0;
    const ItemLayout &layout = desc->layout;
    // y is a running position: fieldRowTop derives the row's top from it, and createDialogField
    // receives its address to move it on for the next field.
    y = fieldRowTop(layout, frame, y);
    int x;
    // An x of -1 means the default margin of 25 units. With right alignment x counts from the
    // right edge: on a page 800 pixels wide, x = 100 at scale 1.5 gives 800 - 150 = 650; otherwise
    // it gives 150.
    if (layout.x == -1)
      x = static_cast<int>(25 * s);
    else if (layout.hAlign == kAlignRight)
      x = pageWidth - static_cast<int>(layout.x * s);
    else
      x = static_cast<int>(layout.x * s);
    // A field whose condition fails is still created, only not visible. The index passed is that
    // of the description, which can differ from the place in the list when an entry was skipped.
    DialogField *field = createDialogField(frame, *desc, x, &y, &counter, i, visible);
    if (field)
      list.append(field);
  }
  return 0;
}

// Caches pointers into the current page for progress and details output. They are valid only for
// the controls just built, so this must run again after each rebuild.
void WxGUI::bindNamedControls() {
  if (!installer || !frame)
    return;
  detailsText = dynamic_cast<wxTextCtrl *>(findNamedControl(frame, "Destfilelist"));
  // A Text element's control is the panel that holds its label: the label is the status text.
  wxWindow *destination = findNamedControl(frame, "Destination");
  statusText = dynamic_cast<wxStaticText *>(destination);
  if (!statusText && dynamic_cast<wxPanel *>(destination)) {
    // The first label among the children is taken; if there is none, statusText ends as null.
    for (wxWindow *child : destination->GetChildren()) {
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
  // A failed dialog condition overrides the state just read: a page that validated to 0 becomes 3,
  // and its controls are disabled. A state outside the cases below, such as 2, leaves the controls
  // as they are.
  if (installer->checkDialogCondition(this) == 0) {
    installer->setState(3);
    state = 3;
  }
  if (state == 0)
    enableControls(true);
  else if (state == 1 || state == 3 || state == 4 || state == 5)
    enableControls(false);
}

int WxGUI::enableControls(bool enable) {
  if (!installer || !frame)
    return -1;
  // The focus is read before the loop, since disabling a button can move it.
  wxWindow *focused = wxWindow::FindFocus();
  for (DynArray<PageButton> *list : {&frame->mainButtons, &frame->subButtons}) {
    for (int i = 0; i < list->count; ++i) {
      PageButton &button = list->items[i];
      if (!button.control)
        continue;
      if (button.flags & 8)
        button.control->Enable(enable);
      // The button's own condition comes second and therefore wins: a button with flag 8 and a
      // true condition ends enabled even when enable is false.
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

int WxGUI::updateDialog(int dialog, int subDialog, int flags, bool focus) {
  if (!installer || !frame)
    return -1;
  int state = installer->getState();
  // States 1 and 5 survive an update. Others return to 0, so that the triggers and the validation
  // decide anew.
  if (state != 1 && state != 5)
    installer->setState(0);
  installer->executeTriggers(this, 2, dialog, subDialog);
  // A trigger can end with the frame destroyed, so the pointer is checked again before use.
  if (!frame)
    return 0;
  // The values in the controls are stored before the fields are reloaded; otherwise the reload
  // would discard what the user has just entered.
  if (flags & 2) {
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
  // Only a non-zero result is stored, so a state set by a trigger is not wiped by a successful
  // validation.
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

// Repeats the vertical layout of buildFields from the same top and with the same row rule, so the
// two must be changed together. The horizontal position is not worked out again here.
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
  refreshFieldList(frame->mainFields);
  if (subDialog >= 0)
    refreshFieldList(frame->subFields);
  return 0;
}

void WxGUI::refreshFieldList(DynArray<DialogField *> &list) {
  for (int i = 0; i < list.count; ++i) {
    DialogField *field = list.items[i];
    field->loadValue();
    // Radio button fields load their value but are left out of the enabling of the field as a
    // whole.
    if (field->desc.enable[0] && field->desc.kind != kFieldRadioButtons && installer)
      field->setEnabled(installer->evaluateCondition(field->desc.enable) != 0);
  }
}

void WxGUI::updateControlsVisibility() {
  if (!installer || !frame)
    return;
  for (DynArray<PageElement> *list : {&frame->mainElements, &frame->subElements}) {
    for (int i = 0; i < list->count; ++i) {
      PageElement &entry = list->items[i];
      // Elements without a condition are left alone here; showPageControls is what shows or hides
      // those.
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
    // With show false, unconditional elements are hidden through Show(show) and conditional ones
    // in the other branch. With show true, a conditional element appears only if its condition
    // holds.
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
  // Update paints at once instead of waiting for the event loop, so the change is visible even if
  // long work follows.
  frame->Update();
}

namespace {

void storeValues(DynArray<DialogField *> &list) {
  for (int i = 0; i < list.count; ++i)
    list.items[i]->storeValue();
}

} // namespace

int WxGUI::beginPage(DynArray<DialogField *> &list) {
  if (!installer || !frame)
    return -1;
  // The values are saved first, because the pending events processed below may change or close the
  // page.
  storeValues(list);
  // Only the command entries of the list being left go; the other list's fields keep theirs.
  frame->removeFieldCommands(list);
  if (wxTheApp)
    wxTheApp->ProcessPendingEvents();
  // A pending event may have destroyed the frame, and the list belongs to it, so neither may be
  // touched after this point.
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
  return frame ? beginPage(frame->mainFields) : -1;
}

int WxGUI::beginSubDialog(int dialog, int subDialog) {
  (void)dialog, (void)subDialog;
  return frame ? beginPage(frame->subFields) : -1;
}

// Stores the values but leaves the fields and their commands working, which lets updateDialog call
// it in the middle of a page.
int WxGUI::endDialog(int dialog) {
  (void)dialog;
  if (!installer || !frame)
    return -1;
  storeValues(frame->mainFields);
  return 0;
}

int WxGUI::endSubDialog(int dialog, int subDialog) {
  if (subDialog < 0)
    return endDialog(dialog);
  if (!installer || !frame)
    return -1;
  storeValues(frame->subFields);
  return 0;
}

// Clears the sub-dialog's controls only; those of the dialog stay. Elements meant to survive must
// be moved out with keepControl before this call.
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
  frame->removeFieldCommands(frame->subFields);
  for (int i = 0; i < frame->subFields.count; ++i) {
    frame->subFields.items[i]->destroyControls();
    delete frame->subFields.items[i];
  }
  frame->subFields.clear();
  return 0;
}

// Moves each sub-dialog element with the name to the kept list, where buildElements finds it for
// the next sub-dialog. A name that matches nothing is not an error.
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
      // The last record fills the gap, so the order changes: removing A from A, B, C leaves C, B.
      // The index stays put because the record moved in has not been compared yet.
      list.items[i] = list.items[list.count - 1];
      list.items[list.count - 1] = PageElement();
      --list.count;
      continue;
    }
    ++i;
  }
  return 0;
}
