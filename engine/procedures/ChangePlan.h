#pragma once

// The environment, INI, text-file, shortcut and registry changes after the file copy, planned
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

// The changes of the actions and children whose conditions hold.
std::vector<PlannedEnvironmentChange> planEnvironmentChanges(Installer &installer);
std::vector<PlannedIniChange> planIniChanges(Installer &installer);
std::vector<PlannedTextModification> planTextModifications(Installer &installer);
std::vector<PlannedShortcut> planShortcuts(Installer &installer);
// The children of the Registry tag at `index` whose conditions hold; none for another tag.
std::vector<PlannedRegistryChange> planRegistryChanges(Installer &installer, int index);
