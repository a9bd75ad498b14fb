/*
 * Pins down how parseColour turns a colour text and an opacity text into one 32-bit value, with
 * alpha in the top byte and red in the lowest. One table varies the colour, the other the opacity
 * over a fixed colour.
 */
#include "engine/description/Colours.h"

#include <gtest/gtest.h>

namespace {

struct ColourRow {
  const char *name;
  const char *colour;
  const char *opacity;
  uint32_t expected;
};

// Only the low 24 bits of the number count, so 1FFFFFF loses its first digit and reads as white.
const ColourRow kColourRows[] = {
    {"red moves to the lowest byte", "FF0000", nullptr, 0xff0000ffu},
    {"blue moves to the third byte", "0000FF", nullptr, 0xffff0000u},
    {"green stays", "00FF00", "", 0xff00ff00u},
    {"hexadecimal opacity", "123456", "80", 0x80563412u},
    {"0x prefix of the colour", "0x123456", nullptr, 0xff563412u},
    {"lower-case digits", "abcdef", nullptr, 0xffefcdabu},
    {"reading stops at a non-digit", "12G456", nullptr, 0xff120000u},
    {"empty colour is black", "", "FF", 0xff000000u},
    {"letters only are black", "zz", nullptr, 0xff000000u},
    {"seventh leading digit dropped", "1FFFFFF", nullptr, 0xffffffffu},
    {"too large for 32 bits reads as all ones", "123456789", nullptr, 0xffffffffu},
    {"leading blank skipped", " 0000FF", nullptr, 0xffff0000u},
    {"white with 0 percent is the unset marker", "FFFFFF", "0%", 0x00ffffffu},
};

struct AlphaRow {
  const char *name;
  const char *opacity;
  uint32_t alpha;
};

// With a percent sign the number follows C prefixes: 010% is octal 8, and 8 * 255 / 100 gives 20.
// Without one it is hexadecimal and limited to 255.
const AlphaRow kAlphaRows[] = {
    {"null", nullptr, 255},
    {"empty", "", 255},
    {"50 percent rounds down", "50%", 127},
    {"0 percent", "0%", 0},
    {"100 percent", "100%", 255},
    {"150 percent clamps", "150%", 255},
    {"hexadecimal percent", "0x32%", 127},
    {"octal percent", "010%", 20},
    {"bad octal percent", "08%", 255},
    {"leading blank before percent", " 50%", 255},
    {"blank before the sign", "50 %", 255},
    {"letters before the sign", "ab%", 255},
    {"text after the sign ignored", "50%xyz", 127},
    {"empty number before the sign", "%", 255},
    {"hexadecimal FF", "FF", 255},
    {"hexadecimal 100 clamps", "100", 255},
    {"hexadecimal 7f", "7f", 127},
    {"no hexadecimal digits", "zz", 0},
};

} // namespace

TEST(Colours, ParseColourTable) {
  for (const ColourRow &row : kColourRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parseColour(row.colour, row.opacity), row.expected);
  }
}

TEST(Colours, ParseColourAlphaTable) {
  for (const AlphaRow &row : kAlphaRows) {
    SCOPED_TRACE(row.name);
    uint32_t value = parseColour("102030", row.opacity);
    EXPECT_EQ(value >> 24, row.alpha);
    // Whatever the opacity text holds, it must not disturb the colour bits.
    EXPECT_EQ(value & 0xffffffu, 0x302010u);
  }
}
