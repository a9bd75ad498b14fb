/*
 * Moves an installer between its pages and sub-dialogs and reports which parts of a page depend on
 * a variable. The position is the pair currentDialog and currentSubDialog; setDialog and
 * setSubDialog change it, and the two shift methods walk ahead with their own indices, test
 * conditions and call these setters for the pages they enter. Calls go through the host, so a
 * derived installer's version runs. The end of a run is signalled through context.outcome
 * (finished, errors, exitConfirmed) rather than by return values, so a caller must look there
 * after a shift.
 */
#include "engine/dialogs/InstallerNavigation.h"

#include "engine/InstallerUI.h"
#include "engine/description/DialogDesc.h"
#include "engine/description/DialogFieldDesc.h"
#include "engine/dialogs/DialogConditions.h"
#include "engine/variables/InstallerVariable.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"

#include <cstring>
#include <string>

namespace {

// The flag decides, not the list: a dialog can carry it with an empty subDialogs list, which is
// why callers compare the index or the count as well.
bool hasSubDialogs(const DialogDesc &dialog) { return (dialog.specialFlags & DialogDesc::kHasSubDialogs) != 0; }

// An enter result never walks backwards; only "pass through" (1) counts.
int passes(int enterResult) { return enterResult > 0 ? enterResult : 0; }

// A plain, case-sensitive substring test: DIR is also found inside DIRECTORY, so a caller can get
// a match for a longer name. Null on either side counts as not contained.
bool contains(const char *text, const char *part) { return text && part && strstr(text, part) != nullptr; }

} // namespace

// The return value tells whether the question could be put (0) or there was no front end (-1), not
// what the user answered. The answer is left in exitConfirmed, which is set on a yes and not reset
// on a no; shiftDialogNext tests it before each further page.
int InstallerNavigation::confirmCancel(InstallerUI *ui) {
  if (!hasFrontEnd(ui))
    return -1;
  // Runs on the console handler's thread too: only the exit-confirmed word is written.
  if (ui->confirmCancel())
    context.outcome.exitConfirmed = 1;
  return 0;
}

namespace {

// The task entry of a sub-dialog; -1 (no entry) outside the ranges.
int taskOf(NavigationHost &installer, int dialog, int subDialog) {
  DialogDesc *page = subDialog >= 0 ? installer.getDialog(dialog, subDialog) : nullptr;
  return page ? page->taskIndex : -1;
}

// Keeps the retained controls of the page being left, (dialog, subDialog).
void keepRetained(NavigationHost &installer, int dialog, int subDialog, InstallerUI *ui) {
  // Must run while the indices still name the old page. Before the first page they are -1,
  // getDialog gives null and nothing is kept.
  DialogDesc *left = installer.getDialog(dialog, subDialog);
  if (!left)
    return;
  for (int i = 0; i < left->retainedNames.count; ++i)
    ui->keepControl(left->retainedNames.items[i].c_str());
}

} // namespace

// Makes a dialog current and returns the result of its entry, where 1 asks the walk to pass
// through. An invalid index or a missing front end gives -1 and leaves the position untouched. No
// sub-dialog is entered here; a caller that wants one calls setSubDialog afterwards.
int InstallerNavigation::setDialog(int dialog, InstallerUI *ui) {
  if (!hasFrontEnd(ui) || dialog < 0 || dialog >= context.dialogs.count)
    return -1;
  // The controls to keep are named to the front end before clearPage is called.
  keepRetained(installer, currentDialog, currentSubDialog, ui);
  // A page entered covers no exit confirmation any more: nothing holds the copy.
  context.outcome.cancelAsked = false;
  ui->endDialog(currentDialog);
  ui->clearTaskList();
  ui->clearPage();
  // The end triggers run while the old page is still current, the start triggers once the new one
  // is. Swapping the assignments with either call would let a trigger see the wrong current page.
  installer.executeTriggers(ui, TriggerDesc::kOnEnd, currentDialog, currentSubDialog);
  currentDialog = dialog;
  currentSubDialog = -1;
  installer.executeTriggers(ui, TriggerDesc::kOnStart, dialog, -1);
  ui->beginDialog(dialog);
  ui->showDialog(dialog);
  // Entry comes last, with the page already shown, because it may do long work or wait while the
  // user looks at it.
  return installer.enterDialog(dialog, -1, ui, context.dialogs.items[dialog]);
}

