/*
 * Shows a check box and a radio button from six pictures, one for each pairing of off or on with
 * normal, hover or disabled. A derived constructor fixes its colours and sizes and then calls
 * renderImages, which has renderImage draw each look at double size and scales it down, so that
 * the edges come out smooth. After that, paint only picks a slot from the value, enabled and
 * hovered, copies the bitmap and draws the label beside it. A changed value goes through
 * storeValue, which asks for the repaint.
 */
#include "gui/controls/OwnerDrawnToggles.h"

#include "gui/ImageScaling.h"
#include "gui/ScreenScale.h"
#include "gui/controls/ColourFunctions.h"

#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>

namespace {

// The weight tables of the toggle pictures, apart from the page pictures'.
ResampleWeightCache toggleWeightCache;

// A fifth of the colour over four fifths of the background.
wxColour faded(const wxColour &colour, const wxColour &background) { return blendColours(colour, background, 0.2f); }

} // namespace

ToggleControlBase::ToggleControlBase(wxWindow *parentWindow, int controlId, const wxString &label,
                                     const wxPoint &controlPosition, const wxSize &controlSize,
                                     const int *normalColours, const int *activeColours, long style, int bits,
                                     const wxFont *labelFont)
    : wxCustomControl(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours, style,
                      bits, labelFont) {}

ToggleControlBase::~ToggleControlBase() = default;

void ToggleControlBase::renderImages() {
  // A picture of no pixels cannot be drawn or scaled: such a control shows only its label.
  if (size.x <= 0 || size.y <= 0)
    return;
  int slot = 0;
  // The counter runs in step with ToggleImage: off before on, and within each normal, hover,
  // disabled. It moves on even when scaling fails, so later pictures keep their slots.
  for (bool on : {false, true})
    for (int look = 0; look < 3; ++look) {
      wxImage image = renderImage(on, look == 1, look != 2);
      wxImage small = resampleImage(toggleWeightCache, image, size.x, size.y);
      if (small.IsOk())
        images[slot].reset(new wxBitmap(small));
      ++slot;
    }
}

// Relies on the order of ToggleImage: a hovered control that is on gives 3 + 1, which is kOnHover.
// Disabled is tested first and so wins over hover.
int ToggleControlBase::currentImage() {
  int base = getValue() ? kOnNormal : kOffNormal;
  if (!enabled)
    return base + 2;
  return hovered ? base + 1 : base;
}

void ToggleControlBase::paint(wxDC &dc) {
  const std::unique_ptr<wxBitmap> &image = images[currentImage()];
  if (!image)
    return;
  dc.DrawBitmap(*image, 0, 0, false);
  dc.SetFont(font);
  wxColour colour = getValue() ? activeForeground : foreground;
  if (!enabled)
    colour = faded(colour, parentBackground());
  dc.SetTextForeground(colour);
  // A label of several lines is centred as a block.
  const int x = labelX();
  // A control narrower than the label's offset gets a width of 0 instead of a negative one.
  dc.DrawLabel(text, wxRect(x, 0, std::max(0, size.x - x), size.y), wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL);
}

void ToggleControlBase::storeValue(bool &state, bool on) {
  if (state == on)
    return;
  state = on;
  repaint();
}

wxSpecialCheckBox::wxSpecialCheckBox(wxWindow *parentWindow, int controlId, const wxString &label,
                                     const wxPoint &controlPosition, const wxSize &controlSize,
                                     const int *normalColours, const int *activeColours, long style, int bits,
                                     const wxFont *labelFont, int hoverColourValue, int markColourValue)
    : ToggleControlBase(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours,
                        style, bits, labelFont) {
  wxColour under = parentBackground();
  hoverColour = flattenColour(static_cast<uint32_t>(hoverColourValue), under);
  markColour = flattenColour(static_cast<uint32_t>(markColourValue), under);
  // Has to come last and in the derived class: renderImage is virtual and draws with the colours
  // set just above.
  renderImages();
}

void wxSpecialCheckBox::sendCommand(int commandId) {
  // The state flips even without a parent. The event is only queued, so its handler runs after the
  // change.
  setValue(!getValue());
  if (!parent)
    return;
  wxCommandEvent command(wxEVT_CHECKBOX, commandId);
  parent->GetEventHandler()->AddPendingEvent(command);
}

// The halo's square, 64 at double size, takes 32; 4 more keep the label clear of it.
int wxSpecialCheckBox::labelX() const { return scaled(32) + scaled(4); }

