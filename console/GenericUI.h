#pragma once

#include "console/InputProvider.h"
#include "engine/InstallerUI.h"
#include "engine/procedures/MainProcedureContext.h"

#include <memory>

class FrontEndExchange;
class PConsole;

// The base of both front ends: the exit code that overrides a run's result, the flags of the
// run, the installer reference, the input provider and the runner of the main procedure.
class GenericUI : public InstallerUI {
public:
  GenericUI(bool uninstaller, int ignoreErrors) : uninstaller(uninstaller ? 1 : 0), ignoreErrors(ignoreErrors) {}
  ~GenericUI() override = default;

  int isIgnoringErrors() override { return ignoreErrors; }
  const char *getUIName() override { return "GenericUI"; }
  void setExitCode(int code) override {
    exitCode = code;
    exitCodeSet = true;
  }

  // Chooses the input provider by mode: "uninstall", "autoUninstall", "autoInstall", an
  // answer-file path (a User replaces an Automated that cannot use it) or "" for a User.
  // 0 when the provider it ends with has initialised, 1 otherwise.
  int initInputProvider(const char *mode) override;
  // Runs the installer procedure inside the front end; the stored exit code wins.
  virtual int runMainProcedure(MainProcedure procedure, MainProcedureContext *context) = 0;
  // The exit code of a run whose installer procedure returned `procedureResult`: a code stored
  // with setExitCode keeps its place, then an early failure's own code, then a failed run
  // (kExitFailed), a cancelled one (kExitCancelled) and success.
  int runResult(int procedureResult) const;

  int exitCode = 0;
  bool exitCodeSet = false;
  // Null until initInputProvider; owned.
  std::unique_ptr<InputProvider> inputProvider;
  int uninstaller;
  int ignoreErrors;
  // Set by the start-up code right after construction; not owned.
  FrontEndExchange *installer = nullptr;
};
