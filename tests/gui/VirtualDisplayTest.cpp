#include "tests/gui/ToolkitSession.h"

#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>

using guitest::ToolkitTest;

using VirtualDisplay = ToolkitTest;

// The test run's display is there: a real frame with a child panel is created, placed and
// painted, and the pixels read back from the window are the panel's colour.
TEST_F(VirtualDisplay, ShowsARealWindowWithItsColours) {
  ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "wine-run.sh gives every Wine run the fixture's display";
  wxPanel *panel = new wxPanel(frame(), wxID_ANY, wxPoint(10, 20), wxSize(200, 100));
  panel->SetBackgroundColour(wxColour(0xC0, 0x30, 0x10));
  panel->Refresh();
  panel->Update();
  processEvents();

  ASSERT_TRUE(frame()->GetHWND() != nullptr);
  EXPECT_TRUE(frame()->IsShownOnScreen());
  EXPECT_EQ(wxRect(10, 20, 200, 100), panel->GetRect());
  EXPECT_EQ(wxSize(640, 480), frame()->GetClientSize());

  wxImage pixels = guitest::windowPixels(panel);
  for (wxPoint point : {wxPoint(0, 0), wxPoint(100, 50), wxPoint(199, 99)}) {
    SCOPED_TRACE(testing::Message() << point.x << "," << point.y);
    EXPECT_EQ(0xC0, pixels.GetRed(point.x, point.y));
    EXPECT_EQ(0x30, pixels.GetGreen(point.x, point.y));
    EXPECT_EQ(0x10, pixels.GetBlue(point.x, point.y));
  }
}
