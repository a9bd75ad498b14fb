#pragma once

#include "foundation/ErrorChain.h"

class PFileStream;

// The log sink. Each line may carry a line number ("%4i:  "), the thread id and a
// timestamp, and ends with CR LF. No lock is taken.
class PConsole {
public:
  enum : int { kPrefixLineNumber = 1, kPrefixTimestamp = 2, kPrefixThreadId = 4 };

  virtual ~PConsole() = default;
  virtual ErrorRef Open(const char *name, int flags);
  virtual ErrorRef Close();
  virtual void Refresh() {}
  virtual void Write(const char *data, int length) = 0;
  virtual int GetKind() { return 0; }

  void PrintLine(const char *text);
  void Print(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void Alert(const char *format, ...) __attribute__((format(printf, 2, 3)));

  int lineCounter = 0;
  int enabled = 1;
  int prefixFlags = kPrefixLineNumber | kPrefixTimestamp;
};

// A log sink over a file; writes nothing until opened. The owner calls Close before
// destroying it.
class PFileConsole : public PConsole {
public:
  PFileConsole() = default;
  PFileConsole(const PFileConsole &) = delete;
  PFileConsole &operator=(const PFileConsole &) = delete;
  ~PFileConsole() override = default;

  ErrorRef Open(const char *name, int flags) override;
  ErrorRef Close() override;
  void Write(const char *data, int length) override;
  bool IsOpen() const;

  PFileStream *stream = nullptr;
};

// "[%i/%s/%i|%02i:%02i:%02i]" in local time, or "" when the time cannot be had.
void formatLogTimestamp(char *buffer);
