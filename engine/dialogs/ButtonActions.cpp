// Button actions, the triggers of pages and of DefValues (at a moment, when a condition holds,
// act on a variable, the payload or the window) and the task states of a task list.
#include "engine/dialogs/InstallerNavigation.h"

#include "engine/InstallerUI.h"
#include "engine/description/DialogDesc.h"
#include "engine/files/DiskSpaceEvaluator.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"

#include <cstring>
#include <string>

namespace {

// The item begins with the keyword, compared case-insensitively over the keyword's length.
bool startsWith(const char *item, const char *keyword) { return _strnicmp(item, keyword, strlen(keyword)) == 0; }

// The chain's text, or the fallback when it has none.
SharedString chainText(const ErrorRef &error, const char *fallback) {
  SharedString text = errorChainToString(error);
  return text.c_str() && *text.c_str() ? text : SharedString(fallback);
}

} // namespace

// Splits the action at ';' and performs the items from left to right, each matched by its leading
// keyword in the order of the tests below. "[A]='1'; ExitConfirmed" first assigns A and then sets
// exitConfirmed. A failing item is logged and the next one still runs.
void InstallerNavigation::performButtonAction(InstallerUI *ui, const char *action) {
  if (!action)
    return;
  DynArray<SharedString> items;
  splitString(action, ';', items, 0);
  for (int i = 0; i < items.count; ++i) {
    // "[A]='1'; ExitConfirmed": the blanks around an item are no part of it.
    std::string text = items.items[i].c_str() ? items.items[i].c_str() : "";
    // The trim works in the string's own buffer and cannot change its size(), so from here on the
    // text is read through c_str() up to its terminator.
    trimWhitespace(&text[0]);
    const char *item = text.c_str();
    if (!*item)
      continue;
    // Cancel ends the whole list: in "Cancel; Help" the help is not opened.
    if (startsWith(item, "Cancel")) {
      installer.confirmCancel(ui);
      return;
    }
    if (startsWith(item, "Help")) {
      installer.openHelpUrl(ui);
    } else if (startsWith(item, "Run:")) {
      // "Run:" has four characters, so the tag is the rest of the item: "Run:Extra" gives "Extra".
      // An empty tag is logged and the next item follows.
      const char *tag = item + 4;
      if (!*tag) {
        context.log->Print("WARNING: Empty action tag in a button!");
        continue;
      }
      int result = installer.RunFiles(ui, tag);
      if (result != 0)
        context.log->Print("ERROR: Failed performing RunFiles(..) for %s (error: %d)", tag, result);
    } else if (startsWith(item, "URL:")) {
      const char *address = item + 4;
      if (!*address) {
        context.log->Print("WARNING: Empty URL in a button");
        continue;
      }
      ErrorRef error;
      installer.runProgram(error, address, nullptr, 1, nullptr, noFrontEnd(), 100, nullptr, nullptr);
      if (error)
        context.log->Print("ERROR: Failed opening URL: %s (error: %s)", address, chainText(error, "<unknown>").c_str());
    } else if (startsWith(item, "EvalTriggers")) {
      installer.executeTriggers(ui, TriggerDesc::kOnButton, currentDialog, currentSubDialog);
    } else if (startsWith(item, "Iconize")) {
      ui->setWindowState(3);
    } else if (startsWith(item, "ConfirmExit")) {
      // cancelAsked is set only once the dialog has opened without an error, and only for a
      // graphical front end.
      ErrorRef error;
      ui->setExitConfirmationDialog(error);
      if (error)
        context.log->Print("ERROR: Failed opening exit confirmation dialog: %s", chainText(error, "<unknown>").c_str());
      else if (ui->isGraphical())
        context.outcome.cancelAsked = true; // the copy holds until the answer
    } else if (startsWith(item, "ReturnFromExit")) {
      ErrorRef error;
      // Cleared before the front end goes back, so the flag is down even when the return fails.
      context.outcome.cancelAsked = false;
      ui->returnFromExitConfirmationDialog(error);
      if (error)
        context.log->Print("ERROR: Failed to return from exit confirmation dialog: %s",
                           chainText(error, "<unknown>").c_str());
    } else if (startsWith(item, "ExitConfirmed")) {
      // Only a mark: from now on enterDialog() runs no special for the pages it enters. The items
      // after this one are still performed.
      context.outcome.exitConfirmed = 1;
    } else {
      // An item without a known keyword is taken as an assignment such as "[A]='1'".
      installer.applyVariableAssignment(item);
    }
  }
}

