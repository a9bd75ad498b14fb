/*
 * Turns installer mark-up text into a tree of nodes and walks that tree into a QGMTranslator.
 * parse cuts the text into classified lines, settles doubtful numbered lines and lets buildBlocks
 * consume lines_ from the front: blockEnd tells how far a block reaches, buildList descends by
 * calling buildBlocks again and buildQuote through a nested parser. Only when the block tree
 * stands does inlinePass split node texts into emphasis and drop escapes. textBuilder_ is shared
 * by the whole descent within a parser, so a text must be taken out of it before going deeper.
 * Errors gather in a status and stop further building unless kMarkupKeepGoingOnErrors is set.
 */
#include "console/QGMParser.h"

#include "console/QGMTranslator.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Compares with fixed ASCII characters, so the result does not depend on the locale and a byte of
// a multi-byte UTF-8 character never counts as white.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool isListKind(MarkupNodeKind kind) {
  return kind == MarkupNodeKind::UnorderedList || kind == MarkupNodeKind::NumberedList ||
         kind == MarkupNodeKind::AlphabeticList;
}
bool isOrderedKind(MarkupNodeKind kind) {
  return kind == MarkupNodeKind::NumberedList || kind == MarkupNodeKind::AlphabeticList;
}
// Relies on the six heading kinds having consecutive values, as do headingKind and the level
// arithmetic in translateNode.
bool isHeadingKind(MarkupNodeKind kind) { return kind >= MarkupNodeKind::Heading1 && kind <= MarkupNodeKind::Heading6; }

bool isEmpty(const SharedString &text) { return !text.c_str() || !text.c_str()[0]; }

// The text after leading white space; null when nothing else follows.
SharedString contentAfter(const char *text) {
  while (isWhite(*text))
    ++text;
  return *text ? SharedString(text) : SharedString();
}

// A copy of the text, null when it holds nothing but white space.
SharedString contentFrom(const char *text) {
  const char *p = text;
  while (isWhite(*p))
    ++p;
  return *p ? SharedString(text) : SharedString();
}

// Expects a level of 1 to 6; level 3 gives 11 + 3 - 1 = 13. The kinds between Heading1 and
// Heading6 have no enumerator but are valid values of the enum's int32_t type.
MarkupNodeKind headingKind(int level) {
  return static_cast<MarkupNodeKind>(static_cast<int>(MarkupNodeKind::Heading1) + level - 1);
}

struct EmphasisPiece {
  MarkupNodeKind kind;
  std::string text;
};

