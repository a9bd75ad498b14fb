#pragma once

#include "foundation/SharedString.h"

// One link of an error chain. `where` names the reporting function (a static text, never
// copied); `cause` is the older link this one wraps, owned by one reference.
struct ErrorChain {
  const char *where;
  char message[4096];
  int code;
  ErrorChain *cause;
  void (*freeRoutine)(void *);
  int refCount;

  // Drops one reference; at zero the causes are released and the link is freed.
  void release();
};

// Handle to the newest link of a chain; null means no error. Counts are plain integers: a
// chain is used by one thread at a time. A returned chain must be looked at: a call whose
// failure really may go unnoticed says why in a cast to void with a comment.
class [[nodiscard]] ErrorRef {
public:
  ErrorRef() = default;
  explicit ErrorRef(ErrorChain *adopt) : link_(adopt) {}
  ErrorRef(const ErrorRef &other);
  ErrorRef(ErrorRef &&other) noexcept : link_(other.link_) { other.link_ = nullptr; }
  ErrorRef &operator=(const ErrorRef &other);
  ErrorRef &operator=(ErrorRef &&other) noexcept;
  ~ErrorRef() { reset(); }

  void reset();
  ErrorChain *get() const { return link_; }
  // Gives up the reference without dropping it.
  ErrorChain *release() {
    ErrorChain *link = link_;
    link_ = nullptr;
    return link;
  }
  explicit operator bool() const { return link_ != nullptr; }

private:
  ErrorChain *link_ = nullptr;
};

// A new link without cause; a null format leaves the message empty. Without memory for a
// link, a shared static link (code -1, "Out of memory for an error record") comes back, so
// that a failure never reads as success.
ErrorRef makeError(const char *where, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Takes over `cause` (left empty) and returns a new link in front of it.
ErrorRef wrapError(ErrorRef &cause, const char *where, int code, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Puts a new link in front of the chain held by `chain`, in place.
void pushError(ErrorRef &chain, const char *where, int code, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Code of the link `index` steps from the newest; 0 for an empty chain or an index outside it.
int getErrorCode(const ErrorRef &chain, int index = 0);
// "[where] message | [where] message ...", or "No error" for an empty chain.
SharedString errorChainToString(const ErrorRef &chain);
// The same text, bounded to a caller's buffer of `size` bytes (nothing written for size <= 0).
void errorChainToBuffer(const ErrorRef &chain, char *buffer, int size);

// "(%lu) " and the system's English message for a Windows error code; null for code 0.
SharedString formatSystemError(unsigned long code);
// formatSystemError's text for a message; `fallback` for code 0. With `withoutLineEnd` the blanks
// and the line end that the system's message ends with are left out (`fallback` when nothing is
// left).
SharedString systemErrorText(unsigned long code, const char *fallback, bool withoutLineEnd = false);
// An error with a Windows code whose message is the system's text of the code, after
// "<subject>: " when a subject (a path, a key) is given.
ErrorRef makeSystemError(const char *where, unsigned long code, const char *subject = nullptr);
// "(%i) " and the run time's message for an errno value.
SharedString formatErrnoError(int errnum);

// snprintf semantics; returns the length, or -1 when formatting failed or the text was cut.
int formatString(char *buffer, int size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Formats (at most 4095 characters) and sends the text to the debugger output.
void debugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