// Indexes outside the ranges give no page and so run nothing; a negative sub-dialog means the
// triggers of the dialog itself.
void InstallerNavigation::executeTriggers(InstallerUI *ui, int evaluateOn, int dialog, int subDialog) {
  DialogDesc *page = installer.getDialog(dialog, subDialog);
  if (page)
    installer.runTriggers(ui, evaluateOn, page->triggers);
}

// Stores a task's state and shows it with the label that fits. Gives -1 without a front end or for
// a dialog out of range; a task out of range gives 0, the same as success.
int InstallerNavigation::setTaskState(InstallerUI *ui, int dialog, int task, int taskState) {
  if (!hasFrontEnd(ui) || dialog < 0 || dialog >= context.dialogs.count)
    return -1;
  DynArray<TaskDesc> &tasks = context.dialogs.items[dialog].tasks;
  if (task < 0 || task >= tasks.count)
    return 0;
  TaskDesc &entry = tasks.items[task];
  // Disabled is only shown, never stored. The entry keeps its real state, which
  // refreshTaskStates() passes back here once the enable condition holds again.
  if (taskState != kTaskDisabled)
    entry.state = taskState;
  int shown = taskState;
  // Only an unreached entry is tested: with a condition that gives 0 it is shown as 4 while its
  // stored state stays 0. Current and done entries are shown as asked.
  if (taskState == kTaskUnreached && installer.evaluateCondition(entry.enableCondition) != 1)
    shown = kTaskDisabled;
  const char *label = "";
  switch (shown) {
  case kTaskCurrent:
    label = entry.currentLabel;
    break;
  case kTaskDone:
  case kTaskDoneWithErrors:
    // A task without a finish label keeps its current label when done; the unreached label below
    // falls back in the same way.
    label = entry.finishLabel[0] ? entry.finishLabel : entry.currentLabel;
    break;
  case kTaskUnreached:
  case kTaskDisabled:
    label = entry.unreachedLabel[0] ? entry.unreachedLabel : entry.currentLabel;
    break;
  // A state outside the enum is passed on with an empty label.
  default:
    break;
  }
  ui->setTaskStatus(entry.name, label, shown);
  return 0;
}

// Shows the entries again whose enable condition may have changed, using the task list of the
// current dialog even while a sub-dialog is open. Without a current dialog nothing happens.
int InstallerNavigation::refreshTaskStates(InstallerUI *ui) {
  if (currentDialog < 0 || currentDialog >= context.dialogs.count)
    return 0;
  DynArray<TaskDesc> &tasks = context.dialogs.items[currentDialog].tasks;
  // Sub-dialogs keep their own task entry; tasks without a page make the two lists differ.
  DialogDesc *current = currentSubDialog >= 0 ? installer.getDialog(currentDialog, currentSubDialog) : nullptr;
  // Entries up to the open sub-dialog's own are left alone: with a taskIndex of 2 the loop starts
  // at entry 3. Without a sub-dialog it starts at 0.
  int first = current ? current->taskIndex + 1 : 0;
  for (int i = first; i < tasks.count; ++i) {
    TaskDesc &entry = tasks.items[i];
    // Without a condition the display cannot change here, so the entry is not sent to the front
    // end again.
    if (!entry.enableCondition[0])
      continue;
    installer.setTaskState(ui, currentDialog, i,
                           installer.evaluateCondition(entry.enableCondition) == 1 ? entry.state : kTaskDisabled);
  }
  return 0;
}

