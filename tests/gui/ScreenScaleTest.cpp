#include "gui/ScreenScale.h"

#include "tests/gui/ToolkitSession.h"

#include <gtest/gtest.h>

TEST(ScreenScale, ScaleFromSentenceWidthTable) {
  struct Row {
    const char *name;
    int width;
    double scale;
  };
  const Row rows[] = {
      {"narrower than the reference never shrinks", 200, 1.0},
      {"exactly the reference", 237, 1.0},
      {"one pixel wider", 238, 238.0 / 237.0},
      {"twice the reference", 474, 2.0},
      {"Wine's MS Shell Dlg", 218, 1.0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(row.scale, scaleFromSentenceWidth(row.width));
  }
}

// The pages grow at least as much as the system's DPI enlarges the fonts.
TEST(ScreenScale, ScaleForScreenTable) {
  struct Row {
    const char *name;
    int width;
    int dpi;
    double scale;
  };
  const Row rows[] = {
      {"96 DPI keeps the sentence's scale", 257, 96, 257.0 / 237.0},
      {"96 DPI with a narrow font", 218, 96, 1.0},
      {"144 DPI with a narrow font takes the DPI", 327, 144, 1.5},
      {"144 DPI with a wide font takes the sentence", 385, 144, 385.0 / 237.0},
      {"192 DPI", 436, 192, 2.0},
      {"a DPI below 96 never shrinks", 200, 72, 1.0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(row.scale, scaleForScreen(row.width, row.dpi));
  }
}

TEST(ScreenScale, ScaledTruncatesTowardZero) {
  double saved = dpiScale;
  dpiScale = 1.5;
  EXPECT_EQ(37, scaled(25));
  EXPECT_EQ(-16, scaled(-10.9));
  EXPECT_EQ(-37, scaled(-25));
  dpiScale = saved;
}

using ScreenScaleOnDisplay = guitest::ToolkitTest;

// The measurement runs on the screen with the default GUI font; the width is only checked for
// sense, since fonts differ between systems, and the scale follows the screen's DPI.
TEST_F(ScreenScaleOnDisplay, MeasuresTheSentenceOnTheScreen) {
  int width = measureScaleSentence();
  EXPECT_GT(width, 100);
  EXPECT_LT(width, 2000);
  const int dpi = screenDpi();
  EXPECT_GE(dpi, 96);
  EXPECT_DOUBLE_EQ(measureScreenScale(), scaleForScreen(width, dpi));
  EXPECT_GE(measureScreenScale(), dpi / 96.0);
}
