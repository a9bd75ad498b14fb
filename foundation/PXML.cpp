#include "foundation/PXML.h"

#include "foundation/PStream.h"
#include "foundation/TextEncoding.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

const uint32_t kPoolBlockSize = 256;

char *heapCopy(const char *text, size_t length) {
  char *copy = static_cast<char *>(malloc(length + 1));
  if (!copy)
    return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char *heapCopy(const char *text) { return text ? heapCopy(text, strlen(text)) : nullptr; }

inline bool isXmlSpace(unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringCase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (lowerAscii(*a) != lowerAscii(*b))
      return false;
  return *a == *b;
}

bool equalsBytes(const char *name, const char *step, int length) {
  return name && strncmp(name, step, static_cast<size_t>(length)) == 0 && name[length] == '\0';
}

// Tag and attribute names: none of the punctuation bytes below, and no '-', '.' or digit first.
bool passesNameCheck(const char *name, int length) {
  if (length > 0 && (name[0] == '-' || name[0] == '.' || (name[0] >= '0' && name[0] <= '9')))
    return false;
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 33 && c <= 44) || c == 47 || (c >= 59 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
        (c >= 123 && c <= 126))
      return false;
  }
  return true;
}

const char *nameOrEmpty(const char *name) { return name ? name : ""; }

} // namespace

// ---- string pool and attribute list ----

char *XmlStringPool::allocate(uint32_t n) {
  if (blocks.count == 0) {
    blocks.append(static_cast<char *>(malloc(kPoolBlockSize)));
    used = 0;
  }
  if (n > kPoolBlockSize) {
    char *own = static_cast<char *>(malloc(n));
    int b = blocks.count;
    int at = b - 2 < 0 ? 0 : b - 2; // the current block stays last
    blocks.resize(b + 1);
    for (int i = b; i > at; --i)
      blocks[i] = blocks[i - 1];
    blocks[at] = own;
    return own;
  }
  if (n < kPoolBlockSize - used) {
    char *at = blocks[blocks.count - 1] + used;
    used += n;
    return at;
  }
  blocks.append(static_cast<char *>(malloc(kPoolBlockSize)));
  used = n;
  return blocks[blocks.count - 1];
}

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

const char *XmlAttributeList::find(const char *name) const {
  if (!name)
    return nullptr;
  for (int i = items.count - 1; i >= 0; --i)
    if (items[i].name && equalsIgnoringCase(items[i].name, name))
      return items[i].value;
  return nullptr;
}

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

void XmlAttributeList::clear() {
  items.clear();
  pool.clear();
}

// ---- tags ----

XmlTag &XmlTag::operator=(const XmlTag &other) {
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
  return *this;
}

void XmlTag::release() {
  free(name);
  free(text);
  delete attributes;
  name = nullptr;
  text = nullptr;
  attributes = nullptr;
}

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

void XmlTag::setAttributes(const XmlAttributeList &list) {
  auto *copy = new XmlAttributeList;
  copy->copyFrom(list);
  delete attributes;
  attributes = copy;
}

// ---- entities and white space ----

int decodeXmlEntities(char *destination, int destinationSize, const char *source, int sourceLength) {
  static const struct {
    const char *text;
    int length;
    char byte;
  } entities[] = {{"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&gt;", 4, '>'}};
  if (!destination || destinationSize <= 0)
    return 0;
  int out = 0;
  int i = 0;
  while (i < sourceLength && out < destinationSize - 1) {
    char c = source[i];
    if (c == '&') {
      bool matched = false;
      for (const auto &entity : entities) {
        if (sourceLength - i >= entity.length && memcmp(source + i, entity.text, entity.length) == 0) {
          destination[out++] = entity.byte;
          i += entity.length;
          matched = true;
          break;
        }
      }
      if (matched)
        continue;
    }
    destination[out++] = c;
    ++i;
  }
  destination[out] = '\0';
  return out;
}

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

