#pragma once

#include <cstdint>

// The style of a document element (HtmlEditText, RichEditText, PlainEditText), from its
// Details text. Alignment codes: 0 none, 1 left, 2 right, 3 center, 4 justify.
struct TextStyle {
  bool markdown = false;
  uint8_t hAlign = 0;
  uint8_t tAlign = 0;
  // Points; 0 means none.
  int fontSize = 0;
};

// Reads "QuirnMarkdown", "font-size", "HAlign" and "TAlign" items separated by ';' (names
// without regard to case; later items win). A signed font size is added to defaultPointSize.
// A null or empty text gives all zeros.
TextStyle parseTextStyle(const char *style, int defaultPointSize);
