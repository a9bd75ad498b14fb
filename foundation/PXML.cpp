/*
 * Reads XML into a flat array of tags that refer to their parents by index, answers path and
 * attribute queries on it, and writes it back as UTF-8. Input from a string or stream goes through
 * parseBytes, which obtains UTF-8, to parseUtf8, which keeps a cursor on the open tag and appends
 * tags in document order. Names and texts are separate heap blocks, while attribute strings live
 * in a pool owned by their list. Since tags are only appended, a parent has a lower index than its
 * children, and the writer relies on that.
 */
#include "foundation/PXML.h"

#include "foundation/PStream.h"
#include "foundation/TextEncoding.h"
#include "foundation/XmlEncoding.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const uint32_t kPoolBlockSize = 256;

// Returns a malloc'd, terminated copy that the caller must free, or null when memory runs out. The
// source needs no terminator, so a slice of the parsed text will do.
char *heapCopy(const char *text, size_t length) {
  char *copy = static_cast<char *>(malloc(length + 1));
  if (!copy)
    return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Null stays null, so an unset name or text is copied as unset and not as an empty string.
char *heapCopy(const char *text) { return text ? heapCopy(text, strlen(text)) : nullptr; }

inline bool isXmlSpace(unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Folds A to Z alone, so the bytes of multi-byte UTF-8 characters pass unchanged whatever the
// locale.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringCase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (lowerAscii(*a) != lowerAscii(*b))
      return false;
  // At least one string has ended here; they are equal only if both have, so "id" and "idx"
  // differ.
  return *a == *b;
}

// Compares a terminated name with `length` bytes of a longer text, such as one path step. The test
// of name[length] refuses a name that merely starts with the step: "items" against "item" has 's'
// at index 4. That byte can be read because strncmp has matched the bytes before it.
bool equalsBytes(const char *name, const char *step, int length) {
  return name && strncmp(name, step, static_cast<size_t>(length)) == 0 && name[length] == '\0';
}

// Tag and attribute names: none of the punctuation bytes below, and no '-', '.' or digit first.
bool passesNameCheck(const char *name, int length) {
  // An empty name passes both tests; parseTagMarkup refuses an empty tag name before it calls
  // this.
  if (length > 0 && (name[0] == '-' || name[0] == '.' || (name[0] >= '0' && name[0] <= '9')))
    return false;
  // The ranges leave '-' (45), '.' (46), digits, ':' (58), letters and '_' (95) free. Bytes from
  // 128 up pass too, so names in other scripts are accepted as UTF-8. "a+b" fails on '+' (43).
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 33 && c <= 44) || c == 47 || (c >= 59 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
        (c >= 123 && c <= 126))
      return false;
  }
  return true;
}

// Passing null to a %s conversion is undefined, so names that may be unset go through this first.
const char *nameOrEmpty(const char *name) { return name ? name : ""; }

} // namespace

// ---- string pool and attribute list ----

char *XmlStringPool::allocate(uint32_t n) {
  // `used` counts the bytes taken from the last block. It starts at 0 with the first block and
  // stays at or below kPoolBlockSize, so the subtraction further down can't wrap.
  if (blocks.count == 0) {
    blocks.append(static_cast<char *>(malloc(kPoolBlockSize)));
    used = 0;
  }
  if (n > kPoolBlockSize) {
    char *own = static_cast<char *>(malloc(n));
    int b = blocks.count;
    // With blocks 0, 1 and 2 the new one goes to slot 1 and the former 1 and 2 move up; with a
    // single block it goes to slot 0. `used` keeps describing the same block, whose free tail
    // remains usable.
    int at = b - 2 < 0 ? 0 : b - 2; // the current block stays last
    blocks.resize(b + 1);
    for (int i = b; i > at; --i)
      blocks[i] = blocks[i - 1];
    blocks[at] = own;
    return own;
  }
  // The comparison is strict, so a request that would fill the block exactly moves on as well:
  // with 200 bytes used, 55 still fit and 56 open a new block. The tail of the old block is then
  // given up.
  if (n < kPoolBlockSize - used) {
    char *at = blocks[blocks.count - 1] + used;
    used += n;
    return at;
  }
  blocks.append(static_cast<char *>(malloc(kPoolBlockSize)));
  used = n;
  return blocks[blocks.count - 1];
}

// Copies exactly `length` bytes and adds a terminator. The result is freed with the whole pool,
// not singly.
char *XmlStringPool::copy(const char *text, int length) {
  char *out = allocate(static_cast<uint32_t>(length) + 1);
  if (!out)
    return nullptr;
  memcpy(out, text, static_cast<size_t>(length));
  out[length] = '\0';
  return out;
}

char *XmlStringPool::copy(const char *text) { return text ? copy(text, static_cast<int>(strlen(text))) : nullptr; }

void XmlStringPool::clear() {
  for (int i = 0; i < blocks.count; ++i)
    free(blocks[i]);
  blocks.clear();
  used = 0;
}

// Searches from the end, so of two attributes with the same name the later one counts; the parser
// appends duplicates without looking. ASCII case is ignored here, unlike in tag names. The result
// points into the list's pool.
const char *XmlAttributeList::find(const char *name) const {
  if (!name)
    return nullptr;
  for (int i = items.count - 1; i >= 0; --i)
    if (items[i].name && equalsIgnoringCase(items[i].name, name))
      return items[i].value;
  return nullptr;
}

