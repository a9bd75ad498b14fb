/*
 * Creates the fields of a page and gives them their shared services: variables, conditions,
 * colours, placement and page updates. Each kind registers a maker first; createDialogField then
 * scales the layout, picks the maker, links the new field to the frame and lets it create its
 * controls. From then on a field reaches the installer through that frame, and the helpers fall
 * back to a default or do nothing while either is missing. A user's choice goes through
 * commitChoice, which writes the variable and refreshes the page if the page uses it.
 */
#include "gui/fields/DialogField.h"

#include "engine/description/ColourTheme.h"
#include "engine/procedures/FrontEndExchange.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/WxGUI.h"

#include <wx/app.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <cstring>

namespace {

// By the kind's row in kDialogFieldKinds.
DialogFieldMaker &makerOf(int row) {
  // Starts out all null, so a kind without a registered maker is recognised and createDialogField
  // returns null for it. The row is not checked here; callers rule out negative ones.
  static DialogFieldMaker makers[kDialogFieldKindCount] = {};
  return makers[row];
}

DialogFieldMaker &specialDirectoryMaker() {
  static DialogFieldMaker maker = nullptr;
  return maker;
}

} // namespace

DialogField::DialogField(const DialogFieldDesc &fieldDesc, int fieldIndex, int fieldSpacing)
    : spacing(fieldSpacing), index(fieldIndex), desc(fieldDesc) {}

void DialogField::destroyControls() {
  if (labelControl) {
    labelControl->Destroy();
    // Cleared so that a second call, or a later setEnabled or raiseControls, does not touch the
    // destroyed window.
    labelControl = nullptr;
  }
}

void DialogField::setEnabled(bool enable) {
  flags = static_cast<uint8_t>(enable ? flags | kEnabled : flags & ~kEnabled);
  if (labelControl)
    labelControl->Enable(enable);
}

void DialogField::raiseControls() {
  if (isVisible() && labelControl)
    labelControl->Raise();
}

void DialogField::registerCommand(int id, const wxEventTypeTag<wxCommandEvent> &type) {
  if (!frame)
    return;
  FieldCommandEntry entry;
  entry.id = id;
  entry.field = this;
  frame->fieldCommands.append(entry);
  // Bound for this id alone, so a field with several controls registers each of them.
  frame->Bind(type, &MainFrame::onFieldCommand, frame, id);
}

InstallExchangeInfo *DialogField::installer() const { return frame ? frame->installer : nullptr; }

bool DialogField::conditionHolds() const {
  InstallExchangeInfo *owner = installer();
  // Without an installer the field counts as shown; otherwise any result but 0 does.
  return !owner || owner->evaluateCondition(desc.condition) != 0;
}

int DialogField::rowTop(int runningY) const { return fieldRowTop(desc.layout, frame, runningY); }

int fieldRowTop(const ItemLayout &layout, MainFrame *frame, int runningY) {
  // A y of 0 or less means the field flows with the others. A positive one is fixed: scaled to 60
  // on a page 600 high, it gives 60, or 540 when aligned to the bottom.
  if (layout.y <= 0 || !frame)
    return runningY;
  int pageWidth = 0, pageHeight = 0;
  frame->getPageSize(&pageWidth, &pageHeight);
  const int y = scaled(layout.y);
  return layout.vAlign == kAlignBottom ? pageHeight - y : y;
}

int DialogField::readVariable(char *buffer, int size) const {
  // Emptied first, so callers may read the buffer even when there is no installer and the result
  // is -1.
  if (size > 0)
    buffer[0] = 0;
  InstallExchangeInfo *owner = installer();
  return owner ? owner->resolveVariableReference(desc.variable, buffer, size) : -1;
}

void DialogField::askPageUpdate(int mask, bool focus) {
  InstallExchangeInfo *owner = installer();
  // An installer can only come from a frame, so frame needs no test of its own.
  if (owner && frame->gui)
    frame->gui->updateDialog(owner->getCurrentDialog(), owner->getCurrentSubDialog(), mask, focus);
}

bool DialogField::customColours() const {
  InstallExchangeInfo *owner = installer();
  return owner && owner->usesCustomColours();
}

wxColour DialogField::opaqueColour(uint32_t value) {
  return wxColour(static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>((value >> 8) & 0xff),
                  static_cast<unsigned char>((value >> 16) & 0xff));
}

// Returns 0xAABBGGRR, the order that opaqueColour takes apart: a fallback of red 0x11, green 0x22
// and blue 0x33 becomes 0xff332211.
uint32_t DialogField::themeColourOr(int index, const wxColour &fallback) const {
  InstallExchangeInfo *owner = installer();
  const uint32_t colour = owner ? owner->getThemeColour(index) : kUnsetColour;
  if (colour != kUnsetColour)
    return colour;
  return 0xff000000u | static_cast<uint32_t>(fallback.Blue()) << 16 | static_cast<uint32_t>(fallback.Green()) << 8 |
         fallback.Red();
}

