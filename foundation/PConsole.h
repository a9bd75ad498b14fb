#pragma once

#include "foundation/ErrorChain.h"

#include <string>

class PFileStream;

// The log sink. Each line may carry a line number ("%4i:  "), the thread id and a
// timestamp, and ends with CR LF. No lock is taken: the three writes of a line can interleave
// with another thread's.
class PConsole {
public:
  enum : int { kPrefixLineNumber = 1, kPrefixTimestamp = 2, kPrefixThreadId = 4 };

  virtual ~PConsole() = default;
  virtual ErrorRef Open(const char *name, int flags);
  virtual ErrorRef Close();
  virtual void Refresh() {}
  virtual void Write(const char *data, int length) = 0;
  virtual int GetKind() { return 0; }

  // Prefixes (by prefixFlags), the text, CR LF; nothing while disabled.
  void PrintLine(const char *text);
  // Outside text goes in as Print("%s", text), never as the format.
  void Print(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // As Print, with "*** ALERT! " before the text.
  void Alert(const char *format, ...) __attribute__((format(printf, 2, 3)));

  int lineCounter = 0;
  int enabled = 1;
  // Control characters of a line are written as \r, \n, \t or \xNN: a text can never start a
  // line of its own (the debug log sets it).
  bool escapeControls = false;
  int prefixFlags = kPrefixLineNumber | kPrefixTimestamp;
};

// A log sink that drops every line. The installer's log is this one until a real sink is set,
// so that no caller tests for a missing log.
class NullConsole : public PConsole {
public:
  NullConsole() { enabled = 0; }
  void Write(const char *, int) override {}
};

// The process's one null sink; never null.
PConsole *nullConsole();

// A log sink over a file; writes nothing until opened. The owner calls Close before
// destroying it. A write that does not reach the file (stream not open, write failed or short)
// sets a sticky flag that the owner reads with HasWriteFailed; lines are still dropped.
class PFileConsole : public PConsole {
public:
  PFileConsole() = default;
  PFileConsole(const PFileConsole &) = delete;
  PFileConsole &operator=(const PFileConsole &) = delete;
  ~PFileConsole() override = default;

  // Closes an open stream, then creates `name` with PFileStream::Create and `flags`. On
  // failure the stream stays attached but not open.
  ErrorRef Open(const char *name, int flags) override;
  // Closes and deletes the stream; always no error.
  ErrorRef Close() override;
  void Write(const char *data, int length) override;
  bool IsOpen() const;

  // True once any write since construction (or ClearWriteFailed) was lost. After a lost write
  // nothing more is written until the next Open, and the lost write's part is cut off the file
  // again.
  bool HasWriteFailed() const { return writeFailed; }
  void ClearWriteFailed() { writeFailed = false; }

  // While held, lines collect in memory and reach the file in one write at the next FlushHeld
  // (or when holding ends, or at Close); a failed flush counts as a failed write of them all.
  void HoldWrites(bool hold);
  // Writes what is held; false when that write, or an earlier one, failed.
  bool FlushHeld();

  PFileStream *stream = nullptr;
  bool writeFailed = false;
  bool stopped = false;

private:
  void writeNow(const char *data, int length);

  bool holding = false;
  std::string held;
};

struct tm;

// "[%i/%s/%i|%02i:%02i:%02i]" in local time, or "" when the time cannot be had. The buffer
// holds at least 64 bytes.
void formatLogTimestamp(char *buffer);
// The same text for a given broken-down time (null gives ""); a month below 0 counts as
// January, one above 11 as December.
void formatLogTime(char *buffer, const struct tm *time);