// Changes the entry that find would pick, or appends a new one. The old value's bytes stay in the
// pool until clear(), so repeated changes to one attribute make the pool grow.
void XmlAttributeList::set(const char *name, const char *value) {
  if (!name)
    return;
  for (int i = items.count - 1; i >= 0; --i) {
    if (items[i].name && equalsIgnoringCase(items[i].name, name)) {
      items[i].value = pool.copy(value);
      return;
    }
  }
  XmlAttribute attribute;
  attribute.name = pool.copy(name);
  attribute.value = pool.copy(value);
  attribute.pool = &pool;
  items.append(attribute);
}

void XmlAttributeList::append(const char *name, int nameLength, const char *value, int valueLength) {
  XmlAttribute attribute;
  attribute.name = pool.copy(name, nameLength);
  attribute.value = pool.copy(value, valueLength);
  attribute.pool = &pool;
  items.append(attribute);
}

// Copies each string into this list's own pool, so either list can be cleared without harm to the
// other. Strings held before stay in the pool until clear().
void XmlAttributeList::copyFrom(const XmlAttributeList &source) {
  if (&source == this)
    return;
  items.resize(source.items.count, true);
  for (int i = 0; i < source.items.count; ++i) {
    items[i].name = pool.copy(source.items[i].name);
    items[i].value = pool.copy(source.items[i].value);
    items[i].pool = &pool;
  }
}

// The items point into the pool's blocks, so both are emptied together.
void XmlAttributeList::clear() {
  items.clear();
  pool.clear();
}

// ---- tags ----

XmlTag &XmlTag::operator=(const XmlTag &other) {
  // Without this test release() would free the very strings that are copied next.
  if (this == &other)
    return *this;
  release();
  name = heapCopy(other.name);
  text = heapCopy(other.text);
  if (other.attributes) {
    attributes = new XmlAttributeList;
    attributes->copyFrom(*other.attributes);
  }
  index = other.index;
  parentIndex = other.parentIndex;
  textLength = other.textLength;
  offset = other.offset;
  return *this;
}

// Frees what the tag owns and leaves null pointers, so a second call does nothing and the fields
// can be set anew. The indexes, textLength and offset stay as they are.
void XmlTag::release() {
  free(name);
  free(text);
  delete attributes;
  name = nullptr;
  text = nullptr;
  attributes = nullptr;
}

// Copies before it frees, so `value` may be the tag's present text or a part of it. Null unsets
// the text.
void XmlTag::setText(const char *value) {
  char *copy = heapCopy(value);
  free(text);
  text = copy;
}

void XmlTag::setName(const char *value) {
  char *copy = heapCopy(value);
  free(name);
  name = copy;
}

// The copy is made before the old list goes, so `list` may be this tag's own.
void XmlTag::setAttributes(const XmlAttributeList &list) {
  auto *copy = new XmlAttributeList;
  copy->copyFrom(list);
  delete attributes;
  attributes = copy;
}

// ---- entities and white space ----

namespace {

// Bytes from 0x80 up count, so that a reference with a non-ASCII name is read to its ';' and
// refused as undefined, not taken for plain text.
inline bool isReferenceNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.' || c >= 0x80;
}

// The reference at source[0] == '&': its length with the character in `codePoint`; 0 when the
// '&' starts no reference ("A & B", "&amp" without ';') and stands for itself; -1 for a
// reference that must be refused (an undefined name, a broken number, a character XML forbids).
int readReference(const char *source, int available, uint32_t *codePoint) {
  // Numeric form: "&#65;" has its digits at 2 and 3 and the ';' at 4, so 5 is returned with the
  // value 65. "&#x41;" gives the same character with length 6; the 'x' must be lower case.
  if (available >= 2 && source[1] == '#') {
    int i = 2;
    bool hex = i < available && source[i] == 'x';
    if (hex)
      ++i;
    uint32_t value = 0;
    int digits = 0;
    for (; i < available; ++i, ++digits) {
      char c = source[i];
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f')
        digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F')
        digit = static_cast<uint32_t>(c - 'A' + 10);
      else
        break;
      value = value * (hex ? 16 : 10) + digit;
      // Tested after each digit, which keeps `value` within 32 bits however many digits follow:
      // the most it can reach is 0x10FFFF * 16 + 15.
      if (value > 0x10FFFF)
        return -1;
    }
    if (digits == 0 || i >= available || source[i] != ';' || !isXmlCharacter(value))
      return -1;
    *codePoint = value;
    return i + 1;
  }
  static const struct {
    const char *name;
    int length;
    char byte;
  } entities[] = {{"amp", 3, '&'}, {"lt", 2, '<'}, {"apos", 4, '\''}, {"quot", 4, '"'}, {"gt", 2, '>'}};
  int i = 1;
  while (i < available && isReferenceNameByte(static_cast<unsigned char>(source[i])))
    ++i;
  // With no name, no ';' or a first byte that can't begin a name, the '&' is literal text. What
  // passes this point has the form of a reference, so a name missing from the table, such as
  // "&nbsp;" or "&LT;", is an error.
  if (i == 1 || i >= available || source[i] != ';' || (source[1] >= '0' && source[1] <= '9') || source[1] == '-' ||
      source[1] == '.')
    return 0;
  for (const auto &entity : entities)
    if (entity.length == i - 1 && memcmp(source + 1, entity.name, static_cast<size_t>(entity.length)) == 0) {
      *codePoint = static_cast<unsigned char>(entity.byte);
      return i + 1;
    }
  return -1;
}

} // namespace

