#pragma once

#include "foundation/CommandLineOptionList.h"
#include "foundation/PConsole.h"

class InstallerUI;

// The abstract installer as the front ends and the actions see it.
class InstallExchangeInfo {
public:
  virtual ~InstallExchangeInfo() = default;
  // Abort message of a state kind; null text and *skip 0 by default.
  virtual int getState() { return -1; }
  // Asks the front end and records the confirmation in the exit-confirmed word.
  virtual int confirmCancel(InstallerUI *ui) {
    (void)ui;
    return 0;
  }
  virtual int isExitConfirmed() { return 0; }
};

// The installer object. The Windows layer derives Wini from it.
class Installer : public InstallExchangeInfo {
public:
  Installer() = default;
  Installer(const Installer &) = delete;
  Installer &operator=(const Installer &) = delete;
  ~Installer() override = default;

  int getState() override { return state; }
  int confirmCancel(InstallerUI *ui) override;
  int isExitConfirmed() override { return exitConfirmed; }

  // Keeps the answer-file path given on the command line.
  virtual void setConfigFilePath(const char *path) = 0;
  virtual bool getConfigFilePath(char *buffer, int size) = 0;
  // End-of-run clean-up of temporary files; returns 0.
  virtual int removeTemporaryFiles() { return 0; }

  // The log sink and debug level the installer writes to (null: no log).
  void setLogConsole(PConsole *console, int debugLevel);
  // The command line; the installer keeps a reference.
  void setCommandLineOptions(CommandLineOptionList *options) { commandLineOptions = options; }

  PConsole *log = nullptr;
  int debugLevel = 0;
  CommandLineOptionList *commandLineOptions = nullptr;
  int state = 0;
  // Written by the console control handler's thread, polled by the main loops.
  volatile int exitConfirmed = 0;
};
