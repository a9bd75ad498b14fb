/*
 * Keeps errors as linked records, newest first, and turns them into text. makeError starts a
 * chain, while wrapError and pushError put a link in front and move the older chain's reference
 * into its cause. Each ErrorRef holds one reference to its first link and each link one to its
 * cause, so dropping the last handle frees links down to the first one still held elsewhere. The
 * counts are not atomic.
 */
#include "foundation/ErrorChain.h"

#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wchar.h>

namespace {

// The free routine of the static link, whose memory did not come from calloc and must not reach
// free.
void keepStaticLink(void *) {}

// Handed out by makeError when no link can be allocated, so that a failure never reads as
// success. It is never freed.
ErrorChain outOfMemoryLink = {"makeError", "Out of memory for an error record", -1, nullptr, keepStaticLink,
                              INT_MAX / 2};

// Walks the chain in a loop rather than by recursion, so its length costs no stack. The cause is
// read before the link is freed, and the walk stops at a link that keeps other references.
void dropLink(ErrorChain *link) {
  while (link && --link->refCount <= 0) {
    ErrorChain *cause = link->cause;
    link->cause = nullptr;
    link->freeRoutine(link);
    link = cause;
  }
}

ErrorChain *newLink(const char *where, int code, const char *format, va_list args) {
  // Zeroed memory leaves the cause null and the message empty when there is no format.
  auto *link = static_cast<ErrorChain *>(calloc(1, sizeof(ErrorChain)));
  if (!link)
    return nullptr;
  link->where = where;
  link->code = code;
  link->freeRoutine = free;
  link->refCount = 1;
  // Room for a path and the system's reason behind it: a longer text keeps its first 4095
  // characters.
  if (format)
    vsnprintf(link->message, sizeof link->message, format, args);
  return link;
}

} // namespace

void ErrorChain::release() { dropLink(this); }

ErrorRef::ErrorRef(const ErrorRef &other) : link_(other.link_) {
  if (link_)
    ++link_->refCount;
}

ErrorRef &ErrorRef::operator=(const ErrorRef &other) {
  ErrorChain *incoming = other.link_;
  // Otherwise assigning a handle to itself, or a link that only the old chain keeps alive, would
  // free the link about to be stored.
  if (incoming)
    ++incoming->refCount; // taken before the old one is dropped
  dropLink(link_);
  link_ = incoming;
  return *this;
}

ErrorRef &ErrorRef::operator=(ErrorRef &&other) noexcept {
  if (this != &other) {
    ErrorChain *incoming = other.link_;
    // The reference moves over, so the count stays as it is and other must no longer drop it.
    other.link_ = nullptr;
    dropLink(link_);
    link_ = incoming;
  }
  return *this;
}

void ErrorRef::reset() {
  dropLink(link_);
  link_ = nullptr;
}

ErrorRef makeError(const char *where, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ErrorChain *link = newLink(where, code, format, args);
  va_end(args);
  if (!link) {
    ++outOfMemoryLink.refCount;
    return ErrorRef(&outOfMemoryLink);
  }
  return ErrorRef(link);
}

ErrorRef wrapError(ErrorRef &cause, const char *where, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ErrorChain *link = newLink(where, code, format, args);
  va_end(args);
  // Without memory the new context is lost, but an existing cause is handed back and the failure
  // stays visible.
  if (!link)
    return ErrorRef(cause.release());
  link->cause = cause.release();
  return ErrorRef(link);
}

void pushError(ErrorRef &chain, const char *where, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ErrorChain *link = newLink(where, code, format, args);
  va_end(args);
  if (!link)
    return;
  link->cause = chain.release();
  // chain was emptied by release above, so this assignment drops nothing and the old links live on
  // as the cause.
  chain = ErrorRef(link);
}

int getErrorCode(const ErrorRef &chain, int index) {
  if (index < 0)
    return 0;
  ErrorChain *link = chain.get();
  for (int i = 0; link && i < index; ++i)
    link = link->cause;
  return link ? link->code : 0;
}

SharedString errorChainToString(const ErrorRef &chain) {
  if (!chain)
    return SharedString("No error");
  StringBuilder text(128, 1.7f);
  for (ErrorChain *link = chain.get(); link; link = link->cause) {
    if (link != chain.get())
      text.append(" | ");
    if (link->where)
      text.append("[").append(link->where).append("] ");
    text.append(link->message);
  }
  SharedString result = text.toSharedString();
  return result.isNull() ? SharedString("") : result;
}

void errorChainToBuffer(const ErrorRef &chain, char *buffer, int size) {
  if (size <= 0 || !buffer)
    return;
  int used = 0;
  buffer[0] = '\0';
  // Each piece is appended within the bound; the buffer always stays terminated.
  auto put = [&](const char *piece) { used += copyStringBounded(buffer + used, piece, size - used) - 1; };
  if (!chain) {
    put("No error");
    return;
  }
  // Stops once only the terminator's byte is left, so a long chain loses its oldest links first.
  for (ErrorChain *link = chain.get(); link && used < size - 1; link = link->cause) {
    if (link != chain.get())
      put(" | ");
    if (link->where) {
      put("[");
      put(link->where);
      put("] ");
    }
    put(link->message);
  }
}

int formatString(char *buffer, int size, const char *format, ...) {
  if (size <= 0)
    return 0;
  va_list args;
  va_start(args, format);
  int written = vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  // vsnprintf returns the length the full text needs: 8 characters in a buffer of 8 give 8, which
  // means the last one was cut for the terminator.
  if (written < 0 || written >= size)
    return -1;
  return written;
}
