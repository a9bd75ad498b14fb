/*
 * Checks the stored values and the painted look of the custom, flat and native progress bars. The
 * fixture makes a custom bar in two strongly different colours, paints it into an image and finds
 * where the fill ends along the middle row, so that a value can be compared with a pixel column.
 * Bars made with new belong to the fixture's frame as child windows. Column checks on the custom
 * bar allow two pixels of slack, while the flat bar's pixels are counted exactly.
 */
#include "gui/controls/ProgressBars.h"

#include "tests/gui/controls/ControlTesting.h"

using namespace guitest;

namespace {

const Rgb kTrack{220, 220, 220};
const Rgb kFill{200, 0, 0};

class ProgressBars : public ToolkitTest {
protected:
  // The last constructor argument is the cap width of 4 that the expected columns rest on: it
  // gives the offset 3 * 4 - 3 = 9 used below.
  wxCustomProgressBar *customBar(int width = 200, int height = 20) {
    wxCustomProgressBar *bar = new wxCustomProgressBar(frame(), 140, 100, wxPoint(10, 10), wxSize(width, height), 0, 4);
    bar->SetBackgroundColour(wxColour(kTrack.red, kTrack.green, kTrack.blue));
    bar->SetForegroundColour(wxColour(kFill.red, kFill.green, kFill.blue));
    return bar;
  }

  static wxImage paintBar(wxCustomProgressBar &bar) {
    return renderInto(bar.GetSize(), [&](wxDC &dc) { bar.paint(dc); });
  }

  // Columns of the middle row that show the fill (red, not grey).
  static int lastFillColumn(const wxImage &image) {
    // The track's green of 220 fails the limit of 60 and the fill (200, 0, 0) passes both tests.
    // The scan runs on over gaps, so the result is the rightmost match, or -1 if no column
    // matches.
    int last = -1;
    int y = image.GetHeight() / 2;
    for (int x = 0; x < image.GetWidth(); ++x) {
      Rgb pixel = pixelAt(image, x, y);
      if (pixel.red > 100 && pixel.green < 60)
        last = x;
    }
    return last;
  }
};

} // namespace

TEST_F(ProgressBars, RangeAndValueRules) {
  wxCustomProgressBar *bar = customBar();
  bar->setRange(0);
  EXPECT_EQ(100, bar->getRange());
  bar->setValue(150);
  EXPECT_EQ(100, bar->getValue()) << "above the range stores the range";
  bar->setValue(-5);
  EXPECT_EQ(-5, bar->getValue()) << "negative stays";
  EXPECT_EQ(-1, lastFillColumn(paintBar(*bar))) << "and shows the empty track";
  bar->setRange(40);
  EXPECT_EQ(-5, bar->getValue()) << "a new range does not clamp";

  // A range of 0 given to the constructor must become 100 too. This bar is a local object, so its
  // destructor takes it out of the frame's children when the test ends.
  wxCustomProgressBar zero(frame(), 141, 0, wxPoint(0, 0), wxSize(50, 10), 0, 4);
  EXPECT_EQ(100, zero.getRange());
}

// W = 200 and cap width 4: the fill is value * 186 / range long and ends 3c - 3 pixels after it.
TEST_F(ProgressBars, CustomBarFillsTheWidthOfItsValue) {
  struct Row {
    const char *name;
    int value;
    int lastColumn; // -1: no fill shown
  };
  // The division truncates: value 1 gives 1 * 186 / 100 = 1 pixel, which is too short to be drawn,
  // although fillLength still returns 1.
  const Row rows[] = {{"0 percent", 0, -1},
                      {"1 percent is below 2 pixels", 1, -1},
                      {"50 percent: 93 pixels", 50, 9 + 93},
                      {"100 percent: 186 pixels", 100, 9 + 186}};
  wxCustomProgressBar *bar = customBar();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    bar->setValue(row.value);
    EXPECT_EQ(row.value * 186 / 100, bar->fillLength(200));
    wxImage shown = paintBar(*bar);
    int last = lastFillColumn(shown);
    if (row.lastColumn < 0) {
      EXPECT_EQ(-1, last);
    } else {
      EXPECT_NEAR(row.lastColumn, last, 2);
      // Samples 4 columns past the fill, but no further than column 196: value 50 looks at 102 + 4
      // = 106, and value 100 at 196 instead of 199.
      EXPECT_EQ(kTrack, pixelAt(shown, row.lastColumn + 4 < 196 ? row.lastColumn + 4 : 196, 10))
          << "the track after it";
    }
    // The middle of the track is the background colour; the ends are shaded.
    if (row.value < 50) {
      // At value 50 the fill ends near column 102 and covers column 100, so this check holds for
      // the smaller values alone.
      EXPECT_EQ(kTrack, pixelAt(shown, 100, 10));
    }
  }
  // The range lowered below the value: the fill stops at the full track.
  bar->setValue(100);
  // Value 100 is kept, so the plain formula would give 100 * 186 / 50 = 372 pixels; fillLength has
  // to limit that to 186.
  bar->setRange(50);
  EXPECT_EQ(186, bar->fillLength(200));
  EXPECT_NEAR(9 + 186, lastFillColumn(paintBar(*bar)), 2);
}

