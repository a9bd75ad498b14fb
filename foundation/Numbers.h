#pragma once

#include <cstddef>
#include <cstdint>

// Integer to text in bases 2 .. 16 with the digits "0123456789ABCDEF". At most size - 1
// characters (the most significant digits, then the sign, are dropped when it is too small);
// always terminated when size >= 1; a base outside 2 .. 16 gives "". Returns out.
// int64ToString writes '-' only for a negative value in base 10 (other bases: the magnitude).
char *int64ToString(int64_t value, char *out, int base, int size);
// Base 10 keeps the sign; any other base writes the unsigned 32-bit value, so -1 in base 16 is
// "FFFFFFFF" (registry DWORDs are printed this way).
char *int32ToString(int32_t value, char *out, int base, int size);
char *uint64ToString(uint64_t value, char *out, int base, int size);

// Lenient: leading white space, '-' then '+' (which cancels it), then only digits; anything
// else, a null text or no digits gives 0. Overflow wraps.
int32_t parseDecimalInt(const char *text);
// Strict: first byte a digit, '+' or '-', the whole text one base-10 number that fits 32 bits.
// *out is set only on success.
bool parseInt32(int32_t *out, const char *text);
// Strict strtoul in base 0 .. 36 (bases up to 10 need a decimal digit first); the whole text
// must be consumed without a range error. *out is set only on success.
bool parseUInt32(uint32_t *out, const char *text, int base);
