#pragma once

#include "engine/description/ButtonDesc.h"
#include "engine/description/ColourPair.h"
#include "engine/description/DialogElementDesc.h"
#include "engine/description/DialogFieldDesc.h"
#include "engine/description/TaskDesc.h"
#include "engine/description/TriggerDesc.h"
#include "engine/dialogs/DialogConditions.h"
#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

// The description of one dialog or sub-dialog of the sequence. Copies share the texts held
// as SharedString and the waiting condition; the record arrays are copied element by element.
struct DialogDesc {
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

  DialogDesc();
  DialogDesc(const DialogDesc &other);
  DialogDesc &operator=(const DialogDesc &other);

  // Copies the name and the condition cut to 199 and 511 characters; null gives empty.
  void setTexts(const char *dialogName, const char *dialogCondition);

  char name[200] = "";
  // The dialog's element in the description document.
  int tagIndex = 0;
  int width = 760;
  int height = 520;
  ColourPair colours;
  int specialFlags = 0;
  // Attached by the dialog entry; null until then.
  DlgConditionRef waitCondition;
  char condition[512] = "";
  SharedString autoCondition;
  SharedString installerAlias;
  DynArray<DialogFieldDesc> fields;
  DynArray<DialogElementDesc> elements;
  DynArray<ButtonDesc> buttons;
  DynArray<TaskDesc> tasks;
  DynArray<DialogDesc> subDialogs;
  DynArray<TriggerDesc> triggers;
  // Page elements kept alive when the page is left ("Retain").
  DynArray<SharedString> retainedNames;
  // Of a sub-dialog: the index of its own entry in the parent's task list; -1 for a dialog.
  int taskIndex = -1;
};
