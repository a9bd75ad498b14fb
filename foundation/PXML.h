#pragma once

#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"

#include <cstdint>
#include <cstdio>

class PStream;

// Checks of the strict parser, one bit each.
enum : int {
  kXmlStrictNoOpenInMarkup = 1,  // a '<' inside markup is an error
  kXmlStrictMatchClosingTag = 2, // a closing tag must name the most recently created tag
  kXmlStrictNoEofInMarkup = 4,   // markup cut off by the end of the text is an error
  kXmlStrictSingleRoot = 8,      // a second top-level tag is an error (top-level parses only)
  kXmlStrictAllClosed = 16,      // tags left open at the end are an error
  kXmlStrictTagNames = 32,       // tag names must pass the name-character check
  kXmlStrictAttributeNames = 64, // attribute names must pass the name-character check
  kXmlStrictAll = 127,
};

// Storage for the name and value texts of one attribute list, handed out from 256-byte blocks.
// Texts are never freed one by one; clear() frees every block.
class XmlStringPool {
public:
  // The block list grows by doubling from its first exact size: most pools have one block.
  XmlStringPool() { blocks.step = -1; }
  XmlStringPool(const XmlStringPool &) = delete;
  XmlStringPool &operator=(const XmlStringPool &) = delete;
  ~XmlStringPool() { clear(); }

  // Room for n bytes; a request above 256 bytes gets a block of its own.
  char *allocate(uint32_t n);
  // A pooled copy of `length` bytes plus a terminator.
  char *copy(const char *text, int length);
  // A pooled copy of a NUL-terminated text; null stays null.
  char *copy(const char *text);
  void clear();

  uint32_t used = 0;
  DynArray<char *> blocks;
};

// One attribute; both texts live in the pool of the owning list. `value` is null only when
// XmlAttributeList::set received a null value.
struct XmlAttribute {
  char *name = nullptr;
  char *value = nullptr;
  XmlStringPool *pool = nullptr;
};

// The attributes of one tag in the order of the markup. Duplicate names all stay; lookups take
// the last one, comparing names without regard to ASCII letter case.
class XmlAttributeList {
public:
  // The slots grow by doubling from their first exact size: a document of many small tags keeps
  // no empty slots per tag.
  XmlAttributeList() { items.step = -1; }
  XmlAttributeList(const XmlAttributeList &) = delete;
  XmlAttributeList &operator=(const XmlAttributeList &) = delete;

  int count() const { return items.count; }
  // The value of the last attribute called `name`, or null.
  const char *find(const char *name) const;
  // Replaces the value of the last attribute called `name` (its name keeps its first spelling)
  // or appends a new attribute. A null value is stored as null.
  void set(const char *name, const char *value);
  // Appends an attribute with copies of both texts.
  void append(const char *name, int nameLength, const char *value, int valueLength);
  // Makes this list hold copies of every attribute of `source`.
  void copyFrom(const XmlAttributeList &source);
  void clear();

  DynArray<XmlAttribute> items;
  XmlStringPool pool;
};

// One entry of a document's tag table. Copying copies the name, the text and the attributes.
struct XmlTag {
  XmlAttributeList *attributes = nullptr; // owned; every parsed or created tag has one
  char *text = nullptr;                   // owned; null when the tag got no text
  char *name = nullptr;                   // owned
  int32_t index = 0;
  int32_t parentIndex = -1;
  int32_t textLength = 0;
  // Byte offset of the tag's '<' in the UTF-8 text it was parsed from; -1 for a created tag.
  int32_t offset = -1;

  XmlTag() = default;
  XmlTag(const XmlTag &other) { *this = other; }
  XmlTag &operator=(const XmlTag &other);
  ~XmlTag() { release(); }

  // Frees the name, the text and the attribute list.
  void release();
  // Stores a copy; null stores null.
  void setText(const char *value);
  void setName(const char *value);
  // Replaces the attribute list by a new list holding copies of `list`'s attributes.
  void setAttributes(const XmlAttributeList &list);
};

// The XML document: one flat table of tags in document order, each with the index of its
// parent (-1 for the top level). Queries answer table indexes, -1 meaning not found. Adding a
// tag may move the table: every pointer taken from the document before is then invalid.
class PXML {
public:
  PXML() { tags.step = -1; }
  PXML(const PXML &) = delete;
  PXML &operator=(const PXML &) = delete;
  virtual ~PXML() = default;
  virtual int GetKind() const { return 0; }

