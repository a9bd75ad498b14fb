/*
 * Chooses the payload of an installation run and carries it as far as full initialization.
 * installationMain settles on a path and an offset, loads them into the context's installer,
 * applies the command line overrides, shows the splash screen and then continues on the graphical
 * or the console path. An error from loading or from the overrides ends the run at once and goes
 * back to the caller. A small helper sets a named event for a process that waits.
 */
#include "engine/Procedures.h"

#include "engine/CommandLineArguments.h"
#include "console/GenericUI.h"
#include "engine/DecompressManager.h"
#include "engine/FullInitialization.h"
#include "engine/Installer.h"
#include "engine/PayloadOffset.h"
#include "engine/InstallerUI.h"
#include "foundation/Md5.h"
#include "foundation/Numbers.h"
#include "foundation/PConsole.h"
#include "foundation/WinApi.h"

ErrorRef installationMain(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  if (context->log)
    context->log->Print("Running installationMain()");

  // The payload: the -bin file, or this executable at the offset the packaging step patched in.
  char path[1560] = "";
  int offset = 0;
  bool ownFile = false;
  if (arguments.binSet) {
    copyStringBounded(path, arguments.binPath, sizeof path);
    offset = arguments.binaryOffset;
  } else if (hasPatchedPayloadOffset()) {
    if (!getProcessImagePath(path, sizeof path, 0))
      return makeError("installationMain", -1, "Fatal installer error - obtaining installation file name.");
    offset = patchedPayloadOffset();
    ownFile = true;
  }
  // Empty when neither source applied, and also for -bin without a value, which sets binSet but
  // copies an empty path.
  if (!path[0]) {
    if (arguments.helpLevel > 0) {
      printUsage(context->ui, arguments.helpLevel);
      context->ui->setExitCode(0);
      // Code 1 without a text ends the run after the usage; the failures in this function carry
      // negative codes and a message.
      return makeError(nullptr, 1, nullptr);
    }
    return makeError("installationMain", -2,
                     "The installer is missing the installer binary and has none specified on the command line.");
  }
  if (context->log)
    context->log->Print("Early initialization installation with file: %s and offset: %d", path, offset);
  Installer *installer = context->installer;
  uint8_t flags = arguments.backup != 0 ? Installer::kInitBackup : 0;
  ErrorRef error;
  installer->init(error, path, offset, flags);
  if (error)
    return error;
  installer->executeCommandLineOverrides(error, context->ui);
  if (error)
    return error;
  // With a payload, help waits until init and the overrides have passed, so their errors take
  // precedence over the usage text.
  if (arguments.helpLevel > 0) {
    printUsage(context->ui, arguments.helpLevel);
    context->ui->setExitCode(0);
    return makeError(nullptr, 1, nullptr);
  }
  installer->readSplashScreen(context->ui);
  if (ownFile) {
    if (!verifyInstallerChecksum(path))
      return makeError("installationMain", -3,
                       "The checksum of the installation does not match. This could indicate a broken download.");
    if (context->log)
      context->log->Print("Checksum successfully verified.");
  }
  if (context->ui->isGraphical()) {
    // The cast relies on isGraphical() being true just for GenericUI objects. The empty result
    // returned next says nothing about how the full initialization went.
    static_cast<GenericUI *>(context->ui)->startFullInitialization(context, context->log);
    return ErrorRef();
  }
  return fullInstallerInitialization(context);
}

ErrorRef uninstallationMain(MainProcedureContext *context) {
  if (context->log)
    context->log->Print("Running uninstallationMain()");
  return makeError("uninstallationMain", -1, "Uninstallation initialization failed.");
}

void signalUninstallerEnd() {
  // Opens the event but never creates it, so the call does nothing unless another process holds
  // one of this name.
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KeshUninstallerEnd");
  if (event) {
    SetEvent(event);
    CloseHandle(event);
  }
}
