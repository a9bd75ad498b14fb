#include "engine/procedures/FullInitialization.h"

#include "engine/Installer.h"
#include "foundation/PConsole.h"

ErrorRef fullInstallerInitialization(MainProcedureContext *context) {
  Installer *installer = context->installer;
  ErrorRef error;
  installer->loadPayloadTables(error);
  if (error)
    return error;
  installer->initEmbeddedInstallations(error);
  if (error)
    return error;
  if (context->log)
    context->log->Print("Running installer UI");
  int result = installer->initFromDescription(context->ui);
  if (result != 0)
    return installer->descriptionFailure("fullInstallerInitialization", result, "Installation UI run failed.");
  return ErrorRef();
}
