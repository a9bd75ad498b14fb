#pragma once

#include "engine/Installer.h"
#include "foundation/PConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An installer without a machine behind it.
class VariableTestInstaller : public Installer {
public:
  int countMakerInstallations() override { return 0; }
  void setConfigFilePath(const char *) override {}
  bool getConfigFilePath(char *buffer, int size) override {
    if (buffer && size > 0)
      buffer[0] = '\0';
    return true;
  }
  const InstallerVariable *variable(const char *variableName) const {
    int index = findVariableIndex(variableName);
    return index >= 0 ? &variables.items[index] : nullptr;
  }
  std::string value(const char *variableName) const {
    const InstallerVariable *found = variable(variableName);
    return found ? found->value : "<none>";
  }
};

// Collects log lines without prefixes.
class VariableTestLog : public PConsole {
public:
  VariableTestLog() { prefixFlags = 0; }
  void Write(const char *data, int length) override { pending.append(data, static_cast<size_t>(length)); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = pending.find("\r\n", start)) != std::string::npos; start = end + 2)
      out.push_back(pending.substr(start, end - start));
    return out;
  }
  std::string pending;
};
