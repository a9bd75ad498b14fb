#pragma once

#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

class Installer;
class InstallerUI;

// One environment variable for a started program.
struct EnvironmentSetting {
  enum : int { kKeepCurrent = 1, kAppend = 2, kPrepend = 4 };
  int flags = 0;
  SharedString name;
  SharedString value; // null with kKeepCurrent
};

// One redirected standard stream of a started program.
struct PipeSetting {
  enum : int { kStdout = 1, kStderr = 2, kStdin = 3 };
  enum : int { kVoid = 0, kFile = 1 };
  int stream = 0;
  int destination = kFile;
  SharedString file;
};

// The children of a RunProgramEx element: the child's environment, pipes, extra arguments
// (joined to the command line with single blanks) and error mode.
struct RunProgramExParams {
  RunProgramExParams() {
    environment.step = 16;
    pipes.step = 8;
    arguments.step = 100;
    argumentsShown.step = 100;
  }
  DynArray<EnvironmentSetting> environment;
  DynArray<PipeSetting> pipes;
  DynArray<SharedString> arguments;      // each value from outside the description as data
  DynArray<SharedString> argumentsShown; // the same with the values of passwords masked
  int systemErrorMode = 0;
  int systemErrorModeSet = 0;
};

// Reads the children of the description's RunProgramEx element `index` into `params` and
// `program`; only an unexpandable FileName, an Argument whose value cannot be passed as data (a
// line break or a % for cmd.exe) or a bad index is an error, other problems are logged warnings and the
// child is dropped. Installer offers it.
void readRunProgramExParams(Installer &installer, ErrorRef &error, RunProgramExParams &params, SharedString &program,
                            int index);
// Starts the program through the installer's runProgram and logs the start line; the values of
// password fields are masked. Installer offers it.
// `shownArguments`, when given, stands for `arguments` in the log.
void reportProgramStart(Installer &installer, ErrorRef &error, const char *program, const char *arguments,
                        const char *directory, int runFlags, RunProgramExParams *params, InstallerUI *ui,
                        int pollInterval, const char *kindName, bool shortReport, const char *shownArguments = nullptr);