TEST_F(ProgressBars, SpriteFollowsSizeAndColoursButNotTheParent) {
  wxCustomProgressBar *bar = customBar();
  bar->setValue(30);
  paintBar(*bar);
  ASSERT_TRUE(bar->sprite);
  EXPECT_EQ(wxSize(200, 40), bar->sprite->GetSize()) << "empty track above, full below";
  EXPECT_EQ(wxRect(4, 0, 192, 20), bar->sourceRects[wxCustomProgressBar::kEmptyMiddle]);
  wxColour corners = bar->parentBackground;
  frame()->SetBackgroundColour(wxColour(0, 255, 0));
  // The sprite is rebuilt for the new size at the next paint: two rows of 24 pixels make the
  // height of 48.
  bar->SetSize(300, 24);
  paintBar(*bar);
  EXPECT_EQ(wxSize(300, 48), bar->sprite->GetSize());
  EXPECT_EQ(corners, bar->parentBackground) << "taken once, at construction";
  bar->SetForegroundColour(wxColour(0, 0, 200));
  paintBar(*bar);
  EXPECT_EQ((Rgb{0, 0, 200}), rgbOf(bar->foreground));
}

TEST_F(ProgressBars, SetValuePaintsTheWindowAtOnce) {
  wxCustomProgressBar *bar = customBar();
  // Earlier paint events are handled first, so that the pixels read below reflect setValue, which
  // is followed by no Refresh, Update or processEvents here.
  processEvents();
  bar->setValue(50);
  wxImage shown = windowPixels(bar);
  EXPECT_NEAR(9 + 93, lastFillColumn(shown), 2);
}

TEST_F(ProgressBars, SpecialBarIsFlat) {
  frame()->SetBackgroundColour(wxColour(0, 0, 0));
  wxSpecialProgressBar *bar = new wxSpecialProgressBar(frame(), 142, 100, wxPoint(0, 0), wxSize(200, 10), 0, 4,
                                                       colourValue(10, 20, 30), colourValue(255, 255, 255, 128));
  // The fill is mixed with the frame's black, 255 * 128 / 255 = 128, and not with the track, which
  // would raise red to about 133.
  const Rgb fill{128, 128, 128}; // half-transparent white over black
  const Rgb track{10, 20, 30};
  struct Row {
    const char *name;
    int value;
    int fillPixels;
  };
  const Row rows[] = {{"empty", 0, 0}, {"half", 50, 100}, {"full", 100, 200}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    bar->setValue(row.value);
    wxImage shown = renderInto(wxSize(200, 10), [&](wxDC &dc) { bar->paint(dc); });
    // Half of the range gives 100 columns of 10 rows, 1000 pixels. Both counts add up to the whole
    // 2000, which leaves no room for a border or a blended edge.
    EXPECT_EQ(row.fillPixels * 10, countPixels(shown, wxRect(0, 0, 200, 10), fill));
    EXPECT_EQ((200 - row.fillPixels) * 10, countPixels(shown, wxRect(0, 0, 200, 10), track));
  }
  EXPECT_FALSE(bar->sprite) << "the flat bar never builds a sprite";
}

TEST_F(ProgressBars, NativeBarForwardsToTheGauge) {
  NativeWxProgressBar *bar = new NativeWxProgressBar(frame(), 143, 50, wxPoint(0, 0), wxSize(100, 20), 0);
  EXPECT_EQ(50, bar->getRange());
  bar->setRange(0);
  EXPECT_EQ(100, bar->getRange());
  bar->setValue(42);
  EXPECT_EQ(42, bar->GetValue());
  // Must be in scope before the next call, which hands the gauge 150 while its range is 100.
  ExpectedToolkitChecks checks;
  bar->setValue(150);
  EXPECT_EQ(150, bar->getValue()) << "passed to the gauge unchanged";
}
