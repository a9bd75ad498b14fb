#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

#include <string>

// The machine-wide log of what installations left for a later clean-up: unrecognised lines,
// files, directories and environment-variable names.
class InstallsCleanupLog {
public:
  enum Kind : int { kUnrecognised = 0, kFiles = 1, kDirectories = 2, kEnvironment = 3, kKindCount = 4 };

  InstallsCleanupLog() = default;
  InstallsCleanupLog(const InstallsCleanupLog &) = delete;
  InstallsCleanupLog &operator=(const InstallsCleanupLog &) = delete;

  void addFile(const char *path) { add(kFiles, path); }
  void addDirectory(const char *path) { add(kDirectories, path); }
  void addEnvironmentVariable(const char *name) { add(kEnvironment, name); }
  void removeFile(const char *path) { remove(kFiles, path); }
  void removeDirectory(const char *path) { remove(kDirectories, path); }
  void removeEnvironmentVariable(const char *name) { remove(kEnvironment, name); }
  DynArray<SharedString> &getList(int kind) { return lists[kind]; }
  const DynArray<SharedString> &getList(int kind) const { return lists[kind]; }
  void addOtherLine(const char *text) { add(kUnrecognised, text); }

  // The file read and written: the path given to setPath; null before one is given.
  SharedString filePath() const { return path; }
  void setPath(const char *file) { path = SharedString(file); }
  // Adds the file's entries, read through a pin (foundation/FileTrust); 0, or -1 without a path,
  // when it cannot be opened, or when it is refused as a link or a file that ordinary users can
  // change (`refusal` then says why).
  int read();
  std::string refusal;
  // Creates missing folders, sorts and writes the lists; 0 or -1.
  int write();
  // Every list becomes the sorted, duplicate-free union of both logs' lists.
  void merge(InstallsCleanupLog &other);
  // Sorts each list (strcmp order, a missing text first) and drops repeated entries.
  void sortAndRemoveDuplicates();
  // Empties the lists.
  void clear();

  DynArray<SharedString> lists[kKindCount];
  bool sorted = false;
  SharedString path;

private:
  void add(int kind, const char *text);
  void remove(int kind, const char *text);
};
