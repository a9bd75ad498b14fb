/*
 * Packs two texts into one colour number: the colour's red and blue bytes change places and the
 * alpha, worked out on its own, goes into the top byte.
 */
#include "engine/description/Colours.h"

#include "foundation/Numbers.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t parseAlpha(const char *opacity) {
  if (!opacity || !*opacity)
    return 255;
  if (const char *percent = strchr(opacity, '%')) {
    std::string number(opacity, static_cast<size_t>(percent - opacity));
    uint32_t value = 0;
    if (!parseUInt32(&value, number.c_str(), 0))
      return 255;
    if (value > 100)
      value = 100;
    // "50%" gives 50 * 255 / 100 = 127. The clamp above also keeps the product from overflowing.
    return value * 255 / 100;
  }
  unsigned long value = strtoul(opacity, nullptr, 16);
  return value > 255 ? 255u : static_cast<uint32_t>(value);
}

} // namespace

uint32_t parseColour(const char *colour, const char *opacity) {
  // strtoul's range error gives all ones, which reads as white.
  unsigned long number = colour ? strtoul(colour, nullptr, 16) : 0;
  uint32_t n = static_cast<uint32_t>(number);
  // "FF8000" becomes 0x0080FF: red moves down, green stays where it is.
  uint32_t rgb = ((n >> 16) & 0xffu) | (n & 0xff00u) | ((n & 0xffu) << 16);
  return parseAlpha(opacity) << 24 | rgb;
}