// A letter, a digit or a byte of a multi-byte UTF-8 character: emphasis never starts or ends
// inside a word ("file_name_v2.txt", "2*3").
bool isWordByte(char c) {
  // char may be signed, so the byte is made unsigned before it is compared with 0x80.
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A run of unescaped "*" or "_" and whether it can open or close emphasis.
struct MarkerRun {
  size_t position;
  size_t length;
  char marker;
  bool canOpen;
  bool canClose;
  size_t partner; // index of the matching run; kNoPartner when unmatched
};

const size_t kNoPartner = static_cast<size_t>(-1);

// Runs of one, two and three or more markers match only runs of their own length.
int runKey(const MarkerRun &run) {
  // The keys 0 to 2 stand for "*" and 3 to 5 for "_", so "__" gives 3 + 1 = 4. They index the six
  // entries of bottom in emphasisScan.
  int length = run.length >= 3 ? 2 : static_cast<int>(run.length) - 1;
  return (run.marker == '_' ? 3 : 0) + length;
}

// Splits a text into plain and emphasis pieces. An opening run stands before a non-blank and
// not right after a word character, a closing run after a non-blank and not right before a word
// character; each closing run takes the nearest open run of its marker and length, and what
// stays unmatched is plain text. One pass with a stack of open runs.
std::vector<EmphasisPiece> emphasisScan(const char *text) {
  std::vector<MarkerRun> runs;
  const size_t size = strlen(text);
  for (size_t p = 0; p < size;) {
    // An escaped character can never start a run. The test of the next byte keeps a backslash at
    // the very end from stepping over the terminator.
    if (text[p] == '\\' && text[p + 1]) {
      p += 2;
      continue;
    }
    if (text[p] != '*' && text[p] != '_') {
      ++p;
      continue;
    }
    size_t q = p;
    while (text[q] == text[p])
      ++q;
    // Both ends of the text count as blanks, so a run at the start can open but not close, and one
    // at the end can close but not open.
    char before = p > 0 ? text[p - 1] : ' ';
    char after = text[q] ? text[q] : ' ';
    MarkerRun run = {
        p, q - p, text[p], !isWhite(after) && !isWordByte(before), !isWhite(before) && !isWordByte(after), kNoPartner};
    runs.push_back(run);
    p = q;
  }

  std::vector<size_t> open;
  size_t bottom[6] = {0, 0, 0, 0, 0, 0}; // below these stack heights no opener of the key matches
  for (size_t i = 0; i < runs.size(); ++i) {
    MarkerRun &run = runs[i];
    const int key = runKey(run);
    // A run that can do both is tried as a closing run first and becomes an opener only when no
    // partner is found.
    if (run.canClose) {
      size_t k = open.size();
      while (k > bottom[key] && runKey(runs[open[k - 1]]) != key)
        --k;
      if (k > bottom[key]) {
        run.partner = open[k - 1];
        runs[open[k - 1]].partner = i;
        open.resize(k - 1); // the runs opened in between stay plain
        // The stack has shrunk, so higher marks are lowered with it. Otherwise openers pushed
        // later would lie below an old mark and never be found.
        for (size_t &b : bottom)
          b = std::min(b, open.size());
        continue;
      }
      // The search found no opener of this key in the whole stack, so later closing runs of the
      // key need to look only at openers pushed from here on.
      bottom[key] = open.size();
    }
    if (run.canOpen)
      open.push_back(i);
  }

  std::vector<EmphasisPiece> pieces;
  std::string plain;
  size_t p = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const MarkerRun &run = runs[i];
    // Only the opening run of a pair yields a piece; an unmatched run is skipped and its markers
    // reach the plain text with the next append.
    if (run.partner == kNoPartner || run.partner < i)
      continue;
    const MarkerRun &close = runs[run.partner];
    plain.append(text + p, run.position - p);
    if (!plain.empty()) {
      pieces.push_back({MarkupNodeKind::Plain, plain});
      plain.clear();
    }
    // Three or more markers: bold around the rest of the run.
    std::string extra(run.length >= 2 ? run.length - 2 : 0, run.marker);
    size_t innerStart = run.position + run.length;
    // For "***x***" the run length is 3, so extra is "*" and the piece is Bold with the text
    // "*x*", which inlinePass scans again and finds to be italic.
    std::string inner = extra + std::string(text + innerStart, close.position - innerStart) + extra;
    pieces.push_back({run.length == 1 ? MarkupNodeKind::Italic : MarkupNodeKind::Bold, inner});
    p = close.position + close.length;
    // Pairs inside this one are stepped over and stay as markers in the inner text: "a **b *c* d**
    // e" gives Plain "a ", Bold "b *c* d" and Plain " e".
    i = run.partner;
  }
  plain.append(text + p);
  if (!plain.empty())
    pieces.push_back({MarkupNodeKind::Plain, plain});
  return pieces;
}

// Sends one subtree in document order: the begin call, the node's own text, the children, the end
// call. Plain nodes have no begin or end and contribute only their text. Both switches must cover
// the same kinds, or the translator gets unbalanced calls.
void translateNode(const MarkupNode *node, QGMTranslator &translator) {
  int kind = static_cast<int>(node->kind);
  switch (node->kind) {
  case MarkupNodeKind::Document:
    translator.beginDocument(node);
    break;
  case MarkupNodeKind::Paragraph:
    translator.beginParagraph(node);
    break;
  case MarkupNodeKind::Bold:
    translator.beginBold(node);
    break;
  case MarkupNodeKind::Italic:
    translator.beginItalic(node);
    break;
  case MarkupNodeKind::UnorderedList:
  case MarkupNodeKind::NumberedList:
  case MarkupNodeKind::AlphabeticList:
    // The list kinds are consecutive, so the difference is 0 for unordered, 1 for numbered and 2
    // for alphabetic.
    translator.beginList(kind - static_cast<int>(MarkupNodeKind::UnorderedList), node);
    break;
  case MarkupNodeKind::ListItem:
    translator.beginListItem(node);
    break;
  case MarkupNodeKind::BlockQuote:
    translator.beginBlockQuote(node);
    break;
  case MarkupNodeKind::Composite:
    translator.beginComposite(node);
    break;
  default:
    if (isHeadingKind(node->kind))
      translator.beginHeading(kind - static_cast<int>(MarkupNodeKind::Heading1) + 1);
    break;
  }

  if (!isEmpty(node->text))
    translator.addText(node->text.c_str());
  for (int i = 0; i < node->childCount(); ++i)
    translateNode(node->child(i), translator);

  switch (node->kind) {
  case MarkupNodeKind::Document:
    translator.endDocument();
    break;
  case MarkupNodeKind::Paragraph:
    translator.endParagraph();
    break;
  case MarkupNodeKind::Bold:
    translator.endBold();
    break;
  case MarkupNodeKind::Italic:
    translator.endItalic();
    break;
  case MarkupNodeKind::UnorderedList:
  case MarkupNodeKind::NumberedList:
  case MarkupNodeKind::AlphabeticList:
    translator.endList(kind - static_cast<int>(MarkupNodeKind::UnorderedList));
    break;
  case MarkupNodeKind::ListItem:
    translator.endListItem();
    break;
  case MarkupNodeKind::BlockQuote:
    translator.endBlockQuote();
    break;
  case MarkupNodeKind::Composite:
    translator.endComposite();
    break;
  default:
    if (isHeadingKind(node->kind))
      translator.endHeading(kind - static_cast<int>(MarkupNodeKind::Heading1) + 1);
    break;
  }
}

