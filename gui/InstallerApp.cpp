#include "gui/InstallerApp.h"

#include "gui/WxGUI.h"

#include <wx/toplevel.h>

// Registers the application factory at start-up; the entry is called by WxGUI.
wxIMPLEMENT_APP_NO_MAIN(InstallerApp);

WxGUI *InstallerApp::frontEnd = nullptr;

bool InstallerApp::OnInit() {
  WxGUI *ui = frontEnd;
  if (!ui || !ui->procedure)
    return false;
  ui->procedureRan = true;
  if (ui->procedure(ui->context) != 0)
    return false;
  // A run that shows no window would end at once as if it had done its work.
  if (wxTopLevelWindows.empty() && !ui->exitCodeSet) {
    ui->reportNoWindow();
    return false;
  }
  // The main loop runs until the main frame ends it; with no window left there is nothing
  // that could, so the loop ends at once.
  if (wxTopLevelWindows.empty())
    CallAfter([this] { ExitMainLoop(); });
  return true;
}
