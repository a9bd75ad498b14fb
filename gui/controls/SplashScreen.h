#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>

// A top-level frame in the middle of the screen that only paints its picture.
class SplashScreen : public wxFrame {
public:
  // The frame gets the given size and style; the creator shows, raises and repaints it.
  SplashScreen(const wxBitmap &bitmap, const wxSize &size, long style);
  ~SplashScreen() override;

  // A shared copy of the constructor's bitmap.
  wxBitmap image;
};
