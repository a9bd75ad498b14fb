#pragma once

#include <wx/app.h>

class WxGUI;

// The wxWidgets application object; its start-up hook runs the installer procedure.
class InstallerApp : public wxApp {
public:
  bool OnInit() override;

  static WxGUI *frontEnd;
};
