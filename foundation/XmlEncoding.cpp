/*
 * Turns the bytes of an XML text into UTF-8, or refuses them with an error that gives the byte
 * offset of a bad character. The encoding is settled in order: a UTF-16 mark, the zero-byte
 * pattern of an unmarked UTF-16 "<?", a UTF-8 mark, then the name in the declaration, with UTF-8
 * as the fallback. UTF-16 and the single-byte encodings are rebuilt in the caller's string, while
 * UTF-8 and US-ASCII are handed back in place, without a copy.
 */
#include "foundation/XmlEncoding.h"

#include <cstring>

namespace {

enum class Encoding { kUtf8, kAscii, kUtf16Le, kUtf16Be, kLatin1, kLatin9, kWindows1252 };

// windows-1252 from 0x80 to 0x9F; the five bytes it leaves free map to the C1 controls, as
// Windows' own conversion does.
const uint16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Folds only A to Z, so the comparison of encoding names does not depend on the locale.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool equalsIgnoringCase(const std::string &a, const char *b) {
  size_t n = strlen(b);
  if (a.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i]))
      return false;
  return true;
}

// The length is passed separately because some prefixes hold zero bytes, at which strlen would
// stop.
bool startsWith(const char *data, size_t size, const char *prefix, size_t length) {
  return size >= length && memcmp(data, prefix, length) == 0;
}

// The value of the encoding pseudo-attribute of a declaration at `data`; empty without one.
std::string declaredEncoding(const char *data, size_t size) {
  // White space must follow "<?xml", so a processing instruction such as "<?xml-stylesheet" is not
  // taken for the declaration.
  if (!startsWith(data, size, "<?xml", 5) || size < 6 || !isSpace(data[5]))
    return std::string();
  // Ends at the '?' of "?>", or at the last byte when the declaration is not closed, so the search
  // below stays inside the data.
  size_t end = 5;
  while (end + 1 < size && !(data[end] == '?' && data[end + 1] == '>'))
    ++end;
  for (size_t i = 5; i + 8 <= end; ++i) {
    // The white space before the word keeps the tail of a longer name, such as "myencoding", from
    // matching. At i = 5 the byte before is the 'l' of "<?xml", so the first possible match is at
    // 6.
    if (memcmp(data + i, "encoding", 8) != 0 || !isSpace(data[i - 1]))
      continue;
    size_t at = i + 8;
    while (at < end && isSpace(data[at]))
      ++at;
    if (at >= end || data[at] != '=')
      continue;
    ++at;
    while (at < end && isSpace(data[at]))
      ++at;
    if (at >= end || (data[at] != '"' && data[at] != '\''))
      continue;
    char quote = data[at];
    size_t start = ++at;
    while (at < end && data[at] != quote)
      ++at;
    return std::string(data + start, at - start);
  }
  return std::string();
}

// The encoding that a declaration names; false for a name this reader does not know.
bool encodingNamed(const std::string &name, Encoding *encoding) {
  static const struct {
    const char *name;
    Encoding encoding;
  } names[] = {
      {"utf-8", Encoding::kUtf8},         {"utf8", Encoding::kUtf8},
      {"us-ascii", Encoding::kAscii},     {"ascii", Encoding::kAscii},
      {"iso-8859-1", Encoding::kLatin1},  {"iso_8859-1", Encoding::kLatin1},
      {"iso8859-1", Encoding::kLatin1},   {"latin1", Encoding::kLatin1},
      {"latin-1", Encoding::kLatin1},     {"l1", Encoding::kLatin1},
      {"iso-ir-100", Encoding::kLatin1},  {"cp819", Encoding::kLatin1},
      {"iso-8859-15", Encoding::kLatin9}, {"iso_8859-15", Encoding::kLatin9},
      {"iso8859-15", Encoding::kLatin9},  {"latin-9", Encoding::kLatin9},
      {"latin9", Encoding::kLatin9},      {"windows-1252", Encoding::kWindows1252},
      {"cp1252", Encoding::kWindows1252}, {"x-cp1252", Encoding::kWindows1252},
  };
  for (const auto &entry : names)
    if (equalsIgnoringCase(name, entry.name)) {
      *encoding = entry.encoding;
      return true;
    }
  return false;
}

