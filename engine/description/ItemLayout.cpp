/*
 * Maps font weight and alignment words to the numbers an ItemLayout stores; a null or unknown word
 * gives 0, so a caller cannot tell a missing word from a misspelt one.
 */
#include "engine/description/ItemLayout.h"

#include <cstring>

int parseFontWeight(const char *text) {
  if (!text)
    return 0;
  // Case matters here, unlike in the alignment parsers: "bold" gives 0.
  if (strcmp(text, "Normal") == 0)
    return 1;
  if (strcmp(text, "Light") == 0)
    return 2;
  if (strcmp(text, "Bold") == 0)
    return 3;
  return 0;
}

int parseHorizontalAlignment(const char *text, bool allowCenter) {
  if (!text)
    return kAlignNone;
  if (_stricmp(text, "left") == 0)
    return kAlignLeft;
  if (_stricmp(text, "right") == 0)
    return kAlignRight;
  if (allowCenter && _stricmp(text, "center") == 0)
    return kAlignCenter;
  return kAlignNone;
}

int parseVerticalAlignment(const char *text, bool allowCenter) {
  if (!text)
    return kAlignNone;
  if (_stricmp(text, "top") == 0)
    return kAlignTop;
  if (_stricmp(text, "bottom") == 0)
    return kAlignBottom;
  if (allowCenter && _stricmp(text, "center") == 0)
    return kAlignCenter;
  return kAlignNone;
}