// Decodes into a buffer of destinationSize bytes, terminator included, and returns the length
// written. Output that doesn't fit is cut off without an error. A refused reference gives -1 and,
// if the caller asks, its position in `source`.
int decodeXmlEntities(char *destination, int destinationSize, const char *source, int sourceLength, int *refusedAt) {
  if (!destination || destinationSize <= 0)
    return 0;
  int out = 0;
  int i = 0;
  while (i < sourceLength && out < destinationSize - 1) {
    char c = source[i];
    if (c == '&') {
      uint32_t codePoint = 0;
      int length = readReference(source + i, sourceLength - i, &codePoint);
      if (length < 0) {
        destination[out] = '\0';
        if (refusedAt)
          *refusedAt = i;
        return -1;
      }
      if (length > 0) {
        std::string bytes;
        appendUtf8(bytes, codePoint);
        // A decoded character goes in whole or not at all, since a part of its UTF-8 bytes would
        // be malformed.
        if (out + static_cast<int>(bytes.size()) > destinationSize - 1)
          break;
        memcpy(destination + out, bytes.data(), bytes.size());
        out += static_cast<int>(bytes.size());
        i += length;
        continue;
      }
    }
    // An '&' that begins no reference arrives here too and is copied as it is.
    destination[out++] = c;
    ++i;
  }
  destination[out] = '\0';
  return out;
}

// Both results are inclusive: " ab " gives 1 and 2. Empty or all-white input gives 0 and -1, so
// last - first + 1 is the trimmed length in that case too, namely 0.
void trimXmlWhiteSpace(const char *text, int length, int *first, int *last) {
  int begin = 0;
  int end = length - 1;
  while (begin < length && isXmlSpace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end >= begin && isXmlSpace(static_cast<unsigned char>(text[end])))
    --end;
  if (begin > end) {
    begin = 0;
    end = -1;
  }
  *first = begin;
  *last = end;
}

// ---- parser ----

namespace {

// The error for a reference that readReference refused, at `offset` in the parsed text.
ErrorRef refusedReference(const char *at, int available, int offset) {
  // The message quotes the reference up to its ';', but stops at white space or after about 40
  // bytes so that it stays short.
  int length = 1;
  while (length < available && length < 40 && at[length] != ';' && !isXmlSpace(static_cast<unsigned char>(at[length])))
    ++length;
  if (length < available && at[length] == ';')
    ++length;
  if (available >= 2 && at[1] == '#')
    return makeError(nullptr, 1, "Invalid character reference %.*s at byte %d", length, at, offset);
  return makeError(nullptr, 1, "Undefined entity %.*s at byte %d (only &amp; &lt; &gt; &apos; &quot; are defined)",
                   length, at, offset);
}

// Decodes `length` bytes at `offset` of the parsed text into a new malloc'd text.
ErrorRef decodeToHeap(const char *source, int length, int offset, char **decoded, int *decodedLength) {
  // A reference is never shorter than the UTF-8 bytes it stands for ("&#9;" has 4 bytes for 1), so
  // length + 1 bytes suffice and nothing is cut off. The caller frees the result; after an error
  // there is none to free.
  char *out = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  int refusedAt = 0;
  int n = decodeXmlEntities(out, length + 1, source, length, &refusedAt);
  if (n < 0) {
    free(out);
    return refusedReference(source + refusedAt, length - refusedAt, offset + refusedAt);
  }
  *decoded = out;
  *decodedLength = n;
  return ErrorRef();
}

// Parses the trimmed markup of an opening tag, which starts at `offset` of the parsed text, into
// `tag`: its name and a new attribute list.
ErrorRef parseTagMarkup(XmlTag &tag, const char *markup, int n, int offset, int flags) {
  int nameEnd = 0;
  while (nameEnd < n && !isXmlSpace(static_cast<unsigned char>(markup[nameEnd])) && markup[nameEnd] != '/')
    ++nameEnd;
  if (nameEnd == 0)
    return makeError(nullptr, -1, "Invalid tag name - no name or leading whitespace");
  if ((flags & kXmlStrictTagNames) && !passesNameCheck(markup, nameEnd))
    return makeError(nullptr, -1, "Invalid characters in tagname: %.*s", nameEnd, markup);
  free(tag.name);
  tag.name = heapCopy(markup, static_cast<size_t>(nameEnd));

  // Built apart from the tag and attached at the end, so each error exit below has to delete it
  // and the tag doesn't get a half-filled list.
  auto *list = new XmlAttributeList;
  int i = nameEnd;
  for (;;) {
    // The slash of a self-closing tag is passed over like a separator; parseUtf8 acts on its
    // meaning.
    while (i < n && (isXmlSpace(static_cast<unsigned char>(markup[i])) || markup[i] == '/'))
      ++i;
    if (i >= n)
      break;
    // In the markup item id="7" the name runs from 5 up to the '=' at 7, the quote is at 8, the
    // value at 9, and i ends at 11, the length of the markup.
    int nameStart = i;
    while (i < n && !isXmlSpace(static_cast<unsigned char>(markup[i])) && markup[i] != '=')
      ++i;
    if (i >= n) {
      delete list;
      return makeError(nullptr, -1, "Invalid attrib name - length overrun (not possible?)");
    }
    const char *name = markup + nameStart;
    int nameLength = i - nameStart;
    if ((flags & kXmlStrictAttributeNames) && !passesNameCheck(name, nameLength)) {
      delete list;
      return makeError(nullptr, -1, "Invalid attrib name - invalid characters: %.*s", nameLength, name);
    }
    // Whatever stands between the name and the next quote is skipped, which allows blanks around
    // the '='.
    while (i < n && markup[i] != '"' && markup[i] != '\'')
      ++i;
    if (i >= n) {
      delete list;
      return makeError(nullptr, -2, "Missing opening quotation for attribute: %.*s", nameLength, name);
    }
    char quote = markup[i];
    int valueStart = ++i;
    while (i < n && markup[i] != quote)
      ++i;
    if (i >= n) {
      delete list;
      return makeError(nullptr, -3, "Missing closing quotation for attribute: %.*s", nameLength, name);
    }
    // As XML normalises attribute values: a line end (CR LF, CR or LF) and a tab become one blank;
    // those written as character references stay.
    std::string raw;
    raw.reserve(static_cast<size_t>(i - valueStart));
    for (int k = valueStart; k < i; ++k) {
      char c = markup[k];
      // Drops the CR of a CR LF pair; the LF that follows supplies the one blank. Doing this
      // before decoding is what lets a line feed written as "&#10;" survive.
      if (c == '\r' && k + 1 < i && markup[k + 1] == '\n')
        continue;
      raw.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
    }
    char *decoded = nullptr;
    int decodedLength = 0;
    ErrorRef error =
        decodeToHeap(raw.data(), static_cast<int>(raw.size()), offset + valueStart, &decoded, &decodedLength);
    // `raw` is one byte shorter than the written value for each CR LF, so a position in it can be
    // too low. Decoding the unchanged bytes again finds the same reference at its real offset.
    if (error) {
      // Told at its place in the text as written.
      ErrorRef placed =
          decodeToHeap(markup + valueStart, i - valueStart, offset + valueStart, &decoded, &decodedLength);
      if (!placed)
        free(decoded);
      delete list;
      return placed ? placed : error;
    }
    list->append(name, nameLength, decoded, decodedLength);
    free(decoded);
    ++i;
  }
  // Attached even when it is empty, because SetAttribute needs a list to store into.
  delete tag.attributes;
  tag.attributes = list;
  return ErrorRef();
}

// The text between two tag markups, gathered around the comments and processing instructions
// inside it: raw white space at both ends is dropped, references are decoded piece by piece.
class PendingText {
public:
  // Adds the raw bytes [start, end) of the parsed text.
  ErrorRef add(const char *text, int start, int end) {
    if (!started_)
      while (start < end && isXmlSpace(static_cast<unsigned char>(text[start])))
        ++start;
    int body = end;
    while (body > start && isXmlSpace(static_cast<unsigned char>(text[body - 1])))
      --body;
    if (body == start) {
      if (started_)
        white_.append(text + start, static_cast<size_t>(end - start));
      return ErrorRef();
    }
    // More text has come, so the white space held back belongs inside. "  a ", a comment and then
    // " b " give "a" first and then "a" + " " + " b"; the final blank waits in white_ and is
    // dropped unless another piece follows.
    decoded_ += white_;
    white_.clear();
    started_ = true;
    // Trimming has looked at raw bytes, so a blank written as "&#32;" is kept even at the ends.
    // `start` doubles as the offset in the parsed text, which lets errors name the right byte.
    if (memchr(text + start, '&', static_cast<size_t>(body - start))) {
      char *piece = nullptr;
      int length = 0;
      ErrorRef error = decodeToHeap(text + start, body - start, start, &piece, &length);
      if (error)
        return error;
      decoded_.append(piece, static_cast<size_t>(length));
      free(piece);
    } else {
      decoded_.append(text + start, static_cast<size_t>(body - start));
    }
    white_.assign(text + body, static_cast<size_t>(end - body));
    return ErrorRef();
  }
  const std::string &text() const { return decoded_; }
  void clear() {
    decoded_.clear();
    white_.clear();
    started_ = false;
  }

private:
  std::string decoded_;
  std::string white_; // raw white space behind the last piece, kept only if more text follows
  bool started_ = false;
};

} // namespace

