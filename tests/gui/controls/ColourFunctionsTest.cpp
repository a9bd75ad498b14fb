#include "gui/controls/ColourFunctions.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Rgb {
  int red, green, blue;
};

void expectRgb(const Rgb &expected, const wxColour &actual) {
  EXPECT_EQ(expected.red, actual.Red());
  EXPECT_EQ(expected.green, actual.Green());
  EXPECT_EQ(expected.blue, actual.Blue());
  EXPECT_EQ(255, actual.Alpha());
}

} // namespace

TEST(ColourFunctions, FlattenColourTable) {
  struct Row {
    const char *name;
    uint32_t value;
    wxColour background;
    Rgb expected;
  };
  const Row rows[] = {
      {"opaque value ignores the background", 0xff102030u, wxColour(200, 100, 50), {0x30, 0x20, 0x10}},
      {"transparent value is the background", 0x00102030u, wxColour(200, 100, 50), {200, 100, 50}},
      // t = 128 * 0.003921569: 255 * t is 128.0, 255 * (1 - t) is 126.99999 in single precision.
      {"half alpha mixes and truncates", 0x800000ffu, wxColour(0, 0, 255), {128, 0, 126}},
      {"the alpha byte never reaches the result", 0x7f000000u, wxColour(10, 20, 30), {5, 10, 15}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    expectRgb(row.expected, flattenColour(row.value, row.background));
  }
}

TEST(ColourFunctions, BlendAndScaleTable) {
  struct Row {
    const char *name;
    wxColour colour;
    wxColour other;
    float t;
    bool scale;
    Rgb expected;
  };
  const Row rows[] = {
      {"weight 1 keeps the first colour", wxColour(1, 2, 3), wxColour(200, 200, 200), 1.0f, false, {1, 2, 3}},
      {"weight 0 gives the second colour", wxColour(1, 2, 3), wxColour(200, 201, 202), 0.0f, false, {200, 201, 202}},
      {"a fifth over the background", wxColour(255, 0, 100), wxColour(0, 255, 0), 0.2f, false, {51, 204, 20}},
      {"scale lightens and clamps", wxColour(200, 100, 0), wxColour(), 1.5f, true, {255, 150, 0}},
      {"scale darkens and truncates", wxColour(201, 99, 3), wxColour(), 0.5f, true, {100, 49, 1}},
      {"a negative factor clamps to black", wxColour(201, 99, 3), wxColour(), -1.0f, true, {0, 0, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    expectRgb(row.expected, row.scale ? scaleColour(row.colour, row.t) : blendColours(row.colour, row.other, row.t));
  }
}

TEST(ColourFunctions, SmoothColourGrid) {
  struct Row {
    const char *name;
    int columns, rows;
    float weight;
  };
  // A one-colour grid stays (up to truncation of float sums) whatever the weight, also the
  // invalid ones that fall back to 0.2.
  const Row uniform[] = {{"3 x 2 at 0.6", 3, 2, 0.6f},
                         {"1 x 1 keeps its only cell", 1, 1, 0.6f},
                         {"weight above 1", 4, 4, 1.5f},
                         {"NaN weight", 2, 3, std::numeric_limits<float>::quiet_NaN()}};
  for (const Row &row : uniform) {
    SCOPED_TRACE(row.name);
    std::vector<wxColour> grid(static_cast<size_t>(row.columns * row.rows), wxColour(100, 150, 200));
    smoothColourGrid(grid.data(), row.columns, row.rows, row.weight);
    for (const wxColour &cell : grid) {
      EXPECT_NEAR(100, cell.Red(), 1);
      EXPECT_NEAR(150, cell.Green(), 1);
      EXPECT_NEAR(200, cell.Blue(), 1);
    }
  }

  // One bright cell in the middle of a 3 x 3 grid: it keeps w of itself and gives (1 - w) / 4
  // to each of its four neighbours; the corners see nothing (reads come from the copy). In single
  // precision (1 - 0.6) / 4 is just below 0.1, so 200 gives 19.999999, truncated to 19.
  std::vector<wxColour> grid(9, wxColour(0, 0, 0));
  grid[4] = wxColour(200, 0, 0);
  smoothColourGrid(grid.data(), 3, 3, 0.6f);
  EXPECT_EQ(120, grid[4].Red());
  for (int side : {1, 3, 5, 7})
    EXPECT_EQ(19, grid[static_cast<size_t>(side)].Red()) << side;
  for (int corner : {0, 2, 6, 8})
    EXPECT_EQ(0, grid[static_cast<size_t>(corner)].Red()) << corner;

  // An invalid weight is 0.2: an edge cell counts itself for its missing neighbour.
  std::vector<wxColour> row{wxColour(100, 0, 0), wxColour(0, 0, 0)};
  smoothColourGrid(row.data(), 2, 1, -1.0f);
  // Left cell: 100 * 0.2 + three sides of itself (up, down, left) 3 * 100 * 0.2 + the right 0.
  EXPECT_EQ(80, row[0].Red());
  EXPECT_EQ(20, row[1].Red());
}

TEST(ColourFunctions, FillDiscSetsPixelsStrictlyInside) {
  struct Row {
    const char *name;
    int radius;
    int expectedCount;
  };
  // Radius 0 sets nothing, 1 only the centre, 2 the centre and its 8 neighbours (d^2 < 4),
  // 3 the 25 lattice points with d^2 < 9.
  const Row rows[] = {{"radius 0", 0, 0}, {"radius 1", 1, 1}, {"radius 2", 2, 9}, {"radius 3", 3, 25}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    wxImage image(11, 11);
    image.SetAlpha();
    image.SetAlpha(5, 5, 77);
    fillDisc(image, wxPoint(5, 5), row.radius, wxColour(10, 20, 30));
    int count = 0;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 11; ++x)
        if (image.GetRed(x, y) == 10 && image.GetGreen(x, y) == 20 && image.GetBlue(x, y) == 30) {
          ++count;
          EXPECT_LT((x - 5) * (x - 5) + (y - 5) * (y - 5), row.radius * row.radius);
        }
    EXPECT_EQ(row.expectedCount, count);
    EXPECT_EQ(77, image.GetAlpha(5, 5)) << "alpha is not touched";
  }

  // A disc over the image's corner sets only the pixels inside the image.
  wxImage corner(4, 4);
  fillDisc(corner, wxPoint(0, 0), 3, wxColour(255, 255, 255));
  EXPECT_EQ(255, corner.GetRed(0, 0));
  EXPECT_EQ(255, corner.GetRed(2, 2));
  EXPECT_EQ(0, corner.GetRed(3, 0));
}
