#pragma once

// The environment, INI, text-file, shortcut, registry and firewall changes after the file copy, planned
// from the description as data: what changes, where and to what, in the order the actions name
// them. The Windows layer applies a plan: it reads what the undo needs of the machine (the old
// value, whether the file, key or variable was there), writes the record, and only then makes
// the change.
#include <string>
#include <vector>

class Installer;

// One child of an Environment action.
struct PlannedEnvironmentChange {
  int element = -1;  // the Environment tag
  std::string name;  // the variable
  std::string value; // substituted, double separators removed
  int kind = 0;      // 1 Replace, 2 Append, 3 Insert, 4 Remove
  int flags = 0;     // 1 IsPath, 2 Expandable
  int logFlags = 0;  // of "Log": 1 recorded in the action log, 2 listed in the clean-up log
};

// One Add of an IniFiles action.
struct PlannedIniChange {
  int element = -1; // the IniFiles tag
  std::string file, section, key, value, beforeKey;
  bool folderTest = false;   // IsPath: the value names a folder
  bool ignoreErrors = false; // a failure leaves the rest of the action going
};

// One AddAfter of a ModifyFiles action.
struct PlannedTextModification {
  int element = -1;   // the ModifyFiles tag
  std::string target; // the file that changes
  std::string source; // the file whose text is added
};

// One Add of a Shortcuts action.
struct PlannedShortcut {
  int element = -1;   // the Shortcuts tag
  int type = 0;       // 1 Symlink, 2 File, 3 URL, 4 Uninstall
  std::string folder; // where the link goes, ending in a separator
  std::string link;   // the folder and the link's file name
  std::string target, description, arguments, startPath, iconPath;
  bool icon = false; // an IconPath is given
  int flags = 0;     // 1 ElevateUser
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
  std::string data;       // AddValue's data, expanded when Expand holds; empty writes nothing
  bool dataGiven = false; // the tag has a text
  bool recorded = false;  // ActionLog holds: the change goes into the action log
  int levels = 1;         // RemoveKey's KeyCount
  std::string shown;      // the details line of "Log"
  bool showLine = false;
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
};

// The changes of the actions and children whose conditions hold.
std::vector<PlannedEnvironmentChange> planEnvironmentChanges(Installer &installer);
std::vector<PlannedIniChange> planIniChanges(Installer &installer);
std::vector<PlannedTextModification> planTextModifications(Installer &installer);
std::vector<PlannedShortcut> planShortcuts(Installer &installer);
// The protocols a ';'-list names, 1 TCP and 2 UDP, as written; every other item, an empty one too,
// is counted in `unknown`.
int firewallProtocols(const std::string &list, int &unknown);

// The first Firewall element is the action; it is skipped at the root.
struct FirewallPlan {
  bool action = false; // the description has the action, with changes or without
  std::vector<PlannedFirewallChange> changes;
};
FirewallPlan planFirewallChanges(Installer &installer);
// The children of the Registry tag at `index` whose conditions hold; none for another tag.
std::vector<PlannedRegistryChange> planRegistryChanges(Installer &installer, int index);