// Appends an empty tag and returns its index, by which children will refer to it. Callers fetch
// tags[index] after this call, since growing the array may move it.
int PXML::addTag() {
  int index = tags.count;
  tags.resize(index + 1);
  XmlTag &slot = tags[index];
  slot.release();
  slot.index = index;
  slot.parentIndex = -1;
  slot.textLength = 0;
  slot.offset = -1;
  return index;
}

// Adds the tags of `text` below the tag parentIndex, or at the top level for -1. A null text adds
// nothing and is no error. After a parse error the tags appended up to then remain in the array.
ErrorRef PXML::ParseTextStrict(const char *text, int parentIndex, int flags) {
  if (parentIndex >= tags.count || parentIndex < -1)
    return makeError(nullptr, 4, "Trying to insert XML with non-existent parent tag");
  if (!text)
    return ErrorRef();
  return parseBytes(text, strlen(text), parentIndex, flags);
}

ErrorRef PXML::parseBytes(const char *data, size_t size, int parentIndex, int flags) {
  // `text` may point into `converted`, which therefore has to live until parseUtf8 returns.
  // parseUtf8 gets no length and stops at the first NUL.
  std::string converted;
  const char *text = nullptr;
  size_t length = 0;
  ErrorRef error = xmlTextAsUtf8(data, size, flags != 0, converted, &text, &length);
  if (error)
    return error;
  return parseUtf8(text, parentIndex, flags);
}

