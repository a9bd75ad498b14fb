#pragma once

// The uninstallation's decisions made from the description as data: which wildcards the replay
// deletes, and which earlier installations an installation removes before its copy. The Windows
// layer is handed the plan and carries it out; whether a folder may be deleted through, whether
// an application is registered and whether a log is there it finds out on the machine.
#include <string>
#include <vector>

class Installer;
struct PreviousInstallationFindings;

// One child of UninstallWildcards whose condition holds.
struct PlannedWildcard {
  std::string pattern;        // the file-name pattern: the element's text
  std::string dest;           // Dest as written; empty when none is given
  std::string folder;         // Dest substituted
  bool removeFolders = false; // DeleteDirs holds: the folders below go too
};

struct UninstallPlan {
  // The uninstaller's own run of the product it registered: the files that the Uninstall
  // entry's command needs stay until every record is undone and the entry is gone.
  bool keepsEntryFiles = false;
  std::vector<PlannedWildcard> wildcards;
};

// What the removal of earlier installations before the copy takes.
struct PreviousRemovalPlan {
  // The ShouldUninstall control variable holds a number other than 0.
  bool removes = false;
  // The LegacyApplication names, in the description's order.
  std::vector<std::string> legacyApplications;
  // The logs and manual uninstallations found beside no registered installation are replayed.
  bool replaysFoundLogs = false;
};

// The wildcards as the description and the variables now give them.
std::vector<PlannedWildcard> planUninstallWildcards(Installer &installer);

// The replay of an action log; `revertingInterrupted` for the undo of an interrupted run, which
// is no uninstallation of the product's own.
UninstallPlan planUninstall(Installer &installer, bool revertingInterrupted);

// The removal as the control variable and what detection found give it.
PreviousRemovalPlan planPreviousRemovals(Installer &installer, const PreviousInstallationFindings &found);
