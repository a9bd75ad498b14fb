#pragma once

#include <gtest/gtest.h>

#include <wx/frame.h>

namespace guitest {

// Starts wxWidgets once for the test program (on the virtual display that wine-run.sh names)
// and keeps it up until the program ends; false when the toolkit could not start.
bool startToolkit();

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
