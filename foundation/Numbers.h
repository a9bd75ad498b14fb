#pragma once

#include "foundation/SharedString.h"

#include "foundation/ErrorChain.h"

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

// A heap block whose result is aligned to 128 bytes; null when the heap fails.
void *allocAligned(size_t size);
// Frees a block of allocAligned; nothing for null.
void freeAligned(void *pointer);

// Full UTF-8 path of a process's executable (0 = the current process). False, with the empty
// text in the buffer, when the process cannot be opened or its module name cannot be read.
bool getProcessImagePath(char *buffer, int size, uint32_t processId);
// The current executable's folder with its trailing separator.
bool getProcessImageDir(char *buffer, int size);
// The process environment's value of a variable as UTF-8; false when it is not defined
// (a defined, empty variable gives true and "").
bool getEnvironmentVariableUtf8(const char *name, SharedString &out);
// Visible window size of the console of standard output; false (outputs untouched) without one.
bool getConsoleWindowSize(int *columns, int *rows);

// Texts of the image decoders' status codes ("no error", "cannot open file", ...).
const char *imageErrorText(int code);
// No error for code 0; otherwise one link without function name and imageErrorText(code).
void makeImageErrorFromCode(ErrorRef &out, int code);
// One link; the formatted message (cut to 510 characters) is used as it is.
void makeImageError(ErrorRef &out, const char *where, int code, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
