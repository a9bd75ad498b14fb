#pragma once

#include "tests/support/ProcessRunner.h"

#include <string>

namespace testsupport {

// The Windows path of build*/bin/test_child.exe (options at the top of ChildProgram.cpp).
inline std::string childProgramPath() { return windowsPath(QUIRN_TEST_CHILD_EXE); }

} // namespace testsupport
