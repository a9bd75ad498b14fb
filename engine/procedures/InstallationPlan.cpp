/*
 * Plans the files first, then assigns just the ChangePlans base, leaving plan.files intact.
 */
#include "engine/procedures/InstallationPlan.h"

InstallationPlan planInstallation(Installer &installer) {
  InstallationPlan plan;
  plan.files = planFileOperations(installer);
  static_cast<ChangePlans &>(plan) = planChanges(installer, PlanMode::kInstallation);
  return plan;
}
