/*
 * Makes labels that swap their foreground colour when they are disabled or enabled, and chooses at
 * creation between that kind and the toolkit's own.
 */
#include "gui/controls/CustomStaticText.h"

wxCustomStaticText::~wxCustomStaticText() = default;

void wxCustomStaticText::DoEnable(bool enable) {
  // Without this check a second disabling would save disabledColour as the colour to restore.
  if (enable == shownEnabled)
    return;
  shownEnabled = enable;
  if (!enable) {
    savedForeground = GetForegroundColour();
    SetForegroundColour(disabledColour);
  } else {
    SetForegroundColour(savedForeground);
  }
  // The toolkit's own enabling is left out, so that the system's grey never shows.
}

wxStaticText *createStaticText(bool useCustomColours, wxWindow *parent, int id, const wxString &label,
                               const wxPoint &position, const wxSize &size, long style, uint32_t disabledColour) {
  if (!useCustomColours)
    return new wxStaticText(parent, id, label, position, size, style, "staticText");
  wxCustomStaticText *text = new wxCustomStaticText();
  text->Create(parent, id, label, position, size, style, "staticText");
  // The lowest byte is red: 0xFF3366CC gives red 0xCC, green 0x66 and blue 0x33.
  text->disabledColour =
      wxColour(disabledColour & 0xffu, (disabledColour >> 8) & 0xffu, (disabledColour >> 16) & 0xffu);
  return text;
}
