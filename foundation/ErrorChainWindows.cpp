/*
 * Turns Windows error codes and errno values into readable texts and sends formatted lines to the
 * debugger. formatSystemError is the base: systemErrorText trims its result or puts a fallback in
 * its place, and makeSystemError wraps it into an error. Texts come from the system as UTF-16 and
 * are handed on as narrow text, while debugPrint converts the other way.
 */
#include "foundation/ErrorChain.h"

#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <wchar.h>

// The texts of the system and the run time, and the debugger output.

SharedString formatSystemError(unsigned long code) {
  if (code == 0)
    return SharedString();
  StringBuilder text(128);
  text.appendFormat("(%lu) ", code);
  UniqueLocalMemory<wchar_t> message;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; UniqueLocalMemory frees it. IGNORE_INSERTS leaves marks such as %1 as they are, since
  // no arguments are passed. If no text is found, only the number in parentheses remains.
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, static_cast<DWORD>(code), 1033, reinterpret_cast<wchar_t *>(message.put()), 0, nullptr);
  if (length > 0 && message) {
    WideNarrowString converted(message.get());
    text.append(converted.narrow());
  }
  return text.toSharedString();
}

SharedString systemErrorText(unsigned long code, const char *fallback, bool withoutLineEnd) {
  SharedString text = formatSystemError(code);
  const char *message = text.c_str() ? text.c_str() : "";
  size_t length = strlen(message);
  if (withoutLineEnd)
    while (length > 0 && isspace(static_cast<unsigned char>(message[length - 1])))
      --length;
  // A nonzero code yields at least its number, so the fallback serves code 0 only.
  if (length == 0)
    return SharedString(fallback ? fallback : "");
  return withoutLineEnd ? SharedString(std::string(message, length).c_str()) : text;
}

ErrorRef makeSystemError(const char *where, unsigned long code, const char *subject) {
  SharedString text = formatSystemError(code);
  const char *message = text.c_str() ? text.c_str() : "";
  // The system's text goes in as an argument, never as the format, because it may contain percent
  // signs.
  if (subject)
    return makeError(where, static_cast<int>(code), "%s: %s", subject, message);
  return makeError(where, static_cast<int>(code), "%s", message);
}

SharedString formatErrnoError(int errnum) {
  StringBuilder text(128);
  text.appendFormat("(%i) ", errnum);
  if (errnum != 0) {
    wchar_t message[128] = {0};
    if (_wcserror_s(message, 128, errnum) == 0) {
      char narrow[512];
      utf16ToUtf8(message, narrow, sizeof narrow);
      narrow[sizeof narrow - 1] = '\0';
      text.append(narrow);
    }
  }
  // The result is held to 127 bytes plus the terminator, number included.
  char cut[128];
  copyStringBounded(cut, text.c_str(), sizeof cut);
  return SharedString(cut);
}

void debugPrint(const char *format, ...) {
  char text[4096];
  text[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  WideNarrowString converted(text);
  const wchar_t *wide = converted.wide();
  OutputDebugStringW(wide ? wide : L"");
}
