#pragma once

#include <wx/app.h>

class wxCommandEvent;

// The wxWidgets application object: its start-up hook measures the screen scale and runs the
// installer procedure; the initialisation worker's ID_INIT_DONE opens the main window.
class InstallerApp : public wxApp {
public:
  ~InstallerApp() override = default;
  bool OnInit() override;
  // Opens the main frame, or ends the main loop when the initialisation failed.
  void onInitializationDone(wxCommandEvent &event);

  // The installer procedure's result in OnInit; 0 before it ran.
  static int procedureResult;
};
