/*
 * Makes a dialog's record copyable together with its nested sub-dialogs. The copy constructor and
 * assignment share one path, which lists the members by hand, so a new member must be added there
 * or copies lose it.
 */
#include "engine/description/DialogDesc.h"

DialogDesc::DialogDesc() {
  fields.step = 16;
  elements.step = 16;
  buttons.step = 16;
  tasks.step = 16;
  subDialogs.step = 16;
  triggers.step = 16;
  retainedNames.step = 100;
}

// Default construction comes first because the assignment copies no step values; it relies on
// arrays that are already set up.
DialogDesc::DialogDesc(const DialogDesc &other) : DialogDesc() { *this = other; }

DialogDesc &DialogDesc::operator=(const DialogDesc &other) {
  // Without this test the clear() calls below would empty the very arrays that are being copied.
  if (this == &other)
    return *this;
  tagIndex = other.tagIndex;
  width = other.width;
  height = other.height;
  colours = other.colours;
  specialFlags = other.specialFlags;
  waitCondition = other.waitCondition;
  autoCondition = other.autoCondition;
  installerAlias = other.installerAlias;
  taskIndex = other.taskIndex;
  fields.clear();
  for (int i = 0; i < other.fields.count; ++i)
    fields.append(other.fields.items[i]);
  elements.clear();
  for (int i = 0; i < other.elements.count; ++i)
    elements.append(other.elements.items[i]);
  buttons.clear();
  for (int i = 0; i < other.buttons.count; ++i)
    buttons.append(other.buttons.items[i]);
  tasks.clear();
  for (int i = 0; i < other.tasks.count; ++i)
    tasks.append(other.tasks.items[i]);
  subDialogs.clear();
  for (int i = 0; i < other.subDialogs.count; ++i)
    subDialogs.append(other.subDialogs.items[i]);
  triggers.clear();
  for (int i = 0; i < other.triggers.count; ++i)
    triggers.append(other.triggers.items[i]);
  retainedNames.clear();
  for (int i = 0; i < other.retainedNames.count; ++i)
    retainedNames.append(other.retainedNames.items[i]);
  // Passing arrays of the same size through the bounded copy cuts nothing further.
  setTexts(other.name, other.condition);
  return *this;
}

void DialogDesc::setTexts(const char *dialogName, const char *dialogCondition) {
  copyStringBounded(name, dialogName ? dialogName : "", sizeof name);
  copyStringBounded(condition, dialogCondition ? dialogCondition : "", sizeof condition);
}