ErrorRef PXML::parseUtf8(const char *text, int parentIndex, int flags) {
  // `pos` is the first byte not yet read, `current` the innermost open tag, and `last` the tag
  // opened most recently in this call, -1 before the first. `current` starts at parentIndex and is
  // back there once the tags of this call are closed.
  int pos = 0;
  int current = parentIndex;
  int last = -1;
  PendingText pending;
  for (;;) {
    const char *open = strchr(text + pos, '<');
    if (!open)
      break;
    int at = static_cast<int>(open - text);

    // Comments and processing instructions are skipped; the text on both sides of them joins.
    if ((open[1] == '!' && open[2] == '-' && open[3] == '-') || open[1] == '?') {
      ErrorRef error = pending.add(text, pos, at);
      if (error)
        return error;
      // Starts behind the opening '?', so that it can't serve as the closing one as well.
      int i = at + 2;
      bool ended = false;
      if (open[1] == '?') {
        for (; text[i]; ++i)
          if (text[i] == '?' && text[i + 1] == '>') {
            ++i;
            ended = true;
            break;
          }
      } else {
        int dashes = 0;
        // Starts behind the four opening bytes, whose dashes must not count towards the end.
        for (i = at + 4; text[i]; ++i) {
          char c = text[i];
          if (c == '-' && dashes < 2) {
            ++dashes;
          } else if (c == '>' && dashes == 2) {
            ended = true;
            break;
          } else {
            dashes = 0;
          }
        }
      }
      // An unterminated comment or instruction swallows the rest of the text; whether that is an
      // error is left to the check for open tags after the loop.
      if (!ended)
        break;
      pos = i + 1;
      continue;
    }

    // Text ahead of an opening tag is decoded too, so a bad reference in it is an error even
    // though that text is discarded below.
    ErrorRef error = pending.add(text, pos, at);
    if (error)
      return error;
    // A quoted attribute value may hold '>'; outside quotes the first '>' ends the markup.
    int i = at + 1;
    char quote = '\0';
    int quoteAt = 0;
    while (text[i] && (quote || text[i] != '>')) {
      // Tested ahead of the quotes, so with this flag a '<' inside an attribute value is refused
      // as well, as XML demands.
      if (text[i] == '<' && (flags & kXmlStrictNoOpenInMarkup)) {
        if (last < 0)
          return makeError(nullptr, 1, "Opening tag at byte %d before root tag is closed", i);
        return makeError(nullptr, 1, "Opening tag at byte %d before previous tag (<%s>) is closed", i,
                         nameOrEmpty(tags[last].name));
      }
      if (quote && text[i] == quote) {
        quote = '\0';
      } else if (!quote && (text[i] == '"' || text[i] == '\'') && text[at + 1] != '/') {
        quote = text[i];
        quoteAt = i;
      }
      ++i;
    }
    // Without the strict flag, markup cut off by the end of the text is handled as if it were
    // complete, and the loop ends after it.
    bool cut = text[i] == '\0';
    if (cut && (flags & kXmlStrictNoEofInMarkup)) {
      if (quote)
        return makeError(nullptr, 1, "Reached EOF inside the attribute value opened at byte %d", quoteAt);
      if (last < 0)
        return makeError(nullptr, 1, "Reached EOF before closing root tag");
      return makeError(nullptr, 1, "Reached EOF before closing tag <%s>", nameOrEmpty(tags[last].name));
    }
    int markupStart = at + 1;
    int markupEnd = i; // exclusive
    // Both bytes are taken before trimming, so a slash counts only where it touches the angle
    // bracket: "br/" closes itself, "br/ " does not.
    char firstByte = markupStart < markupEnd ? text[markupStart] : '\0';
    char lastByte = markupStart < markupEnd ? text[markupEnd - 1] : '\0';
    int first = 0, lastIndex = -1;
    trimXmlWhiteSpace(text + markupStart, markupEnd - markupStart, &first, &lastIndex);
    const char *markup = text + markupStart + first;
    int markupLength = lastIndex - first + 1;
    pos = cut ? i : i + 1;

    if (firstByte != '/') {
      // Discards the text in front of a child; the parser keeps text only for a tag without
      // children.
      pending.clear();
      // A `current` of -1 means that the earlier root is closed. `last` covers this call alone, so
      // roots left by earlier calls don't count, and neither do tags inserted below a parent.
      if ((flags & kXmlStrictSingleRoot) && parentIndex == -1 && last >= 0 && current == -1)
        return makeError(nullptr, -1, "Multiple root tags: <%s> and then <%.*s> at byte %d", nameOrEmpty(tags[0].name),
                         markupLength, markup, at + 1);
      int index = addTag();
      // Counts bytes of the UTF-8 text, which need not be the bytes of the input.
      tags[index].offset = at;
      // The tag is already in the array, with parentIndex -1, and is linked to its parent only
      // once its markup has proved good.
      error = parseTagMarkup(tags[index], markup, markupLength, markupStart + first, flags);
      if (error) {
        if (current >= 0)
          return wrapError(error, nullptr, getErrorCode(error), "Tag parent: %s (%d)", nameOrEmpty(tags[current].name),
                           current);
        return error;
      }
      tags[index].parentIndex = current;
      tags[index].textLength = 0;
      tags[index].index = index;
      current = last = index;
    } else if (current == parentIndex) {
      // More closing tags than opening ones: there is no tag left to close.
      return makeError(nullptr, 1, "Closing tag (</%.*s>) at byte %d has no opening tag",
                       markupLength > 0 ? markupLength - 1 : 0, markup + 1, i);
    }

    // `last` and `current` are real indexes here: an opening tag has just set both, and a closing
    // tag with nothing open has been refused above.
    if (lastByte == '/') {
      XmlTag &tag = tags[last];
      tag.setText("");
      tag.textLength = 1;
      current = tags[current].parentIndex;
    } else if (firstByte == '/') {
      XmlTag &tag = tags[last];
      // A null text shows that the tag opened last is still open. When a parent closes after its
      // children, tags[last] is a child whose text is already set, so this block is passed over
      // and the parent stays without text.
      if (!tag.text) {
        const char *closing = markup + 1;
        int closingLength = markupLength - 1;
        if ((flags & kXmlStrictMatchClosingTag) && !equalsBytes(tag.name, closing, closingLength))
          return makeError(nullptr, 1, "Closing tag (</%.*s>) at byte %d doesn't match last opening tag (<%s>)",
                           closingLength, closing, i, nameOrEmpty(tag.name));
        const std::string &value = pending.text();
        free(tag.text);
        tag.text = heapCopy(value.data(), value.size());
        tag.textLength = static_cast<int>(value.size());
      }
      pending.clear();
      current = tags[current].parentIndex;
    }
    if (cut)
      break;
  }
  // `current` is back at parentIndex only if each tag opened in this call was also closed.
  if ((flags & kXmlStrictAllClosed) && current != parentIndex) {
    int named = parentIndex >= 0 ? parentIndex : 0;
    return makeError(nullptr, 1, "Root tag (<%s>) never closed", nameOrEmpty(tags[named].name));
  }
  return ErrorRef();
}

