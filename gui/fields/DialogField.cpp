#include "gui/fields/DialogField.h"

#include "engine/Installer.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"

#include <wx/window.h>

namespace {

const int kFirstKind = 30;
const int kLastKind = 40;

DialogFieldMaker &makerOf(int kind) {
  static DialogFieldMaker makers[kLastKind - kFirstKind + 1] = {};
  return makers[kind - kFirstKind];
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
  frame->Bind(type, &MainFrame::onFieldCommand, frame, id);
}

void registerDialogFieldKind(int kind, DialogFieldMaker maker) {
  if (kind >= kFirstKind && kind <= kLastKind)
    makerOf(kind) = maker;
}

void registerSpecialDirectoryField(DialogFieldMaker maker) { specialDirectoryMaker() = maker; }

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
  ItemLayout &layout = desc.layout;
  layout.width = scaleFieldWidth(layout.width, pageWidth, x, s);
  if (layout.height > 0)
    layout.height = static_cast<int>(layout.height * s);
  if (layout.extra != 0)
    layout.extra = static_cast<int>(layout.extra * s);

  int kind = desc.kind;
  if (kind < kFirstKind || kind > kLastKind)
    return nullptr;
  DialogFieldMaker maker = makerOf(kind);
  if (kind == kFieldDirectory && uiConfigurationValue(frame->installer, kUiDirectoryFieldVersion) == 1 &&
      specialDirectoryMaker())
    maker = specialDirectoryMaker();
  if (!maker)
    return nullptr;
  DialogField *field = maker(desc, index, static_cast<int>(8 * s), kind == kFieldEditBox);
  if (!field)
    return nullptr;
  field->frame = frame;
  field->createControls(x, runningY, nextId, visible);
  field->raiseControls();
  if (desc.enable[0] && kind != kFieldRadioButtons && frame->installer)
    field->setEnabled(frame->installer->evaluateCondition(desc.enable) != 0);
  return field;
}
