/*
 * Formats the message once, at construction, into an array inside the object, so that a copy
 * carries its own text and shares no memory with the original.
 */
#include "foundation/ExceptionMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace KUtils {

ExceptionMsg::ExceptionMsg(const char *format, ...) {
  message[0] = '\0';
  // A null format leaves an empty message.
  if (!format)
    return;
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
}

ExceptionMsg::ExceptionMsg(const ExceptionMsg &other) { memcpy(message, other.message, sizeof message); }

ExceptionMsg &ExceptionMsg::operator=(const ExceptionMsg &other) {
  memcpy(message, other.message, sizeof message);
  return *this;
}

} // namespace KUtils
