#include "foundation/PConsole.h"

#include "foundation/PStream.h"
#include "foundation/WinApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string formatArgs(const char *format, va_list args) {
  char local[1024];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(local, sizeof local, format, copy);
  va_end(copy);
  if (n < 0)
    return std::string();
  if (n < static_cast<int>(sizeof local))
    return std::string(local, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

} // namespace

ErrorRef PConsole::Open(const char *, int) { return ErrorRef(); }
ErrorRef PConsole::Close() { return ErrorRef(); }

void formatLogTimestamp(char *buffer) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  buffer[0] = '\0';
  time_t now = time(nullptr);
  struct tm *local = localtime(&now);
  if (!local)
    return;
  int month = local->tm_mon < 0 ? 0 : (local->tm_mon > 11 ? 11 : local->tm_mon);
  sprintf(buffer, "[%i/%s/%i|%02i:%02i:%02i]", local->tm_year + 1900, months[month], local->tm_mday,
          local->tm_hour, local->tm_min, local->tm_sec);
}

void PConsole::PrintLine(const char *text) {
  if (!enabled)
    return;
  char prefix[1024];
  int length = 0;
  prefix[0] = '\0';
  if (prefixFlags & kPrefixLineNumber)
    length += snprintf(prefix + length, sizeof prefix - length, "%4i:  ", lineCounter++);
  if (prefixFlags & kPrefixThreadId)
    length += snprintf(prefix + length, sizeof prefix - length, "[TID:0x%08X] ",
                       static_cast<unsigned>(GetCurrentThreadId()));
  if (prefixFlags & kPrefixTimestamp) {
    char stamp[128];
    formatLogTimestamp(stamp);
    length += snprintf(prefix + length, sizeof prefix - length, "%s    ", stamp);
  }
  Write(prefix, length);
  Write(text ? text : "", text ? static_cast<int>(strlen(text)) : 0);
  Write("\r\n", 2);
}

void PConsole::Print(const char *format, ...) {
  if (!enabled)
    return;
  va_list args;
  va_start(args, format);
  std::string text = formatArgs(format, args);
  va_end(args);
  PrintLine(text.c_str());
}

void PConsole::Alert(const char *format, ...) {
  if (!enabled)
    return;
  va_list args;
  va_start(args, format);
  std::string text = "*** ALERT! " + formatArgs(format, args);
  va_end(args);
  PrintLine(text.c_str());
}

ErrorRef PFileConsole::Open(const char *name, int flags) {
  if (stream)
    stream->Close();
  delete stream;
  stream = new PFileStream();
  return stream->Create(name, flags);
}

ErrorRef PFileConsole::Close() {
  if (stream) {
    if (stream->handle)
      stream->Close();
    delete stream;
    stream = nullptr;
  }
  return ErrorRef();
}

bool PFileConsole::IsOpen() const { return stream && stream->isOpen(); }

void PFileConsole::Write(const char *data, int length) {
  if (!stream || !stream->handle)
    return;
  int64_t written = 0;
  stream->Write(data, length, &written);
}
