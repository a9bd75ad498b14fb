/*
 * Draws progress bars, two of them by hand and one through the native gauge. wxCustomProgressBar
 * keeps a sprite with an empty bar in its upper half and a full one in its lower half, and paint
 * puts any value together from pieces of both. The sprite is rebuilt inside paint when the size or
 * the window's colours have changed. New values and ranges are painted at once. The special bar
 * replaces paint with two plain rectangles and so never builds a sprite.
 */
#include "gui/controls/ProgressBars.h"

#include "gui/controls/ColourFunctions.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Drops points outside the image, so callers need no checks when a bar is smaller than its caps.
void setPixel(wxImage &image, int x, int y, const wxColour &colour) {
  if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight())
    image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
}

bool sameRgb(const wxColour &a, const wxColour &b) {
  return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue();
}

// N x N: squared distance, in whole cells, from the nearer middle row and column, minus R^2.
std::vector<float> cornerDistances(int n, int radius) {
  std::vector<float> table(static_cast<size_t>(n) * n);
  // For n = 6 the indexes 0 to 5 give 2, 1, 0, 0, 1, 2, so the table is symmetrical about its
  // centre.
  auto fromMiddle = [n](int i) { return i < n / 2 ? n / 2 - 1 - i : i - n / 2; };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float dx = static_cast<float>(fromMiddle(x));
      float dy = static_cast<float>(fromMiddle(y));
      table[static_cast<size_t>(y) * n + x] = dx * dx + dy * dy - static_cast<float>(radius * radius);
    }
  return table;
}

} // namespace

wxCustomProgressBar::wxCustomProgressBar(wxWindow *parentWindow, int barId, int barRange, const wxPoint &position,
                                         const wxSize &barSize, long style, int cap) {
  wxPanel::Create(parentWindow, barId, position, barSize, style, "panel");
  spriteSize = barSize;
  capWidth = cap;
  // The range is a divisor later on, so 0 is replaced here and in setRange.
  range = barRange ? barRange : 100;
  value = 0;
  Bind(wxEVT_PAINT, [this](wxPaintEvent &) {
    // The buffer and the empty erase handler prevent flicker. paint is virtual, so a derived bar's
    // own look is used here too.
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    paint(dc);
  });
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent &) {});
  parentBackground = parentWindow ? parentWindow->GetBackgroundColour() : GetBackgroundColour();
  background = GetBackgroundColour();
  foreground = GetForegroundColour();
}

wxCustomProgressBar::~wxCustomProgressBar() = default;

// Draws straight to the window, so a new value shows without waiting for a paint event.
void wxCustomProgressBar::paintNow() {
  wxClientDC dc(this);
  paint(dc);
}

void wxCustomProgressBar::setRange(int newRange) {
  range = newRange ? newRange : 100;
  paintNow();
}

void wxCustomProgressBar::setValue(int newValue) {
  if (newValue == value)
    return;
  value = std::min(newValue, range);
  paintNow();
}

int wxCustomProgressBar::fillLength(int width) const {
  // A bar 200 wide with caps of 4 has a track of 186, and a value of 50 in 100 fills 93 of it.
  int track = width - 4 * capWidth + 2;
  int fill = value * track / range;
  // A range lowered below the value would make the empty piece's width negative.
  return std::min(fill, track);
}

void wxCustomProgressBar::paint(wxDC &dc) {
  wxSize now = GetSize();
  wxColour windowBackground = GetBackgroundColour();
  wxColour windowForeground = GetForegroundColour();
  if (now != spriteSize || !sameRgb(windowBackground, background) || !sameRgb(windowForeground, foreground) ||
      !sprite) {
    background = windowBackground;
    foreground = windowForeground;
    spriteSize = now;
    rebuildSprite();
  }
  if (!sprite)
    return;
  int width = now.x;
  int height = now.y;
  int c = capWidth;
  int fill = fillLength(width);
  wxMemoryDC source(*sprite);
  // Too short for a filled piece: the whole upper half, the empty bar, is copied.
  if (fill < 2) {
    dc.Blit(0, 0, width, height, &source, 0, 0);
    return;
  }
  // In the example of 200, 4 and 93 the empty pieces start at x 0, 103 and 196 and the filled ones
  // at 3, 6 and 100. The filled left end covers the last column of the empty one, so it must be
  // drawn after it. Widths come from this table; the source rectangles supply only their corners.
  // Both arrays must keep the same order.
  const wxRect pieces[6] = {
      {0, 0, c, height},
      {3 * c - 2 + fill, 0, width - 4 * c + 2 - fill, height},
      {width - c, 0, c, height},
      {c - 1, 0, c - 1, height},
      {2 * c - 2, 0, fill + 1, height},
      {2 * c - 1 + fill, 0, c - 1, height},
  };
  const Piece order[6] = {kEmptyLeft, kEmptyMiddle, kEmptyRight, kFullLeft, kFullMiddle, kFullRight};
  for (int i = 0; i < 6; ++i) {
    const wxRect &to = pieces[i];
    const wxRect &from = sourceRects[order[i]];
    if (to.width > 0 && to.height > 0)
      dc.Blit(to.x, to.y, to.width, to.height, &source, from.x, from.y, wxCOPY, false);
  }
}