  // Every parser reads the document's bytes in the encoding that its byte-order mark or its
  // declaration names (XmlEncoding.h) and keeps UTF-8. With any strict bit set, invalid UTF-8
  // and characters XML forbids are refused with their byte offset; references are decoded
  // (&amp; &lt; &gt; &apos; &quot; and &#N; &#xN;), any other "&name;" is refused. Text on both
  // sides of a comment or processing instruction joins.

  // Files (foundation/PXMLFile.cpp). Parses a UTF-8 named file into the document.
  ErrorRef ParseFileStrict(const char *path, int strictFlags);
  ErrorRef ParseStreamStrict(PStream *stream, int strictFlags);
  // Parses the whole stream (opened when needed, closed afterwards) and appends its tags; tags
  // at the outermost level get parentIndex as parent.
  ErrorRef ParseAndInsertStreamStrict(PStream *stream, int parentIndex, int strictFlags);
  // The parser over a NUL-terminated text in memory (so never UTF-16); parentIndex must be
  // below the tag count.
  ErrorRef ParseTextStrict(const char *text, int parentIndex, int strictFlags);

  int tagCount() const { return tags.count; }
  // The tag at `index`, or null outside the table.
  const XmlTag *tagAt(int index) const;

  // First tag above afterIndex with that parent and name (names compare byte for byte).
  int FindChild(int parentIndex, const char *name, int afterIndex) const;
  // First tag above afterIndex with that name at any depth.
  int FindTag(const char *name, int afterIndex) const;
  // The tag at a '/'-separated path below parentIndex; -1 when a step is missing.
  int FindNextPath(const char *path, int afterIndex, DynArray<int> *chain) const;
  int FindPath(int parentIndex, const char *path) const;
  // Appends the index of every child of parentIndex (-1: every top-level tag); returns 0.
  int GetChildren(int parentIndex, DynArray<int> &list) const;
  // The value of the tag's last attribute of that name (case ignored), or null.
  const char *GetAttribute(int index, const char *name) const;

  // -1 for an index outside the table or a null name, else 0.
  int SetAttribute(int index, const char *name, const char *value);
  // Walks the path below parentIndex, creating missing tags; flag 1 always appends a new last
  // tag, flag 0 reuses an existing one and replaces its text. Returns the last tag's index.
  int CreatePath(int parentIndex, const char *path, const char *text, int flag);

  // Writes the UTF-8 declaration and every top-level tag; 0 on success, -1 when the file cannot
  // be opened, 1 after a failed write. Lines end with CR LF.
  int SaveFile(const char *path) const;
  // The same document to the file or, without one, to the stream; 0 or 1.
  int WriteDocument(FILE *file, PStream *stream) const;
  // Writes one tag and its subtree to the file or, without one, to the stream; 0 or 1. A name
  // or value that XML cannot hold (a control character, invalid UTF-8) fails the write.
  int WriteTag(int index, FILE *file, PStream *stream, int depth) const;

  DynArray<XmlTag> tags;

private:
  int addTag();
  ErrorRef parseBytes(const char *data, size_t size, int parentIndex, int strictFlags);
  ErrorRef parseUtf8(const char *text, int parentIndex, int strictFlags);
};

// Decodes &amp; &lt; &apos; &quot; &gt; and the character references &#N; and &#xN; into UTF-8;
// an '&' that starts no reference ("A & B") is copied. Writes at most destinationSize - 1 bytes
// and a terminator and returns the bytes written; -1 for an undefined entity or a broken or
// forbidden character reference, with its offset in the source in `refusedAt`.
int decodeXmlEntities(char *destination, int destinationSize, const char *source, int sourceLength,
                      int *refusedAt = nullptr);
// First and last index of the text without surrounding white space (tab, LF, CR, blank); an
// empty or all-white text gives 0 and -1.
void trimXmlWhiteSpace(const char *text, int length, int *first, int *last);
// The reverse of decodeXmlEntities for the five entities, bounded to the destination and
// terminated; returns the length written. White space of a text is written as it is, since the
// parser keeps it as it stands; in an attribute value a tab, line feed or carriage return is
// written as a character reference, which the parser's attribute-value normalisation keeps. A
// source of n bytes needs at most 6 x n + 1 bytes.
int escapeXmlText(char *destination, int destinationSize, const char *source, int sourceLength,
                  bool attributeValue = false);
// printf to the file, or to the stream without one; 1 when the output failed, else 0.
int writeXmlFormatted(FILE *file, PStream *stream, const char *format, ...) __attribute__((format(printf, 3, 4)));
