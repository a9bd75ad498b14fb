#include "gui/ScreenScale.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

double dpiScale = 1.0;

const char *const kScaleSentence = "The quick brown fox jumps over the lazy dog";

double scaleFromSentenceWidth(int width) {
  if (width <= 237)
    return 1.0;
  return width * 0.004219409282700422;
}

int measureScaleSentence() {
  wxBitmap bitmap(512, 512);
  wxMemoryDC dc(bitmap);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  wxCoord width = 0;
  wxCoord height = 0;
  dc.GetTextExtent(wxString::FromUTF8(kScaleSentence), &width, &height);
  dc.SelectObject(wxNullBitmap);
  return width;
}

int scaled(double value) { return static_cast<int>(value * dpiScale); }
