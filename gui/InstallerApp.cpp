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
  if (ui->procedure(ui->context) != 0)
    return false;
  // The main loop runs until the main frame ends it; with no window left there is nothing
  // that could, so the loop ends at once.
  if (wxTopLevelWindows.empty())
    CallAfter([this] { ExitMainLoop(); });
  return true;
}
