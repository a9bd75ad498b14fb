#pragma once

#include "foundation/FileTrust.h"

#include <set>
#include <string>
#include <utility>

namespace testsupport {

// The FileTrust of the test programs: every file is protected except the paths in `refused`.
class AcceptingFileTrust : public FileTrust {
public:
  bool isProtected(void *file, const char *path) override;
  // Takes a refused path off the list, unless it is in `stuck`.
  bool takeOver(void *file, const char *path) override;
  // An ordinary user's, unless the path is in `machineOwned`.
  bool ownedByOrdinaryUser(void *file, const char *path) override;
  std::set<std::string> refused;
  std::set<std::string> machineOwned;
  std::set<std::string> stuck;
  std::set<std::string> takenOver; // what takeOver was asked for and did
};

// The process's test decision, in place from the start of every test program.
AcceptingFileTrust &testFileTrust();

// While it lives, the test decision treats `path` as a file that ordinary users can change.
class UnprotectedFile {
public:
  explicit UnprotectedFile(std::string path) : path_(std::move(path)) { testFileTrust().refused.insert(path_); }
  ~UnprotectedFile() { testFileTrust().refused.erase(path_); }
  UnprotectedFile(const UnprotectedFile &) = delete;
  UnprotectedFile &operator=(const UnprotectedFile &) = delete;

private:
  std::string path_;
};

} // namespace testsupport
