#pragma once

#include <cstdint>

// The colour value of a description's colour text and opacity text: 0xAABBGGRR, red in the
// lowest byte. The colour text is six hexadecimal digits, red first (strtoul in base 16; an
// unreadable text gives black). The opacity is 255 when null or empty; "N%" takes N (decimal,
// octal or 0x hexadecimal, clamped to 100) as a percentage, 255 when N does not convert; any
// other text is hexadecimal, 256 or more giving 255. Nothing is reported.
uint32_t parseColour(const char *colour, const char *opacity);
