#include "gui/WxGUI.h"

#include <cstdio>
#include <string>

#include "engine/ExitCodes.h"
#include "engine/Installer.h"
#include "foundation/InstallerFileUtils.h"
#include "gui/InstallerApp.h"

#include "engine/MainProcedureContext.h"
#include "foundation/PConsole.h"

#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

WxGUI::WxGUI(bool uninstallerFlag) : GenericUI(uninstallerFlag, 0) {}

WxGUI::~WxGUI() = default;

int WxGUI::confirmCancel() {
  if (!installer)
    return 0;
  // Also reached from the console control handler's thread: only the published copy is read.
  std::string message;
  int state = installer->getPublishedAbortMessage(message, nullptr);
  if (state == 1 || state == 5)
    return 0;
  return wxMessageBox(wxString::FromUTF8("Do you really want to abort the installation?"),
                      wxString::FromUTF8("Quirn Software installer"), wxYES_NO | wxICON_QUESTION) == wxYES;
}

int WxGUI::askConfirmation(const char *text, int kind) {
  wxString message = wxString::FromUTF8(text ? text : "");
  wxString title = wxString::FromUTF8("Quirn Software installer");
  if (kind == 1) {
    wxMessageBox(message, title, wxOK | wxICON_INFORMATION);
    return 0;
  }
  if (kind == 2)
    return wxMessageBox(message, title, wxYES_NO | wxICON_QUESTION) == wxYES;
  return wxMessageBox(message, title, wxOK | wxCANCEL | wxICON_QUESTION) == wxOK;
}

int WxGUI::showMessage(const char *text, const char *caption, int severity, int) {
  long style = wxOK | (severity >= 2 ? wxICON_ERROR : severity == 1 ? wxICON_WARNING : wxICON_INFORMATION);
  wxString title = caption && *caption ? wxString::FromUTF8(caption) : wxString::FromUTF8("Quirn Software installer");
  wxMessageBox(wxString::FromUTF8(text ? text : ""), title, style);
  return 0;
}

namespace {

PConsole *assertLog = nullptr;

// A failed toolkit check is written to the debug log; a shipped installer never stops in a
// debugger trap for one.
void logAssertion(const wxString &file, int line, const wxString &function, const wxString &condition,
                  const wxString &message) {
  if (assertLog)
    assertLog->Print("WARNING: wxWidgets check failed at %s(%d) in %s: %s %s", file.utf8_str().data(), line,
                     function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}

} // namespace

int WxGUI::runMainProcedure(MainProcedure mainProcedure, MainProcedureContext *mainContext) {
  assertLog = mainContext ? mainContext->log : nullptr;
  wxSetAssertHandler(logAssertion);
  procedure = mainProcedure;
  context = mainContext;
  InstallerApp::frontEnd = this;
  wxString program = wxString::FromUTF8(InstallerFileUtils::getExecutablePath() ? InstallerFileUtils::getExecutablePath() : "");
  wchar_t *argv[2] = {const_cast<wchar_t *>(program.wc_str()), nullptr};
  int argc = 1;
  int result = wxEntry(argc, argv);
  InstallerApp::frontEnd = nullptr;
  // The toolkit could not start (no display): nothing ran.
  if (!procedureRan)
    reportNoWindow();
  return exitCodeSet ? exitCode : runResult(result);
}

void WxGUI::reportNoWindow() {
  const char *text = "ERROR: The graphical installer cannot show a window. Run it with -gui=0 for the console "
                     "front end, or with -auto or -configFile to install unattended.";
  fprintf(stderr, "%s\n", text);
  fflush(stderr);
  if (context && context->log)
    context->log->Print("%s", text);
  setExitCode(kExitNoWindow);
}
