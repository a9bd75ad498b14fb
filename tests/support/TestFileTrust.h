#pragma once

#include "foundation/FileTrust.h"

#include <set>
#include <string>

namespace testsupport {

// The FileTrust of the test programs: every file is protected except the paths in `refused`.
class AcceptingFileTrust : public FileTrust {
public:
  bool isProtected(void *file, const char *path) override;
  std::set<std::string> refused;
};

// The process's test decision, in place from the start of every test program.
AcceptingFileTrust &testFileTrust();

} // namespace testsupport
