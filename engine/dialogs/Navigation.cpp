#include "engine/Installer.h"

#include "engine/InstallerUI.h"

#include <cstring>
#include <string>

namespace {

bool hasSubDialogs(const DialogDesc &dialog) { return (dialog.specialFlags & DialogDesc::kHasSubDialogs) != 0; }

// An enter result never walks backwards; only "pass through" (1) counts.
int passes(int enterResult) { return enterResult > 0 ? enterResult : 0; }

bool contains(const char *text, const char *part) { return text && part && strstr(text, part) != nullptr; }

} // namespace

int Installer::confirmCancel(InstallerUI *ui) {
  if (!hasFrontEnd(ui))
    return -1;
  // Runs on the console handler's thread too: only the exit-confirmed word is written.
  if (ui->confirmCancel())
    exitConfirmed = 1;
  return 0;
}

namespace {

// The task entry of a sub-dialog; -1 (no entry) outside the ranges.
int taskOf(Installer &installer, int dialog, int subDialog) {
  DialogDesc *page = subDialog >= 0 ? installer.getDialog(dialog, subDialog) : nullptr;
  return page ? page->taskIndex : -1;
}

void keepRetained(Installer &installer, InstallerUI *ui) {
  DialogDesc *left = installer.getDialog(installer.currentDialog, installer.currentSubDialog);
  if (!left)
    return;
  for (int i = 0; i < left->retainedNames.count; ++i)
    ui->keepControl(left->retainedNames.items[i].c_str());
}

} // namespace

int Installer::setDialog(int dialog, InstallerUI *ui) {
  if (!hasFrontEnd(ui) || dialog < 0 || dialog >= dialogs.count)
    return -1;
  keepRetained(*this, ui);
  ui->endDialog(currentDialog);
  ui->clearTaskList();
  ui->clearPage();
  executeTriggers(ui, TriggerDesc::kOnEnd, currentDialog, currentSubDialog);
  currentDialog = dialog;
  currentSubDialog = -1;
  executeTriggers(ui, TriggerDesc::kOnStart, dialog, -1);
  ui->beginDialog(dialog);
  ui->showDialog(dialog);
  return enterDialog(dialog, -1, ui, dialogs.items[dialog]);
}

int Installer::setSubDialog(int dialog, int subDialog, InstallerUI *ui) {
  if (!hasFrontEnd(ui) || dialog < 0 || dialog >= dialogs.count || subDialog < 0 ||
      subDialog >= dialogs.items[dialog].subDialogs.count)
    return -1;
  keepRetained(*this, ui);
  ui->endSubDialog(currentDialog, currentSubDialog);
  executeTriggers(ui, TriggerDesc::kOnEnd, currentDialog, currentSubDialog);
  currentDialog = dialog;
  currentSubDialog = subDialog;
  executeTriggers(ui, TriggerDesc::kOnStart, dialog, subDialog);
  setTaskState(ui, dialog, taskOf(*this, dialog, subDialog), kTaskCurrent);
  ui->beginSubDialog(dialog, subDialog);
  ui->showSubDialog(dialog, subDialog);
  return enterDialog(dialog, subDialog, ui, dialogs.items[dialog].subDialogs.items[subDialog]);
}

int Installer::startDialogs(InstallerUI *ui) {
  currentDialog = 0;
  currentSubDialog = -1;
  setDialog(0, ui);
  if (dialogs.count > 0 && hasSubDialogs(dialogs.items[0])) {
    currentSubDialog = 0;
    setSubDialog(0, 0, ui);
  }
  return 0;
}

int Installer::shiftDialog(InstallerUI *ui, int steps) {
  if (steps > 0)
    return shiftDialogNext(ui, steps);
  if (steps < 0)
    return shiftDialogBack(ui, -steps);
  return 0;
}

namespace {

// The current page is a Finish dialog or a Finish sub-dialog.
bool onFinishPage(Installer &installer) {
  DialogDesc *dialog = installer.getDialog(installer.currentDialog, -1);
  if (!dialog)
    return false;
  if (dialog->specialFlags & DialogDesc::kFinish)
    return true;
  if (!hasSubDialogs(*dialog) || installer.currentSubDialog < 0)
    return false;
  DialogDesc *sub = installer.getDialog(installer.currentDialog, installer.currentSubDialog);
  return sub && (sub->specialFlags & DialogDesc::kFinish);
}

} // namespace