// Reads the whole stream at once and parses it. The stream is opened if need be and closed on each
// path after that, even when the caller had opened it. A bad parentIndex is refused before the
// stream is touched.
ErrorRef PXML::ParseAndInsertStreamStrict(PStream *stream, int parentIndex, int strictFlags) {
  if (parentIndex >= tags.count || parentIndex < -1)
    return makeError(nullptr, 4, "Trying to insert XML with non-existent parent tag");
  if (!stream)
    return makeError("PXML::ParseAndInsertStreamStrict", -1, "The provided stream could not be opened");
  if (stream->IsOpen() == 0) {
    ErrorRef error = stream->Open();
    if (error)
      return wrapError(error, "PXML::ParseAndInsertStreamStrict", -1, "The provided stream could not be opened");
  }
  int64_t size = stream->GetSize();
  // A negative size becomes a read of 0 bytes, which then fails the comparison with `size`.
  int64_t wanted = size < 0 ? 0 : size;
  // The largest int less the two terminator bytes, so that the size of the buffer still fits an
  // int.
  if (wanted > 0x7ffffffd) {
    (void)stream->Close(); // read only: a failed close loses nothing
    return makeError(nullptr, 3, "Read data does not match file size (read: %d, file size: %d)", 0,
                     static_cast<int>(size));
  }
  char *buffer = static_cast<char *>(malloc(static_cast<size_t>(wanted) + 2));
  if (!buffer) {
    (void)stream->Close(); // read only: a failed close loses nothing
    return makeError("PXML::ParseAndInsertStreamStrict", -1, "Could not allocate %lld bytes for the input stream",
                     static_cast<long long>(wanted + 2));
  }
  int read = 0;
  ErrorRef error = stream->Read(buffer, static_cast<int>(wanted), &read);
  if (error) {
    free(buffer);
    (void)stream->Close(); // read only: a failed close loses nothing
    SharedString text = errorChainToString(error);
    return wrapError(error, "PXML::ParseAndInsertStreamStrict", -1, "Error occurred while reading the input stream: %s",
                     text.c_str());
  }
  // One Read call has to deliver everything; a short count is an error and is not continued.
  if (static_cast<int64_t>(read) != size) {
    free(buffer);
    (void)stream->Close(); // read only: a failed close loses nothing
    return makeError(nullptr, 3, "Read data does not match file size (read: %d, file size: %d)", read,
                     static_cast<int>(size));
  }
  // Two zero bytes end the text whether its units are one or two bytes wide.
  buffer[read] = '\0';
  buffer[read + 1] = '\0';
  ErrorRef result = parseBytes(buffer, static_cast<size_t>(read), parentIndex, strictFlags);
  // The tags hold their own copies of names, texts and attributes, so the buffer can go.
  free(buffer);
  (void)stream->Close(); // read only: a failed close loses nothing
  return result;
}

ErrorRef PXML::ParseStreamStrict(PStream *stream, int strictFlags) {
  return ParseAndInsertStreamStrict(stream, -1, strictFlags);
}

// ---- queries ----

const XmlTag *PXML::tagAt(int index) const { return index >= 0 && index < tags.count ? &tags[index] : nullptr; }

namespace {

// One step of a path: the bytes up to the next '/' or the end.
int stepLength(const char *step) {
  const char *slash = strchr(step, '/');
  return slash ? static_cast<int>(slash - step) : static_cast<int>(strlen(step));
}

} // namespace

// A negative afterIndex starts the search, and passing the previous result gets the next match.
// Names are case-sensitive, and a parentIndex of -1 searches the top level.
int PXML::FindChild(int parentIndex, const char *name, int afterIndex) const {
  if (!name)
    return -1;
  int start = afterIndex < 0 ? 0 : afterIndex + 1;
  for (int i = start; i < tags.count; ++i)
    if (tags[i].parentIndex == parentIndex && tags[i].name && strcmp(tags[i].name, name) == 0)
      return i;
  return -1;
}

int PXML::FindTag(const char *name, int afterIndex) const {
  if (!name)
    return -1;
  int start = afterIndex < 0 ? 0 : afterIndex + 1;
  for (int i = start; i < tags.count; ++i)
    if (tags[i].name && strcmp(tags[i].name, name) == 0)
      return i;
  return -1;
}

