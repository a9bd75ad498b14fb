#pragma once

#include "foundation/DynArray.h"

// The machine-wide log of what installations left for a later clean-up: unrecognised lines,
// files, directories and environment-variable names.
class InstallsCleanupLog {
public:
  enum Kind : int { kUnrecognised = 0, kFiles = 1, kDirectories = 2, kEnvironment = 3, kKindCount = 4 };

  InstallsCleanupLog() = default;
  InstallsCleanupLog(const InstallsCleanupLog &) = delete;
  InstallsCleanupLog &operator=(const InstallsCleanupLog &) = delete;

  // The log file under the common program files folder; null when that folder is unknown.
  static SharedString getLogPath();

  void addFile(const char *path) { add(kFiles, path); }
  void addDirectory(const char *path) { add(kDirectories, path); }
  void addEnvironmentVariable(const char *name) { add(kEnvironment, name); }
  void removeFile(const char *path) { remove(kFiles, path); }
  void removeDirectory(const char *path) { remove(kDirectories, path); }
  void removeEnvironmentVariable(const char *name) { remove(kEnvironment, name); }
  DynArray<SharedString> &getList(int kind) { return lists[kind]; }

  DynArray<SharedString> lists[kKindCount];
  bool sorted = false;

private:
  void add(int kind, const char *text);
  void remove(int kind, const char *text);
};
