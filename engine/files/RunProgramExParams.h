#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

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
  }
  DynArray<EnvironmentSetting> environment;
  DynArray<PipeSetting> pipes;
  DynArray<SharedString> arguments;
  int systemErrorMode = 0;
  int systemErrorModeSet = 0;
};
