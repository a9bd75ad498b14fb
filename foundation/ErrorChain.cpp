#include "foundation/ErrorChain.h"

#include "foundation/WinApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <wchar.h>

namespace {

void dropLink(ErrorChain *link) {
  while (link && --link->refCount <= 0) {
    ErrorChain *cause = link->cause;
    link->cause = nullptr;
    link->freeRoutine(link);
    link = cause;
  }
}

ErrorChain *newLink(const char *where, int code, const char *format, va_list args) {
  auto *link = static_cast<ErrorChain *>(calloc(1, sizeof(ErrorChain)));
  if (!link)
    return nullptr;
  link->where = where;
  link->code = code;
  link->freeRoutine = free;
  link->refCount = 1;
  if (format) {
    // Bounded to 511 bytes with the terminator: a longer text keeps its first 510 characters.
    vsnprintf(link->message, 511, format, args);
  }
  return link;
}

std::string utf8FromWide(const wchar_t *text, int length) {
  if (length <= 0)
    return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
  return out;
}

} // namespace

ErrorRef::ErrorRef(const ErrorRef &other) : link_(other.link_) {
  if (link_)
    ++link_->refCount;
}

ErrorRef &ErrorRef::operator=(const ErrorRef &other) {
  ErrorChain *incoming = other.link_;
  if (incoming)
    ++incoming->refCount; // taken before the old one is dropped
  dropLink(link_);
  link_ = incoming;
  return *this;
}

ErrorRef &ErrorRef::operator=(ErrorRef &&other) noexcept {
  if (this != &other) {
    ErrorChain *incoming = other.link_;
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
  return ErrorRef(link);
}

ErrorRef wrapError(ErrorRef &cause, const char *where, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ErrorChain *link = newLink(where, code, format, args);
  va_end(args);
  if (!link) {
    ErrorRef same(cause.release());
    return same;
  }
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

namespace {
std::string chainText(const ErrorRef &chain) {
  if (!chain)
    return "No error";
  std::string text;
  for (ErrorChain *link = chain.get(); link; link = link->cause) {
    if (link != chain.get())
      text += " | ";
    if (link->where) {
      text += '[';
      text += link->where;
      text += "] ";
    }
    text += link->message;
  }
  return text;
}
} // namespace

SharedString errorChainToString(const ErrorRef &chain) { return SharedString(chainText(chain).c_str()); }

void errorChainToBuffer(const ErrorRef &chain, char *buffer, int size) {
  if (size <= 0 || !buffer)
    return;
  copyStringBounded(buffer, chainText(chain).c_str(), size);
}

SharedString formatSystemError(unsigned long code) {
  if (code == 0)
    return SharedString();
  char prefix[32];
  snprintf(prefix, sizeof prefix, "(%lu) ", code);
  std::string text = prefix;
  wchar_t *message = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                nullptr, static_cast<DWORD>(code), 1033,
                                reinterpret_cast<wchar_t *>(&message), 0, nullptr);
  if (length > 0 && message)
    text += utf8FromWide(message, static_cast<int>(length));
  if (message)
    LocalFree(message);
  return SharedString(text.c_str());
}

SharedString getSystemErrorText(unsigned long code) { return formatSystemError(code); }

SharedString formatErrnoError(int errnum) {
  char prefix[32];
  snprintf(prefix, sizeof prefix, "(%i) ", errnum);
  std::string text = prefix;
  if (errnum != 0) {
    wchar_t message[128] = {0};
    if (_wcserror_s(message, 128, errnum) == 0)
      text += utf8FromWide(message, static_cast<int>(wcslen(message)));
    if (text.size() > 127)
      text.resize(127);
  }
  return SharedString(text.c_str());
}

int formatString(char *buffer, int size, const char *format, ...) {
  if (size <= 0)
    return 0;
  va_list args;
  va_start(args, format);
  int written = vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  if (written < 0 || written >= size)
    return -1;
  return written;
}

void debugPrint(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  wchar_t wide[4096];
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 4096);
  if (n <= 0)
    wide[0] = L'\0';
  OutputDebugStringW(wide);
}
