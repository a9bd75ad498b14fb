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

TEST(ScreenScale, ScaledTruncatesTowardZero) {
  double saved = dpiScale;
  dpiScale = 1.5;
  EXPECT_EQ(37, scaled(25));
  EXPECT_EQ(-16, scaled(-10.9));
  EXPECT_EQ(-37, scaled(-25));
  dpiScale = saved;
}

using ScreenScaleOnDisplay = guitest::ToolkitTest;

// The measurement runs on a real memory device context with the default GUI font; its
// result is only checked for sense, since fonts differ between systems.
TEST_F(ScreenScaleOnDisplay, MeasuresTheSentenceInTheDefaultFont) {
  int width = measureScaleSentence();
  EXPECT_GT(width, 100);
  EXPECT_LT(width, 2000);
  EXPECT_GE(scaleFromSentenceWidth(width), 1.0);
}