// Makes one sub-dialog current, in the same order as setDialog but without clearing the page or
// the task list. It does not enter the parent dialog, so a move into another dialog needs
// setDialog first.
int InstallerNavigation::setSubDialog(int dialog, int subDialog, InstallerUI *ui) {
  if (!hasFrontEnd(ui) || dialog < 0 || dialog >= context.dialogs.count || subDialog < 0 ||
      subDialog >= context.dialogs.items[dialog].subDialogs.count)
    return -1;
  keepRetained(installer, currentDialog, currentSubDialog, ui);
  ui->endSubDialog(currentDialog, currentSubDialog);
  installer.executeTriggers(ui, TriggerDesc::kOnEnd, currentDialog, currentSubDialog);
  currentDialog = dialog;
  currentSubDialog = subDialog;
  installer.executeTriggers(ui, TriggerDesc::kOnStart, dialog, subDialog);
  // Follows the start triggers and precedes the display, so the task list already marks this entry
  // as current when the sub-dialog appears.
  installer.setTaskState(ui, dialog, taskOf(installer, dialog, subDialog), kTaskCurrent);
  ui->beginSubDialog(dialog, subDialog);
  ui->showSubDialog(dialog, subDialog);
  return installer.enterDialog(dialog, subDialog, ui, context.dialogs.items[dialog].subDialogs.items[subDialog]);
}

// Enters dialog 0, and its sub-dialog 0 if it has the flag, without evaluating their conditions.
// The entry results are dropped: a first page that asks to be passed causes no further step here.
// The return is 0 in every case.
int InstallerNavigation::startDialogs(InstallerUI *ui) {
  currentDialog = 0;
  currentSubDialog = -1;
  installer.setDialog(0, ui);
  if (context.dialogs.count > 0 && hasSubDialogs(context.dialogs.items[0])) {
    currentSubDialog = 0;
    installer.setSubDialog(0, 0, ui);
  }
  return 0;
}

// The sign picks the direction and the callee gets a positive count: -2 becomes shiftDialogBack
// with 2. Zero steps do nothing.
int InstallerNavigation::shiftDialog(InstallerUI *ui, int steps) {
  if (steps > 0)
    return installer.shiftDialogNext(ui, steps);
  if (steps < 0)
    return installer.shiftDialogBack(ui, -steps);
  return 0;
}

namespace {

// The current page, (current, currentSub), is a Finish dialog or a Finish sub-dialog.
bool onFinishPage(NavigationHost &installer, int current, int currentSub) {
  // A Finish flag on the dialog covers all its sub-dialogs; otherwise the current sub-dialog's own
  // flag decides.
  DialogDesc *dialog = installer.getDialog(current, -1);
  if (!dialog)
    return false;
  if (dialog->specialFlags & DialogDesc::kFinish)
    return true;
  if (!hasSubDialogs(*dialog) || currentSub < 0)
    return false;
  DialogDesc *sub = installer.getDialog(current, currentSub);
  return sub && (sub->specialFlags & DialogDesc::kFinish);
}

// Why a folder that a shown Directory field of the page names cannot be installed into; empty
// when each can be.
std::string refusedFolder(NavigationHost &installer, DialogDesc *page) {
  // Looks at the Directory fields in order and reports the first refusal, so one message names one
  // folder even if several are unusable.
  if (!page)
    return std::string();
  for (int i = 0; i < page->fields.count; ++i) {
    const DialogFieldDesc &field = page->fields.items[i];
    // An empty condition means shown or enabled. A field drops out on a result of exactly 0,
    // whereas a page is entered on a result of exactly 1.
    if (field.kind != kFieldDirectory || (field.condition[0] && installer.evaluateCondition(field.condition) == 0) ||
        (field.enable[0] && installer.evaluateCondition(field.enable) == 0))
      continue;
    char value[kPathBufferSize] = "";
    int index = installer.resolveVariableReference(field.variable, value, sizeof value);
    // Negative results skip the field, except -3, where the text left in value is still checked.
    // The buffer starts empty, so a call that writes nothing ends at the empty test below.
    if (index < 0 && index != -3)
      continue;
    sanitizePath(value);
    if (!value[0])
      continue; // an empty field is the page's own matter
    std::string why = installer.folderRefusal(value);
    if (!why.empty())
      return std::string("The folder ") + value + " cannot be used: " + why + ".";
  }
  return std::string();
}

} // namespace

