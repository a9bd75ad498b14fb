/*
 * Formats error text into a fixed buffer inside the exception, so copying one allocates nothing.
 * Each variadic constructor opens its own argument list and leaves the formatting to setMessage.
 */
#include "engine/GenericError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

GenericError::GenericError() { message[0] = '\0'; }

GenericError::GenericError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  setMessage(format, args);
  va_end(args);
}

GenericError::GenericError(const GenericError &other) { memcpy(message, other.message, sizeof message); }

GenericError &GenericError::operator=(const GenericError &other) {
  if (this != &other)
    memcpy(message, other.message, sizeof message);
  return *this;
}

void GenericError::setMessage(const char *format, va_list args) {
  // Emptied first, so a null format gives an empty message.
  message[0] = '\0';
  if (format)
    vsnprintf(message, sizeof message, format, args);
  message[sizeof message - 1] = '\0';
}

// The base's default constructor has already run; setMessage then replaces its empty text.
InstallerError::InstallerError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  setMessage(format, args);
  va_end(args);
}

NonFatalError::NonFatalError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  setMessage(format, args);
  va_end(args);
}
