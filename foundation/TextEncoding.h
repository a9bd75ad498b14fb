#pragma once

#include "foundation/SharedString.h"

#include <cstdint>
#include <cstdio>
#include <string>

// UTF-8 <-> UTF-16 without loss: bytes of invalid UTF-8 travel through UTF-16 as the code
// points U+100080 .. U+1000FF (the pair 0xDBC0, 0xDC00 + byte) and come back unchanged.

// Converts a NUL-terminated UTF-8 text. With a null `out` the result is the number of UTF-16
// units needed (terminator not counted) and `count` is ignored; otherwise at most `count` units
// are written, stopping at a character boundary, and the result is the units written. The
// terminator is written when fewer than `count` units were written.
int utf8ToUtf16(const char *text, wchar_t *out, int count);
// The same contract in bytes for the other direction.
int utf16ToUtf8(const wchar_t *text, char *out, int count);

// One text for a system call, over a borrowed UTF-8 or UTF-16 text (which must outlive the
// holder). Each form is converted at most once, on first use, and kept.
class WideNarrowString {
public:
  explicit WideNarrowString(const char *utf8);
  explicit WideNarrowString(const SharedString &utf8);
  explicit WideNarrowString(const wchar_t *utf16);
  WideNarrowString(const WideNarrowString &) = delete;
  WideNarrowString &operator=(const WideNarrowString &) = delete;
  ~WideNarrowString();

  // The UTF-16 form; null for a holder without text or when the allocation failed.
  const wchar_t *wide();
  // The UTF-8 form; null for a holder without text or when the allocation failed.
  const char *narrow();
  // Units of the UTF-16 form including the terminator; 0 without text. Allocates nothing.
  int wideSize() const;
  // strncpy of the UTF-8 form, else utf16ToUtf8 of the UTF-16 form into `buffer`; the copy is
  // cut to size - 1 bytes and always terminated. Without text the buffer is untouched.
  void copyNarrow(char *buffer, unsigned size) const;
  // wcsncpy of the UTF-16 form, else utf8ToUtf16 of the UTF-8 form, cut and terminated alike.
  void copyWide(wchar_t *buffer, unsigned count) const;
  // The UTF-8 form as a new string; a null handle without text.
  SharedString toSharedString();

private:
  const char *narrow_ = nullptr;
  char *ownedNarrow_ = nullptr;
  int narrowSize_ = 0;
  const wchar_t *wide_ = nullptr;
  wchar_t *ownedWide_ = nullptr;
  int wideSize_ = 0;
};

// The UTF-16 form of a UTF-8 text as a string; empty for a null text or when the allocation failed.
std::wstring wideString(const char *utf8);
// A wide path in the form in which Windows compares file names: "/" as "\", letters in capitals
// by the invariant casing (the user's language does not change them). Kernel32 only: a run that
// shows no window need not load user32.
std::wstring foldedPathName(std::wstring path);

// _wfopen with both texts converted on the stack. A "w" mode with "x" ("wx", "wbx") creates the
// file new and fails, with errno EEXIST, when anything (a link included) has that name.
FILE *fopenUtf8(const char *path, const char *mode);
// _wputenv_s: -1 for a null or empty name; a null value counts as "" (removes the variable);
// otherwise the run time's result (0 or an errno value).
int setEnvironmentVariableUtf8(const char *name, const char *value);
// The code point of one character of a Windows code page through the system's conversion: one
// byte, or a double-byte page's lead and trail byte. -1 when the system knows no such page or
// the bytes are no character of it.
int32_t decodeSystemCodePageCharacter(int codePage, const uint8_t *bytes, int count);
// 1 for an ASCII byte, 2 .. 4 for a lead byte with all its continuation bytes; 0 for a null or
// empty text or a broken sequence. Overlong forms and value ranges are not examined.
int utf8SequenceLength(const char *text);
