// Triggers of pages and of DefValues: at a moment, when a condition holds, act on a variable,
// the payload or the window.
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"

#include <cstring>

// Runs the triggers in list order and returns the same list. A condition is evaluated just before
// its own trigger, so an earlier trigger can switch a later one on or off through a variable it
// sets.
DynArray<TriggerDesc> &Installer::runTriggers(InstallerUI *ui, int kind, DynArray<TriggerDesc> &list) {
  for (int i = 0; i < list.count; ++i) {
    TriggerDesc &trigger = list.items[i];
    // One common bit is enough: an evaluateOn of 6 answers to kind 2 or 4, but not to 1.
    if (!(trigger.evaluateOn & kind))
      continue;
    // An empty condition counts as true; a result of zero or below skips the trigger.
    if (trigger.condition[0] && evaluateCondition(trigger.condition) < 1)
      continue;
    switch (trigger.type) {
    // When the substitution fails the variable keeps its value. An empty trigger value is let
    // through, so a variable can be set to empty text.
    case TriggerDesc::kVarChange: {
      char value[1560];
      // The length plus one on success; 0 also for an empty text.
      if (substituteVariables(trigger.value, value, sizeof value, false) > 0 || !trigger.value[0])
        setVariable(trigger.variable, value);
      break;
    }
    case TriggerDesc::kRunActions:
      RunFiles(ui, trigger.value);
      break;
    case TriggerDesc::kVarReset:
      if (resetVariable(trigger.variable, 1) != 0 && log)
        log->Print("WARNING: Trying to reset non-existent variable: %s", trigger.variable);
      break;
    case TriggerDesc::kVarRecalculation: {
      Installer *owner = nullptr;
      int index = findVariableForUpdate(trigger.variable, nullptr, 0, &owner);
      // The index belongs to the installer returned in owner, which need not be this one, so the
      // recalculation has to run there.
      if (index >= 0 && owner)
        owner->recalculateVariables(index);
      break;
    }
    case TriggerDesc::kStringReplace: {
      char value[1560] = "";
      int found = resolveVariableReference(trigger.variable, value, sizeof value);
      // Result -3 goes on to the replacement just as a success does.
      if (found < 0 && found != -3) {
        if (log)
          log->Print("WARNING: Unknown or predefined variable used for StringReplace trigger: %s", trigger.variable);
      } else if (!trigger.value[0]) {
        if (log)
          log->Print("ERROR: Empty source string is invalid for StringReplace triggers! (Variable %s)",
                     trigger.variable);
      } else {
        // A single pair: trigger.value is the text to look for and trigger.text its replacement,
        // with a null text taken as "".
        DynArray<StringPair> pairs;
        StringPair pair;
        pair.first = SharedString(trigger.value);
        pair.second = SharedString(trigger.text.c_str() ? trigger.text.c_str() : "");
        pairs.append(pair);
        SharedString replaced = replaceAll(value, pairs);
        setVariable(trigger.variable, replaced.c_str() ? replaced.c_str() : "");
      }
      break;
    }
    case TriggerDesc::kFileCheck: {
      char path[1560];
      // A failed substitution leaves an empty path, which then takes the same reset branch as a
      // file that does not exist.
      if (substituteVariables(trigger.value, path, sizeof path, false) <= 0)
        path[0] = '\0';
      sanitizePath(path);
      // The variable receives the expanded and sanitized path, not the text of the trigger.
      if (path[0] && fileExists(path))
        setVariable(trigger.variable, path);
      else if (resetVariable(trigger.variable, 2) != 0 && log)
        log->Print("WARNING: Trying to reset non-existent variable: %s", trigger.variable);
      break;
    }
    // Action names are matched without regard to case. The handle may be null, as in the call from
    // readDefaultValues.
    case TriggerDesc::kUI:
      if (!ui) {
        if (log)
          log->Print("WARNING: Attempting UI Action when no UI handle is available");
      } else if (!trigger.value[0]) {
        if (log)
          log->Print("WARNING: Attempting UI Action with no action specified");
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
      } else if (log) {
        log->Print("WARNING: Unrecognized UI Action: %s", trigger.value);
      }
      break;
    case TriggerDesc::kFreeMemory:
      releasePayloadData();
      break;
    case TriggerDesc::kDebugExpression:
      // The text is expanded only when there is a log to receive it.
      if (log) {
        char value[2048];
        if (substituteVariables(trigger.value, value, sizeof value, false) > 0 && value[0])
          log->Print("DEBUG: Dlg (%d, %d) trigger expanded value: %s", currentDialog, currentSubDialog, value);
        else
          log->Print("WARNING: Empty debug trigger in dialog (%d, %d)", currentDialog, currentSubDialog);
      }
      break;
    default:
      break;
    }
  }
  return list;
}
