#pragma once

#include "engine/InstallerUI.h"
#include "engine/MainProcedureContext.h"

class Installer;

// The base of both front ends: the installer reference, the exit code and the runner of the
// main procedure.
class GenericUI : public InstallerUI {
public:
  ~GenericUI() override = default;

  void setExitCode(int code) override {
    exitCode = code;
    exitCodeSet = true;
  }
  // Console form: runs the procedure on the calling thread; the stored exit code wins.
  virtual int runMainProcedure(MainProcedure procedure, MainProcedureContext *context);

  Installer *installer = nullptr;
  int exitCode = 0;
  bool exitCodeSet = false;
};
