#pragma once

// The environment, INI, text-file, shortcut, registry and firewall changes after the file copy, planned
// from the description as data: what changes, where and to what, in the order the actions name
// them. The Windows layer applies a plan: it reads what the undo needs of the machine (the old
// value, whether the file, key or variable was there), writes the record, and only then makes
// the change.
#include <cstdint>
#include <string>
#include <vector>

class Installer;

// How a planner reads the description.
enum class PlanMode : uint8_t {
  // The actions and children whose conditions hold, with the variables as they are: what the
  // installation changes. Every text counts as resolved.
  kInstallation,
  // Every action and child, whatever its condition, each text substituted up to its first
  // undefined reference and marked resolved or not: what an uninstallation's confinement admits,
  // when the conditions may come out otherwise than at the installation.
  kConfinement,
};

// One child of an Environment action.
struct PlannedEnvironmentChange {
  int element = -1;  // the Environment tag
  std::string name;  // the variable
  std::string value; // substituted, double separators removed
  int kind = 0;      // 1 Replace, 2 Append, 3 Insert, 4 Remove
  int flags = 0;     // 1 IsPath, 2 Expandable
  int logFlags = 0;  // of "Log": 1 recorded in the action log, 2 listed in the clean-up log
  // kConfinement: every reference of the value defined, the value non-empty and within its buffer.
  bool resolved = true;
};

// One Add of an IniFiles action.
struct PlannedIniChange {
  int element = -1; // the IniFiles tag
  std::string file, section, key, value, beforeKey;
  bool folderTest = false;   // IsPath: the value names a folder
  bool ignoreErrors = false; // a failure leaves the rest of the action going
  bool resolved = true;      // kConfinement: the file resolved (as PlannedEnvironmentChange's value)
  // kInstallation: the first reference of FileName that no variable answers (empty when none).
  std::string undefined;
};

// One AddAfter of a ModifyFiles action.
struct PlannedTextModification {
  int element = -1;     // the ModifyFiles tag
  std::string target;   // the file that changes
  std::string source;   // the file whose text is added
  bool resolved = true; // kConfinement: the target resolved
  // kInstallation: the first reference of Path that no variable answers (empty when none).
  std::string undefined;
};

// One Add of a Shortcuts action.
struct PlannedShortcut {
  int element = -1;   // the Shortcuts tag
  int type = 0;       // 1 Symlink, 2 File, 3 URL, 4 Uninstall
  std::string folder; // where the link goes, ending in a separator
  std::string link;   // the folder and the link's file name
  std::string target, description, arguments, startPath, iconPath;
  bool icon = false;    // an IconPath is given
  int flags = 0;        // 1 ElevateUser
  bool resolved = true; // kConfinement: the folder resolved
  // kInstallation: the first reference of Dest (or of a link's Target) that no variable answers,
  // and the attribute; the link would go to or name a place of that literal text.
  std::string undefined, undefinedIn;
};

// One child of a Registry action.
struct PlannedRegistryChange {
  std::string action;    // AddValue, AddKey, RemoveValue, RemoveKey or one that is not supported
  std::string place;     // the root as written
  std::string path;      // the key, substituted when Expand holds
  std::string valueName; // likewise; empty for the default value
  bool valueNamed = false;
  std::string type; // the Type attribute as written
  bool typed = false;
  std::string data; // AddValue's data, expanded when Expand holds; empty writes nothing
  // kInstallation with Expand: the first reference of Path that no variable answers; the change
  // would reach a key of that literal name.
  std::string undefined;
  bool dataGiven = false; // the tag has a text
  bool recorded = false;  // ActionLog holds: the change goes into the action log
  int levels = 1;         // RemoveKey's KeyCount
  std::string shown;      // the details line of "Log"
  bool showLine = false;
  // kConfinement, where the path and the value name are always substituted: each resolved.
  bool pathResolved = true;
  bool valueNameResolved = true;
};

// One child of the Firewall action: an application exception or a port rule.
struct PlannedFirewallChange {
  bool port = false;        // a Port rule, else an Application exception
  std::string name;         // the rule's name: the element's text
  std::string program;      // Application: the Target, substituted and made a Windows path
  int portNumber = 0;       // Port
  int protocols = 0;        // Port: 1 TCP, 2 UDP
  std::string protocolText; // Port: the Protocol attribute as written, "TCP;UDP" when there is none
  int unknownProtocols = 0; // Port: tokens of the Protocol attribute that are neither TCP nor UDP
  bool resolved = true;     // kConfinement: the program resolved
  // kInstallation, Application: the first reference of Target that no variable answers.
  std::string undefined;
};

// The changes of the actions and children whose conditions hold (every one in kConfinement).
std::vector<PlannedEnvironmentChange> planEnvironmentChanges(Installer &installer,
                                                             PlanMode mode = PlanMode::kInstallation);
std::vector<PlannedIniChange> planIniChanges(Installer &installer, PlanMode mode = PlanMode::kInstallation);
std::vector<PlannedTextModification> planTextModifications(Installer &installer,
                                                           PlanMode mode = PlanMode::kInstallation);
std::vector<PlannedShortcut> planShortcuts(Installer &installer, PlanMode mode = PlanMode::kInstallation);
// The element name of a PlannedEnvironmentChange's kind: "Replace", "Append", "Insert" or "Remove".
const char *environmentKindName(int kind);
// The protocols a ';'-list names, 1 TCP and 2 UDP, as written; every other item, an empty one too,
// is counted in `unknown`.
int firewallProtocols(const std::string &list, int &unknown);

// The first Firewall element is the action; it is skipped at the root.
struct FirewallPlan {
  bool action = false; // the description has the action, with changes or without
  std::vector<PlannedFirewallChange> changes;
};
FirewallPlan planFirewallChanges(Installer &installer, PlanMode mode = PlanMode::kInstallation);
// The children of the Registry tag at `index` whose conditions hold; none for another tag.
std::vector<PlannedRegistryChange> planRegistryChanges(Installer &installer, int index,
                                                       PlanMode mode = PlanMode::kInstallation);

// The changes after the file copy that the installation plans once, before it: a part per kind.
struct ChangePlans {
  std::vector<PlannedEnvironmentChange> environment;
  std::vector<PlannedIniChange> iniFiles;
  std::vector<PlannedTextModification> textModifications;
  std::vector<PlannedShortcut> shortcuts;
  FirewallPlan firewall;
};
ChangePlans planChanges(Installer &installer, PlanMode mode);

// Everything that the description's actions may change, for an uninstallation's confinement: the
// change plans in kConfinement and the registry changes of every Registry element, wherever it
// lies (the RunFiles children, the buttons), whatever its condition.
struct ConfinementPlan : ChangePlans {
  std::vector<PlannedRegistryChange> registry;
};
ConfinementPlan planConfinement(Installer &installer);
