/*
 * Turns byte counts into short size texts and converts raw bytes to hexadecimal digits and back,
 * without any state kept between calls.
 */
#include "foundation/SizeAndHexTexts.h"

#include <cstdio>

SharedString InstallerFileUtils::formatSize(int64_t bytes) {
  static const struct {
    int64_t size;
    const char *unit;
  } units[] = {{1LL << 30, "GB"}, {1LL << 20, "MB"}, {1LL << 10, "KB"}};
  char text[64];
  for (const auto &unit : units) {
    // Units run from large to small, so the first match wins: 1536 gives "1.5 KB". Negative values
    // match none and end up as plain bytes.
    if (bytes >= unit.size) {
      snprintf(text, sizeof text, "%.1lf %s", static_cast<double>(bytes) / static_cast<double>(unit.size), unit.unit);
      return SharedString(text);
    }
  }
  snprintf(text, sizeof text, "%lld %s", static_cast<long long>(bytes), "B");
  return SharedString(text);
}

int InstallerFileUtils::hexEncode(char *out, int outSize, const void *data, int length) {
  static const char kDigits[] = "0123456789abcdef";
  // The 64-bit product keeps 2 * length + 1 from overflowing int.
  if (!out || outSize <= 0 || !data || length < 0 || static_cast<int64_t>(outSize) < 2LL * length + 1)
    return -1;
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  for (int i = 0; i < length; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * length] = '\0';
  return 0;
}

int InstallerFileUtils::hexDecode(void *out, int outSize, const char *hex) {
  if (!out || !hex)
    return -1;
  // Letters have bit 0x40 set: 'a' is 0x61, plus 9 is 0x6A, whose low four bits give 10.
  auto digit = [](char c) { return static_cast<unsigned char>((c + ((c & 0x40) ? 9 : 0)) & 0x0f); };
  unsigned char *bytes = static_cast<unsigned char *>(out);
  for (int i = 0; i < outSize && hex[0]; ++i) {
    if (!hex[1])
      return -1;
    bytes[i] = static_cast<unsigned char>((digit(hex[0]) << 4) | digit(hex[1]));
    hex += 2;
  }
  return 0;
}