int Installer::shiftDialogNext(InstallerUI *ui, int n) {
  if (!hasFrontEnd(ui))
    return -1;
  if (onFinishPage(*this)) {
    finished = 1;
    return 0;
  }
  // The page being left may not be left while its waiting condition fails; it is entered once
  // more (its procedure may clear the obstacle) and checked again.
  DialogDesc *dialog = getDialog(currentDialog, -1);
  if (dialog && dialog->waitCondition && !dialog->waitCondition.get()->check(this, ui) &&
      !(dialog->specialFlags & DialogDesc::kWeakCondition)) {
    setDialog(currentDialog, ui);
    dialog = getDialog(currentDialog, -1);
    if (!dialog->waitCondition.get()->check(this, ui))
      return -1;
  }
  if (dialog && hasSubDialogs(*dialog) && currentSubDialog >= 0) {
    DialogDesc *sub = getDialog(currentDialog, currentSubDialog);
    if (sub && sub->waitCondition && !sub->waitCondition.get()->check(this, ui) &&
        !(sub->specialFlags & DialogDesc::kWeakCondition)) {
      setSubDialog(currentDialog, currentSubDialog, ui);
      sub = getDialog(currentDialog, currentSubDialog);
      if (!sub->waitCondition.get()->check(this, ui))
        return -1;
    }
  }

  int i = currentDialog;
  int j = currentSubDialog;
  // Once the exit is confirmed no further page is entered (and no further special runs).
  while (n > 0 && !finished && !exitConfirmed) {
    if (i >= dialogs.count || (i >= 0 && hasSubDialogs(dialogs.items[i]) && j >= dialogs.items[i].subDialogs.count)) {
      log->Print("ERROR: Bad dialog next shifting. Current dialogs: (%d, %d) - Next dialogs: (%d, %d)", currentDialog,
                 currentSubDialog, i, j);
      errors = 1;
      finished = 1;
      return 0;
    }
    if (onFinishPage(*this)) {
      finished = 1;
      return 0;
    }
    if (i >= 0 && hasSubDialogs(dialogs.items[i]) && j < dialogs.items[i].subDialogs.count - 1) {
      ++j;
      if (evaluateCondition(dialogs.items[i].subDialogs.items[j].condition) != 1)
        continue;
      setTaskState(ui, currentDialog, taskOf(*this, currentDialog, currentSubDialog),
                   errors ? kTaskDoneWithErrors : kTaskDone);
      n += passes(setSubDialog(i, j, ui));
    } else {
      ++i;
      j = 0;
      if (i >= dialogs.count)
        continue;
      if (evaluateCondition(dialogs.items[i].condition) != 1) {
        // Skipped as a whole: the walk must not go on inside its sub-dialogs.
        j = hasSubDialogs(dialogs.items[i]) ? dialogs.items[i].subDialogs.count - 1 : 0;
        continue;
      }
      n += passes(setDialog(i, ui));
      if (hasSubDialogs(dialogs.items[i]) && !exitConfirmed)
        n += passes(setSubDialog(i, 0, ui));
    }
    // A waiting condition that holds makes the page transparent; one that fails stops here.
    DialogDesc &entered = dialogs.items[i];
    if (entered.waitCondition) {
      if (!entered.waitCondition.get()->check(this, ui))
        return 0;
      ++n;
    }
    DialogDesc *sub = hasSubDialogs(entered) ? getDialog(i, j) : nullptr;
    if (sub && sub->waitCondition) {
      if (!sub->waitCondition.get()->check(this, ui))
        return 0;
      ++n;
    }
    --n;
  }
  return 0;
}

