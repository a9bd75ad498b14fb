#pragma once

#include "foundation/CommandLineOptionList.h"
#include "foundation/ErrorChain.h"
#include "foundation/Paths.h"

class PConsole;
class PFileConsole;
class InstallerUI;

// The run's settings, read from the command line (and the built-in overrides).
struct CommandLineArguments {
  char binPath[kPathBufferSize] = "";
  bool binSet = false;
  char configFilePath[kPathBufferSize] = "";
  bool configFileSet = false;
  char actionLogPath[kPathBufferSize] = "";
  bool actionLogSet = false;
  char uninstallAppName[kPathBufferSize] = "";
  bool uninstallAppSet = false;
  int debugLevel = 0;
  int gui = -1;
  int autoMode = 0;
  int quiet = -1;
  int child = 0;
  // The uninstaller's copy: "<id of the first process>-<random part of the run>", which names the
  // objects through which the first process waits for the copy's code.
  char handOver[96] = "";
  int testRun = 0;
  int helpLevel = 0;
  int binaryOffset = 0;
  int backup = 1;
  int ignoreErrors = 0;

  // Sets the debug level and opens the debug log.
  void initDebug(ErrorRef &error, const CommandLineOptionList &options, PFileConsole *log);
  // Fills the fields from every option, then from the built-in overrides.
  void initArguments(ErrorRef &error, const CommandLineOptionList &options, PFileConsole *log);
  // 1 when the option was accepted (also an unknown name), 0 for an invalid value.
  int setOption(const CommandLineOption &option);
  // Reads a filled override block (nothing happens unless it begins with "ICO1") and sets the
  // implied options of every applying rule after the real ones. initArguments calls it with
  // the executable's own block when no argument was invalid.
  void applyOverrideBlock(ErrorRef &error, const char *block, int length, const CommandLineOptionList &options,
                          PConsole *log);
};

// Opens the debug log at the larger of the requested and the environment's level; returns the
// effective level limited to 0..4.
int openDebugLog(PFileConsole *log, int requestedLevel);
// Shows the usage text at a help level.
void printUsage(InstallerUI *ui, int helpLevel);
