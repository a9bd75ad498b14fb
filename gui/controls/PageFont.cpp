/*
 * Derives the fonts of page items from the window's or the system's font; fontScale can only
 * shrink a size, while pixel heights go through scaled().
 */
#include "gui/controls/PageFont.h"

#include "gui/ScreenScale.h"

#include <wx/settings.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>

wxFont pageGuiFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (fontScale < 1.0)
    font.SetFractionalPointSize(font.GetFractionalPointSize() * fontScale);
  return font;
}

int pagePoints(int points) {
  if (points <= 0 || fontScale >= 1.0)
    return points;
  // 9 points at 0.75 make 6.75 and round to 7; a result of 0 is raised to 1.
  return std::max(1, static_cast<int>(std::lround(points * fontScale)));
}

wxFont makeFont(int size, int weight, wxWindow *window) {
  wxFont font = window ? window->GetFont() : pageGuiFont();
  // The width of 0 leaves the glyph width to the toolkit.
  if (size != -1)
    font.SetPixelSize(wxSize(0, scaled(size)));
  if (weight == 2)
    font.SetWeight(wxFONTWEIGHT_LIGHT);
  else if (weight == 3)
    font.SetWeight(wxFONTWEIGHT_BOLD);
  else if (weight != 0)
    font.SetWeight(wxFONTWEIGHT_NORMAL);
  return font;
}