// Moves the source lines of a nested tree by the offset of its first line.
void shiftLines(MarkupNode *node, int32_t offset) {
  // Nodes without a source line hold -1, which must stay as it is and not become a real line
  // number.
  if (node->line >= 0)
    node->line += offset;
  for (int i = 0; i < node->childCount(); ++i)
    shiftLines(node->child(i), offset);
}

} // namespace

const char *markupKindName(MarkupNodeKind kind) {
  // Indexed by the value of the kind, so the order must follow MarkupNodeKind, where Composite is
  // 18 and the last entry.
  static const char *const names[] = {"NONE", "BLNK", "DOC ", "PLN ", "PAR ", "BOLD", "ITAL", "UNLI", "OLNU", "OLAL",
                                      " LI ", " H1 ", " H2 ", " H3 ", " H4 ", " H5 ", " H6 ", "BLKQ", "CMPS"};
  int index = static_cast<int>(kind);
  if (index < 0 || index >= static_cast<int>(sizeof(names) / sizeof(names[0])))
    return "????";
  return names[index];
}

// ---- MarkupNode ----

MarkupNode::~MarkupNode() { clearChildren(); }

void MarkupNode::appendChild(MarkupNode *child) {
  if (!children) {
    children = new DynArray<MarkupNode *>();
    children->step = 16;
  } else if (children->count == children->capacity && children->capacity >= 64) {
    children->step = 0; // doubling from here: a composite of many pieces stays linear
  }
  children->append(child);
}

void MarkupNode::clearChildren() {
  if (!children)
    return;
  for (int i = 0; i < children->count; ++i)
    delete children->items[i];
  // The array holds plain pointers, so the nodes are deleted one by one before it. The null left
  // behind lets childCount give 0 and appendChild start afresh.
  delete children;
  children = nullptr;
}

// ---- QGMParseStatus ----

void QGMParseStatus::addError(uint8_t error, uint32_t errorLine, uint32_t errorColumn) {
  // The bit is kept even when the error has no position or a later one than the error already
  // recorded.
  errors |= error;
  if (errorLine == kNoPosition)
    return;
  // kNoPosition is the largest value, so the first real position always replaces it.
  if (errorLine < line || (errorLine == line && errorColumn < column)) {
    line = errorLine;
    column = errorColumn;
  }
}

void QGMParseStatus::merge(const QGMParseStatus &other, uint32_t lineOffset) {
  if (!other.errors)
    return;
  // An error without a position is passed on as such; adding an offset to kNoPosition would wrap
  // round to a small line number that looks real.
  if (other.line == kNoPosition)
    addError(other.errors);
  else
    addError(other.errors, other.line + lineOffset, other.column);
}

// ---- QGMParser ----

QGMParser::QGMParser(const QGMParserOptions &options)
    : flags_(options.flags), spacesPerLevel_(options.spacesPerLevel),
      joinCharacter_(static_cast<char>(options.joinCharacter & 0xFF)), debugDump_(options.debugDump),
      textBuilder_(8192, 1.6f) {}

QGMParser::~QGMParser() {
  delete root_;
  root_ = nullptr;
  textBuilder_.freeBuffer();
}

bool QGMParser::stopOnErrors(const QGMParseStatus &status) const {
  return status.errors && !(flags_ & kMarkupKeepGoingOnErrors);
}