// Walks forward until n pages have been entered that neither pass by themselves nor are left out
// by their condition. Returns -1 when the current page may not be left, otherwise 0, also when the
// run ends or a waiting condition stops the walk early.
int InstallerNavigation::shiftDialogNext(InstallerUI *ui, int n) {
  if (!hasFrontEnd(ui))
    return -1;
  // Comes before the folder and waiting checks, so leaving a Finish page ends the run without any
  // of them.
  if (onFinishPage(installer, currentDialog, currentSubDialog)) {
    context.outcome.finished = 1;
    return 0;
  }
  // A folder that cannot be used is refused on its page, before anything is changed: the page
  // of a graphical run stays; a console run, which cannot ask again, ends with the reason.
  DialogDesc *left = installer.getDialog(currentDialog, -1);
  std::string refusal = refusedFolder(installer, left);
  if (refusal.empty() && left && hasSubDialogs(*left) && currentSubDialog >= 0)
    refusal = refusedFolder(installer, installer.getDialog(currentDialog, currentSubDialog));
  if (!refusal.empty()) {
    context.log->Print("ERROR: %s", refusal.c_str());
    if (ui->isGraphical()) {
      ui->showMessage((refusal + "\nPlease choose another folder.").c_str(), nullptr, 2, 0);
      return -1;
    }
    ui->showMessage(refusal.c_str(), nullptr, 2, 0);
    context.outcome.errors = 1;
    context.outcome.finished = 1;
    return 0;
  }
  // The page being left may not be left while its waiting condition fails; it is entered once
  // more (its procedure may clear the obstacle) and checked again.
  DialogDesc *dialog = installer.getDialog(currentDialog, -1);
  // A page with kWeakCondition may be left even though its condition fails; it is not entered
  // again.
  if (dialog && dialog->waitCondition && !dialog->waitCondition.get()->check(&installer, ui) &&
      !(dialog->specialFlags & DialogDesc::kWeakCondition)) {
    installer.setDialog(currentDialog, ui);
    dialog = installer.getDialog(currentDialog, -1);
    if (!dialog->waitCondition.get()->check(&installer, ui))
      return -1;
  }
  if (dialog && hasSubDialogs(*dialog) && currentSubDialog >= 0) {
    DialogDesc *sub = installer.getDialog(currentDialog, currentSubDialog);
    if (sub && sub->waitCondition && !sub->waitCondition.get()->check(&installer, ui) &&
        !(sub->specialFlags & DialogDesc::kWeakCondition)) {
      installer.setSubDialog(currentDialog, currentSubDialog, ui);
      sub = installer.getDialog(currentDialog, currentSubDialog);
      if (!sub->waitCondition.get()->check(&installer, ui))
        return -1;
    }
  }

  // Copied only after the re-entries above, which can change the position. From here i and j run
  // ahead over skipped pages, while currentDialog and currentSubDialog stay on the page last
  // entered.
  int i = currentDialog;
  int j = currentSubDialog;
  // Once the exit is confirmed no further page is entered (and no further special runs).
  while (n > 0 && !context.outcome.finished && !context.outcome.exitConfirmed) {
    // Reached when the walk has run off the last dialog or j lies outside the sub-dialogs. The
    // branches below that step past the end just continue, leaving the report to this test.
    if (i >= context.dialogs.count ||
        (i >= 0 && hasSubDialogs(context.dialogs.items[i]) && j >= context.dialogs.items[i].subDialogs.count)) {
      context.log->Print("ERROR: Bad dialog next shifting. Current dialogs: (%d, %d) - Next dialogs: (%d, %d)",
                         currentDialog, currentSubDialog, i, j);
      // Pages that end before a Finish page: said where the user looks, naming the last page.
      DialogDesc *last = installer.getDialog(currentDialog, currentSubDialog);
      std::string page = last ? last->name : "";
      ui->showMessage(("No page follows \"" + page +
                       "\" and no Finish page was reached (the pages end without one, or their conditions leave it "
                       "out), so the " +
                       (context.runMode == RunMode::kUninstallation ? "uninstallation" : "installation") +
                       " ends as failed.")
                          .c_str(),
                      nullptr, 2, 0);
      context.outcome.errors = 1;
      context.outcome.finished = 1;
      return 0;
    }
    if (onFinishPage(installer, currentDialog, currentSubDialog)) {
      context.outcome.finished = 1;
      return 0;
    }
    if (i >= 0 && hasSubDialogs(context.dialogs.items[i]) && j < context.dialogs.items[i].subDialogs.count - 1) {
      ++j;
      // A skipped page costs no step: n stays as it is and the next turn tries the following one.
      if (installer.evaluateCondition(context.dialogs.items[i].subDialogs.items[j].condition) != 1)
        continue;
      // Must precede setSubDialog: it marks the task of the page being left, which is still
      // current here.
      installer.setTaskState(ui, currentDialog, taskOf(installer, currentDialog, currentSubDialog),
                             context.outcome.errors ? kTaskDoneWithErrors : kTaskDone);
      // A passing page adds the step that the decrement at the end of the turn takes away. With n
      // = 1 and a result of 1, n goes to 2 and back to 1, so one more page is entered.
      n += passes(installer.setSubDialog(i, j, ui));
    } else {
      ++i;
      j = 0;
      if (i >= context.dialogs.count)
        continue;
      if (installer.evaluateCondition(context.dialogs.items[i].condition) != 1) {
        // Skipped as a whole: the walk must not go on inside its sub-dialogs.
        j = hasSubDialogs(context.dialogs.items[i]) ? context.dialogs.items[i].subDialogs.count - 1 : 0;
        continue;
      }
      n += passes(installer.setDialog(i, ui));
      // The exit may be confirmed while the dialog's entry runs; its first sub-dialog is then not
      // entered.
      if (hasSubDialogs(context.dialogs.items[i]) && !context.outcome.exitConfirmed)
        n += passes(installer.setSubDialog(i, 0, ui));
    }
    // A waiting condition that holds makes the page transparent; one that fails stops here.
    DialogDesc &entered = context.dialogs.items[i];
    if (entered.waitCondition) {
      // Stops with the page shown and drops the steps still left.
      if (!entered.waitCondition.get()->check(&installer, ui))
        return 0;
      ++n;
    }
    DialogDesc *sub = hasSubDialogs(entered) ? installer.getDialog(i, j) : nullptr;
    if (sub && sub->waitCondition) {
      if (!sub->waitCondition.get()->check(&installer, ui))
        return 0;
      ++n;
    }
    --n;
  }
  return 0;
}

