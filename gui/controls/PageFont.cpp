#include "gui/controls/PageFont.h"

#include "gui/ScreenScale.h"

#include <wx/settings.h>
#include <wx/window.h>

wxFont makeFont(int size, int weight, wxWindow *window) {
  wxFont font = window ? window->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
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
