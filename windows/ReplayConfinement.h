#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

class Installer;
struct ConfinementPlan;

// Whether a path may be handed to a file operation of the elevated installer: an absolute
// drive or UNC path without "." or ".." steps, ":" streams, reserved device names, names ending
// in a dot or a blank, wildcards or control characters.
bool isSafeFilePath(const char *path);

// Whether removing `folder` with what it holds (or the empty folders up to it) would reach too
// far: an empty, relative, unsafe, drive-only or root folder, a share root, or a profile or system
// folder (Windows, the system folders, Program Files, ProgramData, Users, the profiles, the
// desktop, documents, start menu and temporary folders), or a folder above one of them.
bool isProtectedFolder(const char *folder);

// The folders, files, registry keys and environment variables that an uninstallation replay
// may change: those that the loaded description names, with the values of the variables that
// the replayed action log recorded (the uninstallation sets them for the collection). Every record of the log is
// checked against them, through its kind's rule, before anything is replayed.
class ReplayConfinement {
public:
  // What the description's environment actions do to one variable.
  struct Variable {
    bool replaced = false;            // a Replace action names it
    bool added = false;               // an Append or Insert action names it
    std::vector<std::string> entries; // the texts the Append and Insert actions add
  };

  // Collects the roots of the installer's description: those of its planned changes
  // (planConfinement: every change, whatever its condition) and collectUnplanned's. A root whose
  // variables cannot be resolved, or that isProtectedFolder refuses, is left out.
  void collect(Installer &installer);
  // The roots of the planned changes: the variables of the environment changes, the files of the
  // INI and text-file changes, the shortcuts' folders, the programs of the firewall exceptions,
  // and the keys (and values) of the registry changes; those whose texts resolved.
  void collect(const ConfinementPlan &plan);
  // The roots that no change plan gives, from the description itself: the Dest folders (of the
  // files, the RunFiles copies, the wildcards), the files and folders of the RunFiles removals and
  // the folders of the Uninstall file names.
  void collectUnplanned(Installer &installer);
  void addFolder(const std::string &folder);
  void addKey(const std::string &root, const std::string &path);
  // A file that the description's own actions change, wherever it lies (a safe path).
  void addFile(const std::string &path);
  // A value that a registry action of the description sets, wherever its key lies.
  void addValue(const std::string &root, const std::string &path, const std::string &name);
  // An environment action of the description: kind "Replace", "Append" or "Insert".
  void addVariable(const std::string &name, const char *kind, const std::string &text);

  // Null when the action-log record may be replayed, else why it is refused. Lines that are no
  // record are never refused.
  const char *refusal(const char *line) const;

  // Null when a file operation may change `path` (a safe path inside a folder root).
  const char *pathRefusal(const std::string &path) const;
  // The same, and also null for a file that the description's actions name.
  const char *namedFileRefusal(const std::string &path) const;
  // Null when the key lies inside a key root and the removal of its `levels` levels (0: a value of
  // it) reaches no protected key.
  const char *keyRefusal(const std::string &root, const std::string &path, int levels) const;
  // Null when a value of the key may be deleted or restored: inside a key root, or named.
  const char *valueRefusal(const std::string &root, const std::string &path, const std::string &name) const;
  // Null when the undo of an ENV record (kind, variable, its text) stays within what the
  // description's environment actions did.
  const char *environmentRefusal(const std::string &kind, const std::string &name, const std::string &text) const;

  const std::vector<std::string> &folders() const { return folderRoots; }

  // Whether a machine environment variable exists; the system's by default.
  std::function<bool(const char *name)> variableExists;

private:
  std::vector<std::string> folderRoots;
  std::vector<std::wstring> comparableRoots; // the same folders, upper-case, for comparisons
  std::vector<std::pair<std::string, std::string>> keyRoots;
  std::vector<std::wstring> namedFiles;      // comparable forms
  std::vector<std::wstring> namedValues;     // root, key and value name, comparable, TAB-separated
  std::map<std::string, Variable> variables; // by upper-case name
};

// The rule of each record kind, for the table of kinds (windows/RecordKinds.h).
namespace ConfinementRules {
const char *modification(const ReplayConfinement &confinement, const char *line);
const char *directory(const ReplayConfinement &confinement, const char *line);
const char *removedDirectory(const ReplayConfinement &confinement, const char *line);
const char *file(const ReplayConfinement &confinement, const char *line);
const char *workingFile(const ReplayConfinement &confinement, const char *line);
const char *environment(const ReplayConfinement &confinement, const char *line);
const char *ini(const ReplayConfinement &confinement, const char *line);
const char *shortcut(const ReplayConfinement &confinement, const char *line);
const char *firewall(const ReplayConfinement &confinement, const char *line);
const char *registryKey(const ReplayConfinement &confinement, const char *line);
const char *registryValue(const ReplayConfinement &confinement, const char *line);
} // namespace ConfinementRules
