/*
 * Turns integers into digits in a caller's buffer and parses text back into integers. The three
 * formatting functions reduce their value to a magnitude and a sign and share writeDigits, while
 * the parsers work on their own: parseDecimalInt answers 0 for text it does not accept, and the
 * other two return false and leave *out unchanged.
 */
#include "foundation/Numbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char kDigits[] = "0123456789ABCDEF";

// Writes the digits of `magnitude` (and the sign) right-aligned into at most size - 1 bytes,
// dropping the most significant ones first, then moves them to the start of out.
char *writeDigits(uint64_t magnitude, bool negative, char *out, int base, int size) {
  if (size <= 0)
    return out;
  if (base < 2 || base > 16) {
    out[0] = '\0';
    return out;
  }
  // Base 2 needs the most room, 64 digits for a 64-bit value.
  char digits[72];
  int n = 0;
  if (magnitude == 0) {
    digits[n++] = '0';
  } else {
    while (magnitude != 0) {
      digits[n++] = kDigits[magnitude % static_cast<unsigned>(base)];
      magnitude /= static_cast<unsigned>(base);
    }
    if (negative)
      digits[n++] = '-';
  }
  // Example: 12345 with a size of 4 leaves "345".
  if (n > size - 1) {
    if (digits[0] == '0' && n == 1) {
      out[0] = '\0'; // a lone "0" that does not fit
      return out;
    }
    n = size - 1;
  }
  for (int i = 0; i < n; ++i)
    out[i] = digits[n - 1 - i];
  out[n] = '\0';
  return out;
}

} // namespace

char *int64ToString(int64_t value, char *out, int base, int size) {
  bool negative = value < 0;
  // Negated as unsigned, because the magnitude of INT64_MIN does not fit into int64_t.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return writeDigits(magnitude, negative && base == 10, out, base, size);
}

char *int32ToString(int32_t value, char *out, int base, int size) {
  // Other bases show the 32-bit pattern: -1 in base 16 gives "FFFFFFFF", where widening to 64 bits
  // would give sixteen F.
  if (base == 10)
    return int64ToString(value, out, base, size);
  return writeDigits(static_cast<uint32_t>(value), false, out, base, size);
}

char *uint64ToString(uint64_t value, char *out, int base, int size) {
  return writeDigits(value, false, out, base, size);
}

int32_t parseDecimalInt(const char *text) {
  if (!text)
    return 0;
  while (*text && isspace(static_cast<unsigned char>(*text)))
    ++text;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  if (*text == '+') {
    negative = false;
    ++text;
  }
  uint32_t value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9')
      return 0;
    // Wraps modulo 2^32 without an error: "4294967297" gives 1.
    value = value * 10u + static_cast<uint32_t>(*text - '0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

bool parseInt32(int32_t *out, const char *text) {
  if (!text || !*text)
    return false;
  char first = text[0];
  // strtol would skip leading blanks; this test refuses them.
  if (!(first == '+' || first == '-' || (first >= '0' && first <= '9')))
    return false;
  errno = 0;
  char *end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE)
    return false;
  // long is 32 bits here, but keep the range check for any other data model.
  if (value < INT32_MIN || value > INT32_MAX)
    return false;
  *out = static_cast<int32_t>(value);
  return true;
}

bool parseUInt32(uint32_t *out, const char *text, int base) {
  if (!text || !*text || base < 0 || base > 36)
    return false;
  // Keeps out the leading blanks and signs that strtoul accepts. Base 0 lets the prefix decide, so
  // "0x1F" gives 31.
  if (base <= 10 && !(text[0] >= '0' && text[0] <= '9'))
    return false;
  errno = 0;
  char *end = nullptr;
  unsigned long value = strtoul(text, &end, base);
  if (end == text || *end != '\0' || errno == ERANGE)
    return false;
  if (value > UINT32_MAX)
    return false;
  *out = static_cast<uint32_t>(value);
  return true;
}