ErrorRef refusedCharacter(uint32_t c, size_t offset) {
  return makeError(nullptr, 1, "Character U+%04X at byte %llu is not allowed in XML", static_cast<unsigned>(c),
                   static_cast<unsigned long long>(offset));
}

// Checks UTF-8 text from `start` on: every sequence valid, every character allowed.
ErrorRef checkUtf8(const char *data, size_t size, size_t start, bool asciiOnly) {
  // Offsets in the errors count from the start of the data, a skipped byte-order mark included.
  const auto *bytes = reinterpret_cast<const unsigned char *>(data);
  size_t i = start;
  while (i < size) {
    unsigned char c = bytes[i];
    // Bytes 0x20 to 0x7F need no further check; lower ones go through isXmlCharacter, which
    // decides on the control characters.
    if (c >= 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (!isXmlCharacter(c))
        return refusedCharacter(c, i);
      ++i;
      continue;
    }
    if (asciiOnly)
      return makeError(nullptr, 1, "Byte 0x%02X at byte %llu is not US-ASCII, which the declaration names", c,
                       static_cast<unsigned long long>(i));
    uint32_t codePoint = 0;
    int length = decodeUtf8Sequence(bytes + i, size - i, &codePoint);
    if (length == 0)
      return makeError(nullptr, 1, "Invalid UTF-8 at byte %llu", static_cast<unsigned long long>(i));
    if (!isXmlCharacter(codePoint))
      return refusedCharacter(codePoint, i);
    i += static_cast<size_t>(length);
  }
  return ErrorRef();
}

ErrorRef convertSingleByte(const char *data, size_t size, Encoding encoding, std::string &out) {
  out.clear();
  // Only a first guess: 800 bytes reserve 900, and the string grows when many bytes from 0x80 up
  // turn into two or three each.
  out.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    uint32_t c = static_cast<unsigned char>(data[i]);
    if (encoding == Encoding::kWindows1252 && c >= 0x80 && c < 0xA0) {
      c = kWindows1252High[c - 0x80];
    } else if (encoding == Encoding::kLatin9) {
      // ISO-8859-15 differs from ISO-8859-1 in these eight bytes; every other byte value is
      // already its code point.
      switch (c) {
      case 0xA4:
        c = 0x20AC;
        break;
      case 0xA6:
        c = 0x0160;
        break;
      case 0xA8:
        c = 0x0161;
        break;
      case 0xB4:
        c = 0x017D;
        break;
      case 0xB8:
        c = 0x017E;
        break;
      case 0xBC:
        c = 0x0152;
        break;
      case 0xBD:
        c = 0x0153;
        break;
      case 0xBE:
        c = 0x0178;
        break;
      default:
        break;
      }
    }
    if (!isXmlCharacter(c))
      return refusedCharacter(c, i);
    appendUtf8(out, c);
  }
  return ErrorRef();
}

// UTF-16 from `start` (behind the byte-order mark, if any); offsets count from the file's start.
ErrorRef convertUtf16(const char *data, size_t size, size_t start, bool bigEndian, std::string &out) {
  // With an even count, each unit read below has its second byte inside the data.
  if ((size - start) % 2 != 0)
    return makeError(nullptr, 1, "UTF-16 text of an odd number of bytes (%llu)", static_cast<unsigned long long>(size));
  const auto *bytes = reinterpret_cast<const unsigned char *>(data);
  auto unit = [&](size_t at) -> uint32_t {
    return bigEndian ? (static_cast<uint32_t>(bytes[at]) << 8 | bytes[at + 1])
                     : (static_cast<uint32_t>(bytes[at + 1]) << 8 | bytes[at]);
  };
  out.clear();
  out.reserve((size - start) / 2 * 3 / 2);
  for (size_t i = start; i < size; i += 2) {
    uint32_t c = unit(i);
    // The bound i + 3 < size makes sure that both bytes of the second unit exist before they are
    // read.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < size && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      if (!isXmlCharacter(c))
        return refusedCharacter(c, i);
      appendUtf8(out, c);
      // Skips the low half; the loop's own step skips the high one.
      i += 2;
      continue;
    }
    // Reached by a low half without a high one before it, and by a high half that ends the text or
    // is followed by something else.
    if (c >= 0xD800 && c <= 0xDFFF)
      return makeError(nullptr, 1, "Unpaired UTF-16 surrogate 0x%04X at byte %llu", static_cast<unsigned>(c),
                       static_cast<unsigned long long>(i));
    if (!isXmlCharacter(c))
      return refusedCharacter(c, i);
    appendUtf8(out, c);
  }
  return ErrorRef();
}

} // namespace

