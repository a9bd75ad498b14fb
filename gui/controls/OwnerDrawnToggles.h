#pragma once

#include "gui/controls/CustomControl.h"
#include "gui/controls/SettableControl.h"

#include <memory>

#include <wx/bitmap.h>

// Image slots of the owner-drawn check box and radio button.
enum ToggleImage : int {
  kOffNormal = 0,
  kOffHover,
  kOffDisabled,
  kOnNormal,
  kOnHover,
  kOnDisabled,
};

// The look shared by the two owner-drawn on/off controls: six pictures rendered at twice the
// size and scaled down once, at construction, and the label right of the picture.
class ToggleControlBase : public wxCustomControl, public wxSettableControl {
public:
  ToggleControlBase(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                    const int *normalColours, const int *activeColours, long style, int styleBits, const wxFont *font);
  ~ToggleControlBase() override;

  wxWindow *getWindow() override { return this; }
  // Return is the page's default button's, as on Windows.
  bool takesReturn() const override { return false; }
  // The picture of the state (on or off, then disabled, hover or normal) and the label.
  void paint(wxDC &dc) override;
  // The slot that paint shows now.
  int currentImage();

  std::unique_ptr<wxBitmap> images[6];

protected:
  // Renders the six pictures through renderImage, in slot order.
  void renderImages();
  // The picture of one look at twice the control's size (plus one for the radio button).
  virtual wxImage renderImage(bool on, bool hover, bool enabledLook) = 0;
  // Left edge of the label.
  virtual int labelX() const = 0;
  // Stores a changed state and repaints.
  void storeValue(bool &state, bool on);
};

// The owner-drawn check box: a rounded box with a check mark, a halo while hovered.
class wxSpecialCheckBox : public ToggleControlBase {
public:
  // hoverColour and markColour are values (0xAABBGGRR) laid over the parent's background.
  wxSpecialCheckBox(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                    const int *normalColours, const int *activeColours, long style, int styleBits, const wxFont *font,
                    int hoverColourValue, int markColourValue);

  void setValue(bool on) override { storeValue(checked, on); }
  bool getValue() override { return checked; }
  // Toggles, then posts wxEVT_CHECKBOX with the id to the parent: the field reads the new state.
  void sendCommand(int commandId) override;

  bool checked = false;
  wxColour hoverColour;
  wxColour markColour;

protected:
  wxImage renderImage(bool on, bool hover, bool enabledLook) override;
  int labelX() const override;
};

// The owner-drawn radio button: a ring, a filled circle with a dot when selected, a disc while
// hovered. It has no group logic: its field clears the others.
class wxSpecialRadioButton : public ToggleControlBase {
public:
  // The radii are description units, scaled here.
  wxSpecialRadioButton(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                       const int *normalColours, const int *activeColours, long style, int styleBits,
                       const wxFont *font, int hoverColourValue, int dotColourValue, int hoverRadius, int circleRadius,
                       int dotRadius);

  void setValue(bool on) override { storeValue(selected, on); }
  bool getValue() override { return selected; }
  // Posts wxEVT_RADIOBUTTON with the id to the parent unless already selected; the state is
  // left to the field.
  void sendCommand(int commandId) override;

  int hoverRadius = 0;
  int circleRadius = 0;
  int dotRadius = 0;
  bool selected = false;
  wxColour hoverColour;
  wxColour dotColour;

protected:
  wxImage renderImage(bool on, bool hover, bool enabledLook) override;
  int labelX() const override;
};
