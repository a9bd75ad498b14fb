/*
 * Does the colour arithmetic for drawn controls: mixing, scaling, smoothing a grid of cells and
 * filling a disc in an image. flattenColour unpacks a packed value and passes it to blendColours
 * with its alpha as the weight of the first colour. Scaling can leave the channel range and goes
 * through clampChannel, while blending and smoothing stay inside it through their weights. The
 * functions share no state.
 */
#include "gui/controls/ColourFunctions.h"

#include <wx/image.h>

#include <cmath>
#include <vector>

namespace {

// Truncates first and clamps afterwards: 254.9 becomes 254, 300 becomes 255 and -3 becomes 0.
unsigned char clampChannel(float value) {
  int channel = static_cast<int>(value);
  if (channel < 0)
    return 0;
  return static_cast<unsigned char>(channel > 255 ? 255 : channel);
}

} // namespace

// The factor is 1/255, so alpha 0 gives the background and 255 the colour itself. For 0x400000C8
// over a red of 100, t is about 0.251 and red becomes 200 * 0.251 + 100 * 0.749, cut to 125.
wxColour flattenColour(uint32_t value, const wxColour &background) {
  wxColour colour(value & 0xffu, (value >> 8) & 0xffu, (value >> 16) & 0xffu);
  float t = static_cast<float>(value >> 24) * 0.003921569f;
  return blendColours(colour, background, t);
}

wxColour blendColours(const wxColour &a, const wxColour &b, float t) {
  float rest = 1.0f - t;
  auto mix = [&](unsigned char x, unsigned char y) {
    return static_cast<unsigned char>(static_cast<int>(static_cast<float>(x) * t + static_cast<float>(y) * rest));
  };
  return wxColour(mix(a.Red(), b.Red()), mix(a.Green(), b.Green()), mix(a.Blue(), b.Blue()));
}

wxColour scaleColour(const wxColour &colour, float factor) {
  return wxColour(clampChannel(static_cast<float>(colour.Red()) * factor),
                  clampChannel(static_cast<float>(colour.Green()) * factor),
                  clampChannel(static_cast<float>(colour.Blue()) * factor));
}

void smoothColourGrid(wxColour *grid, int columns, int rows, float centreWeight) {
  if (!grid || columns <= 0 || rows <= 0)
    return;
  std::vector<wxColour> copy(grid, grid + static_cast<size_t>(columns) * rows);
  // Written as a negated range test because NaN fails both comparisons and so also ends up with
  // the default.
  if (!(centreWeight >= 0.0f && centreWeight <= 1.0f))
    centreWeight = 0.2f;
  // The five weights add up to 1: a centre of 0.2 leaves 0.2 for each neighbour. Sums therefore
  // stay within 0 to 255 and need no clamping.
  float side = (1.0f - centreWeight) * 0.25f;
  auto at = [&](int c, int r) -> const wxColour & {
    c = c < 0 ? 0 : (c >= columns ? columns - 1 : c);
    r = r < 0 ? 0 : (r >= rows ? rows - 1 : r);
    return copy[static_cast<size_t>(r) * columns + c];
  };
  const int neighbours[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const wxColour &centre = at(c, r);
      float red = centre.Red() * centreWeight;
      float green = centre.Green() * centreWeight;
      float blue = centre.Blue() * centreWeight;
      for (const auto &step : neighbours) {
        const wxColour &next = at(c + step[0], r + step[1]);
        red += next.Red() * side;
        green += next.Green() * side;
        blue += next.Blue() * side;
      }
      grid[static_cast<size_t>(r) * columns + c] = wxColour(static_cast<unsigned char>(static_cast<int>(red)),
                                                            static_cast<unsigned char>(static_cast<int>(green)),
                                                            static_cast<unsigned char>(static_cast<int>(blue)));
    }
  }
}

void fillDisc(wxImage &image, const wxPoint &centre, int radius, const wxColour &colour) {
  int width = image.GetWidth();
  int height = image.GetHeight();
  int squared = radius * radius;
  for (int y = centre.y - radius - 1; y < centre.y + radius + 1; ++y) {
    for (int x = centre.x - radius - 1; x < centre.x + radius + 1; ++x) {
      int dx = centre.x - x;
      int dy = centre.y - y;
      // The comparison is strict: radius 2 paints the 3 x 3 block around the centre but not the
      // pixel two steps away, and radius 0 paints nothing.
      if (dx * dx + dy * dy < squared && x >= 0 && y >= 0 && x < width && y < height)
        image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
    }
  }
}
