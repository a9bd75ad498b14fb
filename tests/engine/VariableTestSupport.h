#pragma once

#include "engine/Installer.h"
#include "foundation/PConsole.h"
#include "tests/engine/EngineTestSupport.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An installer without a machine behind it, but for the system folders of the Windows layer.
class VariableTestInstaller : public enginetest::MachinelessInstaller {
public:
  // SHELL/ folders as the Windows layer finds them.
  void getSystemDirectory(ErrorRef &error, const char *id, SharedString &path) override {
    platform.getSystemDirectory(error, id, path);
  }
  const InstallerVariable *variable(const char *variableName) const {
    int index = findVariableIndex(variableName);
    return index >= 0 ? &getVariables().at(index) : nullptr;
  }
  std::string value(const char *variableName) const {
    const InstallerVariable *found = variable(variableName);
    return found ? found->value : "<none>";
  }
  Wini platform{0, 0, 0};
};

using VariableTestLog = enginetest::RecordingLog;
