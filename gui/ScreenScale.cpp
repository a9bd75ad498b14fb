/*
 * Works out how far sizes must grow on this screen and holds the two process-wide factors. The
 * width of a fixed sentence and the vertical DPI each give a scale, and the larger one wins.
 * measureScreenScale only returns it; dpiScale stays 1.0 until a caller assigns it.
 */
#include "gui/ScreenScale.h"

#include <wx/dcscreen.h>
#include <wx/settings.h>

double dpiScale = 1.0;
double fontScale = 1.0;

const char *const kScaleSentence = "The quick brown fox jumps over the lazy dog";

double scaleFromSentenceWidth(int width) {
  if (width <= 237)
    return 1.0;
  // The factor is 1/237: a width of 474 gives 2.0.
  return width * 0.004219409282700422;
}

double scaleForScreen(int sentenceWidth, int dpi) {
  const double scale = scaleFromSentenceWidth(sentenceWidth);
  // 144 DPI gives 1.5, which beats a sentence of 300 pixels (about 1.27).
  const double system = dpi > 96 ? dpi / 96.0 : 1.0;
  return scale > system ? scale : system;
}

int measureScaleSentence() {
  // On the screen: a memory device context reports 96 DPI whatever the screen has.
  wxScreenDC dc;
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  wxCoord width = 0;
  wxCoord height = 0;
  dc.GetTextExtent(wxString::FromUTF8(kScaleSentence), &width, &height);
  return width;
}

int screenDpi() {
  wxScreenDC dc;
  return dc.GetPPI().y;
}

double measureScreenScale() { return scaleForScreen(measureScaleSentence(), screenDpi()); }

int scaled(double value) { return static_cast<int>(value * dpiScale); }