void wxCustomProgressBar::rebuildSprite() {
  sprite.reset();
  int width = spriteSize.x;
  int height = spriteSize.y;
  int c = capWidth;
  int middle = width - 2 * c;
  sourceRects[kEmptyLeft] = wxRect(0, 0, c, height);
  sourceRects[kEmptyMiddle] = wxRect(c, 0, middle, height);
  sourceRects[kEmptyRight] = wxRect(middle + c, 0, c, height);
  sourceRects[kFullLeft] = wxRect(c - 1, height, c - 1, height);
  sourceRects[kFullMiddle] = wxRect(2 * c - 2, height, middle - 2 * c + 2, height);
  sourceRects[kFullRight] = wxRect(middle + 1, height, c - 1, height);
  if (width <= 0 || height <= 0)
    return;
  wxImage image(width, 2 * height, true);
  renderTrack(image);
  unsigned char *data = image.GetData();
  size_t half = static_cast<size_t>(width) * height * 3;
  // Pixels take three bytes with no padding between rows, so one copy turns the lower half into a
  // second empty bar for renderFill to draw on.
  std::memcpy(data + half, data, half);
  renderFill(image, middle);
  sprite.reset(new wxBitmap(image));
}

void wxCustomProgressBar::renderTrack(wxImage &image) {
  int width = spriteSize.x;
  int height = spriteSize.y;
  int c = capWidth;
  image.SetRGB(wxRect(0, 0, image.GetWidth(), image.GetHeight()), background.Red(), background.Green(),
               background.Blue());
  if (c <= 0)
    return;
  // This small square holds all four corners and the middle lines between them, which are
  // stretched to the bar's size below.
  int n = 2 * c + 2;
  std::vector<float> table = cornerDistances(n, c - 1);
  std::vector<wxColour> grid(static_cast<size_t>(n) * n, background);
  wxColour outline = scaleColour(background, 0.5f);
  wxColour bottomLine = scaleColour(parentBackground, 1.25f);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float q = table[static_cast<size_t>(y) * n + x];
      wxColour &cell = grid[static_cast<size_t>(y) * n + x];
      // q is the squared distance from the centre less the squared radius, so values near 0 form
      // the outline and large ones lie outside the corner. The second test leaves the lower right
      // without an outline.
      if (std::fabs(q) < static_cast<float>(c) && x + y < n + 1) {
        cell = outline;
      } else if (y == n - 1 && y > 0 &&
                 (sameRgb(grid[static_cast<size_t>(y - 1) * n + x], background) ||
                  sameRgb(grid[static_cast<size_t>(y - 1) * n + x], outline))) {
        // The test looks at the row above, so rows must be coloured from top to bottom. With caps
        // of 4 and distinct colours, columns 3 to 6 of row 9 get this line.
        cell = bottomLine;
      } else if (q >= static_cast<float>(c)) {
        cell = parentBackground;
      }
    }
  smoothColourGrid(grid.data(), n, n, 0.6f);
  auto at = [&](int row, int column) -> const wxColour & { return grid[static_cast<size_t>(row) * n + column]; };
  // Grid lines before c stay at the left or top, the rest move to the far side: at width 200 with
  // caps of 4, k = 3 stays at 3, k = 4 goes to 195 and k = 8 to 199.
  int u = width - 2 * c - 1;
  int t = height - 2 * c - 1;
  auto column = [&](int k) { return k < c ? k : k + u; };
  auto row = [&](int k) { return k < c ? k : k + t; };
  for (int k = 0; k <= n - 2; ++k)
    for (int x = 0; x < width; ++x)
      setPixel(image, x, row(k), at(k + 1, n / 2));
  for (int k = 0; k <= n - 2; ++k)
    for (int y = 0; y <= height - 2; ++y)
      setPixel(image, column(k), y, at(n / 2, k + 1));
  // The corners come last because the edge bands drawn above cross there.
  for (int k = 0; k <= n - 2; ++k)
    for (int m = 0; m <= n - 2; ++m)
      setPixel(image, column(m), row(k), at(k + 1, m + 1));
}

