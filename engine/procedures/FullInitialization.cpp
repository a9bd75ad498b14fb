/*
 * Loads the payload tables, the embedded installations and the description in that order, ending
 * at the first failure. A console run goes straight on to its pages, while a graphical run returns
 * before them.
 */
#include "engine/procedures/FullInitialization.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"
#include "foundation/PhaseTrace.h"

ErrorRef fullInstallerInitialization(MainProcedureContext *context) {
  Installer *installer = context->installer;
  ErrorRef error;
  PhaseTrace::begin("embedded-and-tables");
  // installationMain may have tried this load before and dropped its error, so a failure surfaces
  // here.
  installer->loadPayloadTables(error);
  if (error)
    return error;
  installer->initEmbeddedInstallations(error);
  if (error)
    return error;
  if (context->log)
    context->log->Print("Running installer UI");
  PhaseTrace::begin("description-init");
  int result = installer->initFromDescription(context->ui);
  // The graphical front end starts its pages once this worker is done.
  if (result == 0 && !context->ui->isGraphical())
    result = runFrontEnd(installer, context->ui);
  // A failed description and a failed front end both end here, with the same text.
  if (result != 0)
    return installer->descriptionFailure("fullInstallerInitialization", result, "Installation UI run failed.");
  return ErrorRef();
}

int runFrontEnd(Installer *installer, InstallerUI *ui) {
  installer->logConsole()->Print("Starting installation Console UI");
  int result = ui->startUI();
  // Runs even after startUI failed; the result passed on is still startUI's.
  ui->finishUI();
  if (result != 0)
    installer->logConsole()->Print("ERROR: There were errors during the installation UI startup %d", result);
  return result;
}