// Parses the trimmed markup of an opening tag into `tag`: its name and a new attribute list.
ErrorRef parseTagMarkup(XmlTag &tag, const char *markup, int n, int flags) {
  int nameEnd = 0;
  while (nameEnd < n && !isXmlSpace(static_cast<unsigned char>(markup[nameEnd])) && markup[nameEnd] != '/')
    ++nameEnd;
  if (nameEnd == 0)
    return makeError(nullptr, -1, "Invalid tag name - no name or leading whitespace");
  if ((flags & kXmlStrictTagNames) && !passesNameCheck(markup, nameEnd))
    return makeError(nullptr, -1, "Invalid characters in tagname: %.*s", nameEnd, markup);
  free(tag.name);
  tag.name = heapCopy(markup, static_cast<size_t>(nameEnd));

  auto *list = new XmlAttributeList;
  int i = nameEnd;
  for (;;) {
    while (i < n && (isXmlSpace(static_cast<unsigned char>(markup[i])) || markup[i] == '/'))
      ++i;
    if (i >= n)
      break;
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
    int valueLength = i - valueStart;
    char *decoded = static_cast<char *>(malloc(static_cast<size_t>(valueLength) + 1));
    int decodedLength = decodeXmlEntities(decoded, valueLength + 1, markup + valueStart, valueLength);
    list->append(name, nameLength, decoded, decodedLength);
    free(decoded);
    ++i;
  }
  delete tag.attributes;
  tag.attributes = list;
  return ErrorRef();
}

} // namespace

int PXML::addTag() {
  int index = tags.count;
  tags.resize(index + 1);
  XmlTag &slot = tags[index];
  slot.release();
  slot.index = index;
  slot.parentIndex = -1;
  slot.textLength = 0;
  return index;
}

