#include "tests/gui/ToolkitSession.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdlib>

namespace guitest {

namespace {

bool started = false;

void stopToolkit() {
  if (started)
    wxEntryCleanup();
  started = false;
}

} // namespace

bool startToolkit() {
  static bool tried = false;
  if (tried)
    return started;
  tried = true;
  static char name[] = "gui_tests";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  wxApp::SetInstance(new wxApp());
  started = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
  if (started)
    std::atexit(stopToolkit);
  return started;
}

void ToolkitTest::SetUp() {
  ASSERT_TRUE(startToolkit()) << "wxWidgets did not start; the tests need the virtual display of the xvfb fixture";
  frame_ = new wxFrame(nullptr, wxID_ANY, "gui test", wxPoint(20, 20), wxDefaultSize);
  frame_->SetClientSize(640, 480);
  frame_->SetBackgroundColour(wxColour(0x20, 0x40, 0x60));
  frame_->Show();
  processEvents();
}

void ToolkitTest::TearDown() {
  if (frame_)
    frame_->Destroy();
  frame_ = nullptr;
  processEvents();
}

void ToolkitTest::processEvents() {
  if (!wxTheApp)
    return;
  // Without a running main loop the application's own pending-event queue and the idle
  // handlers (which delete destroyed windows) are driven here.
  wxEventLoopBase *loop = wxEventLoopBase::GetActive();
  wxEventLoop temporary;
  if (!loop)
    wxEventLoopBase::SetActive(&temporary);
  for (int round = 0; round < 4; ++round) {
    while (wxEventLoopBase::GetActive()->Pending())
      wxEventLoopBase::GetActive()->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  if (!loop)
    wxEventLoopBase::SetActive(nullptr);
}

} // namespace guitest