// Sets the kind, content, level and number of one line without looking at its neighbours. The
// tests run from the first match down, so their order decides between kinds. It reads quoteDepth_,
// which must therefore be set before parse.
void QGMParser::classifyLine(SourceLine &line, const char *piece) const {
  const char *p = piece;
  while (isWhite(*p))
    ++p;
  if (!*p) {
    line = SourceLine();
    return;
  }
  line.fullLine = SharedString(piece);
  line.content = SharedString();

  int hashes = 0;
  while (p[hashes] == '#')
    ++hashes;
  size_t digits = strspn(p, "0123456789");

  // A letter item may end right after its dot, while a number needs a blank or tab behind the dot:
  // "a." alone is an item, "1." alone is plain text.
  if ((flags_ & kMarkupLetterItems) && p[0] >= 'a' && p[0] <= 'z' && p[1] == '.' &&
      (p[2] == '\0' || isBlankOrTab(p[2]))) {
    line.kind = MarkupNodeKind::AlphabeticList;
    line.content = contentAfter(p + 2);
  } else if (hashes >= 1 && hashes <= 6) {
    line.kind = headingKind(hashes);
    line.content = contentAfter(p + hashes);
  } else if (hashes > 6) {
    line.kind = MarkupNodeKind::Heading6;
    // Only six marks are taken off, so "####### x" becomes a level 6 heading with the text "# x".
    line.content = contentAfter(p + 6);
  } else if ((*p == '*' || *p == '+' || *p == '-') && isBlankOrTab(p[1])) {
    line.kind = MarkupNodeKind::UnorderedList;
    line.content = contentAfter(p + 1);
  } else if (*p == '*' || *p == '+' || *p == '-') {
    // Without a blank behind it the character is no bullet: "**bold** text" stays whole for the
    // inline pass.
    line.kind = MarkupNodeKind::Plain;
    line.content = SharedString(p);
  } else if (digits > 0 && digits <= 9 && p[digits] == '.' && isBlankOrTab(p[digits + 1])) {
    // Whether it starts an item is settled once every line is known.
    line.kind = MarkupNodeKind::NumberedList;
    line.content = contentAfter(p + digits + 1);
    // At most nine digits were let through, so the value fits int32_t, and so does the next number
    // that settleNumberedLines computes.
    line.number = static_cast<int32_t>(strtol(p, nullptr, 10));
  } else if (*p == '>' && quoteDepth_ < kMaxQuoteDepth) {
    // The character right after ">" is skipped whatever it is.
    line.kind = MarkupNodeKind::BlockQuote;
    // Leading blanks of the quoted text are kept because the nested parser takes levels from them.
    // The test of p[1] keeps p + 2 inside the string when the line is just ">".
    line.content = p[1] ? contentFrom(p + 2) : SharedString();
  } else {
    line.kind = MarkupNodeKind::Plain;
    line.content = SharedString(p);
  }

  // With four spaces per level, eight spaces give level 2 and six give level 1, the odd two being
  // dropped. A tab adds a level and discards spaces counted before it.
  int perLevel = spacesPerLevel_ > 0 ? spacesPerLevel_ : 1;
  int level = 0;
  int blanks = 0;
  bool anyBlank = false;
  for (const char *w = piece; isWhite(*w); ++w) {
    if (*w == '\t') {
      ++level;
      blanks = 0;
    } else if (*w == ' ') {
      anyBlank = true;
      if (++blanks >= perLevel) {
        ++level;
        blanks = 0;
      }
    }
  }
  // An indent too small for a full level still counts as one: two spaces at four per level give
  // level 1.
  if (level == 0 && anyBlank)
    level = 1;
  line.level = level;
}

void QGMParser::splitLines(const char *text) {
  lines_.clear();
  std::string copy;
  copy.reserve(strlen(text));
  // Carriage returns are dropped wherever they stand, so CR LF and LF texts give the same lines.
  for (const char *p = text; *p; ++p)
    if (*p != '\r')
      copy.push_back(*p);

  size_t start = 0;
  for (;;) {
    size_t end = copy.find('\n', start);
    std::string piece = copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    SourceLine line;
    classifyLine(line, piece.c_str());
    lines_.push_back(line);
    // A text that does not end in a line feed gets one more blank line, so lines_ always ends with
    // a blank one. blockEnd relies on this.
    if (end == std::string::npos) {
      if (!piece.empty())
        lines_.push_back(SourceLine());
      break;
    }
    start = end + 1;
  }
  settleNumberedLines();
}

