#include "engine/procedures/InstallationPlan.h"

InstallationPlan planInstallation(Installer &installer) {
  InstallationPlan plan;
  plan.files = planFileOperations(installer);
  plan.environment = planEnvironmentChanges(installer);
  plan.iniFiles = planIniChanges(installer);
  plan.textModifications = planTextModifications(installer);
  plan.shortcuts = planShortcuts(installer);
  plan.firewall = planFirewallChanges(installer);
  return plan;
}
