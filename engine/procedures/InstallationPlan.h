#pragma once

// What an installation does, planned once before its copy: the files, and the environment, INI,
// text-file, shortcut and firewall changes after it. The Windows layer is handed the plan and
// carries it out; RunFiles children, the registry changes among them, are planned when their
// turn comes, since a child before may set the variables a later one names.
#include "engine/files/FilePlan.h"
#include "engine/procedures/ChangePlan.h"

#include <vector>

class Installer;

struct InstallationPlan : ChangePlans {
  FilePlan files;
};

// The plan from the description and the variables as they are now; nothing on the machine changes.
InstallationPlan planInstallation(Installer &installer);
