#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include <wx/image.h>

#include <wx/frame.h>

namespace guitest {

// Starts wxWidgets once for the test program (on the virtual display that wine-run.sh names)
// and keeps it up until the program ends; false when the toolkit could not start.
bool startToolkit();

// While one lives, failed toolkit checks are counted instead of failing the test (for a case
// where the toolkit is expected to complain).
class ExpectedToolkitChecks {
public:
  ExpectedToolkitChecks();
  ~ExpectedToolkitChecks();
  int count() const;
};

// The colour of a pixel as red, green and blue, for comparisons.
struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb &other) const { return red == other.red && green == other.green && blue == other.blue; }
};
Rgb pixelAt(const wxImage &image, int x, int y);
Rgb rgbOf(const wxColour &colour);
std::ostream &operator<<(std::ostream &out, const Rgb &rgb);
// How many pixels of the rectangle have exactly the colour.
int countPixels(const wxImage &image, const wxRect &area, const Rgb &colour);
// What the window shows now, read back through its client device context. This reads the
// window's own drawing, so another test's window that covers it on the shared display does not
// change the result.
wxImage windowPixels(wxWindow *window);
// The whole first display as it is shown now, windows of other tests included: for screenshots
// only, never for checks.
wxImage screenPixels();
// Keeps a picture as "screenshots/<name>" beside the test run, for people to look at.
bool saveScreenshot(const wxImage &picture, const char *name);

// Sets dpiScale for one scope and puts the old value back.
class ScaleOverride {
public:
  explicit ScaleOverride(double scale);
  ~ScaleOverride();

private:
  double saved_;
};

// Base of the tests that build real windows: the toolkit is up, and frame() is a shown
// top-level frame of 640 x 480 client pixels with a known background, destroyed after the test.
class ToolkitTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  wxFrame *frame() const { return frame_; }
  // Lets the toolkit handle the pending events and paint what is due.
  static void processEvents();

private:
  wxFrame *frame_ = nullptr;
};

} // namespace guitest
