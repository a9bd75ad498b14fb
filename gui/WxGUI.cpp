#include "gui/WxGUI.h"

#include "engine/Installer.h"
#include "foundation/InstallerFileUtils.h"
#include "gui/InstallerApp.h"

#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

WxGUI::WxGUI(bool uninstallerFlag) : uninstaller(uninstallerFlag) {}

WxGUI::~WxGUI() = default;

int WxGUI::confirmCancel() {
  if (!installer)
    return 0;
  int state = installer->getState();
  if (state == 1 || state == 5)
    return 0;
  return wxMessageBox(wxString::FromUTF8("Do you really want to abort the installation?"),
                      wxString::FromUTF8("Quirn Software installer"), wxYES_NO | wxICON_QUESTION) == wxYES;
}

int WxGUI::showMessage(const char *text, const char *caption, int severity, int) {
  long style = wxOK | (severity >= 2 ? wxICON_ERROR : severity == 1 ? wxICON_WARNING : wxICON_INFORMATION);
  wxString title = caption && *caption ? wxString::FromUTF8(caption) : wxString::FromUTF8("Quirn Software installer");
  wxMessageBox(wxString::FromUTF8(text ? text : ""), title, style);
  return 0;
}

int WxGUI::runMainProcedure(MainProcedure mainProcedure, MainProcedureContext *mainContext) {
  procedure = mainProcedure;
  context = mainContext;
  InstallerApp::frontEnd = this;
  wxString program = wxString::FromUTF8(InstallerFileUtils::getExecutablePath() ? InstallerFileUtils::getExecutablePath() : "");
  wchar_t *argv[2] = {const_cast<wchar_t *>(program.wc_str()), nullptr};
  int argc = 1;
  int result = wxEntry(argc, argv);
  InstallerApp::frontEnd = nullptr;
  return exitCodeSet ? exitCode : result;
}