ErrorRef PXML::ParseTextStrict(const char *text, int parentIndex, int flags) {
  if (parentIndex >= tags.count || parentIndex < -1)
    return makeError(nullptr, 4, "Trying to insert XML with non-existent parent tag");
  if (!text)
    return ErrorRef();
  int pos = 0;
  int current = parentIndex;
  int last = -1;
  for (;;) {
    const char *open = strchr(text + pos, '<');
    if (!open)
      break;
    int at = static_cast<int>(open - text);

    if (open[1] == '!' && open[2] == '-' && open[3] == '-') {
      int i = at + 4;
      int dashes = 0;
      bool ended = false;
      for (; text[i]; ++i) {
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
      if (!ended)
        break;
      pos = i + 1;
      continue;
    }

    if (open[1] == '?') {
      // The rest of the instruction counts as text in front of the next markup.
      int i = at + 2;
      while (text[i] && text[i] != '?' && text[i + 1] != '>')
        ++i;
      if (!text[i])
        break;
      pos = i;
      continue;
    }

    int pendingStart = pos;
    int pendingEnd = at;
    int i = at + 1;
    while (text[i] && text[i] != '>') {
      if (text[i] == '<' && (flags & kXmlStrictNoOpenInMarkup)) {
        if (last < 0)
          return makeError(nullptr, 1, "Opening tag at byte %d before root tag is closed", i);
        return makeError(nullptr, 1, "Opening tag at byte %d before previous tag (<%s>) is closed", i,
                         nameOrEmpty(tags[last].name));
      }
      ++i;
    }
    bool cut = text[i] == '\0';
    if (cut && (flags & kXmlStrictNoEofInMarkup)) {
      if (last < 0)
        return makeError(nullptr, 1, "Reached EOF before closing root tag");
      return makeError(nullptr, 1, "Reached EOF before closing tag <%s>", nameOrEmpty(tags[last].name));
    }
    int markupStart = at + 1;
    int markupEnd = i; // exclusive
    char firstByte = markupStart < markupEnd ? text[markupStart] : '\0';
    char lastByte = markupStart < markupEnd ? text[markupEnd - 1] : '\0';
    int first = 0, lastIndex = -1;
    trimXmlWhiteSpace(text + markupStart, markupEnd - markupStart, &first, &lastIndex);
    const char *markup = text + markupStart + first;
    int markupLength = lastIndex - first + 1;
    pos = cut ? i : i + 1;

    if (firstByte != '/') {
      if ((flags & kXmlStrictSingleRoot) && parentIndex == -1 && last >= 0 && current == -1)
        return makeError(nullptr, -1, "Multiple root tags: <%s> and then <%.*s> at byte %d", nameOrEmpty(tags[0].name),
                         markupLength, markup, at + 1);
      int index = addTag();
      ErrorRef error = parseTagMarkup(tags[index], markup, markupLength, flags);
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

    if (lastByte == '/') {
      XmlTag &tag = tags[last];
      tag.setText("");
      tag.textLength = 1;
      current = tags[current].parentIndex;
    } else if (firstByte == '/') {
      XmlTag &tag = tags[last];
      if (!tag.text) {
        const char *closing = markup + 1;
        int closingLength = markupLength - 1;
        if ((flags & kXmlStrictMatchClosingTag) && !equalsBytes(tag.name, closing, closingLength))
          return makeError(nullptr, 1, "Closing tag (</%.*s>) at byte %d doesn't match last opening tag (<%s>)",
                           closingLength, closing, i, nameOrEmpty(tag.name));
        int textFirst = 0, textLast = -1;
        trimXmlWhiteSpace(text + pendingStart, pendingEnd - pendingStart, &textFirst, &textLast);
        int length = textLast - textFirst + 1;
        char *decoded = static_cast<char *>(malloc(static_cast<size_t>(length) + 2));
        int decodedLength = decodeXmlEntities(decoded, length + 2, text + pendingStart + textFirst, length);
        free(tag.text);
        tag.text = decoded;
        tag.textLength = decodedLength;
      }
      current = tags[current].parentIndex;
    }
    if (cut)
      break;
  }
  if ((flags & kXmlStrictAllClosed) && current != parentIndex) {
    int named = parentIndex >= 0 ? parentIndex : 0;
    return makeError(nullptr, 1, "Root tag (<%s>) never closed", nameOrEmpty(tags[named].name));
  }
  return ErrorRef();
}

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
  int64_t wanted = size < 0 ? 0 : size;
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
  if (static_cast<int64_t>(read) != size) {
    free(buffer);
    (void)stream->Close(); // read only: a failed close loses nothing
    return makeError(nullptr, 3, "Read data does not match file size (read: %d, file size: %d)", read,
                     static_cast<int>(size));
  }
  buffer[read] = '\0';
  buffer[read + 1] = '\0';
  ErrorRef result = ParseTextStrict(buffer, parentIndex, strictFlags);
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

int PXML::GetChildren(int parentIndex, DynArray<int> &list) const {
  list.step = -1;
  for (int i = 0; i < tags.count; ++i)
    if (tags[i].parentIndex == parentIndex)
      list.append(i);
  return 0;
}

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
char formatBuffer[4096];

int writeEscaped(FILE *file, PStream *stream, const char *format, const char *value) {
  int length = static_cast<int>(strlen(value));
  char *target = escapeBuffer;
  int size = static_cast<int>(sizeof escapeBuffer);
  if (length >= 1024) {
    size = 6 * length + 1;
    target = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (!target)
      return 1;
  }
  escapeXmlText(target, size, value, length);
  int result = writeXmlFormatted(file, stream, format, target);
  if (target != escapeBuffer)
    free(target);
  return result;
}

} // namespace

int escapeXmlText(char *destination, int destinationSize, const char *source, int sourceLength) {
  if (!destination || destinationSize <= 0)
    return 0;
  int out = 0;
  for (int i = 0; i < sourceLength && out < destinationSize - 1; ++i) {
    const char *entity = nullptr;
    switch (source[i]) {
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

int writeXmlFormatted(FILE *file, PStream *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (file) {
    int n = vfprintf(file, format, args);
    va_end(args);
    return (n < 0 || ferror(file)) ? 1 : 0;
  }
  if (!stream) {
    va_end(args);
    return 1;
  }
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(formatBuffer, sizeof formatBuffer, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return 1;
  }
  char *text = formatBuffer;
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

int PXML::WriteTag(int index, FILE *file, PStream *stream, int depth) const {
  const XmlTag *tag = tagAt(index);
  if (!tag)
    return 1;
  const char *name = nameOrEmpty(tag->name);
  if (writeXmlFormatted(file, stream, "%*s<%s", depth, "", name))
    return 1;
  if (tag->attributes) {
    for (int i = 0; i < tag->attributes->items.count; ++i) {
      const XmlAttribute &attribute = tag->attributes->items[i];
      // A null value (only SetAttribute can store one) is written as an empty value.
      const char *value = attribute.value ? attribute.value : "";
      if (writeXmlFormatted(file, stream, " %s", nameOrEmpty(attribute.name)) ||
          writeEscaped(file, stream, "=\"%s\"", value))
        return 1;
    }
  }
  if (writeXmlFormatted(file, stream, ">"))
    return 1;
  bool hadChild = false;
  for (int i = index + 1; i < tags.count; ++i) {
    if (tags[i].parentIndex != index)
      continue;
    if (!hadChild && writeXmlFormatted(file, stream, "\r\n"))
      return 1;
    hadChild = true;
    if (WriteTag(i, file, stream, depth + 1))
      return 1;
  }
  if (hadChild)
    return writeXmlFormatted(file, stream, "%*s</%s>\r\n", depth, "", name);
  if (tag->text && *tag->text && writeEscaped(file, stream, "%s", tag->text))
    return 1;
  return writeXmlFormatted(file, stream, "</%s>\r\n", name);
}