// A numbered line starts an item only where the author writes a list: at 0 or 1, inside a list
// of its level, or before the line with the next number. Elsewhere ("2024. was a good year.")
// it is plain text.
void QGMParser::settleNumberedLines() {
  const int count = static_cast<int>(lines_.size());
  std::vector<bool> openAt; // per level: a list goes on there
  bool blankBefore = false;
  for (int i = 0; i < count; ++i) {
    SourceLine &line = lines_[i];
    const size_t level = static_cast<size_t>(line.level);
    if (line.kind == MarkupNodeKind::Blank) {
      blankBefore = true;
      continue;
    }
    if (openAt.size() <= level)
      openAt.resize(level + 1, false);
    // Of "3. x" and "4. y" the first is kept because 4 follows it at the same level, and the
    // second because the first has opened the list. The search looks past blank lines.
    if (line.kind == MarkupNodeKind::NumberedList && line.number > 1 && !openAt[level]) {
      int next = i + 1;
      while (next < count && lines_[next].kind == MarkupNodeKind::Blank)
        ++next;
      bool followed = next < count && lines_[next].kind == MarkupNodeKind::NumberedList &&
                      lines_[next].level == line.level && lines_[next].number == line.number + 1;
      if (!followed) {
        // The content was cut after the number, so it is taken again from the full line to bring
        // the number back.
        const char *p = line.fullLine.c_str();
        while (isWhite(*p))
          ++p;
        line.kind = MarkupNodeKind::Plain;
        line.content = SharedString(p);
        line.number = 0;
      }
    }
    if (isListKind(line.kind)) {
      // Its list goes on; the lists inside its previous item end.
      openAt.resize(level + 1);
      openAt[level] = true;
    } else if (line.kind == MarkupNodeKind::Plain) {
      // A plain line after a blank one ends the lists at its level and deeper.
      if (blankBefore)
        for (size_t l = level; l < openAt.size(); ++l)
          openAt[l] = false;
    } else {
      // A heading or a quote ends the lists at every level.
      openAt.assign(openAt.size(), false);
    }
    blankBefore = false;
  }
}

// Returns the last line of the block that starts at line a, never less than a. The range can
// include blank lines at its end. It only reads lines_, so the debug dump can call it for each
// line.
int QGMParser::blockEnd(int a) const {
  const int count = static_cast<int>(lines_.size());
  const MarkupNodeKind S = lines_[a].kind;
  if (S == MarkupNodeKind::Blank || isHeadingKind(S))
    return a;
  const int L = lines_[a].level;
  const bool continueWithItems = (flags_ & kMarkupListContinuesParagraph) != 0;
  // The state sums up the lines read so far: Blank after a blank line, Plain after running text,
  // Deeper from a line indented beyond L until a blank or shallower one, Open otherwise. Together
  // with the kind and level of line i it decides whether the block goes on.
  enum class State { Open, Blank, Deeper, Plain, End } state = State::Open;
  bool seenBlank = false;

  for (int i = a + 1; i < count; ++i) {
    const MarkupNodeKind K = lines_[i].kind;
    const int N = lines_[i].level;
    switch (state) {
    case State::Open:
      if (K == MarkupNodeKind::Blank)
        state = State::Blank;
      else if (N < L)
        state = K == MarkupNodeKind::Plain ? State::Plain : State::End;
      else if (K == MarkupNodeKind::Plain)
        state = State::Plain;
      else if (S == MarkupNodeKind::Plain && K == MarkupNodeKind::BlockQuote)
        state = State::End;
      else if (S == MarkupNodeKind::Plain && isListKind(K) && !continueWithItems)
        state = State::End;
      else if (N > L)
        state = State::Deeper;
      break;
    case State::Blank:
      // Stays set for the rest of the block. From then on an item of the other list type that
      // follows running text at this level ends the block instead of joining the list.
      seenBlank = true;
      if (K == MarkupNodeKind::Blank)
        state = State::Blank;
      else if (N < L)
        state = State::End;
      else if (N > L)
        state = State::Deeper;
      else if (K == S && S != MarkupNodeKind::Plain)
        state = State::Open;
      else
        state = State::End;
      break;
    case State::Deeper:
      if (K == MarkupNodeKind::Blank)
        state = State::Blank;
      else if (N < L)
        state = K == MarkupNodeKind::Plain ? State::Plain : State::End;
      break;
    case State::Plain:
      if (K == MarkupNodeKind::Plain)
        state = State::Plain;
      else if (K == MarkupNodeKind::Blank)
        state = State::Blank;
      else if (S == MarkupNodeKind::Plain && K == MarkupNodeKind::BlockQuote)
        state = State::End;
      else if (N < L)
        state = State::End;
      else if (N > L)
        state = State::Deeper;
      else if (K == S)
        state = State::Open;
      else if (!seenBlank && ((isOrderedKind(S) && K == MarkupNodeKind::UnorderedList) ||
                              (isOrderedKind(K) && S == MarkupNodeKind::UnorderedList)))
        state = State::Open;
      else if (S == MarkupNodeKind::Plain && continueWithItems && !seenBlank && isListKind(K))
        state = State::Plain;
      else
        state = State::End;
      break;
    case State::End:
      break;
    }
    if (state == State::End)
      return i - 1;
  }
  // No line ended the block, and the last line is the blank one from splitLines. For "a\nb" the
  // lines are 0 to 2 and the block ends at 1.
  return std::max(a, count - 2);
}

