#pragma once

#include <string>
#include <vector>

class Installer;

// Whether a path may be handed to a file operation of the elevated installer: an absolute
// drive or UNC path without "." or ".." steps, ":" streams, reserved device names, names ending
// in a dot or a blank, wildcards or control characters.
bool isSafeFilePath(const char *path);

// Whether removing `folder` with what it holds (or the empty folders up to it) would reach too
// far: an empty, relative, unsafe, drive-only or root folder, a share root, or a profile or system
// folder (Windows, the system folders, Program Files, ProgramData, Users, the profiles, the
// desktop, documents, start menu and temporary folders), or a folder above one of them.
bool isProtectedFolder(const char *folder);

// The folders and registry keys that an uninstallation replay may change: the destination
// folders and registry keys that the loaded description names, with the variables the action
// log restored. Every record of the log is checked against them before it is replayed.
class ReplayConfinement {
public:
  // Collects the roots from the installer's description: every Dest attribute, the folders of
  // the Uninstall file names, and every Place/Path pair of a registry action. A root whose
  // variables cannot be resolved, or that isProtectedFolder refuses, is left out.
  void collect(Installer &installer);
  void addFolder(const std::string &folder);
  void addKey(const std::string &root, const std::string &path);

  // Null when the action-log record may be replayed, else why it is refused. Lines that are no
  // record are never refused.
  const char *refusal(const char *line) const;

  // Null when a file operation may change `path` (a safe path inside a folder root).
  const char *pathRefusal(const std::string &path) const;

  const std::vector<std::string> &folders() const { return folderRoots; }

private:
  const char *keyRefusal(const std::string &root, const std::string &path, int levels) const;

  std::vector<std::string> folderRoots;
  std::vector<std::wstring> comparableRoots; // the same folders, upper-case, for comparisons
  std::vector<std::pair<std::string, std::string>> keyRoots;
};
