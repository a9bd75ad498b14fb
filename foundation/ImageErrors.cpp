/*
 * Builds errors through makeError, either from a status code's fixed text or from a printf-style
 * message.
 */
#include "foundation/ImageErrors.h"

#include <cstdarg>
#include <cstdio>

const char *imageErrorText(int code) {
  switch (code) {
  case 0:
    return "no error";
  case 1:
    return "cannot open file";
  case 2:
    return "error reading file";
  case 3:
    return "error in file format";
  case 4:
    return "cannot allocate memory";
  case 5:
    return "format is not supported";
  case 6:
    return "internal error";
  case 7:
    return "error writing file";
  default:
    return "unknown error";
  }
}

// Code 0 clears whatever error `out` held.
void makeImageErrorFromCode(ErrorRef &out, int code) {
  if (code == 0) {
    out.reset();
    return;
  }
  out = makeError(nullptr, code, "%s", imageErrorText(code));
}

// Unlike makeImageErrorFromCode, this makes an error even for code 0; a null format gives an empty
// message.
void makeImageError(ErrorRef &out, const char *where, int code, const char *format, ...) {
  char message[512];
  message[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(message, 511, format, args);
    va_end(args);
  }
  // Passing the message through "%s" keeps percent signs in it from being read as format
  // specifiers.
  out = makeError(where, code, "%s", message);
}
