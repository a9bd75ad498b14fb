#pragma once

#include <cstdint>

#include <wx/colour.h>
#include <wx/stattext.h>

// A static text that shows a colour of its creator's choice while disabled instead of the
// system's grey: its native window is never disabled.
class wxCustomStaticText : public wxStaticText {
public:
  wxCustomStaticText() = default;
  ~wxCustomStaticText() override;

  bool shownEnabled = true;
  wxColour disabledColour;
  // Invalid until the first disabling.
  wxColour savedForeground;

protected:
  // Swaps the foreground colour on real changes only; the native control stays enabled.
  void DoEnable(bool enable) override;
};

// A field or button label: a wxCustomStaticText that shows the opaque colour of
// `disabledColour` (0xAABBGGRR, alpha ignored) while disabled when the description's colours are
// in force, else a plain wxStaticText. The parent owns it.
wxStaticText *createStaticText(bool useCustomColours, wxWindow *parent, int id, const wxString &label,
                               const wxPoint &position, const wxSize &size, long style, uint32_t disabledColour);
