/*
 * Runs wxWidgets inside a test program that has no main loop of its own. The toolkit is started on
 * first use and shared by all tests, while each ToolkitTest gets its own frame and pumps events by
 * hand to have it shown, painted and finally deleted. Failed toolkit checks are routed into the
 * test results, and the pixel helpers copy what is on the screen into images that tests can
 * examine.
 */
#include "tests/gui/ToolkitSession.h"

#include "gui/ScreenScale.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>

namespace guitest {

namespace {

bool started = false;
// -1 means that no check is expected and a failure counts against the test; from 0 up it is the
// number seen. There is one counter for the program, so ExpectedToolkitChecks scopes must not
// nest.
int expectedChecks = -1;

// A failed toolkit check fails the running test, or is counted where one is expected; the
// toolkit's own handler would wait in a message box.
void onToolkitCheck(const wxString &file, int line, const wxString &, const wxString &condition,
                    const wxString &message) {
  if (expectedChecks >= 0) {
    ++expectedChecks;
    return;
  }
  ADD_FAILURE() << "wxWidgets check failed at " << file.utf8_str().data() << "(" << line
                << "): " << condition.utf8_str().data() << " " << message.utf8_str().data();
}

void stopToolkit() {
  if (started)
    wxEntryCleanup();
  started = false;
}

} // namespace

bool startToolkit() {
  // A failed start is remembered as well, so later tests get false at once instead of starting the
  // toolkit again.
  static bool tried = false;
  if (tried)
    return started;
  tried = true;
  static char name[] = "gui_tests";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  // Installed before the start so that checks failing during it are reported too.
  wxSetAssertHandler(onToolkitCheck);
  // The application object must exist before wxEntryStart, which would otherwise try to create one
  // itself.
  wxApp::SetInstance(new wxApp());
  started = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
  if (started)
    std::atexit(stopToolkit);
  return started;
}

ScaleOverride::ScaleOverride(double scale) : saved_(dpiScale) { dpiScale = scale; }
ScaleOverride::~ScaleOverride() { dpiScale = saved_; }

ExpectedToolkitChecks::ExpectedToolkitChecks() { expectedChecks = 0; }
ExpectedToolkitChecks::~ExpectedToolkitChecks() { expectedChecks = -1; }
int ExpectedToolkitChecks::count() const { return expectedChecks; }

Rgb pixelAt(const wxImage &image, int x, int y) {
  return Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

Rgb rgbOf(const wxColour &colour) { return Rgb{colour.Red(), colour.Green(), colour.Blue()}; }

std::ostream &operator<<(std::ostream &out, const Rgb &rgb) {
  return out << "(" << rgb.red << ", " << rgb.green << ", " << rgb.blue << ")";
}

int countPixels(const wxImage &image, const wxRect &area, const Rgb &colour) {
  int count = 0;
  // The rectangle is not clipped, so it must lie within the image.
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x)
      count += pixelAt(image, x, y) == colour;
  return count;
}

wxImage windowPixels(wxWindow *window) {
  wxSize size = window->GetClientSize();
  wxClientDC screen(window);
  wxBitmap copy(size.x, size.y, 24);
  {
    // The inner block ends the memory context, which releases the bitmap before it is converted.
    wxMemoryDC memory(copy);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
  }
  return copy.ConvertToImage();
}

wxImage screenPixels() {
  wxRect screen = wxDisplay(0u).GetGeometry();
  wxScreenDC screenDC;
  wxBitmap shot(screen.width, screen.height, 24);
  {
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, screen.width, screen.height, &screenDC, screen.x, screen.y);
  }
  return shot.ConvertToImage();
}

bool saveScreenshot(const wxImage &picture, const char *name) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
    wxImage::AddHandler(new wxPNGHandler);
  // A failed wxMkdir of an existing folder would show a log message box and wait for it.
  if (!wxDirExists("screenshots"))
    wxMkdir("screenshots");
  return picture.SaveFile(wxString("screenshots/") + name, wxBITMAP_TYPE_PNG);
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
  // Destroy only schedules the deletion of a top-level window; the idle handling in processEvents
  // carries it out. The frame is null when SetUp failed.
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
  // Handling events and idle work can queue more events, hence several rounds; the fixed number
  // keeps constant idle requests from holding up the test.
  for (int round = 0; round < 4; ++round) {
    while (wxEventLoopBase::GetActive()->Pending())
      wxEventLoopBase::GetActive()->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  // The temporary loop dies on return, so it must not stay registered as the active one.
  if (!loop)
    wxEventLoopBase::SetActive(nullptr);
}

} // namespace guitest
