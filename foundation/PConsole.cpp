/*
 * Builds log lines and sends them to a sink through the virtual Write: prefixes first, then the
 * text, then CR LF. Print and Alert expand their format and pass the result to PrintLine. The file
 * sink hands the bytes to a PFileStream, at once or through a memory buffer while writes are held.
 * One failed write sets both writeFailed and stopped; Open clears only stopped, so the failure
 * stays readable after a reopen.
 */
#include "foundation/PConsole.h"

#include "foundation/PStream.h"
#include "foundation/StringBuilder.h"
#include "foundation/WinApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

ErrorRef PConsole::Open(const char *, int) { return ErrorRef(); }
ErrorRef PConsole::Close() { return ErrorRef(); }

// Constructed on the first call; all callers share the one object and must not delete it.
PConsole *nullConsole() {
  static NullConsole sink;
  return &sink;
}

void formatLogTimestamp(char *buffer) {
  time_t now = time(nullptr);
  formatLogTime(buffer, localtime(&now));
}

void formatLogTime(char *buffer, const struct tm *local) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  buffer[0] = '\0';
  if (!local)
    return;
  // The clamp keeps the index inside the twelve names.
  int month = local->tm_mon < 0 ? 0 : (local->tm_mon > 11 ? 11 : local->tm_mon);
  // tm_year counts from 1900, so 124 prints as 2024.
  snprintf(buffer, 64, "[%i/%s/%i|%02i:%02i:%02i]", local->tm_year + 1900, months[month], local->tm_mday,
           local->tm_hour, local->tm_min, local->tm_sec);
}

void PConsole::PrintLine(const char *text) {
  if (!enabled)
    return;
  char prefix[1024];
  StringBuilder builder;
  builder.attachBuffer(prefix, sizeof prefix, 0);
  // The counter advances only when a number is printed, so lines written with the flag off leave
  // no gap.
  if (prefixFlags & kPrefixLineNumber)
    builder.appendFormat("%4i:  ", lineCounter++);
  if (prefixFlags & kPrefixThreadId)
    builder.appendFormat("[TID:0x%08X] ", static_cast<unsigned>(GetCurrentThreadId()));
  if (prefixFlags & kPrefixTimestamp) {
    char stamp[64];
    formatLogTimestamp(stamp);
    builder.append(stamp).append("    ");
  }
  Write(builder.c_str(), static_cast<int>(builder.length()));
  const char *body = text ? text : "";
  std::string escaped;
  if (escapeControls) {
    for (const char *p = body; *p; ++p) {
      // Without the unsigned cast, bytes from 0x80 up could be negative and fail the test below;
      // this way UTF-8 text passes unchanged.
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x20 && c != 0x7F) {
        escaped += *p;
      } else {
        char code[8];
        // The formats without a conversion ignore c. A byte 0x1B becomes the four characters \x1B,
        // which fit the buffer with their terminator.
        snprintf(code, sizeof code, c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\x%02X", c);
        escaped += code;
      }
    }
    body = escaped.c_str();
  }
  Write(body, static_cast<int>(strlen(body)));
  Write("\r\n", 2);
}

namespace {

// The expanded text reaches PrintLine as plain data, so a percent sign in an argument is not
// expanded again.
void printFormatted(PConsole *console, const char *lead, const char *format, va_list args) {
  char local[1024];
  StringBuilder builder;
  builder.attachBuffer(local, sizeof local, 0);
  builder.append(lead);
  builder.appendFormatV(format, args);
  console->PrintLine(builder.c_str());
}

} // namespace

void PConsole::Print(const char *format, ...) {
  // Tested before the arguments are expanded, to spare that work; PrintLine tests again because it
  // is also called directly.
  if (!enabled)
    return;
  va_list args;
  va_start(args, format);
  printFormatted(this, nullptr, format, args);
  va_end(args);
}

void PConsole::Alert(const char *format, ...) {
  if (!enabled)
    return;
  va_list args;
  va_start(args, format);
  printFormatted(this, "*** ALERT! ", format, args);
  va_end(args);
}

ErrorRef PFileConsole::Open(const char *name, int flags) {
  // Held lines belong to the old stream, so they must go out before it is replaced.
  HoldWrites(false);
  if (stream) {
    if (stream->handle)
      (void)stream->Close(); // the close only gives the handle back; written lines are already out
    delete stream;
  }
  stream = new PFileStream();
  stopped = false;
  return stream->Create(name, flags);
}

ErrorRef PFileConsole::Close() {
  HoldWrites(false);
  if (stream) {
    if (stream->handle)
      (void)stream->Close(); // the close only gives the handle back; written lines are already out
    delete stream;
    stream = nullptr;
  }
  return ErrorRef();
}

bool PFileConsole::IsOpen() const { return stream && stream->openCounter != 0; }

void PFileConsole::Write(const char *data, int length) {
  // With no stream attached the bytes are dropped without setting writeFailed; a stream that is
  // attached but not open does set it.
  if (!stream)
    return;
  if (length <= 0)
    return;
  if (!stream->handle || stopped) {
    writeFailed = true;
    return;
  }
  if (holding) {
    held.append(data, static_cast<size_t>(length));
    return;
  }
  writeNow(data, length);
}

void PFileConsole::HoldWrites(bool hold) {
  if (!hold)
    (void)FlushHeld(); // a lost write shows in HasWriteFailed
  holding = hold;
}

bool PFileConsole::FlushHeld() {
  if (!held.empty()) {
    std::string lines;
    // Emptying `held` before the write means that a failed flush is not tried again with the same
    // lines.
    lines.swap(held);
    if (stream && stream->handle && !stopped)
      writeNow(lines.data(), static_cast<int>(lines.size()));
    else
      writeFailed = true;
  }
  return !writeFailed;
}

void PFileConsole::writeNow(const char *data, int length) {
  // Taken before the write because a short write moves the file pointer. If 25 of 40 bytes arrive
  // at position 1000, the file is cut back to 1000.
  int64_t start = stream->Tell();
  int written = 0;
  ErrorRef error = stream->Write(data, length, &written);
  if (error || written != length) {
    // What a failed write left is cut off again and nothing more is written, so the file ends
    // with whole lines: a cut record would be read as another one.
    writeFailed = true;
    stopped = true;
    // Truncate cuts at the current position, so it may run only after the seek has succeeded.
    if (start >= 0 && !stream->Seek(start))
      (void)stream->Truncate(); // best effort: the failure is already recorded
  }
}
