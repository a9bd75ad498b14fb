#pragma once

#include "engine/Installer.h"

// The Windows layer of the installer.
class Wini : public Installer {
public:
  Wini(int debugLevel, int gui, int ignoreErrors);
  ~Wini() override = default;

  void setConfigFilePath(const char *path) override;
  bool getConfigFilePath(char *buffer, int size) override;

  int startDebugLevel;
  int gui;
  int ignoreErrors;

private:
  char configFilePath_[1560] = "";
};
