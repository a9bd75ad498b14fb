/*
 * Draws button symbols pixel by pixel and shows them from ready bitmaps. createBitmaps asks the
 * derived class's paintIcon for one bitmap per state; paintIcon takes a filled image and a symbol
 * colour from stateImage, adds its strokes and puts the result in the slot. Painting then only
 * picks the bitmap that currentState names, so a change of size or colours shows only after
 * createBitmaps runs again.
 */
#include "gui/controls/TitleBarButtons.h"

#include "engine/description/ColourTheme.h"
#include "gui/ImageScaling.h"
#include "gui/ScreenScale.h"
#include "gui/controls/ColourFunctions.h"

#include <wx/dc.h>
#include <wx/image.h>

namespace {

// Rounds up to the parity that lets a stroke lie symmetrically: 3 becomes 4 here, and 4 becomes 5
// in odd.
int even(int value) { return value % 2 ? value + 1 : value; }
int odd(int value) { return value % 2 ? value : value + 1; }

enum Direction : int { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };

// The horizontal bar of the back arrow and of the minimise button.
void drawShaft(wxImage &image, const wxColour &colour) {
  int width = image.GetWidth();
  int height = image.GetHeight();
  // Even, so that the rows lie equally above and below the middle: 2 gives height / 2 - 1 and
  // height / 2, the rows where the arrow's head strokes start.
  int thickness = even(scaled(2));
  int length = scaled(22);
  for (int i = 0; i < thickness; ++i)
    pixelRun(wxPoint(width / 2 - length / 2, height / 2 - thickness / 2 + i), kRight, length, colour, image);
}

void store(std::unique_ptr<wxBitmap> &slot, const wxImage &image) { slot.reset(new wxBitmap(image)); }

} // namespace

TitleBarButtonBase::TitleBarButtonBase(wxWindow *parentWindow, int controlId, const wxString &label,
                                       const wxPoint &controlPosition, const wxSize &controlSize,
                                       const int *normalColours, const int *activeColours, long style, int bits)
    : wxCustomControl(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours, style,
                      bits, nullptr) {}

TitleBarButtonBase::~TitleBarButtonBase() = default;

// paintIcon is pure virtual, so the base constructor cannot do this. The state numbers double as
// indices into bitmaps.
void TitleBarButtonBase::createBitmaps() {
  for (int state = kDisabled; state <= kPressed; ++state)
    paintIcon(state, bitmaps[state]);
}

int TitleBarButtonBase::currentState() const {
  // The order decides when flags overlap: disabled hides pressed, and pressed hides hover.
  if (!enabled)
    return kDisabled;
  if (pressed)
    return kPressed;
  return hovered ? kHover : kNormal;
}

void TitleBarButtonBase::paint(wxDC &dc) {
  const std::unique_ptr<wxBitmap> &bitmap = bitmaps[currentState()];
  if (bitmap)
    dc.DrawBitmap(*bitmap, 0, 0, false);
  dc.SetFont(font);
}

wxImage TitleBarButtonBase::stateImage(int state, wxColour &symbol) const {
  wxColour under = parentBackground();
  wxColour fill = state == kHover ? background : state == kPressed ? activeBackground : under;
  wxImage image(size.x, size.y);
  image.SetRGB(wxRect(0, 0, size.x, size.y), fill.Red(), fill.Green(), fill.Blue());
  // The glyph stands out from the fill it is drawn on.
  const int fillValue = fill.Red() | fill.Green() << 8 | fill.Blue() << 16;
  const int readable =
      readableColour(fillValue, foreground.Red() | foreground.Green() << 8 | foreground.Blue() << 16, 3.0);
  const wxColour glyph(readable & 0xFF, (readable >> 8) & 0xFF, (readable >> 16) & 0xFF);
  symbol = state == kDisabled ? blendColours(glyph, under, 0.2f) : glyph;
  return image;
}

void wxBackButton::paintIcon(int state, std::unique_ptr<wxBitmap> &slot) {
  wxColour symbol;
  wxImage image = stateImage(state, symbol);
  drawShaft(image, symbol);
  int length = scaled(22);
  int head = scaled(10);
  int strokes = odd(scaled(3));
  int width = size.x;
  int height = size.y;
  for (int i = 0; i < strokes; ++i) {
    // The strokes straddle the shaft's left end: three of them start one pixel left of it, on it
    // and one pixel right of it.
    int x = width / 2 - strokes / 2 - length / 2 + i;
    pixelRun(wxPoint(x, height / 2 - 1), kRight | kUp, head, symbol, image);
    pixelRun(wxPoint(x, height / 2), kRight | kDown, head, symbol, image);
  }
  store(slot, image);
}

void wxIconizeButton::paintIcon(int state, std::unique_ptr<wxBitmap> &slot) {
  wxColour symbol;
  wxImage image = stateImage(state, symbol);
  drawShaft(image, symbol);
  store(slot, image);
}

void wxExitButton::paintIcon(int state, std::unique_ptr<wxBitmap> &slot) {
  wxColour symbol;
  wxImage image = stateImage(state, symbol);
  int side = even(scaled(18));
  int thickness = odd(scaled(3));
  int half = side / 2;
  int left = size.x / 2 - half;
  // The - 1 makes left to right exactly side pixels wide: a side of 18 in a width of 46 gives 14
  // and 31.
  int right = size.x / 2 + half - 1;
  int top = size.y / 2 - half;
  pixelRun(wxPoint(left, top), kRight | kDown, side, symbol, image);
  pixelRun(wxPoint(right, top), kLeft | kDown, side, symbol, image);
  // Thickens each diagonal equally on both sides; a run that starts i pixels further in is i
  // shorter, so it stops at the square's edge.
  for (int i = 1; i <= thickness / 2; ++i) {
    pixelRun(wxPoint(left + i, top), kRight | kDown, side - i, symbol, image);
    pixelRun(wxPoint(left, top + i), kRight | kDown, side - i, symbol, image);
    pixelRun(wxPoint(right - i, top), kLeft | kDown, side - i, symbol, image);
    pixelRun(wxPoint(right, top + i), kLeft | kDown, side - i, symbol, image);
  }
  store(slot, image);
}