int Installer::shiftDialogBack(InstallerUI *ui, int n) {
  if (!hasFrontEnd(ui))
    return -1;
  if (n <= 0)
    return 0;
  int i = currentDialog;
  int j = currentSubDialog;
  while (n > 0) {
    if (i < 0 || i >= dialogs.count || (hasSubDialogs(dialogs.items[i]) && j < 0)) {
      log->Print("ERROR: Bad dialog back shifting. Current dialog: %d, current subdialog: %d", currentDialog,
                 currentSubDialog);
      errors = 1;
      finished = 1;
      return 0;
    }
    DialogDesc &dialog = dialogs.items[i];
    if (hasSubDialogs(dialog) && j > 0) {
      setTaskState(ui, i, taskOf(*this, i, j), kTaskUnreached);
      --j;
      if (evaluateCondition(dialog.subDialogs.items[j].condition) != 1)
        continue;
      if (--n == 0) {
        // A dialog reached only through its earlier sub-dialogs is entered before its page.
        if (i != currentDialog)
          setDialog(i, ui);
        setSubDialog(i, j, ui);
        return 0;
      }
      continue;
    }
    --i;
    if (i < 0)
      continue;
    DialogDesc &previous = dialogs.items[i];
    j = previous.subDialogs.count - 1;
    if (evaluateCondition(previous.condition) != 1) {
      // Skipped as a whole: its sub-dialogs are not walked either.
      j = 0;
      continue;
    }
    if (hasSubDialogs(previous)) {
      if (previous.subDialogs.count == 0)
        continue;
      if (evaluateCondition(previous.subDialogs.items[j].condition) != 1)
        continue;
    }
    if (--n == 0) {
      setDialog(i, ui);
      if (hasSubDialogs(previous))
        setSubDialog(i, j, ui);
      return 0;
    }
  }
  return 0;
}

int Installer::checkDialogCondition(InstallerUI *ui) {
  DialogDesc *page = getDialog(currentDialog, -1);
  if (!page)
    return 0;
  if (hasSubDialogs(*page)) {
    page = currentSubDialog >= 0 ? getDialog(currentDialog, currentSubDialog) : nullptr;
    if (!page)
      return 0;
  }
  if (!page->waitCondition)
    return 2;
  int holds = page->waitCondition.get()->check(this, ui) != 0;
  setControlVariable(kControlDlgCondition, holds ? "1" : "0");
  return holds ? 1 : 0;
}

int Installer::getVariableUsage(const char *variableName, int dialog, int subDialog) {
  if (!variableName || dialog < 0 || dialog >= dialogs.count)
    return 0;
  DialogDesc &parent = dialogs.items[dialog];
  DialogDesc *page = &parent;
  if (subDialog >= 0 && hasSubDialogs(parent) && subDialog < parent.subDialogs.count)
    page = &parent.subDialogs.items[subDialog];

  int mask = 0;
  std::string reference = std::string("$") + variableName;
  DynArray<const char *> validationVariables;
  for (int f = 0; f < page->fields.count && !(mask & TriggerDesc::kUpdateFields); ++f) {
    DialogFieldDesc &field = page->fields.items[f];
    if (contains(field.condition, variableName) || contains(field.enable, variableName))
      mask |= TriggerDesc::kUpdateFields;
    if (field.validationVariable[0])
      validationVariables.append(field.validationVariable);
    if (mask & TriggerDesc::kUpdateFields)
      break;
    int index = findVariableIndex(field.variable);
    if (index < 0)
      index = resolveVariableReference(field.variable, nullptr, 0);
    if (index >= 0 && index < variables.count()) {
      InstallerVariable &variable = variables.at(index);
      if ((variable.flags & InstallerVariable::kRecalculate) && contains(variable.expression, reference.c_str()))
        mask |= TriggerDesc::kUpdateFields;
    }
  }
  for (int e = 0; e < page->elements.count && !(mask & TriggerDesc::kUpdateControls); ++e) {
    const char *condition = page->elements.items[e].condition;
    if (!condition[0])
      continue;
    bool uses = contains(condition, variableName);
    for (int v = 0; v < validationVariables.count && !uses; ++v)
      uses = contains(condition, validationVariables.items[v]);
    if (uses)
      mask |= TriggerDesc::kUpdateControls;
  }
  for (int b = 0; b < page->buttons.count; ++b)
    if (contains(page->buttons.items[b].enableCondition, variableName))
      mask |= TriggerDesc::kUpdateButtons;
  for (int t = 0; t < parent.tasks.count && !(mask & TriggerDesc::kUpdateTasks); ++t)
    if (contains(parent.tasks.items[t].enableCondition, variableName))
      mask |= TriggerDesc::kUpdateTasks;
  for (int t = 0; t < page->triggers.count; ++t) {
    TriggerDesc &trigger = page->triggers.items[t];
    if (contains(trigger.condition, variableName))
      mask |= trigger.updateMask;
    if (trigger.type == TriggerDesc::kDiskSpaceUpdate && strcmp(trigger.variable, variableName) == 0)
      mask |= TriggerDesc::kUpdateFields;
  }
  return mask;
}
