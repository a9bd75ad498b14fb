/*
 * Pins the exact results of the scaling and pixel helpers on small single-colour pictures whose
 * outcome can be worked out by hand. Resampling takes its weights from a ResampleWeightCache,
 * keyed by source and target length; most tests bring their own cache, while scaleImage uses the
 * global one, whose contents carry over between tests. The last test needs a running toolkit and a
 * real window, hence its fixture.
 */
#include "gui/ImageScaling.h"

#include "gui/ScreenScale.h"
#include "tests/gui/ToolkitSession.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

namespace {

// An alpha of -1 leaves the image without an alpha channel, while 0 to 255 adds one filled with
// that value. The tests need both, since the helpers treat a missing channel differently from an
// opaque one.
wxImage solid(int width, int height, unsigned char red, unsigned char green, unsigned char blue, int alpha = -1) {
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), red, green, blue);
  if (alpha >= 0) {
    // Creates the channel; without it GetAlpha would have no memory for memset to fill.
    image.SetAlpha();
    memset(image.GetAlpha(), alpha, static_cast<size_t>(width) * height);
  }
  return image;
}

} // namespace

TEST(ImageScaling, ScaleImageTargetTable) {
  struct Row {
    const char *name;
    double scale;
    int width, height;    // picture
    int wanted, wantedH;  // requested
    int expectW, expectH; // result
    bool shared;          // the source itself comes back
  };
  const Row rows[] = {
      {"within two pixels keeps the picture", 1.0, 101, 100, 100, 100, 101, 100, true},
      {"a 400 x 100 picture in a 300 x 200 box", 1.0, 400, 100, 300, 200, 300, 100, false},
      {"width from the requested height", 1.0, 100, 50, 0, 200, 400, 50, false},
      {"height from the requested width", 1.0, 100, 50, 50, 0, 50, 25, false},
      {"no request at scale 1.5 enlarges", 1.5, 200, 200, -1, -1, 300, 300, false},
      {"no request at scale 1 keeps the picture", 1.0, 30, 20, -1, -1, 30, 20, true},
      {"only one side capped loses the proportions", 1.0, 200, 100, 100, -1, 100, 100, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Has to exist before scaleImage runs, as the expected sizes depend on it: at 1.5 a 200 x 200
    // picture with no requested size becomes 300 x 300.
    guitest::ScaleOverride scale(row.scale);
    wxImage source = solid(row.width, row.height, 10, 20, 30);
    wxImage result = scaleImage(source, row.wanted, row.wantedH);
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(row.expectW, result.GetWidth());
    EXPECT_EQ(row.expectH, result.GetHeight());
    // wxImage copies share their pixel data, so equal pointers mean that the source came back
    // without resampling.
    EXPECT_EQ(row.shared, result.GetData() == source.GetData());
  }
}

TEST(ImageScaling, ShrinkingKeepsOneColourExactly) {
  ResampleWeightCache cache;
  struct Row {
    const char *name;
    int width, height, targetW, targetH;
    unsigned char red, green, blue;
    int alpha;
  };
  const Row rows[] = {
      {"white to black corners", 37, 23, 10, 7, 255, 0, 255, -1},
      {"to one pixel", 9, 9, 1, 1, 255, 255, 0, -1},
      {"with alpha", 20, 20, 7, 3, 0, 128, 255, 255},
      {"half transparent", 20, 20, 7, 3, 50, 60, 70, 128},
      {"same size", 5, 5, 5, 5, 1, 2, 3, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    wxImage result = resampleImage(cache, solid(row.width, row.height, row.red, row.green, row.blue, row.alpha),
                                   row.targetW, row.targetH);
    ASSERT_TRUE(result.IsOk());
    ASSERT_EQ(wxSize(row.targetW, row.targetH), result.GetSize());
    EXPECT_EQ(row.alpha >= 0, result.HasAlpha());
    // Visits the whole target, edges included, where fewer source samples contribute. The weights
    // of each target have to add up to one, or a single colour would drift.
    for (int y = 0; y < row.targetH; ++y)
      for (int x = 0; x < row.targetW; ++x) {
        ASSERT_EQ(row.red, result.GetRed(x, y)) << x << "," << y;
        ASSERT_EQ(row.green, result.GetGreen(x, y)) << x << "," << y;
        ASSERT_EQ(row.blue, result.GetBlue(x, y)) << x << "," << y;
        if (row.alpha >= 0) {
          ASSERT_EQ(row.alpha, result.GetAlpha(x, y)) << x << "," << y;
        }
      }
  }
}

// Shrinking spreads each source sample over the two nearest targets and averages what landed on
// each. Black, black, white, white onto 2 targets (step 1/3): the first gets 1, 2/3 and 1/3 of
// the first three samples, so (255 / 3) / 2 = 42.5; the second 213. Onto 3 targets (step 2/3) the
// middle one gets two thirds of a black and of a white sample: half grey.
TEST(ImageScaling, ShrinkingAveragesTheSourceSamples) {
  ResampleWeightCache cache;
  wxImage halves = solid(4, 1, 0, 0, 0);
  halves.SetRGB(wxRect(2, 0, 2, 1), 255, 255, 255);
  wxImage two = resampleImage(cache, halves, 2, 1);
  EXPECT_EQ(42, two.GetRed(0, 0));
  // The second target gets 1/3 of a black sample, 2/3 of a white one and all of the last: 255 * (5
  // / 3) / 2 = 212.5. This and 42.5 lie on a rounding edge, so a change to the float arithmetic
  // can move either by one.
  EXPECT_EQ(213, two.GetRed(1, 0));
  wxImage three = resampleImage(cache, halves, 3, 1);
  EXPECT_EQ(0, three.GetRed(0, 0));
  EXPECT_EQ(128, three.GetRed(1, 0)) << "one black and one white sample, half each";
  EXPECT_EQ(255, three.GetRed(2, 0));
}

TEST(ImageScaling, WeightCacheIsReused) {
  ResampleWeightCache cache;
  wxImage picture = solid(50, 40, 9, 9, 9);
  (void)resampleImage(cache, picture, 20, 10); // only the table count matters here
  // The tables are for 50 to 20 and 40 to 10. They depend on the lengths alone, not on the pixels.
  // A later target of 20 x 20 reuses the first and adds 40 to 20, which makes three.
  EXPECT_EQ(2, cache.tableCount()) << "one table per direction";
  const float *rows = cache.getWeights(50, 20);
  (void)resampleImage(cache, picture, 20, 10); // the same lengths again
  EXPECT_EQ(2, cache.tableCount());
  EXPECT_EQ(rows, cache.getWeights(50, 20)) << "the same table, not a new one";
  (void)resampleImage(cache, picture, 20, 20); // a new vertical length
  EXPECT_EQ(3, cache.tableCount());

  // The global cache serves scaleImage the same way.
  guitest::ScaleOverride scale(1.0);
  // Earlier tests may have filled the global cache, so only the growth is compared. It can be
  // below two if a length pair was there already.
  int before = globalResampleWeightCache.tableCount();
  (void)scaleImage(solid(333, 222, 1, 1, 1), 111, 74);
  int after = globalResampleWeightCache.tableCount();
  (void)scaleImage(solid(333, 222, 2, 2, 2), 111, 74);
  EXPECT_EQ(after, globalResampleWeightCache.tableCount());
  EXPECT_LE(after - before, 2);
}

TEST(ImageScaling, WeightsAreReciprocalShares) {
  ResampleWeightCache cache;
  // 3 samples onto 2: a = 0.5; sample 0 -> target 0, sample 1 half and half, sample 2 -> target 1.
  const float *weights = cache.getWeights(3, 2);
  // Target 0 receives 1 from sample 0 and 0.5 from sample 1, together 1.5. The table holds the
  // reciprocal, so multiplying the sum by it gives the average.
  EXPECT_FLOAT_EQ(1.0f / 1.5f, weights[0]);
  EXPECT_FLOAT_EQ(1.0f / 1.5f, weights[1]);
  // A single source sample: copied, never indexed outside the target.
  const float *single = cache.getWeights(1, 1);
  EXPECT_FLOAT_EQ(1.0f, single[0]);
  FloatPixel source{0.25f, 0.5f, 0.75f, 1.0f};
  FloatPixel target{};
  resampleLine(&source, 1, &target, 1, single);
  EXPECT_FLOAT_EQ(0.5f, target.green);
  EXPECT_FLOAT_EQ(1.0f, target.alpha);
}

TEST(ImageScaling, BlendOverColourTable) {
  struct Row {
    const char *name;
    int alpha;
    int red;
  };
  // Pixel red 200 over a background red 100.
  const Row rows[] = {{"alpha 0 gives the background", 0, 100},
                      {"alpha 255 keeps the pixel", 255, 200},
                      {"alpha 51 mixes a fifth", 51, 120}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    wxImage image = solid(2, 2, 200, 0, 255, row.alpha);
    blendOverColour(image, wxColour(100, 50, 0));
    // Alpha 51 is 51 / 255, one fifth, so red is 100 + (200 - 100) / 5 = 120.
    EXPECT_EQ(row.red, image.GetRed(1, 1));
    EXPECT_EQ(255, image.GetAlpha(1, 1)) << "opaque afterwards";
  }
  // Without an alpha channel there is nothing to blend: the colour stays and no channel is added.
  wxImage opaque = solid(1, 1, 7, 7, 7);
  blendOverColour(opaque, wxColour(100, 100, 100));
  EXPECT_EQ(7, opaque.GetRed(0, 0));
  EXPECT_FALSE(opaque.HasAlpha());
}

TEST(ImageScaling, LiftDialogGreyOnlyTouchesExactGrey) {
  wxImage image = solid(3, 1, 240, 240, 240);
  // One channel off by one is enough to leave a pixel alone, so near greys must come through
  // unchanged.
  image.SetRGB(1, 0, 240, 240, 239);
  image.SetRGB(2, 0, 241, 240, 240);
  liftDialogGrey(image);
  EXPECT_EQ(241, image.GetRed(0, 0));
  EXPECT_EQ(241, image.GetBlue(0, 0));
  EXPECT_EQ(240, image.GetRed(1, 0));
  EXPECT_EQ(239, image.GetBlue(1, 0));
  EXPECT_EQ(241, image.GetRed(2, 0));
  EXPECT_EQ(240, image.GetGreen(2, 0));
}

TEST(ImageScaling, PixelRunTable) {
  struct Row {
    const char *name;
    wxPoint start;
    int directions, count;
    std::vector<wxPoint> set;
    int total;
  };
  // The directions are bits: 1 left, 2 right, 4 up, 8 down, so 6 is right and up. The count covers
  // steps, not pixels drawn: from x = -2, four steps visit -2, -1, 0 and 1, and two of them land
  // in the picture.
  const Row rows[] = {
      {"right", wxPoint(1, 1), 2, 3, {{1, 1}, {2, 1}, {3, 1}}, 3},
      {"right and up", wxPoint(1, 4), 6, 3, {{1, 4}, {2, 3}, {3, 2}}, 3},
      {"right and down", wxPoint(0, 0), 10, 2, {{0, 0}, {1, 1}}, 2},
      {"left and down", wxPoint(4, 0), 9, 2, {{4, 0}, {3, 1}}, 2},
      {"right wins over left, down over up", wxPoint(0, 0), 15, 2, {{0, 0}, {1, 1}}, 2},
      {"pixels outside are skipped", wxPoint(3, 3), 10, 5, {{3, 3}, {4, 4}}, 2},
      {"a start outside reaches in", wxPoint(-2, 0), 2, 4, {{0, 0}, {1, 0}}, 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    wxImage image = solid(5, 5, 0, 0, 0);
    pixelRun(row.start, row.directions, row.count, wxColour(255, 1, 2), image);
    for (wxPoint point : row.set) {
      EXPECT_EQ(255, image.GetRed(point.x, point.y)) << point.x << "," << point.y;
      EXPECT_EQ(2, image.GetBlue(point.x, point.y));
    }
    // Counting over the whole picture catches stray pixels that the list of expected points would
    // miss.
    int total = 0;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        total += image.GetRed(x, y) == 255;
    EXPECT_EQ(row.total, total);
  }
}

using ImageScalingOnDisplay = guitest::ToolkitTest;

TEST_F(ImageScalingOnDisplay, ShowAndFocusShowsTheWindow) {
  wxFrame *other = new wxFrame(nullptr, wxID_ANY, "splash");
  EXPECT_FALSE(other->IsShown());
  showAndFocus(other);
  EXPECT_TRUE(other->IsShown());
  // Top-level windows are closed through Destroy, which lets wxWidgets delete them once pending
  // events are done; a plain delete could leave events for a dead window.
  other->Destroy();
  showAndFocus(nullptr); // the application's top window, or nothing: must not crash
}
