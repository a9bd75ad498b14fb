/*
 * Loads a picture from a fixture file, shows it in a splash window and checks the window's place
 * on the first display and the pixels it paints.
 */
#include "gui/controls/SplashScreen.h"

#include "gui/ImageLoader.h"
#include "tests/gui/controls/ControlTesting.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <wx/display.h>

#include <string>

using namespace guitest;

using SplashScreenOnDisplay = ToolkitTest;

// The splash picture is shown in the middle of the screen.
TEST_F(SplashScreenOnDisplay, ShowsThePictureInTheMiddleOfTheScreen) {
  // The fixture's frame is hidden first, so it cannot cover the splash window.
  frame()->Hide();
  // 160 x 100, orange with a blue band across the middle rows.
  std::string data =
      testsupport::readWholeFile(testsupport::windowsPath(std::string(QUIRN_FIXTURES_DIR) + "/gui/splash.png"));
  wxImage picture = loadImage(reinterpret_cast<const uint8_t *>(data.data()), static_cast<int>(data.size()));
  ASSERT_TRUE(picture.IsOk());
  wxBitmap bitmap(picture);
  SplashScreen *splash = new SplashScreen(bitmap, bitmap.GetSize(), wxBORDER_NONE | wxFRAME_NO_TASKBAR);
  EXPECT_EQ("frame", splash->GetName());
  EXPECT_TRUE(splash->image.IsSameAs(bitmap)) << "a shared copy";
  splash->Show();
  splash->Raise();
  splash->Refresh();
  splash->Update();
  processEvents();

  // The unsigned literal selects the constructor that takes a display index. On a display 1920
  // pixels wide starting at 0, the expected left edge is (1920 - 160) / 2 = 880.
  wxRect screen = wxDisplay(0u).GetGeometry();
  wxRect placed = splash->GetScreenRect();
  EXPECT_EQ(wxSize(160, 100), placed.GetSize());
  EXPECT_NEAR(screen.x + (screen.width - 160) / 2, placed.x, 1);
  EXPECT_NEAR(screen.y + (screen.height - 100) / 2, placed.y, 1);

  wxImage pixels = windowPixels(splash);
  wxPoint centre(80, 50);
  EXPECT_EQ((Rgb{0, 0, 255}), pixelAt(pixels, centre.x, centre.y)) << "the band";
  EXPECT_EQ((Rgb{255, 128, 0}), pixelAt(pixels, centre.x, centre.y - 30));
  // This is pixel (1, 99), in the bottom row, so the picture must reach the window's lower edge.
  EXPECT_EQ((Rgb{255, 128, 0}), pixelAt(pixels, centre.x - 79, centre.y + 49));
  splash->Destroy();
}
