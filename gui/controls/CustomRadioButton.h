#pragma once

#include "gui/controls/SettableControl.h"

#include <cstdint>

#include <wx/radiobut.h>

class wxStaticText;

// A native radio button with its text in a separate label (in the description's colours); a
// click on the label selects the button and reports it to `notifyWindow`.
class wxCustomRadioButton : public wxRadioButton, public wxSettableControl {
public:
  // A negative width or height takes the button's own plus the label's; the label shows
  // labelColour when valid and the opaque colour of disabledColour (0xAABBGGRR) while disabled.
  wxCustomRadioButton(wxWindow *notifyWindow, wxWindow *parent, int id, const wxString &label, const wxPoint &position,
                      const wxSize &size, long style, const wxColour &labelColour, uint32_t disabledColour);

  void setValue(bool on) override { SetValue(on); }
  bool getValue() override { return GetValue(); }
  wxWindow *getWindow() override { return this; }
  // Enables or disables the label, then the button.
  bool Enable(bool enable = true) override;
  // The same tooltip on the label and the button.
  virtual void setToolTipText(const wxString &text);

  wxStaticText *label = nullptr;
  wxPoint labelOffset;
  // Not owned.
  wxWindow *notifyWindow = nullptr;

protected:
  // Keeps the label at its offset with its own size.
  void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
  void onLabelClick(wxMouseEvent &event);
};
