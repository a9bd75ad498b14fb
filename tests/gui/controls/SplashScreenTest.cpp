#include "gui/controls/SplashScreen.h"

#include "gui/ImageLoader.h"
#include "tests/gui/controls/ControlTesting.h"

#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filefn.h>

#include <string>

#include <png.h>

using namespace guitest;

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// A 160 x 100 RGB picture: orange with a blue band across the middle rows.
std::string splashPng() {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, appendToString, nullptr);
  png_set_IHDR(png, info, 160, 100, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::string row(160 * 3, '\0');
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) {
      bool band = y >= 40 && y < 60;
      row[3 * x] = static_cast<char>(band ? 0 : 255);
      row[3 * x + 1] = static_cast<char>(band ? 0 : 128);
      row[3 * x + 2] = static_cast<char>(band ? 255 : 0);
    }
    png_write_row(png, reinterpret_cast<png_bytep>(&row[0]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

} // namespace

using SplashScreenOnDisplay = ToolkitTest;

// Smoke test on the virtual display: the splash picture is shown in the middle of the screen,
// and a screenshot of the whole screen is kept for people to look at.
TEST_F(SplashScreenOnDisplay, ShowsThePictureInTheMiddleOfTheScreen) {
  frame()->Hide();
  std::string data = splashPng();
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

  wxRect screen = wxDisplay(0u).GetGeometry();
  wxRect placed = splash->GetScreenRect();
  EXPECT_EQ(wxSize(160, 100), placed.GetSize());
  EXPECT_NEAR(screen.x + (screen.width - 160) / 2, placed.x, 1);
  EXPECT_NEAR(screen.y + (screen.height - 100) / 2, placed.y, 1);

  wxScreenDC screenDC;
  wxBitmap shot(screen.width, screen.height, 24);
  {
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, screen.width, screen.height, &screenDC, screen.x, screen.y);
  }
  wxImage pixels = shot.ConvertToImage();
  wxPoint centre(placed.x + 80 - screen.x, placed.y + 50 - screen.y);
  EXPECT_EQ((Rgb{0, 0, 255}), pixelAt(pixels, centre.x, centre.y)) << "the band";
  EXPECT_EQ((Rgb{255, 128, 0}), pixelAt(pixels, centre.x, centre.y - 30));
  EXPECT_EQ((Rgb{255, 128, 0}), pixelAt(pixels, centre.x - 79, centre.y + 49));
  wxImage::AddHandler(new wxPNGHandler);
  // A failed wxMkdir of an existing folder would show a log message box and wait for it.
  if (!wxDirExists("screenshots"))
    wxMkdir("screenshots");
  EXPECT_TRUE(pixels.SaveFile("screenshots/splash.png", wxBITMAP_TYPE_PNG));
  splash->Destroy();
}