// Runs the triggers of one moment in list order. Each condition is evaluated when its turn comes,
// so it sees the variables that earlier triggers have set. A trigger that fails is logged or
// passed over, and the rest still run. The same list is handed back.
DynArray<TriggerDesc> &InstallerNavigation::runTriggers(InstallerUI *ui, int kind, DynArray<TriggerDesc> &list) {
  for (int i = 0; i < list.count; ++i) {
    TriggerDesc &trigger = list.items[i];
    // evaluateOn is a mask: a value of 5 (kOnStart and kOnEnd) runs for a kind of 4 but not for a
    // kind of 2.
    if (!(trigger.evaluateOn & kind))
      continue;
    // An empty condition counts as holding; a result below 1 skips the trigger.
    if (trigger.condition[0] && installer.evaluateCondition(trigger.condition) < 1)
      continue;
    switch (trigger.type) {
    case TriggerDesc::kVarChange: {
      char value[kPathBufferSize];
      // The length plus one on success; 0 also for an empty text.
      if (installer.substituteVariables(trigger.value, value, sizeof value, false) > 0 || !trigger.value[0])
        installer.setVariable(trigger.variable, value);
      break;
    }
    case TriggerDesc::kRunActions:
      // Here the value is the tag of the actions to run, not a text to assign.
      installer.RunFiles(ui, trigger.value);
      break;
    case TriggerDesc::kVarReset:
      if (installer.resetVariable(trigger.variable, 1) != 0)
        context.log->Print("WARNING: Trying to reset non-existent variable: %s", trigger.variable);
      break;
    case TriggerDesc::kVarRecalculation:
      installer.recalculateVariable(trigger.variable);
      break;
    case TriggerDesc::kStringReplace: {
      char value[kPathBufferSize] = "";
      int found = installer.resolveVariableReference(trigger.variable, value, sizeof value);
      // A result of -3 is let through, as in normalizeDirectoryVariables(); other negative results
      // end the trigger with a warning.
      if (found < 0 && found != -3) {
        context.log->Print("WARNING: Unknown or predefined variable used for StringReplace trigger: %s",
                           trigger.variable);
      } else if (!trigger.value[0]) {
        context.log->Print("ERROR: Empty source string is invalid for StringReplace triggers! (Variable %s)",
                           trigger.variable);
      } else {
        DynArray<StringPair> pairs;
        StringPair pair;
        // Source and replacement are taken as written, without variable substitution. A trigger
        // without content has a null text, which becomes an empty replacement and so deletes the
        // source string.
        pair.first = SharedString(trigger.value);
        pair.second = SharedString(trigger.text.c_str() ? trigger.text.c_str() : "");
        pairs.append(pair);
        SharedString replaced = replaceAll(value, pairs);
        installer.setVariable(trigger.variable, replaced.c_str() ? replaced.c_str() : "");
      }
      break;
    }
    case TriggerDesc::kFileCheck: {
      char path[kPathBufferSize];
      // A failed substitution is treated like an empty path and leads to the reset below.
      if (installer.substituteVariables(trigger.value, path, sizeof path, false) <= 0)
        path[0] = '\0';
      sanitizePath(path);
      // The variable receives the cleaned path, not the text of the trigger. A file that does not
      // exist resets the variable, so a path from an earlier check does not stay.
      if (path[0] && fileExists(path))
        installer.setVariable(trigger.variable, path);
      else if (installer.resetVariable(trigger.variable, 2) != 0)
        context.log->Print("WARNING: Trying to reset non-existent variable: %s", trigger.variable);
      break;
    }
    case TriggerDesc::kUI:
      // Triggers may run without a front end; the action is then only logged, as the calls below
      // need a valid ui.
      if (!hasFrontEnd(ui)) {
        context.log->Print("WARNING: Attempting UI Action when no UI handle is available");
      } else if (!trigger.value[0]) {
        context.log->Print("WARNING: Attempting UI Action with no action specified");
      } else if (_stricmp(trigger.value, "hide") == 0) {
        ui->setWindowState(2);
      } else if (_stricmp(trigger.value, "show") == 0) {
        ui->setWindowState(1);
      } else if (_stricmp(trigger.value, "iconize") == 0) {
        ui->setWindowState(3);
      } else if (_stricmp(trigger.value, "maximize") == 0) {
        ui->setWindowState(4);
      } else if (_stricmp(trigger.value, "update") == 0) {
        ui->updateDialog(currentDialog, currentSubDialog, 31, true);
      } else {
        context.log->Print("WARNING: Unrecognized UI Action: %s", trigger.value);
      }
      break;
    case TriggerDesc::kFreeMemory:
      installer.releasePayloadData();
      break;
    case TriggerDesc::kDebugExpression:
      // Declared without an initializer because the case has no block of its own: with one, the
      // jump to the later case labels would not compile.
      char value[2048];
      if (installer.substituteVariables(trigger.value, value, sizeof value, false) > 0 && value[0])
        context.log->Print("DEBUG: Dlg (%d, %d) trigger expanded value: %s", currentDialog, currentSubDialog,
                           installer.maskPasswordValues(value).c_str());
      else
        context.log->Print("WARNING: Empty debug trigger in dialog (%d, %d)", currentDialog, currentSubDialog);
      break;
    case TriggerDesc::kDiskSpaceUpdate: {
      SharedString expanded;
      // Expands into a string that is not bound to a fixed buffer, unlike the substitutions above.
      installer.expandVariables(trigger.value, expanded, false);
      ErrorRef error;
      context.diskSpace.updateVariable(error, trigger.variable, expanded.c_str() ? expanded.c_str() : "");
      if (error)
        context.log->Print("WARNING: %s", chainText(error, "").c_str());
      break;
    }
    default:
      // An unknown type does not stop the list; the triggers after it still run.
      context.log->Print("WARNING: Unrecognized trigger type (%d)", trigger.type);
      break;
    }
  }
  return list;
}
