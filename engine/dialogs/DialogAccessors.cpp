/*
 * Gives bounds-checked access to the dialogs held by the context. pageOf() turns a dialog and
 * sub-dialog index into a page, and itemOf() picks an entry from one of its lists. Pointer results
 * are null when an index is out of range, and they lead into the context's own arrays, so callers
 * do not own them.
 */
#include "engine/dialogs/InstallerNavigation.h"

#include "engine/description/DialogDesc.h"

namespace {

// The dialog, or the sub-dialog for an index of 0 or more; null outside the ranges.
DialogDesc *pageOf(DynArray<DialogDesc> &dialogs, int dialog, int subDialog) {
  if (dialog < 0 || dialog >= dialogs.count)
    return nullptr;
  DialogDesc &parent = dialogs.items[dialog];
  // Each negative index means the dialog itself; getTask() passes -1 for this.
  if (subDialog < 0)
    return &parent;
  if (subDialog >= parent.subDialogs.count)
    return nullptr;
  return &parent.subDialogs.items[subDialog];
}

// With three entries, 0 to 2 give a pointer and -1 or 3 give null.
template <typename T> T *itemOf(DynArray<T> &list, int index) {
  return index >= 0 && index < list.count ? &list.items[index] : nullptr;
}

} // namespace

DialogDesc *InstallerNavigation::getDialog(int dialog, int subDialog) {
  return pageOf(context.dialogs, dialog, subDialog);
}

// Gives -1 for a dialog out of range; sub-dialogs have no say in the size.
int InstallerNavigation::getDialogWidth(int dialog) {
  return dialog >= 0 && dialog < context.dialogs.count ? context.dialogs.items[dialog].width : -1;
}

int InstallerNavigation::getDialogHeight(int dialog) {
  return dialog >= 0 && dialog < context.dialogs.count ? context.dialogs.items[dialog].height : -1;
}

// A dialog out of range counts as having no sub-dialogs, so a loop over them does nothing.
int InstallerNavigation::getSubDialogCount(int dialog) {
  return dialog >= 0 && dialog < context.dialogs.count ? context.dialogs.items[dialog].subDialogs.count : 0;
}

int InstallerNavigation::getDialogElementCount(int dialog, int subDialog) {
  DialogDesc *page = pageOf(context.dialogs, dialog, subDialog);
  return page ? page->elements.count : 0;
}

// Null can mean a missing page as well as an index outside its list.
DialogElementDesc *InstallerNavigation::getDialogElement(int dialog, int index, int subDialog) {
  DialogDesc *page = pageOf(context.dialogs, dialog, subDialog);
  return page ? itemOf(page->elements, index) : nullptr;
}

int InstallerNavigation::getDialogFieldCount(int dialog, int subDialog) {
  DialogDesc *page = pageOf(context.dialogs, dialog, subDialog);
  return page ? page->fields.count : 0;
}

DialogFieldDesc *InstallerNavigation::getDialogField(int dialog, int index, int subDialog) {
  DialogDesc *page = pageOf(context.dialogs, dialog, subDialog);
  return page ? itemOf(page->fields, index) : nullptr;
}

int InstallerNavigation::getDialogButtonCount(int dialog, int subDialog) {
  DialogDesc *page = pageOf(context.dialogs, dialog, subDialog);
  return page ? page->buttons.count : 0;
}

ButtonDesc *InstallerNavigation::getDialogButton(int dialog, int index, int subDialog) {
  DialogDesc *page = pageOf(context.dialogs, dialog, subDialog);
  return page ? itemOf(page->buttons, index) : nullptr;
}

// Here -1 marks a dialog out of range and 0 a dialog without tasks; the other counts give 0 for
// both.
int InstallerNavigation::getTaskCount(int dialog) {
  return dialog >= 0 && dialog < context.dialogs.count ? context.dialogs.items[dialog].tasks.count : -1;
}

// Tasks are looked up in the dialog itself, never in a sub-dialog.
TaskDesc *InstallerNavigation::getTask(int dialog, int index) {
  DialogDesc *page = pageOf(context.dialogs, dialog, -1);
  return page ? itemOf(page->tasks, index) : nullptr;
}
