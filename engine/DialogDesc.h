/*
 * Describes a page as a plain record that can nest records of its own type, so dialogs and
 * sub-dialogs share one layout.
 */
#pragma once

#include "engine/ColourPair.h"
#include "foundation/DynArray.h"

// The description of one dialog or sub-dialog of the sequence.
struct DialogDesc {
  // Each value is a separate bit, so flags combine with OR: 0x02 | 0x08 gives 0x0A.
  enum : int {
    kBadFinish = 0x01,
    kHasSubDialogs = 0x02,
    kAutoNext = 0x04,
    kFinish = 0x08,
    kWeakCondition = 0x10,
    kBusy = 0x20,
    kAutomated = 0x40,
    kNoCaption = 0x80,
  };

  DialogDesc() { subDialogs.step = 16; }

  char name[200] = "";
  int tagIndex = 0;
  int width = 760;
  int height = 520;
  ColourPair colours;
  int specialFlags = 0;
  char condition[512] = "";
  SharedString autoCondition;
  SharedString installerAlias;
  DynArray<DialogDesc> subDialogs;
  DynArray<SharedString> retainedNames;
};
