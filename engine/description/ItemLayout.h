#pragma once

#include "engine/description/ColourPair.h"

// Placement values of elements, fields and buttons.
enum DialogAlignment : int {
  kAlignNone = 0,
  kAlignLeft = 20,
  kAlignTop = 21,
  kAlignCenter = 22,
  kAlignRight = 23,
  kAlignBottom = 24,
};

// Placement, font and colours shared by page elements, fields and buttons. Sizes are page
// units before DPI scaling.
struct ItemLayout {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Button style bits; 0 for elements and fields.
  int style = 0;
  // -1: the front end's default size.
  int fontSize = -1;
  // 0 none given, 1 "Normal", 2 "Light", 3 "Bold".
  int fontWeight = 0;
  int hAlign = kAlignNone;
  int vAlign = kAlignNone;
  ColourPair colours[4];
  // Fields: "AlignPositionX"; 0 for elements and buttons.
  int extra = 0;
};

// "Normal" 1, "Light" 2, "Bold" 3, compared exactly; anything else or null 0.
int parseFontWeight(const char *text);
// "left" 20, "right" 23, "center" 22 (when allowed), else 0; case ignored.
int parseHorizontalAlignment(const char *text, bool allowCenter);
// "top" 21, "bottom" 24, "center" 22 (when allowed), else 0; case ignored.
int parseVerticalAlignment(const char *text, bool allowCenter);