void wxCustomProgressBar::renderFill(wxImage &image, int fillWidth) {
  int height = spriteSize.y;
  int c = capWidth;
  // The dark end of the gradient is the foreground less a quarter of its strongest channel: (40,
  // 160, 200) loses 50 and becomes (0, 110, 150).
  int strongest = std::max({foreground.Red(), foreground.Green(), foreground.Blue()}) / 4;
  wxColour dark(static_cast<unsigned char>(std::max(foreground.Red() - strongest, 0)),
                static_cast<unsigned char>(std::max(foreground.Green() - strongest, 0)),
                static_cast<unsigned char>(std::max(foreground.Blue() - strongest, 0)));
  int count = height - 2 * c - 1;
  // count is a divisor below, so a bar too low for a gradient stops here and its lower half stays
  // an empty track.
  if (count <= 0)
    return;
  float step = 1.0f / static_cast<float>(count);
  float g = 1.0f;
  for (int i = 0; i < count; ++i, g -= step) {
    wxColour colour = blendColours(foreground, dark, g);
    for (int x = 0; x < fillWidth; ++x)
      setPixel(image, c + x, height + c + i, colour);
  }
  if (c <= 0)
    return;
  int n = 2 * c;
  int rows = height - 2 * c + 1;
  std::vector<float> table = cornerDistances(n, c - 2);
  std::vector<wxColour> grid(static_cast<size_t>(n) * rows);
  // The rounding table is square while the cap has its own height, so the table's lower half is
  // moved by shift. At height 20 with caps of 4 there are 13 rows, and the lower corners begin at
  // row 9.
  int shift = rows - n;
  for (int k = 0; k < rows; ++k) {
    // Row k lies on gradient row k - 1, so the caps join the middle without a step in colour.
    float shade = k <= 1 ? 1.0f : 1.0f - static_cast<float>(k - 1) / static_cast<float>(count);
    wxColour colour = blendColours(foreground, dark, shade);
    for (int j = 0; j < n; ++j) {
      bool edge = k == 0 || k == rows - 1 || j == 0 || j == n - 1;
      bool upper = k < n / 2 && table[static_cast<size_t>(k) * n + j] >= static_cast<float>(c);
      int lowerRow = k - shift;
      bool lower = k >= n / 2 + shift && lowerRow >= 0 && lowerRow < n &&
                   table[static_cast<size_t>(lowerRow) * n + j] >= static_cast<float>(c);
      grid[static_cast<size_t>(k) * n + j] = edge || upper || lower ? background : colour;
    }
  }
  smoothColourGrid(grid.data(), n, rows, 0.6f);
  // The outermost rows only serve the smoothing and are not copied. The cap's right half goes to
  // the end of the fill: with a fillWidth of 192 and caps of 4 it takes columns 192 to 195.
  for (int k = 1; k <= rows - 2; ++k)
    for (int j = 0; j < n; ++j) {
      int x = j < c ? j + c - 1 : j + fillWidth - c;
      setPixel(image, x, height + c + k - 1, grid[static_cast<size_t>(k) * n + j]);
    }
}

wxSpecialProgressBar::wxSpecialProgressBar(wxWindow *parentWindow, int barId, int barRange, const wxPoint &position,
                                           const wxSize &barSize, long style, int cap, int backgroundValue,
                                           int foregroundValue)
    : wxCustomProgressBar(parentWindow, barId, barRange, position, barSize, style, cap) {
  parentBackground = parentWindow ? parentWindow->GetBackgroundColour() : GetBackgroundColour();
  // Replaces the window colours taken by the base constructor; this bar's paint does not refresh
  // them.
  background = flattenColour(static_cast<uint32_t>(backgroundValue), parentBackground);
  foreground = flattenColour(static_cast<uint32_t>(foregroundValue), parentBackground);
}

void wxSpecialProgressBar::paint(wxDC &dc) {
  int width = spriteSize.x;
  int height = spriteSize.y;
  // A value of 50 in 100 on 300 pixels ends the fill at 150. The second rectangle starts there and
  // runs past the right edge, where it is cut off.
  int fill = value * width / range;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(foreground));
  dc.DrawRectangle(0, 0, fill, height);
  dc.SetBrush(wxBrush(background));
  dc.DrawRectangle(fill, 0, width, height);
}

// Leaves the drawing to the toolkit's gauge and, like the other bars, takes a range of 0 as 100.
NativeWxProgressBar::NativeWxProgressBar(wxWindow *parentWindow, int barId, int barRange, const wxPoint &position,
                                         const wxSize &barSize, long style)
    : wxGauge(parentWindow, barId, barRange ? barRange : 100, position, barSize, style) {}
