#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"
#include "foundation/ThreadManager.h"

#include <string>

struct RunProgramExParams;

// The user data of one asynchronous program run, owned by the caller's stack frame; the
// extended parameters are borrowed and must outlive the run.
struct RunProgramThreadData {
  SharedString program;
  SharedString arguments;
  SharedString directory;
  int runFlags = 0;
  RunProgramExParams *params = nullptr;
};

namespace AsynchronousRunProgram {

// Runs one program on a worker and always waits for its exit code; the caller polls
// isFinished and then takes the outcome with waitForResult. `finished` and `result` are
// touched only under the object's own lock.
class RunProgramThread : public KUtils::ThreadProcedure {
public:
  RunProgramThread() = default;
  RunProgramThread(const RunProgramThread &) = delete;
  RunProgramThread &operator=(const RunProgramThread &) = delete;
  ~RunProgramThread() override = default;

  // `userData` is a RunProgramThreadData, or null (nothing is run and the result stays empty).
  void run(void *userData) override;
  const char *getName() override { return "InstallerRunProgramThread"; }
  bool isFinished();
  // Sleeps `milliseconds` at a time until the run has finished; a new reference to its outcome.
  ErrorRef waitForResult(int milliseconds);

private:
  bool finished = false;
  ErrorRef result;
  KUtils::CriticalSection lock{2000};
};

} // namespace AsynchronousRunProgram

// A file as a redirected standard stream of a started program.
struct FilePipe {
  // Opens the file with an inheritable handle into `slot`: for reading an existing file, else
  // created or emptied. On failure the slot holds INVALID_HANDLE_VALUE and the error
  // "Failed to open file pipe" carries the Windows code.
  static ErrorRef init(void *&slot, const char *path, bool forReading);
};

// The file that a program start runs: a bare name (no folder) is looked up in the system
// folder alone, with ".exe" added when it has no extension; an absolute path stays as it is.
// Empty for any other (relative) path, which Windows would look up in the current folder.
std::string resolveProgramPath(const char *program);

// Whether the shell may be handed `address` as a web or mail address: http, https or mailto,
// starting at its first character (a leading blank is not trimmed).
bool isWebAddress(const char *address);

// Opens the target through the desktop's shell, which runs as the signed-in user without the
// installer's elevation: S_OK when the shell took it, else the failure (no desktop shell, or
// it refused the target).
long openThroughDesktopShell(const wchar_t *target);