// A dry run of one step forward. Conditions are evaluated with the present values, before any
// page's entry has had a chance to change them. For example, an auto-next page, then one whose
// condition fails, then one that changes the machine gives true. Each turn advances i or j, so the
// loop ends.
bool InstallerNavigation::nextPageChangesMachine() {
  const DynArray<DialogDesc> &dialogs = context.dialogs;
  if (onFinishPage(installer, currentDialog, currentSubDialog))
    return false; // the next step ends the run
  int i = currentDialog;
  int j = currentSubDialog;
  // As shiftDialogNext walks, without entering anything.
  for (;;) {
    const DialogDesc *entered = nullptr;
    if (i >= 0 && i < dialogs.count && hasSubDialogs(dialogs.items[i]) && j < dialogs.items[i].subDialogs.count - 1) {
      ++j;
      entered = &dialogs.items[i].subDialogs.items[j];
      if (installer.evaluateCondition(entered->condition) != 1)
        continue;
      if (changesMachine(*entered))
        return true;
    } else {
      ++i;
      j = 0;
      if (i >= dialogs.count)
        return false;
      entered = &dialogs.items[i];
      if (installer.evaluateCondition(entered->condition) != 1) {
        j = hasSubDialogs(*entered) ? entered->subDialogs.count - 1 : 0;
        continue;
      }
      if (changesMachine(*entered))
        return true;
      // A dialog with sub-dialogs enters its first one with it.
      if (hasSubDialogs(*entered) && entered->subDialogs.count > 0) {
        const DialogDesc &first = entered->subDialogs.items[0];
        if (changesMachine(first))
          return true;
        // If the dialog itself does not pass, its first sub-dialog is where the step lands, and
        // that one's kAutoNext decides below whether the walk goes on.
        if (!(entered->specialFlags & DialogDesc::kAutoNext))
          entered = &first;
      }
    }
    if (!(entered->specialFlags & DialogDesc::kAutoNext))
      return false;
  }
}

