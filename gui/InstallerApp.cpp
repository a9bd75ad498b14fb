#include "gui/InstallerApp.h"

#include "foundation/PConsole.h"
#include "gui/FrontEndBlocks.h"
#include "gui/FullInstallerInitializationProcedure.h"
#include "gui/ScreenScale.h"
#include "gui/WxGUI.h"

// Registers the application factory at start-up; WxGUI calls the toolkit's entry.
wxIMPLEMENT_APP_NO_MAIN(InstallerApp);

int InstallerApp::procedureResult = 0;

bool InstallerApp::OnInit() {
  Bind(wxEVT_TEXT, &InstallerApp::onInitializationDone, this, ID_INIT_DONE);
  WxGUI *ui = WxGUI::current;
  if (!ui)
    return false;
  ui->procedureRan = true;
  dpiScale = measureScreenScale();
  if (!ui->mainProcedure)
    return false;
  procedureResult = ui->mainProcedure(ui->mainContext);
  // Without a worker to wait for and without a window, the run is over (an uninstallation
  // whose pages ran in the start-up hook): the main loop ends at once.
  if (procedureResult == 0 && !ui->initProcedure && !ui->frame)
    CallAfter([this] { ExitMainLoop(); });
  return procedureResult == 0;
}

void InstallerApp::onInitializationDone(wxCommandEvent &) {
  WxGUI *ui = WxGUI::current;
  if (!ui)
    return;
  FullInstallerInitializationProcedure *procedure = ui->initProcedure.get();
  if (!procedure || !procedure->result) {
    ui->startUI();
    return;
  }
  if (procedure->log)
    procedure->log->Print("Failed to initialize the installer: %s", errorChainToString(procedure->result).c_str());
  ui->initializationFailed = true;
  ui->initializationCode = getErrorCode(procedure->result, 0);
  ui->splashScreen.reset();
  // Otherwise a double-clicked installer that cannot read itself would just vanish.
  ui->showMessage(errorChainToString(procedure->result).c_str(), nullptr, 2, 0);
  Exit();
}
