#pragma once

#include <cstdint>

// The Windows code pages that RTF documents name (\ansicpg, \cpg, a font's \fcharset), decoded
// without the system's conversion so that the RTF reader builds anywhere.

// The code page of a font's \fcharset value; 0 for the document's own code page (charsets 0 and
// 1), 42 for the symbol fonts (charset 2), -1 for an unknown charset.
int codePageOfCharset(int charset);

// True for the double-byte code pages of Asian documents (932, 936, 949, 950), whose lead bytes
// take the next byte with them.
bool isDoubleByteCodePage(int codePage);
bool isLeadByte(int codePage, uint8_t byte);

// The Unicode code point of one byte (0x80 .. 0xFF) in a single-byte code page; U+FFFD for a
// byte the page leaves undefined. -1 when the code page is not one of the known ones: 437, 850,
// 874, 1250 .. 1258, 10000 (Mac Roman) and 42 (symbol fonts: their bullets; other bytes as in
// 1252).
int32_t decodeCodePageByte(int codePage, uint8_t byte);