// Walks back over n pages whose conditions hold and enters just the last of them. From sub-dialog
// 2 of dialog 4 with n = 2: sub-dialog 1 fails its condition and is not counted, sub-dialog 0
// leaves n = 1, and dialog 3, without sub-dialogs, is entered. Waiting conditions are not checked
// and entry results are ignored.
int InstallerNavigation::shiftDialogBack(InstallerUI *ui, int n) {
  if (!hasFrontEnd(ui))
    return -1;
  if (n <= 0)
    return 0;
  int i = currentDialog;
  int j = currentSubDialog;
  while (n > 0) {
    // Going back beyond the first dialog also lands here, since i is then -1, and ends the run
    // with an error.
    if (i < 0 || i >= context.dialogs.count || (hasSubDialogs(context.dialogs.items[i]) && j < 0)) {
      context.log->Print("ERROR: Bad dialog back shifting. Current dialog: %d, current subdialog: %d", currentDialog,
                         currentSubDialog);
      context.outcome.errors = 1;
      context.outcome.finished = 1;
      return 0;
    }
    DialogDesc &dialog = context.dialogs.items[i];
    if (hasSubDialogs(dialog) && j > 0) {
      // Each sub-dialog stepped back from loses its state in the task list, including those whose
      // condition left them out; the one finally entered is marked current by setSubDialog.
      installer.setTaskState(ui, i, taskOf(installer, i, j), kTaskUnreached);
      --j;
      if (installer.evaluateCondition(dialog.subDialogs.items[j].condition) != 1)
        continue;
      if (--n == 0) {
        // A dialog reached only through its earlier sub-dialogs is entered before its page.
        if (i != currentDialog)
          installer.setDialog(i, ui);
        installer.setSubDialog(i, j, ui);
        return 0;
      }
      continue;
    }
    --i;
    if (i < 0)
      continue;
    DialogDesc &previous = context.dialogs.items[i];
    // A dialog is entered from behind at its last sub-dialog. Without sub-dialogs j becomes -1,
    // which is harmless because j is read only together with the flag.
    j = previous.subDialogs.count - 1;
    if (installer.evaluateCondition(previous.condition) != 1) {
      // Skipped as a whole: its sub-dialogs are not walked either.
      j = 0;
      continue;
    }
    if (hasSubDialogs(previous)) {
      if (previous.subDialogs.count == 0)
        continue;
      // The last sub-dialog is left out, but the walk stays in this dialog and tries the earlier
      // ones on the next turns.
      if (installer.evaluateCondition(previous.subDialogs.items[j].condition) != 1)
        continue;
    }
    if (--n == 0) {
      installer.setDialog(i, ui);
      if (hasSubDialogs(previous))
        installer.setSubDialog(i, j, ui);
      return 0;
    }
  }
  return 0;
}

