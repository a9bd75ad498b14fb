#pragma once

#include "engine/procedures/InstallExchangeInfo.h"

#include <string>

class InstallerUI;
struct RunProgramExParams;
namespace KUtils {
class ThreadProcedure;
}

// The installer as the front ends see it: the exchange interface and the run's control that
// the cancel questions, the progress page and the document links need. `Installer` implements it.
class FrontEndExchange : public InstallExchangeInfo {
public:
  // Records that the run ends; any thread may call it.
  virtual void confirmExit() = 0;
  // Whether the file copy is running; any thread may ask.
  virtual bool isCopyRunning() const = 0;
  // Whether this run's installation is in place and kept; any thread may ask.
  virtual bool isInstallationKept() = 0;
  // Makes the abort message of the current state the one that getPublishedAbortMessage gives;
  // the main thread calls it.
  virtual void publishAbortMessage() = 0;
  // The state and abort message last published; any thread may call it.
  virtual int getPublishedAbortMessage(std::string &message, int *skip) = 0;
  // Whether Next from the current page starts work on the machine.
  virtual bool nextPageChangesMachine() = 0;
  // The text with the values of password variables masked, for the log.
  virtual SharedString maskPasswordValues(const char *text) const = 0;
  // Starts a program (a document link opens through it).
  virtual void runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags,
                          const char *directory, InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                          RunProgramExParams *params) = 0;
};
