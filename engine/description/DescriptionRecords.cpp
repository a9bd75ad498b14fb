/*
 * Owns the description's records and hands out colours from them by dialog and sub-dialog index,
 * giving an unset pair for an index out of range.
 */
#include "engine/description/DescriptionRecords.h"

#include <new>

DescriptionRecords::DescriptionRecords(const DescriptionRecordsContext &context) : context(context) {
  fileSetList.step = 0;
  fileSetList.reserve(64);
  fileList.step = 0;
  fileList.reserve(256);
  dialogList.step = 16;
}

DialogDesc &DescriptionRecords::resetExitDialog() {
  exitConfirmation = DialogDesc();
  hasExitConfirmation = true;
  return exitConfirmation;
}

void DescriptionRecords::releaseFileSets() {
  // Rebuilding in place keeps the member's address, so references from fileSets() still name the
  // array; pointers to its old elements do not survive.
  fileSetList.~DynArray();
  new (&fileSetList) DynArray<FileSetDesc>();
  fileSetList.step = 0;
  fileList.~DynArray();
  new (&fileList) DynArray<FileDesc>();
  fileList.step = 0;
}

ColourPair DescriptionRecords::getDialogColours(int dialog, int subDialog) const {
  if (dialog < 0 || dialog >= dialogList.count)
    return ColourPair();
  const DialogDesc &page = dialogList.items[dialog];
  if (subDialog < 0)
    return page.colours;
  if (subDialog >= page.subDialogs.count)
    return ColourPair();
  return page.subDialogs.items[subDialog].colours;
}