wxImage wxSpecialCheckBox::renderImage(bool on, bool hover, bool enabledLook) {
  wxColour under = parentBackground();
  int width = 2 * size.x;
  int height = 2 * size.y;
  wxBitmap bitmap(width, height, 24);
  {
    // The block ends the DC's hold on the bitmap before ConvertToImage reads it.
    wxMemoryDC dc(bitmap);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(under));
    dc.DrawRectangle(0, 0, width, height);
    int big = scaled(64);
    int box = scaled(40);
    // Halo and box share one centre. At scale 1 and a control height of 32 the picture is 64 high:
    // the halo starts at 0 and the box, 40 wide, at 12 both ways.
    int top64 = (height - big) / 2;
    int inset = (big - box) / 2;
    int top40 = (height - box) / 2;
    if (hover && enabledLook) {
      dc.SetBrush(wxBrush(hoverColour));
      dc.DrawRoundedRectangle(0, top64, big, big, scaled(4));
    }
    wxColour border = enabledLook ? foreground : faded(foreground, under);
    wxColour fill = on ? activeBackground : background;
    wxColour mark = markColour;
    if (!enabledLook) {
      fill = faded(fill, under);
      mark = faded(mark, under);
    }
    // Only an empty box has a border; its 2 at double size come out as about one pixel.
    dc.SetPen(on ? *wxTRANSPARENT_PEN : wxPen(border, 2));
    dc.SetBrush(wxBrush(fill));
    dc.DrawRoundedRectangle(inset, top40, box, box, scaled(2));
    if (on) {
      dc.SetPen(wxPen(mark, scaled(6)));
      // In the same example the two strokes run from (18, 34) to (28, 44) and on to (46, 26),
      // inside the box that spans 12 to 52.
      int a = top40 + scaled(10);
      int b = inset + scaled(6);
      int bottom = a + scaled(22);
      dc.DrawLine(b, bottom - scaled(10), b + scaled(10), bottom);
      dc.DrawLine(b + scaled(10), bottom, b + scaled(28), bottom - scaled(18));
    }
  }
  return bitmap.ConvertToImage();
}

wxSpecialRadioButton::wxSpecialRadioButton(wxWindow *parentWindow, int controlId, const wxString &label,
                                           const wxPoint &controlPosition, const wxSize &controlSize,
                                           const int *normalColours, const int *activeColours, long style, int bits,
                                           const wxFont *labelFont, int hoverColourValue, int dotColourValue, int hover,
                                           int circle, int dot)
    : ToggleControlBase(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours,
                        style, bits, labelFont) {
  // The radii must be scaled before renderImages at the end, which draws with them.
  hoverRadius = scaled(hover);
  circleRadius = scaled(circle);
  dotRadius = scaled(dot);
  wxColour under = parentBackground();
  hoverColour = flattenColour(static_cast<uint32_t>(hoverColourValue), under);
  dotColour = flattenColour(static_cast<uint32_t>(dotColourValue), under);
  renderImages();
}

void wxSpecialRadioButton::sendCommand(int commandId) {
  if (selected || !parent)
    return;
  wxCommandEvent command(wxEVT_RADIOBUTTON, commandId);
  parent->GetEventHandler()->AddPendingEvent(command);
}

int wxSpecialRadioButton::labelX() const { return size.y + scaled(2); }

wxImage wxSpecialRadioButton::renderImage(bool on, bool hover, bool enabledLook) {
  wxColour under = parentBackground();
  // The odd size gives a true middle pixel: a control 20 high has 41 rows, and row 20 has 20 on
  // either side.
  wxImage image(2 * size.x + 1, 2 * size.y + 1);
  image.SetRGB(wxRect(0, 0, image.GetWidth(), image.GetHeight()), background.Red(), background.Green(),
               background.Blue());
  // The circle sits in the square at the left end; fillDisc skips what falls outside.
  wxPoint centre((2 * size.y + 1) / 2, (2 * size.y + 1) / 2);
  auto look = [&](const wxColour &colour) { return enabledLook ? colour : faded(colour, under); };
  if (hover && enabledLook)
    fillDisc(image, centre, 2 * hoverRadius, hoverColour);
  // Larger discs go first and smaller ones cover them. With a circleRadius of 8 the ring is what a
  // disc of 15 leaves of one of 17, about one pixel after scaling; a selected button gets a single
  // disc of 16 with the dot on top.
  if (!on)
    fillDisc(image, centre, 2 * circleRadius + 1, look(foreground));
  fillDisc(image, centre, on ? 2 * circleRadius : 2 * circleRadius - 1, look(on ? activeBackground : background));
  if (on)
    fillDisc(image, centre, 2 * dotRadius, look(dotColour));
  return image;
}
