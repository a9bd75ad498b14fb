#pragma once

#include "engine/InstallExchangeInfo.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/PConsole.h"

class InstallerUI;

// The installer object. The Windows layer derives Wini from it.
class Installer : public InstallExchangeInfo {
public:
  Installer() = default;
  Installer(const Installer &) = delete;
  Installer &operator=(const Installer &) = delete;
  ~Installer() override = default;

  int getState() override { return state; }
  int setState(int value) override {
    state = value;
    return 0;
  }
  int confirmCancel(InstallerUI *ui) override;
  int isExitConfirmed() override { return exitConfirmed; }
  int isFinished() override { return finished; }
  int hasErrors() override { return errors; }
  int getCurrentDialog() override { return currentDialog; }
  int getCurrentSubDialog() override { return currentSubDialog; }

  // Keeps the answer-file path given on the command line.
  virtual void setConfigFilePath(const char *path) = 0;
  virtual bool getConfigFilePath(char *buffer, int size) = 0;
  // End-of-run clean-up of temporary files; returns 0.
  virtual int removeTemporaryFiles() { return 0; }

  // The log sink and debug level the installer writes to (null: no log).
  void setLogConsole(PConsole *console, int debugLevel);
  // The command line; the installer keeps a reference.
  void setCommandLineOptions(CommandLineOptionList *options) { commandLineOptions = options; }

  CommandLineOptionList *commandLineOptions = nullptr;
  int currentDialog = -1;
  int currentSubDialog = -1;
  int state = 0;
  // Written by the console control handler's thread, polled by the main loops.
  volatile int exitConfirmed = 0;
  int finished = 0;
  int errors = 0;
  PConsole *log = nullptr;
  int debugLevel = 0;
};
