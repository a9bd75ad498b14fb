#include "engine/description/DescriptionRecords.h"

#include <new>

DescriptionRecords::DescriptionRecords(Installer &installer) : installer(installer) {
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
  fileSetList.~DynArray();
  new (&fileSetList) DynArray<FileSetDesc>();
  fileSetList.step = 0;
  fileList.~DynArray();
  new (&fileList) DynArray<FileDesc>();
  fileList.step = 0;
}