void QGMParser::buildBlocks(QGMParseStatus &status, int first, int last, MarkupNode *parent) {
  if (last < first) {
    if (first == -1)
      status.addError(kMarkupErrorEmptyText);
    else
      status.addError(kMarkupErrorEmptyText, static_cast<uint32_t>(first), 0);
    return;
  }
  const int count = static_cast<int>(lines_.size());
  for (int c = first; c <= last && c < count; ++c) {
    const SourceLine &line = lines_[c];
    MarkupNode *node = nullptr;
    switch (line.kind) {
    case MarkupNodeKind::Blank:
      break;
    case MarkupNodeKind::Plain: {
      int e = std::min(blockEnd(c), count - 1);
      textBuilder_.clear();
      if (line.content.c_str())
        textBuilder_.append(line.content);
      bool anyBlank = false;
      for (int i = c + 1; i <= e; ++i) {
        const SourceLine &next = lines_[i];
        if (next.kind == MarkupNodeKind::Blank)
          anyBlank = true;
        if (isEmpty(next.content))
          continue;
        textBuilder_.appendChar(joinCharacter_);
        // A line of another kind that was drawn into the paragraph goes in as written, so its
        // marker is not lost.
        textBuilder_.append(next.kind == MarkupNodeKind::Plain ? next.content : next.fullLine);
      }
      node = new MarkupNode(anyBlank ? MarkupNodeKind::Paragraph : MarkupNodeKind::Plain, textBuilder_.toSharedString(),
                            c);
      c = e;
      break;
    }
    case MarkupNodeKind::UnorderedList:
    case MarkupNodeKind::NumberedList:
    case MarkupNodeKind::AlphabeticList: {
      int e = blockEnd(c);
      node = new MarkupNode(line.kind, SharedString(), c);
      buildList(status, c, e, node);
      c = e;
      break;
    }
    case MarkupNodeKind::BlockQuote: {
      int e = blockEnd(c);
      node = buildQuote(status, c, e);
      c = e;
      break;
    }
    default:
      if (isHeadingKind(line.kind))
        node = new MarkupNode(line.kind, line.content, c);
      else
        status.addError(kMarkupErrorBadBlock, static_cast<uint32_t>(c + 1), 0);
      break;
    }
    // The node is attached before the errors are checked, so the tree owns it even when building
    // stops here.
    if (node)
      parent->appendChild(node);
    if (stopOnErrors(status))
      return;
  }
}

// Parses the quoted lines as a text of their own and hands the resulting tree over as one node,
// which the caller owns. It returns a node even when the nested parse failed, then without
// children.
MarkupNode *QGMParser::buildQuote(QGMParseStatus &status, int first, int last) {
  std::string quoted;
  for (int i = first; i <= last && i < static_cast<int>(lines_.size()); ++i) {
    if (!isEmpty(lines_[i].content))
      quoted += lines_[i].content.c_str();
    // Each line of the range adds one line feed, with or without content, so line i of the nested
    // text is line first + i here. The error offset and shiftLines depend on this.
    quoted += '\n';
  }

  QGMParserOptions options;
  options.flags = flags_ & ~static_cast<uint32_t>(kMarkupListContinuesParagraph);
  options.spacesPerLevel = 2;
  options.joinCharacter = static_cast<unsigned char>(joinCharacter_);
  options.debugDump = debugDump_;
  QGMParser nested(options);
  // The outermost parser runs the inline pass over the finished tree, quotes included. Running it
  // here too would remove escapes twice.
  nested.inlinePassOn_ = false;
  nested.quoteDepth_ = quoteDepth_ + 1;
  QGMParseStatus nestedStatus;
  nested.parse(nestedStatus, quoted.c_str());
  status.merge(nestedStatus, static_cast<uint32_t>(first));

  MarkupNode *node = nullptr;
  if ((!nestedStatus.errors || (flags_ & kMarkupKeepGoingOnErrors)) && nested.root_) {
    node = nested.root_;
    // Takes the tree away from the nested parser, whose destructor would otherwise delete it.
    nested.root_ = nullptr;
    node->kind = MarkupNodeKind::BlockQuote;
    shiftLines(node, first);
  } else {
    node = new MarkupNode(MarkupNodeKind::BlockQuote, SharedString(), first);
  }
  // The former root held -1, which shiftLines leaves alone, so the line is set here.
  node->line = first;
  return node;
}

