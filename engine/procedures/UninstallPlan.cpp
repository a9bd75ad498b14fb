/*
 * Turns the parsed description and the current variable values into plan structures that say what
 * to remove, and leaves the removal to others. planUninstall adds the entry-file decision to the
 * list from planUninstallWildcards, while planPreviousRemovals combines a control variable, the
 * description and what detection found. Conditions and folders are resolved through the installer
 * during the call, so a plan built earlier does not follow later variable changes.
 */
#include "engine/procedures/UninstallPlan.h"

#include "engine/Installer.h"
#include "foundation/Numbers.h"
#include "foundation/Paths.h"

namespace {

const char kProductDescPath[] = "QuirnGroupInstallation/ProductDesc";

// A condition that is given and does not hold; an empty one holds.
bool refuses(Installer &installer, const char *condition) {
  // A negative result refuses just like 0, so a wildcard whose condition yields one is left out
  // and deletes nothing.
  return condition && *condition && installer.evaluateCondition(condition) <= 0;
}

} // namespace

std::vector<PlannedWildcard> planUninstallWildcards(Installer &installer) {
  std::vector<PlannedWildcard> plan;
  const PXML &description = installer.getDescription();
  int wildcards = description.FindTag("UninstallWildcards", -1);
  if (wildcards <= 0)
    return plan;
  DynArray<int> children;
  description.GetChildren(wildcards, children);
  for (int k = 0; k < children.count; ++k) {
    int child = children.items[k];
    const XmlTag *tag = description.tagAt(child);
    if (!tag || !tag->text || refuses(installer, description.GetAttribute(child, "Condition")))
      continue;
    PlannedWildcard wildcard;
    wildcard.pattern = tag->text;
    if (const char *dest = description.GetAttribute(child, "Dest")) {
      char folder[kPathBufferSize] = "";
      installer.substituteVariables(dest, folder, sizeof folder, true);
      wildcard.dest = dest;
      wildcard.folder = folder;
    }
    const char *deleteDirs = description.GetAttribute(child, "DeleteDirs");
    // Unlike Condition, a missing or empty DeleteDirs counts as no: folders go only on an explicit
    // positive result.
    wildcard.removeFolders = deleteDirs && *deleteDirs && installer.evaluateCondition(deleteDirs) > 0;
    plan.push_back(std::move(wildcard));
  }
  return plan;
}

UninstallPlan planUninstall(Installer &installer, bool revertingInterrupted) {
  UninstallPlan plan;
  plan.keepsEntryFiles = installer.ownsUninstallEntry() && !revertingInterrupted &&
                         installer.getDescription().FindTag("UnregisterApplication", -1) >= 0;
  plan.wildcards = planUninstallWildcards(installer);
  return plan;
}

PreviousRemovalPlan planPreviousRemovals(Installer &installer, const PreviousInstallationFindings &found) {
  PreviousRemovalPlan plan;
  const char *should = installer.getVariables().controlVariableName(kControlShouldUninstall);
  char value[512] = "";
  // An unnamed control variable, or one that does not resolve, means no removal.
  plan.removes =
      should[0] && installer.resolveVariableReference(should, value, sizeof value) != -1 && parseDecimalInt(value) != 0;
  const PXML &description = installer.getDescription();
  int product = description.FindPath(-1, kProductDescPath);
  // Each search resumes after the tag found last, and a missing product path skips the loop with
  // -1.
  for (int tag = product >= 0 ? description.FindChild(product, "LegacyApplication", -1) : -1; tag >= 0;
       tag = description.FindChild(product, "LegacyApplication", tag))
    if (const XmlTag *legacy = description.tagAt(tag); legacy && legacy->text)
      plan.legacyApplications.emplace_back(legacy->text);
  // With 2 logs and 1 application the logs are replayed; with 1 of each only state 2 does it.
  plan.replaysFoundLogs = found.state == 2 || found.legacyLogs > found.legacyApplications;
  return plan;
}
