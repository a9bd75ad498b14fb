#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"
#include "foundation/StringBuilder.h"

#include <cstdint>
#include <vector>

class QGMTranslator;

// Kind of a source line and of a tree node of the installer's mark-up ("QuirnMarkdown").
enum class MarkupNodeKind : int32_t {
  None = 0,
  Blank = 1,    // line only
  Document = 2, // node only: the root
  Plain = 3,
  Paragraph = 4,
  Bold = 5,
  Italic = 6,
  UnorderedList = 7,  // "*", "+" or "-" item line; the list node
  NumberedList = 8,   // "1." item line; the list node
  AlphabeticList = 9, // "a." item line; the list node
  ListItem = 10,
  Heading1 = 11, // Heading1 .. Heading6 are 11 .. 16
  Heading6 = 16,
  BlockQuote = 17,
  Composite = 18, // plain text split into emphasis pieces
};

// The four-character name of a kind used by the debug dumps ("BLNK", " H1 ", ...).
const char *markupKindName(MarkupNodeKind kind);

// One node of the parsed tree. A node owns its children; deleting the root deletes the tree.
struct MarkupNode {
  MarkupNodeKind kind = MarkupNodeKind::None;
  SharedString text;                          // null when none
  DynArray<MarkupNode *> *children = nullptr; // null until the first child; growth step 16, doubling past 64
  int32_t line = -1;                          // source line that started the node, -1 for the root
  int32_t number = 0;                         // numbered lists and their items: the number the author wrote

  MarkupNode(MarkupNodeKind kind, const SharedString &text, int32_t line) : kind(kind), text(text), line(line) {}
  MarkupNode(const MarkupNode &) = delete;
  MarkupNode &operator=(const MarkupNode &) = delete;
  ~MarkupNode();

  int childCount() const { return children ? children->count : 0; }
  MarkupNode *child(int index) const { return children->items[index]; }
  // Takes ownership of the child.
  void appendChild(MarkupNode *child);
  // Deletes every child.
  void clearChildren();
};

// Parser flags.
enum : uint32_t {
  kMarkupListContinuesParagraph = 1, // item lines right under a plain line continue its paragraph
  kMarkupLetterItems = 2,            // "a." .. "z." start alphabetic list items
  kMarkupKeepGoingOnErrors = 4,      // build and run the inline pass even after errors
  kMarkupCheckUtf8 = 8,              // check first that every line is valid UTF-8
};

struct QGMParserOptions {
  uint32_t flags = 0;
  int32_t spacesPerLevel = 4;
  int32_t joinCharacter = ' ';        // low byte: put between the lines of a paragraph or list item
  StringBuilder *debugDump = nullptr; // not owned; receives the line and tree dumps
};

// Error bits of QGMParseStatus::errors.
enum : uint8_t {
  kMarkupErrorNullText = 1,
  kMarkupErrorEmptyText = 2, // empty text or an empty line range
  kMarkupErrorBadBlock = 8,  // a line that cannot start a block, or a list without items
  kMarkupErrorEmphasis = 16, // emphasis that cannot be resolved
  kMarkupErrorUtf8 = 32,
};

// Result of a parse. The position is that of the earliest error that has one (line first,
// then column); all bits set when there is none.
struct QGMParseStatus {
  static const uint32_t kNoPosition = 0xFFFFFFFFu;
  uint8_t errors = 0;
  uint32_t line = kNoPosition;
  uint32_t column = kNoPosition;

  void addError(uint8_t error, uint32_t errorLine = kNoPosition, uint32_t errorColumn = kNoPosition);
  // Merges another status, moving its position by lineOffset lines.
  void merge(const QGMParseStatus &other, uint32_t lineOffset = 0);
};

// Parses one mark-up text into a tree of MarkupNodes: a line-based block pass (paragraphs,
// headings, lists, quotes) and an inline pass (emphasis, escapes). Holds at most one tree.
class QGMParser {
public:
  // Quotes nest at most this deep; a ">" line deeper down is plain text, so that the nested
  // parsers (each holding a copy of its text) stay few whatever the input.
  static const int kMaxQuoteDepth = 16;
  // Emphasis nests at most this deep; markers deeper down stay as written.
  static const int kMaxEmphasisDepth = 8;

  explicit QGMParser(const QGMParserOptions &options);
  QGMParser(const QGMParser &) = delete;
  QGMParser &operator=(const QGMParser &) = delete;
  ~QGMParser();

  // Builds a new tree from a NUL-terminated UTF-8 text. A null or empty text reports its error
  // and keeps the previous tree. The caller decides from the status whether to translate.
  QGMParseStatus parse(QGMParseStatus &status, const char *text);
  // Walks the tree into the translator (after one reserve call); does nothing without a tree.
  void translate(QGMTranslator &translator) const;

  // The tree of the last parse, owned by the parser; null before the first one.
  const MarkupNode *root() const { return root_; }

private:
  struct SourceLine {
    SharedString fullLine; // as written; null for a blank line
    SharedString content;  // after the line's marker; null when nothing follows
    MarkupNodeKind kind = MarkupNodeKind::Blank;
    int32_t level = 0;
    int32_t number = 0; // of a numbered item line
  };

  void splitLines(const char *text);
  void settleNumberedLines();
  void classifyLine(SourceLine &line, const char *piece) const;
  int blockEnd(int first) const;
  void buildBlocks(QGMParseStatus &status, int first, int last, MarkupNode *parent);
  MarkupNode *buildQuote(QGMParseStatus &status, int first, int last);
  void buildList(QGMParseStatus &status, int first, int last, MarkupNode *list);
  bool inlinePass(QGMParseStatus &status, MarkupNode *node, int emphasisDepth);
  void dumpTree(const MarkupNode *node, int depth) const;
  bool stopOnErrors(const QGMParseStatus &status) const;

  uint32_t flags_;
  int32_t spacesPerLevel_;
  char joinCharacter_;
  StringBuilder *debugDump_;
  bool inlinePassOn_ = true;
  int quoteDepth_ = 0; // how many quotes enclose this parser's text
  StringBuilder textBuilder_;
  MarkupNode *root_ = nullptr;
  std::vector<SourceLine> lines_;
};