// Picks the shortest form for the code point and checks nothing, so callers must rule out
// surrogates and values above 0x10FFFF first. U+20AC takes the three-byte branch and becomes E2 82
// AC.
void appendUtf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Answers the number of bytes used, or 0 for an invalid or cut-off sequence; *codePoint is written
// only on success.
int decodeUtf8Sequence(const unsigned char *text, size_t available, uint32_t *codePoint) {
  if (available == 0)
    return 0;
  unsigned char lead = text[0];
  int length;
  uint32_t c;
  uint32_t minimum;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    minimum = 0x10000;
  } else {
    // Continuation bytes cannot lead; C0 and C1 could only start overlong forms, and F5 upwards
    // would exceed U+10FFFF.
    return 0;
  }
  if (available < static_cast<size_t>(length))
    return 0;
  for (int k = 1; k < length; ++k) {
    if ((text[k] & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (text[k] & 0x3F);
  }
  // The lead byte alone does not rule out every bad value: E0 9F BF decodes to 0x7FF, below the
  // minimum 0x800, F4 90 80 80 to 0x110000, and ED A0 80 to the surrogate 0xD800.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *codePoint = c;
  return length;
}

// On success *text points either into `data` or into `converted`, so both must stay alive and
// unchanged while it is used. Null or empty input gives an empty text and no error.
// checkCharacters matters only for UTF-8 and US-ASCII; the converting paths check every character
// anyway.
ErrorRef xmlTextAsUtf8(const char *data, size_t size, bool checkCharacters, std::string &converted, const char **text,
                       size_t *length) {
  converted.clear();
  *text = data ? data : "";
  *length = data ? size : 0;
  if (!data || size == 0)
    return ErrorRef();
  ErrorRef error;
  bool utf16 = false;
  if (startsWith(data, size, "\xFF\xFE", 2)) {
    error = convertUtf16(data, size, 2, false, converted);
    utf16 = true;
  } else if (startsWith(data, size, "\xFE\xFF", 2)) {
    error = convertUtf16(data, size, 2, true, converted);
    utf16 = true;
  } else if (startsWith(data, size, "<\0?\0", 4)) {
    error = convertUtf16(data, size, 0, false, converted);
    utf16 = true;
  } else if (startsWith(data, size, "\0<\0?", 4)) {
    error = convertUtf16(data, size, 0, true, converted);
    utf16 = true;
  }
  if (utf16) {
    if (error)
      return error;
    *text = converted.c_str();
    *length = converted.size();
    return ErrorRef();
  }

  // A UTF-8 mark settles the encoding, and the declaration is then not read at all. The check
  // starts behind the mark, but the text handed back still begins with it.
  size_t bom = startsWith(data, size, "\xEF\xBB\xBF", 3) ? 3 : 0;
  Encoding encoding = Encoding::kUtf8;
  if (!bom) {
    std::string name = declaredEncoding(data, size);
    if (!name.empty() && !encodingNamed(name, &encoding)) {
      // The name can be read here only because the declaration is in single bytes, so a UTF-16
      // name contradicts the text and gets its own message.
      if (equalsIgnoringCase(name, "utf-16") || equalsIgnoringCase(name, "utf-16le") ||
          equalsIgnoringCase(name, "utf-16be"))
        return makeError(nullptr, 1,
                         "The XML declaration names the encoding %s, but the text has no UTF-16 byte-order "
                         "mark and is not UTF-16",
                         name.c_str());
      return makeError(nullptr, 1,
                       "Unsupported encoding \"%s\" in the XML declaration (UTF-8, UTF-16, US-ASCII, ISO-8859-1, "
                       "ISO-8859-15 and windows-1252 are read)",
                       name.c_str());
    }
  }
  if (encoding == Encoding::kUtf8 || encoding == Encoding::kAscii) {
    if (checkCharacters)
      return checkUtf8(data, size, bom, encoding == Encoding::kAscii);
    *length = strnlen(data, size);
    return ErrorRef();
  }
  error = convertSingleByte(data, size, encoding, converted);
  if (error)
    return error;
  *text = converted.c_str();
  *length = converted.size();
  return ErrorRef();
}
