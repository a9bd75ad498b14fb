#include "engine/Procedures.h"

#include "engine/CommandLineArguments.h"
#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"
#include "foundation/WinApi.h"

ErrorRef installationMain(MainProcedureContext *context) {
  if (context->arguments && context->arguments->helpLevel > 0) {
    printUsage(context->ui, context->arguments->helpLevel);
    context->ui->setExitCode(0);
    return makeError(nullptr, 1, nullptr);
  }
  if (context->log)
    context->log->Print("Running installationMain()");
  // The payload reader comes next; until then there is nothing to install from.
  return makeError("installationMain", -1, "No installation payload found");
}

ErrorRef uninstallationMain(MainProcedureContext *context) {
  if (context->log)
    context->log->Print("Running uninstallationMain()");
  return makeError("uninstallationMain", -1, "Uninstallation initialization failed.");
}

void signalUninstallerEnd() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KeshUninstallerEnd");
  if (event) {
    SetEvent(event);
    CloseHandle(event);
  }
}