// Takes the first match at each step and never goes back. If tags 1 and 2 are both "a" below
// "root" and "b" is below 2, "root/a/b" picks 1, finds no "b" there and returns -1. One leading
// and one trailing slash are allowed.
int PXML::FindPath(int parentIndex, const char *path) const {
  if (!path)
    return -1;
  const char *step = path[0] == '/' ? path + 1 : path;
  int current = parentIndex;
  for (;;) {
    int length = stepLength(step);
    int found = -1;
    for (int i = 0; i < tags.count; ++i) {
      if (tags[i].parentIndex == current && equalsBytes(tags[i].name, step, length)) {
        found = i;
        break;
      }
    }
    if (found < 0)
      return -1;
    current = found;
    if (step[length] == '\0' || (step[length] == '/' && step[length + 1] == '\0'))
      return current;
    step += length + 1;
  }
}

// Searches on from afterIndex: the first step is looked up under the parent of that tag, or at the
// top level if there is no such tag, and all steps consider only higher indexes. With tag 4 below
// tag 1, "item" is sought from 5 on among the children of 1. Found indexes are appended to
// `chain`, and the last step decides the result.
int PXML::FindNextPath(const char *path, int afterIndex, DynArray<int> *chain) const {
  if (chain)
    chain->step = -1;
  if (!path)
    return -1;
  const char *step = path[0] == '/' ? path + 1 : path;
  int current = afterIndex >= 0 && afterIndex < tags.count ? tags[afterIndex].parentIndex : -1;
  int start = afterIndex < 0 ? 0 : afterIndex + 1;
  for (;;) {
    int length = stepLength(step);
    int found = -1;
    for (int i = start; i < tags.count; ++i) {
      if (tags[i].parentIndex == current && equalsBytes(tags[i].name, step, length)) {
        found = i;
        break;
      }
    }
    if (found >= 0) {
      current = found;
      if (chain)
        chain->append(found);
    }
    if (step[length] == '\0')
      return found;
    step += length + 1;
  }
}

// Appends the direct children, in index order, to what the list already holds; the result is 0 in
// all cases.
int PXML::GetChildren(int parentIndex, DynArray<int> &list) const {
  list.step = -1;
  for (int i = 0; i < tags.count; ++i)
    if (tags[i].parentIndex == parentIndex)
      list.append(i);
  return 0;
}

// The returned string belongs to the tag's attribute list and goes when that list is cleared or
// deleted. Null can mean no such tag, no such attribute or a stored null value.
const char *PXML::GetAttribute(int index, const char *name) const {
  const XmlTag *tag = tagAt(index);
  if (!tag || !tag->attributes)
    return nullptr;
  return tag->attributes->find(name);
}

int PXML::SetAttribute(int index, const char *name, const char *value) {
  if (index < 0 || index >= tags.count || !name)
    return -1;
  if (tags[index].attributes)
    tags[index].attributes->set(name, value);
  return 0;
}

// Walks the path as FindPath does but creates missing steps, and returns the last tag. With flag 0
// an existing last tag gets the new text; otherwise another of that name is added. Two calls with
// "a/b" leave one "b" for flag 0 and two for flag 1, both below the same "a".
int PXML::CreatePath(int parentIndex, const char *path, const char *text, int flag) {
  if (!path)
    return -1;
  const char *step = path[0] == '/' ? path + 1 : path;
  int current = parentIndex;
  for (;;) {
    int length = stepLength(step);
    bool lastStep = step[length] == '\0' || (step[length] == '/' && step[length + 1] == '\0');
    int found = -1;
    for (int i = 0; i < tags.count; ++i) {
      if (tags[i].parentIndex == current && equalsBytes(tags[i].name, step, length)) {
        found = i;
        break;
      }
    }
    if (found >= 0 && !lastStep) {
      current = found;
    } else if (found >= 0 && flag == 0) {
      tags[found].setText(text);
      return found;
    } else {
      // A tag just created has no children, so after the first missing step the remaining ones are
      // created as well.
      int index = addTag();
      XmlTag &tag = tags[index];
      tag.name = heapCopy(step, static_cast<size_t>(length));
      tag.parentIndex = current;
      tag.attributes = new XmlAttributeList;
      if (lastStep) {
        tag.text = heapCopy(text);
        tag.textLength = text ? static_cast<int>(strlen(text)) : 0;
      } else {
        tag.text = heapCopy("");
        tag.textLength = 0;
      }
      current = index;
    }
    if (lastStep)
      return current;
    step += length + 1;
  }
}

// ---- writer ----