uint32_t DialogField::disabledTextColour() const {
  return themeColourOr(ColourTheme::kInactiveText, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
}

void DialogField::applyColour(wxWindow *window, int value, bool foreground) {
  if (!window || static_cast<unsigned>(value) == kUnsetColour)
    return;
  const wxColour colour = opaqueColour(static_cast<uint32_t>(value));
  // The SetOwn variants keep the colour from being inherited by child windows.
  if (foreground)
    window->SetOwnForegroundColour(colour);
  else
    window->SetOwnBackgroundColour(colour);
}

void DialogField::fitLabel(wxStaticText *label, int width) {
  if (!label || width <= 0)
    return;
  // Wrap puts line breaks into the label's text, so the height must be measured after it.
  if (label->GetTextExtent(label->GetLabel()).x > width)
    label->Wrap(width);
  label->SetSize(width, label->GetBestSize().y);
}

void DialogField::moveTop(wxWindow *window, int y) {
  if (window)
    window->SetSize(window->GetPosition().x, y, window->GetSize().x, window->GetSize().y, wxSIZE_AUTO);
}

wxString DialogField::descriptionTip() const {
  const char *tip = desc.tooltip.c_str();
  if (tip && *tip)
    return wxString::FromUTF8(tip);
  return wxString::FromUTF8(desc.description);
}

void DialogField::commitChoice(const char *text, wxWindow *focus) {
  InstallExchangeInfo *owner = installer();
  if (!owner)
    return;
  char value[16];
  int result = readVariable(value, sizeof value);
  // An unchanged value ends here, which spares the page an update. Negative results other than -3
  // also leave the variable unwritten.
  if ((result < 0 && result != -3) || _stricmp(value, text) == 0)
    return;
  // Written before the update is requested, so that the page is refreshed from the new value.
  owner->setVariable(desc.variable, text);
  int mask = owner->getVariableUsage(desc.variable, owner->getCurrentDialog(), owner->getCurrentSubDialog());
  if (mask == 0)
    return;
  if (focus)
    frame->focusControl = focus;
  askPageUpdate(mask, true);
}

void DialogField::showWindows(std::initializer_list<wxWindow *> windows, bool show) {
  for (wxWindow *window : windows)
    if (window)
      window->Show(show);
}

void DialogField::enableWindows(std::initializer_list<wxWindow *> windows, bool enable) {
  for (wxWindow *window : windows)
    if (window)
      window->Enable(enable);
}

// Raised in list order, so the last window ends up on top; null entries are skipped.
void DialogField::raiseWindows(std::initializer_list<wxWindow *> windows) {
  for (wxWindow *window : windows)
    if (window)
      window->Raise();
}

void DialogField::destroyLater(wxWindow *window) {
  if (!window)
    return;
  // Hidden at once but deleted later by the application, so a window can be disposed of from
  // within its own event handler.
  window->Hide();
  if (wxTheApp)
    wxTheApp->ScheduleForDestruction(window);
  else
    window->Destroy();
}

void registerDialogFieldKind(int kind, DialogFieldMaker maker) {
  int row = dialogFieldKindRow(kind);
  if (row >= 0)
    makerOf(row) = maker;
}

void registerSpecialDirectoryField(DialogFieldMaker maker) { specialDirectoryMaker() = maker; }

// With a page 600 wide, x at 100 and a scale of 1.5, a width of -20 is an offset from the right
// edge and gives 470, -1 or 0 leaves a margin of 24 and gives 476, and 200 gives 300.
int scaleFieldWidth(int w, int pageWidth, int x, double scale) {
  if (w < -1)
    return static_cast<int>(w * scale) + pageWidth - x;
  if (w == -1 || w == 0)
    return pageWidth - static_cast<int>(16 * scale) - x;
  return static_cast<int>(w * scale);
}

DialogField *createDialogField(MainFrame *frame, DialogFieldDesc desc, int x, int *runningY, int *nextId, int index,
                               bool visible) {
  if (!frame)
    return nullptr;
  int pageWidth = 0, pageHeight = 0;
  frame->getPageSize(&pageWidth, &pageHeight);
  const double s = dpiScale;
  // desc is this function's own copy, so scaling does not alter the caller's. layout.y stays
  // unscaled because fieldRowTop scales it itself.
  ItemLayout &layout = desc.layout;
  layout.width = scaleFieldWidth(layout.width, pageWidth, x, s);
  if (layout.height > 0)
    layout.height = static_cast<int>(layout.height * s);
  if (layout.extra != 0)
    layout.extra = static_cast<int>(layout.extra * s);

  int kind = desc.kind;
  int row = dialogFieldKindRow(kind);
  if (row < 0)
    return nullptr;
  DialogFieldMaker maker = makerOf(row);
  // Without a registered special maker a directory field keeps the ordinary one, even in version
  // 1.
  if (kind == kFieldDirectory && uiConfigurationValue(frame->installer, kUiDirectoryFieldVersion) == 1 &&
      specialDirectoryMaker())
    maker = specialDirectoryMaker();
  if (!maker)
    return nullptr;
  DialogField *field = maker(desc, index, static_cast<int>(8 * s), kDialogFieldKinds[row].trimmed);
  if (!field)
    return nullptr;
  // Must come before createControls, which needs the frame as parent and for access to the
  // installer.
  field->frame = frame;
  field->createControls(x, runningY, nextId, visible);
  field->raiseControls();
  // Done after the controls exist, since setEnabled passes the state on to them. An empty
  // condition leaves the field as created.
  if (desc.enable[0] && kind != kFieldRadioButtons && frame->installer)
    field->setEnabled(frame->installer->evaluateCondition(desc.enable) != 0);
  return field;
}
