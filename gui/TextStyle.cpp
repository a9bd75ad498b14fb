/*
 * Turns a style text into a TextStyle. The text is split into name and value pairs, which are
 * applied in order to a result that starts out empty; names other than the four known ones are
 * passed over.
 */
#include "gui/TextStyle.h"

#include "foundation/DynArray.h"
#include "foundation/Numbers.h"
#include "foundation/TextUtils.h"

#include <cstdlib>
#include <cstring>

namespace {

// 1 left, 2 right, 3 center, 4 justify; 0 for another word.
uint8_t alignmentOf(const char *word) {
  static const char *const kWords[] = {"left", "right", "center", "justify"};
  for (int i = 0; i < 4; ++i)
    if (word && _stricmp(word, kWords[i]) == 0)
      return static_cast<uint8_t>(i + 1);
  return 0;
}

} // namespace

TextStyle parseTextStyle(const char *style, int defaultPointSize) {
  TextStyle result;
  if (!style || !*style)
    return result;
  DynArray<StringPair> items;
  splitKeyValueList(style, items, ";", '=', 0);
  for (int i = 0; i < items.count; ++i) {
    const char *name = items.items[i].first.c_str();
    const char *value = items.items[i].second.c_str();
    if (!name)
      continue;
    if (_stricmp(name, "QuirnMarkdown") == 0) {
      result.markdown = true;
    } else if (_stricmp(name, "font-size") == 0) {
      if (!value)
        continue;
      int32_t number = 0;
      if (*value == '+' || *value == '-') {
        // A signed size is relative to the default GUI font; an unreadable one counts as 0.
        if (!parseInt32(&number, value))
          number = 0;
        // A default of 9 with a parsed number of -3 gives 6.
        result.fontSize = defaultPointSize + number;
      } else if (parseInt32(&number, value)) {
        result.fontSize = number;
      }
    } else if (_stricmp(name, "HAlign") == 0) {
      // An unknown or missing word gives 0 and keeps the alignment set before: after
      // "HAlign=right;HAlign=top" the code is still 2.
      if (uint8_t code = alignmentOf(value))
        result.hAlign = code;
    } else if (_stricmp(name, "TAlign") == 0) {
      if (uint8_t code = alignmentOf(value))
        result.tAlign = code;
    }
  }
  return result;
}