namespace {

// One writing thread at a time: short values are escaped and stream output is formatted here.
char escapeBuffer[6144];
// Kept apart from escapeBuffer, whose contents are the argument being formatted into this one.
char formatBuffer[4096];

// Whether XML can carry the text: valid UTF-8 of allowed characters only.
bool isWritable(const char *text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t length = strlen(text);
  for (size_t i = 0; i < length;) {
    uint32_t c = 0;
    int n = decodeUtf8Sequence(bytes + i, length - i, &c);
    if (n == 0 || !isXmlCharacter(c))
      return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

// Returns 0 for success and 1 for failure, like the other writer functions. The value is checked
// before anything is written; `format` must take exactly one string.
int writeEscaped(FILE *file, PStream *stream, const char *format, const char *value, bool attributeValue) {
  if (!isWritable(value))
    return 1;
  int length = static_cast<int>(strlen(value));
  char *target = escapeBuffer;
  int size = static_cast<int>(sizeof escapeBuffer);
  // An entity takes up to 6 bytes, so 1023 bytes need at most 6 * 1023 + 1 = 6139, which fits the
  // static 6144. Longer values get a heap buffer sized for the same worst case, so escaping
  // doesn't cut them short.
  if (length >= 1024) {
    size = 6 * length + 1;
    target = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (!target)
      return 1;
  }
  escapeXmlText(target, size, value, length, attributeValue);
  int result = writeXmlFormatted(file, stream, format, target);
  if (target != escapeBuffer)
    free(target);
  return result;
}

} // namespace

// Fills at most destinationSize bytes, terminator included, and returns the length. Tab, line feed
// and CR are escaped in attribute values alone, because the parser would turn the raw bytes there
// into blanks.
int escapeXmlText(char *destination, int destinationSize, const char *source, int sourceLength, bool attributeValue) {
  if (!destination || destinationSize <= 0)
    return 0;
  int out = 0;
  for (int i = 0; i < sourceLength && out < destinationSize - 1; ++i) {
    const char *entity = nullptr;
    switch (source[i]) {
    case '\t':
      entity = attributeValue ? "&#9;" : nullptr;
      break;
    case '\n':
      entity = attributeValue ? "&#10;" : nullptr;
      break;
    case '\r':
      entity = attributeValue ? "&#13;" : nullptr;
      break;
    case '&':
      entity = "&amp;";
      break;
    case '<':
      entity = "&lt;";
      break;
    case '\'':
      entity = "&apos;";
      break;
    case '"':
      entity = "&quot;";
      break;
    case '>':
      entity = "&gt;";
      break;
    default:
      break;
    }
    if (entity) {
      int length = static_cast<int>(strlen(entity));
      // Leaves the loop, not just this step: an entity that doesn't fit whole ends the output.
      if (out + length > destinationSize - 1)
        break;
      memcpy(destination + out, entity, static_cast<size_t>(length));
      out += length;
    } else {
      destination[out++] = source[i];
    }
  }
  destination[out] = '\0';
  return out;
}

// `file` takes precedence over `stream`, and with neither the call fails. A failure is 1, so
// callers can chain writes with || and stop at the first that goes wrong.
int writeXmlFormatted(FILE *file, PStream *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (file) {
    int n = vfprintf(file, format, args);
    va_end(args);
    // ferror stays set after a failed write, so an earlier failure on this file is reported here
    // too.
    return (n < 0 || ferror(file)) ? 1 : 0;
  }
  if (!stream) {
    va_end(args);
    return 1;
  }
  // The first vsnprintf uses up `args`, so the second pass for long output needs its own copy.
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(formatBuffer, sizeof formatBuffer, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return 1;
  }
  char *text = formatBuffer;
  // vsnprintf returns the length without the terminator: 4095 still fits the buffer, 4096 needs
  // the heap.
  if (length >= static_cast<int>(sizeof formatBuffer)) {
    text = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (!text) {
      va_end(again);
      return 1;
    }
    vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
  }
  va_end(again);
  int written = 0;
  ErrorRef error = stream->Write(text, length, &written);
  if (text != formatBuffer)
    free(text);
  // A short count is a failed write too: the stream holds only part of the document.
  return (error || written != length) ? 1 : 0;
}

// Writes the tag and, by recursion, its children, indented one blank more per level. After a
// failure, what has been written so far stays in the output.
int PXML::WriteTag(int index, FILE *file, PStream *stream, int depth) const {
  const XmlTag *tag = tagAt(index);
  if (!tag)
    return 1;
  const char *name = nameOrEmpty(tag->name);
  // The empty string padded to a width of `depth` yields the indentation, none at depth 0. A tag
  // without a name can't be written as XML and fails here.
  if (!*name || !isWritable(name) || writeXmlFormatted(file, stream, "%*s<%s", depth, "", name))
    return 1;
  if (tag->attributes) {
    for (int i = 0; i < tag->attributes->items.count; ++i) {
      const XmlAttribute &attribute = tag->attributes->items[i];
      // A null value (only SetAttribute can store one) is written as an empty value.
      const char *value = attribute.value ? attribute.value : "";
      const char *attributeName = nameOrEmpty(attribute.name);
      if (!isWritable(attributeName) || writeXmlFormatted(file, stream, " %s", attributeName) ||
          writeEscaped(file, stream, "=\"%s\"", value, true))
        return 1;
    }
  }
  if (writeXmlFormatted(file, stream, ">"))
    return 1;
  bool hadChild = false;
  // Children are appended after their parent, so the search can start behind it, and the recursion
  // must end. Each written tag scans the rest of the array, so the time grows with the square of
  // the tag count.
  for (int i = index + 1; i < tags.count; ++i) {
    if (tags[i].parentIndex != index)
      continue;
    if (!hadChild && writeXmlFormatted(file, stream, "\r\n"))
      return 1;
    hadChild = true;
    if (WriteTag(i, file, stream, depth + 1))
      return 1;
  }
  // A tag with children is written without text, in line with the parser, which keeps none for it.
  if (hadChild)
    return writeXmlFormatted(file, stream, "%*s</%s>\r\n", depth, "", name);
  // Text goes directly between the two markups, with no line break or indentation that could be
  // taken for part of it.
  if (tag->text && *tag->text && writeEscaped(file, stream, "%s", tag->text, false))
    return 1;
  return writeXmlFormatted(file, stream, "</%s>\r\n", name);
}

int PXML::WriteDocument(FILE *file, PStream *stream) const {
  // The writer puts out UTF-8 whatever encoding the document was read from. An empty document
  // stays an empty file.
  if (tags.count > 0 && writeXmlFormatted(file, stream, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"))
    return 1;
  // Several top-level tags are written one after another; nested ones are reached through
  // WriteTag.
  for (int i = 0; i < tags.count; ++i)
    if (tags[i].parentIndex == -1 && WriteTag(i, file, stream, 0))
      return 1;
  return 0;
}
