#include "engine/Installer.h"

namespace {

// The dialog, or the sub-dialog for an index of 0 or more; null outside the ranges.
DialogDesc *pageOf(DynArray<DialogDesc> &dialogs, int dialog, int subDialog) {
  if (dialog < 0 || dialog >= dialogs.count)
    return nullptr;
  DialogDesc &parent = dialogs.items[dialog];
  if (subDialog < 0)
    return &parent;
  if (subDialog >= parent.subDialogs.count)
    return nullptr;
  return &parent.subDialogs.items[subDialog];
}

template <typename T> T *itemOf(DynArray<T> &list, int index) {
  return index >= 0 && index < list.count ? &list.items[index] : nullptr;
}

} // namespace

DialogDesc *Installer::getDialog(int dialog, int subDialog) { return pageOf(dialogs, dialog, subDialog); }

int Installer::getDialogWidth(int dialog) {
  return dialog >= 0 && dialog < dialogs.count ? dialogs.items[dialog].width : -1;
}

int Installer::getDialogHeight(int dialog) {
  return dialog >= 0 && dialog < dialogs.count ? dialogs.items[dialog].height : -1;
}

int Installer::getSubDialogCount(int dialog) {
  return dialog >= 0 && dialog < dialogs.count ? dialogs.items[dialog].subDialogs.count : 0;
}

int Installer::getDialogElementCount(int dialog, int subDialog) {
  DialogDesc *page = pageOf(dialogs, dialog, subDialog);
  return page ? page->elements.count : 0;
}

DialogElementDesc *Installer::getDialogElement(int dialog, int index, int subDialog) {
  DialogDesc *page = pageOf(dialogs, dialog, subDialog);
  return page ? itemOf(page->elements, index) : nullptr;
}

int Installer::getDialogFieldCount(int dialog, int subDialog) {
  DialogDesc *page = pageOf(dialogs, dialog, subDialog);
  return page ? page->fields.count : 0;
}

DialogFieldDesc *Installer::getDialogField(int dialog, int index, int subDialog) {
  DialogDesc *page = pageOf(dialogs, dialog, subDialog);
  return page ? itemOf(page->fields, index) : nullptr;
}

int Installer::getDialogButtonCount(int dialog, int subDialog) {
  DialogDesc *page = pageOf(dialogs, dialog, subDialog);
  return page ? page->buttons.count : 0;
}

ButtonDesc *Installer::getDialogButton(int dialog, int index, int subDialog) {
  DialogDesc *page = pageOf(dialogs, dialog, subDialog);
  return page ? itemOf(page->buttons, index) : nullptr;
}

int Installer::getTaskCount(int dialog) {
  return dialog >= 0 && dialog < dialogs.count ? dialogs.items[dialog].tasks.count : -1;
}

TaskDesc *Installer::getTask(int dialog, int index) {
  DialogDesc *page = pageOf(dialogs, dialog, -1);
  return page ? itemOf(page->tasks, index) : nullptr;
}
