#pragma once

#include "foundation/ErrorChain.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of an XML document as the UTF-8 text that the parser reads. A byte-order mark
// (UTF-8, UTF-16 LE or BE), a UTF-16 start without one ("<?" as 16-bit units) or the
// declaration's encoding (UTF-8, US-ASCII, ISO-8859-1, ISO-8859-15, windows-1252) names the
// encoding; any other declared encoding is refused with its name.
//
// A UTF-8 document is not copied: `text` points into `data` (a byte-order mark stays in front
// and counts as text outside the root). Any other encoding is converted into `converted`, and
// `text` points at it. With `checkCharacters`, invalid UTF-8 and the control characters other
// than TAB, CR and LF (NUL included), and U+FFFE and U+FFFF, are refused with their byte offset
// in `data`; without it, UTF-8 bytes pass as they are and the text ends at its first NUL.
ErrorRef xmlTextAsUtf8(const char *data, size_t size, bool checkCharacters, std::string &converted, const char **text,
                       size_t *length);

// Appends the UTF-8 form of a code point (at most U+10FFFF) to `out`.
void appendUtf8(std::string &out, uint32_t codePoint);

// Whether XML 1.0 allows the character: TAB, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD and
// U+10000..U+10FFFF.
inline bool isXmlCharacter(uint32_t c) {
  return c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes the UTF-8 sequence at `text` (`available` bytes): its length, with the code point in
// `codePoint`; 0 for an invalid, overlong, surrogate or cut sequence.
int decodeUtf8Sequence(const unsigned char *text, size_t available, uint32_t *codePoint);
