#pragma once

#include "engine/Installer.h"

// The Windows layer of the installer.
class Wini : public Installer {
public:
  Wini(int debugLevel, int gui, int ignoreErrors);
  ~Wini() override = default;

  // Uninstall entries under HKEY_LOCAL_MACHINE whose Publisher is the maker.
  int countMakerInstallations() override;
  // The application (null: this product) has an Uninstall entry; flags bit 0: 32-bit view.
  bool isApplicationRegistered(const char *applicationName, int flags) override;
  // The action log named by "-uninstall=" in the application's UninstallString.
  bool getApplicationActionLogPath(const char *applicationName, char *buffer, int size) override;
  void setConfigFilePath(const char *path) override;
  bool getConfigFilePath(char *buffer, int size) override;
  // A new Wini with this one's settings, initialised for the embedded installation; on
  // failure it is deleted and the error returned.
  void createEmbeddedInstaller(ErrorRef &error, const InMemoryInstallationEntry &entry) override;

  int startDebugLevel;
  int gui;
  int ignoreErrors;

private:
  char configFilePath_[1560] = "";
};

// The key under which Windows lists installed products.
extern const wchar_t *const kUninstallKeyPath;