void QGMParser::buildList(QGMParseStatus &status, int first, int last, MarkupNode *list) {
  const int count = static_cast<int>(lines_.size());
  if (last >= count)
    last = count - 1;
  const int L = lines_[first].level;
  const MarkupNodeKind S = lines_[first].kind;

  std::vector<int> items;
  int blanks = 0;
  for (int i = first; i <= last; ++i) {
    const SourceLine &line = lines_[i];
    if (line.kind == MarkupNodeKind::Blank) {
      ++blanks;
      continue;
    }
    // Until the first blank line, items of any list type at this level join the list; after it
    // only those of the first item's type do. Lines not collected belong to the item before them.
    if (line.level == L && (line.kind == S || (blanks == 0 && isListKind(line.kind))))
      items.push_back(i);
  }
  if (items.empty()) {
    status.addError(kMarkupErrorBadBlock, static_cast<uint32_t>(first), 0);
    return;
  }
  const int itemCount = static_cast<int>(items.size());
  // The texts become paragraphs when there are at least as many blank lines as gaps between items:
  // three items need two blank lines, and with just one they stay Plain.
  const MarkupNodeKind textKind =
      blanks >= 1 && blanks >= itemCount - 1 ? MarkupNodeKind::Paragraph : MarkupNodeKind::Plain;

  for (int n = 0; n < itemCount; ++n) {
    const int f = items[n];
    const int itemLast = n + 1 < itemCount ? items[n + 1] - 1 : last;
    textBuilder_.clear();
    if (lines_[f].content.c_str())
      textBuilder_.append(lines_[f].content);
    int next = f + 1;
    // Only plain lines directly below the item join its text. The first line of another kind ends
    // it, and buildBlocks turns the rest into further children of the item.
    for (; next <= itemLast && lines_[next].kind == MarkupNodeKind::Plain; ++next) {
      textBuilder_.appendChar(joinCharacter_);
      textBuilder_.append(lines_[next].content);
    }
    // The text is copied out before buildBlocks runs, which clears the same builder.
    SharedString text = textBuilder_.length() > 0 ? textBuilder_.toSharedString() : SharedString();

    MarkupNode *item = new MarkupNode(MarkupNodeKind::ListItem, SharedString(), f);
    item->number = lines_[f].number;
    if (n == 0)
      list->number = lines_[f].number;
    item->appendChild(new MarkupNode(textKind, text, -1));
    if (next <= itemLast)
      buildBlocks(status, next, itemLast, item);
    if (stopOnErrors(status)) {
      // The item is not in the list yet, so nobody else would delete it.
      delete item;
      return;
    }
    list->appendChild(item);
  }
}

// Resolves the text of this node, then visits its children, including those it has just added, so
// nested emphasis is opened one layer at a time. emphasisDepth counts the bold and italic nodes
// from the root down to this one.
bool QGMParser::inlinePass(QGMParseStatus &status, MarkupNode *node, int emphasisDepth) {
  if (node->kind == MarkupNodeKind::Bold || node->kind == MarkupNodeKind::Italic)
    ++emphasisDepth;
  for (;;) {
    const char *text = node->text.c_str();
    if (!text || !*text)
      break;
    int markers = 0;
    for (const char *p = text; *p; ++p) {
      if (*p == '\\' && p[1]) {
        ++p;
        continue;
      }
      if (*p == '*' || *p == '_')
        ++markers;
    }

    // A pair needs two unescaped markers, so texts with fewer skip the scan.
    if (markers >= 2 && emphasisDepth < kMaxEmphasisDepth) {
      std::vector<EmphasisPiece> pieces = emphasisScan(text);
      if (pieces.size() == 1 && pieces[0].kind != MarkupNodeKind::Plain) {
        const EmphasisPiece &piece = pieces[0];
        if (node->kind == MarkupNodeKind::Plain) {
          // The node takes the piece over and its text is looked at once more.
          node->kind = piece.kind;
          node->text = SharedString(piece.text.c_str());
          ++emphasisDepth;
          continue;
        }
        // A paragraph, heading or emphasis node must keep its own kind, so the text moves into a
        // child. The pieces are copies and outlive the text cleared here.
        node->text = SharedString();
        node->appendChild(new MarkupNode(piece.kind, SharedString(piece.text.c_str()), node->line));
        break;
      }
      if (pieces.size() > 1) {
        node->text = SharedString();
        if (node->kind == MarkupNodeKind::Plain)
          node->kind = MarkupNodeKind::Composite;
        for (const EmphasisPiece &piece : pieces)
          node->appendChild(new MarkupNode(piece.kind, SharedString(piece.text.c_str()), node->line));
        break;
      }
      // Nothing matched: every marker is plain text.
    }

    // Reached only when the text stays on this node. Pieces given to children keep their
    // backslashes, because "\*" without its backslash would count as a marker in the child's scan.
    if (strchr(text, '\\')) {
      std::string unescaped(text);
      removeEscapeChars(&unescaped[0], '\\', "\\*_#+-.");
      node->text = SharedString(unescaped.c_str());
    }
    break;
  }
  if (stopOnErrors(status))
    return false;

  for (int i = 0; i < node->childCount(); ++i)
    if (!inlinePass(status, node->child(i), emphasisDepth))
      return false;
  return true;
}

