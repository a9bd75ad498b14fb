/*
 * Parses semicolon-separated style strings with parseTextStyle and compares the four resulting
 * fields, including null, empty and malformed input.
 */
#include "gui/TextStyle.h"

#include <gtest/gtest.h>

TEST(TextStyle, ItemsOfTheDetailsText) {
  struct Row {
    const char *name;
    const char *style;
    bool markdown;
    int hAlign, tAlign, fontSize;
  } rows[] = {
      {"null", nullptr, false, 0, 0, 0},
      {"empty", "", false, 0, 0, 0},
      {"mark-up, larger font, centred paragraphs", "QuirnMarkdown;font-size=+2;TAlign=center", true, 0, 3, 12},
      {"names without regard to case", "quirnmarkdown;FONT-SIZE=14;halign=RIGHT", true, 2, 0, 14},
      {"smaller font", "font-size=-3", false, 0, 0, 7},
      {"unsigned text is no size", "font-size=big", false, 0, 0, 0},
      {"signed text counts as 0", "font-size=+big", false, 0, 0, 10},
      {"unknown alignment word", "HAlign=middle", false, 0, 0, 0},
      {"later items win", "HAlign=left;HAlign=justify;font-size=9;font-size=11", false, 4, 0, 11},
      {"other names ignored", "colour=red;TAlign=left", false, 0, 1, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The 10 is the base size for signed values: +2 gives 12, -3 gives 7, and +big gives 10 + 0.
    // An unsigned value replaces it, and 0 means no size was set. Alignments are 1 left, 2 right,
    // 3 centre, 4 justify, 0 none.
    TextStyle style = parseTextStyle(row.style, 10);
    EXPECT_EQ(style.markdown, row.markdown);
    EXPECT_EQ(style.hAlign, row.hAlign);
    EXPECT_EQ(style.tAlign, row.tAlign);
    EXPECT_EQ(style.fontSize, row.fontSize);
  }
}
