/*
 * Converts text between UTF-8 and UTF-16 so that even malformed UTF-8 bytes survive the round
 * trip. The decoder checks a sequence and sends the bytes of a bad one as special surrogate pairs,
 * which the encoder recognises and turns back into single bytes. Both directions can run without
 * an output buffer just to measure. WideNarrowString builds on this: it measures, allocates,
 * converts and keeps the result until it is destroyed.
 */
#include "foundation/TextEncoding.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdint.h>

namespace {

// Largest value a sequence of 1 .. 7 bytes can carry.
const uint32_t kSequenceLimits[7] = {0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

// Gives the sequence length announced by a lead byte: 0xE2 is 11100010, so 3. A stray continuation
// byte gives 1.
int leadingOnes(unsigned char byte) {
  int n = 0;
  while (n < 8 && (byte & (0x80 >> n)))
    ++n;
  return n;
}

// The pair 0xDBC0, 0xDC00 + b decodes to 0x100000 + b, so byte 0xE2 travels as U+1000E2.
bool isMappedByte(uint32_t value) { return value >= 0x100000 && value <= 0x1000FF; }

} // namespace

int utf8ToUtf16(const char *text, wchar_t *out, int count) {
  if (!text) {
    if (out && count > 0)
      out[0] = 0;
    return 0;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  int written = 0;
  bool full = false;
  // Emits one unit or a pair; false when it does not fit.
  auto emit = [&](uint32_t first, uint32_t second, bool pair) -> bool {
    if (!out) {
      written += pair ? 2 : 1;
      return true;
    }
    if (pair) {
      // Wants two units plus one for the terminator, so a pair is either written whole or left
      // out; a single unit may take the last slot.
      if (count - written < 3)
        return false;
      out[written++] = static_cast<wchar_t>(first);
      out[written++] = static_cast<wchar_t>(second);
    } else {
      if (written >= count)
        return false;
      out[written++] = static_cast<wchar_t>(first);
    }
    return true;
  };
  while (*p && !full) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      if (!emit(lead, 0, false))
        break;
      ++p;
      continue;
    }
    // The number of continuation bytes; 0 marks a stray one, which is invalid.
    int k = leadingOnes(lead) - 1;
    const unsigned char *start = p;
    ++p;
    bool valid = k > 0;
    // Strips the length bits: for 0xE2, k is 2 and the mask 0x0F leaves 2.
    uint32_t value = lead & (0x3Fu >> k);
    int taken = 0;
    if (valid) {
      for (; taken < k; ++taken) {
        // The terminator fails this test too, so a sequence cut off by the end of the text is not
        // read past it.
        if ((*p & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        value = (value << 6) | (*p & 0x3F);
        ++p;
      }
      // Rejects overlong forms, such as C0 80, whose value 0 fits in one byte. Real characters in
      // the mapped range are rejected as well, because the encoder would shrink them to one byte.
      if (valid && (value <= kSequenceLimits[k - 1] || isMappedByte(value) || value >= 0x110000))
        valid = false;
      // An encoded high surrogate right before an encoded low one would come back as one
      // four-byte character: it travels as invalid bytes so that the bytes survive.
      if (valid && value >= 0xD800 && value <= 0xDBFF && p[0] == 0xED && (p[1] & 0xF0) == 0xB0 && (p[2] & 0xC0) == 0x80)
        valid = false;
    }
    if (valid) {
      // U+1F600 becomes 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      bool ok = value <= 0xFFFF ? emit(value, 0, false)
                                : emit(0xD800 + ((value - 0x10000) >> 10), 0xDC00 + (value & 0x3FF), true);
      if (!ok) {
        full = true;
        break;
      }
      continue;
    }
    // Covers just the bytes consumed so far; the byte that broke the sequence is examined afresh
    // as a lead. E2 41 gives a pair for E2 and then a plain "A".
    for (const unsigned char *b = start; b < p; ++b) {
      if (!emit(0xDBC0, 0xDC00 + *b, true)) {
        full = true;
        break;
      }
    }
  }
  if (out && written < count)
    out[written] = 0;
  return written;
}

int utf16ToUtf8(const wchar_t *text, char *out, int count) {
  if (!text) {
    if (out && count > 0)
      out[0] = '\0';
    return 0;
  }
  const uint16_t *p = reinterpret_cast<const uint16_t *>(text);
  int written = 0;
  while (*p) {
    uint32_t value = *p++;
    // The pair is joined only when both halves are present. A lone surrogate goes through the
    // three-byte branch and so comes back from utf8ToUtf16 unchanged.
    if (value >= 0xD800 && value <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF)
      value = 0x10000 + ((value - 0xD800) << 10) + (*p++ - 0xDC00);
    unsigned char bytes[4];
    int n;
    if (isMappedByte(value)) {
      bytes[0] = static_cast<unsigned char>(value & 0xFF);
      n = 1;
    } else if (value <= kSequenceLimits[0]) {
      bytes[0] = static_cast<unsigned char>(value);
      n = 1;
    } else if (value <= kSequenceLimits[1]) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (value >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      n = 2;
    } else if (value <= kSequenceLimits[2]) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (value >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (value >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      n = 4;
    }
    if (out) {
      // Stops before a character that does not fit whole, so the output ends at a character
      // boundary.
      if (written + n > count)
        break;
      memcpy(out + written, bytes, static_cast<size_t>(n));
    }
    written += n;
  }
  if (out && written < count)
    out[written] = '\0';
  return written;
}

WideNarrowString::WideNarrowString(const char *utf8) : narrow_(utf8) {
  if (utf8)
    narrowSize_ = static_cast<int>(strlen(utf8)) + 1;
}

WideNarrowString::WideNarrowString(const SharedString &utf8) : narrow_(utf8.c_str()) {
  if (narrow_)
    narrowSize_ = static_cast<int>(strlen(narrow_)) + 1;
}

WideNarrowString::WideNarrowString(const wchar_t *utf16) : wide_(utf16) {
  if (utf16)
    wideSize_ = static_cast<int>(wcslen(utf16)) + 1;
}

WideNarrowString::~WideNarrowString() {
  free(ownedNarrow_);
  free(ownedWide_);
}

// The converted copy belongs to the holder, and the returned pointer is valid as long as the
// holder is. After a failed allocation wide_ stays null, so a later call tries again.
const wchar_t *WideNarrowString::wide() {
  if (wide_ || !narrow_)
    return wide_;
  int n = utf8ToUtf16(narrow_, nullptr, 0);
  auto *copy = static_cast<wchar_t *>(malloc((static_cast<size_t>(n) + 1) * sizeof(wchar_t)));
  if (!copy)
    return nullptr;
  utf8ToUtf16(narrow_, copy, n + 1);
  ownedWide_ = copy;
  wide_ = copy;
  wideSize_ = n + 1;
  return wide_;
}

const char *WideNarrowString::narrow() {
  if (narrow_ || !wide_)
    return narrow_;
  int n = utf16ToUtf8(wide_, nullptr, 0);
  auto *copy = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
  if (!copy)
    return nullptr;
  utf16ToUtf8(wide_, copy, n + 1);
  ownedNarrow_ = copy;
  narrow_ = copy;
  narrowSize_ = n + 1;
  return narrow_;
}

// Measures without caching, since a const method cannot store the conversion; the stored size is
// used only for an owned copy.
int WideNarrowString::wideSize() const {
  if (ownedWide_)
    return wideSize_;
  if (wide_)
    return static_cast<int>(wcslen(wide_)) + 1;
  if (narrow_)
    return utf8ToUtf16(narrow_, nullptr, 0) + 1;
  return 0;
}

void WideNarrowString::copyNarrow(char *buffer, unsigned size) const {
  if (!buffer)
    return;
  if (size == 0)
    return;
  // Callers read the result as a C text: a cut copy is terminated too, and a conversion
  // keeps the last slot for the terminator so that no character is cut in half.
  if (narrow_) {
    strncpy(buffer, narrow_, size);
    buffer[size - 1] = '\0';
  } else if (wide_) {
    // The return value is at most size - 1, which makes it a valid index for the terminator; with
    // size 1 nothing is converted and the text is empty.
    buffer[utf16ToUtf8(wide_, buffer, static_cast<int>(size) - 1)] = '\0';
  }
}

void WideNarrowString::copyWide(wchar_t *buffer, unsigned count) const {
  if (!buffer)
    return;
  if (count == 0)
    return;
  if (wide_) {
    wcsncpy(buffer, wide_, count);
    buffer[count - 1] = L'\0';
  } else if (narrow_) {
    buffer[utf8ToUtf16(narrow_, buffer, static_cast<int>(count) - 1)] = L'\0';
  }
}

SharedString WideNarrowString::toSharedString() {
  const char *text = narrow();
  return text ? SharedString(text) : SharedString();
}

std::wstring wideString(const char *utf8) {
  WideNarrowString converted(utf8);
  // Points into the holder, so the string must copy it before the holder is destroyed on return.
  const wchar_t *wide = converted.wide();
  return wide ? std::wstring(wide) : std::wstring();
}

int utf8SequenceLength(const char *text) {
  if (!text || !*text)
    return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  if (p[0] < 0x80)
    return 1;
  int n = leadingOnes(p[0]);
  if (n < 2 || n > 4)
    return 0;
  // A NUL is no continuation byte, so the loop ends at the terminator of a truncated text.
  for (int i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80)
      return 0;
  return n;
}
