#pragma once

#include "engine/Installer.h"
#include "foundation/PConsole.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An installer without a machine behind it.
class VariableTestInstaller : public enginetest::MachinelessInstaller {
public:
  const InstallerVariable *variable(const char *variableName) const {
    int index = findVariableIndex(variableName);
    return index >= 0 ? &variables.items[index] : nullptr;
  }
  std::string value(const char *variableName) const {
    const InstallerVariable *found = variable(variableName);
    return found ? found->value : "<none>";
  }
};

using VariableTestLog = enginetest::RecordingLog;
