/*
 * Shows a bitmap in a centred frame: the constructor sets up everything, and its paint handler
 * redraws the picture through an off-screen buffer.
 */
#include "gui/controls/SplashScreen.h"

#include <wx/dcbuffer.h>

SplashScreen::SplashScreen(const wxBitmap &bitmap, const wxSize &size, long style) {
  wxFrame::Create(nullptr, wxID_ANY, wxString(), wxDefaultPosition, size, style, "frame");
  image = bitmap;
  Centre(wxBOTH);
  Bind(wxEVT_PAINT, [this](wxPaintEvent &) {
    wxBufferedPaintDC dc(this);
    if (image.IsOk())
      dc.DrawBitmap(image, 0, 0, false);
  });
}

SplashScreen::~SplashScreen() = default;