// Tells whether the current page's waiting condition holds: 2 when it has none, 1 when it holds, 0
// when it fails or there is no current page. For a dialog with sub-dialogs the current
// sub-dialog's condition is the one checked. The control variable is written just when a condition
// was checked, so it keeps its old value otherwise.
int InstallerNavigation::checkDialogCondition(InstallerUI *ui) {
  DialogDesc *page = installer.getDialog(currentDialog, -1);
  if (!page)
    return 0;
  if (hasSubDialogs(*page)) {
    page = currentSubDialog >= 0 ? installer.getDialog(currentDialog, currentSubDialog) : nullptr;
    if (!page)
      return 0;
  }
  if (!page->waitCondition)
    return 2;
  int holds = page->waitCondition.get()->check(&installer, ui) != 0;
  installer.setControlVariable(kControlDlgCondition, holds ? "1" : "0");
  return holds ? 1 : 0;
}

// Collects, as a mask of kUpdate bits, what on a page needs refreshing after the variable changed.
// It searches the condition texts for the name and evaluates nothing. Zero means no use was found
// or the arguments are invalid.
int InstallerNavigation::getVariableUsage(const char *variableName, int dialog, int subDialog) {
  if (!variableName || dialog < 0 || dialog >= context.dialogs.count)
    return 0;
  DialogDesc &parent = context.dialogs.items[dialog];
  DialogDesc *page = &parent;
  // A sub-dialog index out of range falls back to the dialog's own page: index 5 of 3 examines the
  // dialog.
  if (subDialog >= 0 && hasSubDialogs(parent) && subDialog < parent.subDialogs.count)
    page = &parent.subDialogs.items[subDialog];

  int mask = 0;
  // Expressions are searched for the name with a leading $, conditions for the bare name.
  std::string reference = std::string("$") + variableName;
  DynArray<const char *> validationVariables;
  for (int f = 0; f < page->fields.count && !(mask & TriggerDesc::kUpdateFields); ++f) {
    DialogFieldDesc &field = page->fields.items[f];
    if (contains(field.condition, variableName) || contains(field.enable, variableName))
      mask |= TriggerDesc::kUpdateFields;
    // Kept for the element loop, where a condition naming one of these variables counts as a use
    // as well.
    if (field.validationVariable[0])
      validationVariables.append(field.validationVariable);
    if (mask & TriggerDesc::kUpdateFields)
      break;
    // The field's text is tried as a plain name first, then as a reference; no buffer is passed
    // because just the index is needed.
    int index = installer.findVariableIndex(field.variable);
    if (index < 0)
      index = installer.resolveVariableReference(field.variable, nullptr, 0);
    if (const InstallerVariable *variable = installer.variableAt(index)) {
      // A field also depends on the variable indirectly, when its own variable is recalculated
      // from an expression that refers to it.
      if ((variable->flags & InstallerVariable::kRecalculate) && contains(variable->expression, reference.c_str()))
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
  // Tasks are taken from the parent even for a sub-dialog, as the task list belongs to the whole
  // dialog.
  for (int t = 0; t < parent.tasks.count && !(mask & TriggerDesc::kUpdateTasks); ++t)
    if (contains(parent.tasks.items[t].enableCondition, variableName))
      mask |= TriggerDesc::kUpdateTasks;
  for (int t = 0; t < page->triggers.count; ++t) {
    TriggerDesc &trigger = page->triggers.items[t];
    // A trigger contributes its own updateMask, so one match can set several bits; hence this loop
    // does not stop early.
    if (contains(trigger.condition, variableName))
      mask |= trigger.updateMask;
    // Here the full name must match, unlike the substring search used for conditions.
    if (trigger.type == TriggerDesc::kDiskSpaceUpdate && strcmp(trigger.variable, variableName) == 0)
      mask |= TriggerDesc::kUpdateFields;
  }
  return mask;
}