// Writes the node and then its children, one indent step deeper. It uses debugDump_ unchecked, so
// callers must test it first.
void QGMParser::dumpTree(const MarkupNode *node, int depth) const {
  for (int i = 0; i < depth; ++i)
    debugDump_->append("|     ");
  debugDump_->append("+[").append(markupKindName(node->kind)).append("]");
  if (!isEmpty(node->text))
    debugDump_->append(" : ").append(node->text);
  debugDump_->append("\n");
  for (int i = 0; i < node->childCount(); ++i)
    dumpTree(node->child(i), depth + 1);
}

QGMParseStatus QGMParser::parse(QGMParseStatus &status, const char *text) {
  status = QGMParseStatus();
  if (!text) {
    status.addError(kMarkupErrorNullText);
    return status;
  }
  if (!*text) {
    status.addError(kMarkupErrorEmptyText);
    return status;
  }

  splitLines(text);
  const int count = static_cast<int>(lines_.size());

  if (debugDump_) {
    for (int j = 0; j < count; ++j) {
      debugDump_->appendFormat("%4d : [%s] (%4d)", j, markupKindName(lines_[j].kind), blockEnd(j));
      if (!isEmpty(lines_[j].content))
        debugDump_->append(" ").append(lines_[j].content);
      debugDump_->append("\n");
    }
  }

  // Checks lines_ and not the raw text, so the reported line is an index into lines_ counted from
  // 0. Blank lines have no full text and are passed over.
  if (flags_ & kMarkupCheckUtf8) {
    bool bad = false;
    for (int j = 0; j < count && !bad; ++j) {
      const char *p = lines_[j].fullLine.c_str();
      if (!p)
        continue;
      uint32_t characters = 0;
      while (*p) {
        int n = utf8SequenceLength(p);
        if (n <= 0) {
          // The column counts whole characters, not bytes. The check ends at the first bad
          // sequence, as its length is unknown.
          status.addError(kMarkupErrorUtf8, static_cast<uint32_t>(j), characters);
          bad = true;
          break;
        }
        p += n;
        ++characters;
      }
    }
  }

  int64_t length = static_cast<int64_t>(strlen(text));
  // translate passes this granularity to reserve, so it is raised to the text length plus the
  // terminator. It is not lowered for a shorter text.
  if (textBuilder_.getGranularity() < length + 1)
    textBuilder_.setGranularity(length + 1);
  // The old tree goes only now, after the returns for null and empty text. When a UTF-8 error
  // stops the parse, the new root stays behind as a Document without children.
  delete root_;
  root_ = new MarkupNode(MarkupNodeKind::Document, SharedString(), -1);

  if (!status.errors || (flags_ & kMarkupKeepGoingOnErrors)) {
    QGMParseStatus blocks;
    buildBlocks(blocks, 0, count - 1, root_);
    status.merge(blocks);
  }

  if (debugDump_) {
    debugDump_->append("\n\n============ Topology Tree: ============\n\n");
    dumpTree(root_, 0);
    debugDump_->append("\n\n");
  }

  if ((!status.errors || (flags_ & kMarkupKeepGoingOnErrors)) && inlinePassOn_) {
    QGMParseStatus inlineStatus;
    inlinePass(inlineStatus, root_, 0);
    status.merge(inlineStatus);
  }

  if (debugDump_) {
    debugDump_->append("\n\n============ Finalized Tree: ============\n\n");
    dumpTree(root_, 0);
    debugDump_->append("\n\n");
  }
  return status;
}

// Works on whatever tree is held and does not look at any status; after a failed parse that tree
// may be partial or empty.
void QGMParser::translate(QGMTranslator &translator) const {
  if (!root_)
    return;
  translator.reserve(textBuilder_.getGranularity());
  translateNode(root_, translator);
}
