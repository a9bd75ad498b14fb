#include "console/QGMParser.h"

#include "console/QGMTranslator.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool isListKind(MarkupNodeKind kind) {
  return kind == MarkupNodeKind::UnorderedList || kind == MarkupNodeKind::NumberedList ||
         kind == MarkupNodeKind::AlphabeticList;
}
bool isOrderedKind(MarkupNodeKind kind) {
  return kind == MarkupNodeKind::NumberedList || kind == MarkupNodeKind::AlphabeticList;
}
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

MarkupNodeKind headingKind(int level) {
  return static_cast<MarkupNodeKind>(static_cast<int>(MarkupNodeKind::Heading1) + level - 1);
}

struct EmphasisPiece {
  MarkupNodeKind kind;
  std::string text;
};

// Emphasis match of a run of r characters at p; on success the number of characters consumed.
bool matchEmphasis(const char *text, size_t p, int r, MarkupNodeKind kind, std::string &plain,
                   std::vector<EmphasisPiece> &pieces, size_t &consumed) {
  char c = text[p];
  if (c != '*' && c != '_')
    return false;
  for (int k = 0; k < r; ++k)
    if (text[p + k] != c)
      return false;
  if (text[p + r] == '\0' || text[p + r] == c)
    return false;

  std::string inner;
  size_t q = p + r;
  bool closed = false;
  while (text[q]) {
    if (text[q] == '\\' && text[q + 1]) {
      inner.append(text + q, 2);
      q += 2;
    } else {
      inner.push_back(text[q]);
      q += 1;
    }
    bool run = true;
    for (int k = 0; k < r && run; ++k)
      run = text[q + k] == c;
    if (run && text[q + r] != c) {
      closed = true;
      break;
    }
  }

  if (closed) {
    if (!plain.empty()) {
      pieces.push_back({MarkupNodeKind::Plain, plain});
      plain.clear();
    }
    pieces.push_back({kind, inner});
    consumed = inner.size() + 2 * static_cast<size_t>(r);
    return true;
  }

  std::string rest = std::string(text + p, r) + inner;
  if (!plain.empty()) {
    plain += rest;
    pieces.push_back({MarkupNodeKind::Plain, plain});
    plain.clear();
  } else if (!pieces.empty()) {
    pieces.back().text += rest;
  } else {
    pieces.push_back({kind, rest});
  }
  consumed = static_cast<size_t>(r) + inner.size();
  return true;
}

std::vector<EmphasisPiece> emphasisScan(const char *text) {
  std::vector<EmphasisPiece> pieces;
  std::string plain;
  size_t p = 0;
  while (text[p]) {
    if (text[p] == '\\' && text[p + 1]) {
      plain.append(text + p, 2);
      p += 2;
      continue;
    }
    size_t consumed = 0;
    if (!matchEmphasis(text, p, 1, MarkupNodeKind::Italic, plain, pieces, consumed) &&
        !matchEmphasis(text, p, 2, MarkupNodeKind::Bold, plain, pieces, consumed)) {
      plain.push_back(text[p]);
      p += 1;
      continue;
    }
    if (text[p + consumed] == '\0')
      break;
    plain.push_back(text[p + consumed]);
    p += consumed + 1;
  }
  if (!plain.empty())
    pieces.push_back({MarkupNodeKind::Plain, plain});
  return pieces;
}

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
    translator.beginList(kind - static_cast<int>(MarkupNodeKind::UnorderedList));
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
  if (node->line >= 0)
    node->line += offset;
  for (int i = 0; i < node->childCount(); ++i)
    shiftLines(node->child(i), offset);
}

} // namespace

const char *markupKindName(MarkupNodeKind kind) {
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
  delete children;
  children = nullptr;
}

// ---- QGMParseStatus ----

void QGMParseStatus::addError(uint8_t error, uint32_t errorLine, uint32_t errorColumn) {
  errors |= error;
  if (errorLine == kNoPosition)
    return;
  if (errorLine < line || (errorLine == line && errorColumn < column)) {
    line = errorLine;
    column = errorColumn;
  }
}

void QGMParseStatus::merge(const QGMParseStatus &other, uint32_t lineOffset) {
  if (!other.errors)
    return;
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

  if ((flags_ & kMarkupLetterItems) && p[0] >= 'a' && p[0] <= 'z' && p[1] == '.' &&
      (p[2] == '\0' || isBlankOrTab(p[2]))) {
    line.kind = MarkupNodeKind::AlphabeticList;
    line.content = contentAfter(p + 2);
  } else if (hashes >= 1 && hashes <= 6) {
    line.kind = headingKind(hashes);
    line.content = contentAfter(p + hashes);
  } else if (hashes > 6) {
    line.kind = MarkupNodeKind::Heading6;
    line.content = contentAfter(p + 6);
  } else if ((*p == '*' || *p == '+' || *p == '-') && isBlankOrTab(p[1])) {
    line.kind = MarkupNodeKind::UnorderedList;
    line.content = contentAfter(p + 1);
  } else if (*p == '*' || *p == '+' || *p == '-') {
    line.kind = MarkupNodeKind::Plain;
    line.content = SharedString(p);
  } else if (digits > 0 && p[digits] == '.' && isBlankOrTab(p[digits + 1])) {
    line.kind = MarkupNodeKind::NumberedList;
    line.content = contentAfter(p + digits + 1);
  } else if (*p == '>' && quoteDepth_ < kMaxQuoteDepth) {
    // The character right after ">" is skipped whatever it is.
    line.kind = MarkupNodeKind::BlockQuote;
    line.content = p[1] ? contentFrom(p + 2) : SharedString();
  } else {
    line.kind = MarkupNodeKind::Plain;
    line.content = SharedString(p);
  }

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
  if (level == 0 && anyBlank)
    level = 1;
  line.level = level;
}

void QGMParser::splitLines(const char *text) {
  lines_.clear();
  std::string copy;
  copy.reserve(strlen(text));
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
    if (end == std::string::npos) {
      if (!piece.empty())
        lines_.push_back(SourceLine());
      break;
    }
    start = end + 1;
  }
}

int QGMParser::blockEnd(int a) const {
  const int count = static_cast<int>(lines_.size());
  const MarkupNodeKind S = lines_[a].kind;
  if (S == MarkupNodeKind::Blank || isHeadingKind(S))
    return a;
  const int L = lines_[a].level;
  const bool continueWithItems = (flags_ & kMarkupListContinuesParagraph) != 0;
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
    if (node)
      parent->appendChild(node);
    if (stopOnErrors(status))
      return;
  }
}

MarkupNode *QGMParser::buildQuote(QGMParseStatus &status, int first, int last) {
  std::string quoted;
  for (int i = first; i <= last && i < static_cast<int>(lines_.size()); ++i) {
    if (!isEmpty(lines_[i].content))
      quoted += lines_[i].content.c_str();
    quoted += '\n';
  }

  QGMParserOptions options;
  options.flags = flags_ & ~static_cast<uint32_t>(kMarkupListContinuesParagraph);
  options.spacesPerLevel = 2;
  options.joinCharacter = static_cast<unsigned char>(joinCharacter_);
  options.debugDump = debugDump_;
  QGMParser nested(options);
  nested.inlinePassOn_ = false;
  nested.quoteDepth_ = quoteDepth_ + 1;
  QGMParseStatus nestedStatus;
  nested.parse(nestedStatus, quoted.c_str());
  status.merge(nestedStatus, static_cast<uint32_t>(first));

  MarkupNode *node = nullptr;
  if ((!nestedStatus.errors || (flags_ & kMarkupKeepGoingOnErrors)) && nested.root_) {
    node = nested.root_;
    nested.root_ = nullptr;
    node->kind = MarkupNodeKind::BlockQuote;
    shiftLines(node, first);
  } else {
    node = new MarkupNode(MarkupNodeKind::BlockQuote, SharedString(), first);
  }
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
    if (line.level == L && (line.kind == S || (blanks == 0 && isListKind(line.kind))))
      items.push_back(i);
  }
  if (items.empty()) {
    status.addError(kMarkupErrorBadBlock, static_cast<uint32_t>(first), 0);
    return;
  }
  const int itemCount = static_cast<int>(items.size());
  const MarkupNodeKind textKind =
      blanks >= 1 && blanks >= itemCount - 1 ? MarkupNodeKind::Paragraph : MarkupNodeKind::Plain;

  for (int n = 0; n < itemCount; ++n) {
    const int f = items[n];
    const int itemLast = n + 1 < itemCount ? items[n + 1] - 1 : last;
    textBuilder_.clear();
    if (lines_[f].content.c_str())
      textBuilder_.append(lines_[f].content);
    int next = f + 1;
    for (; next <= itemLast && lines_[next].kind == MarkupNodeKind::Plain; ++next) {
      textBuilder_.appendChar(joinCharacter_);
      textBuilder_.append(lines_[next].content);
    }
    SharedString text = textBuilder_.length() > 0 ? textBuilder_.toSharedString() : SharedString();

    MarkupNode *item = new MarkupNode(MarkupNodeKind::ListItem, SharedString(), f);
    item->appendChild(new MarkupNode(textKind, text, -1));
    if (next <= itemLast)
      buildBlocks(status, next, itemLast, item);
    if (stopOnErrors(status)) {
      delete item;
      return;
    }
    list->appendChild(item);
  }
}

bool QGMParser::inlinePass(QGMParseStatus &status, MarkupNode *node) {
  for (;;) {
    const char *text = node->text.c_str();
    if (!text || !*text)
      break;
    int stars = 0;
    int underscores = 0;
    for (const char *p = text; *p; ++p) {
      if (*p == '\\' && p[1]) {
        ++p;
        continue;
      }
      if (*p == '*')
        ++stars;
      else if (*p == '_')
        ++underscores;
    }

    if (stars >= 2 || underscores >= 2) {
      std::vector<EmphasisPiece> pieces = emphasisScan(text);
      uint32_t errorLine = static_cast<uint32_t>(node->line + 1);
      if (pieces.empty()) {
        status.addError(kMarkupErrorEmphasis, errorLine, 0);
        break;
      }
      if (pieces.size() == 1) {
        const EmphasisPiece &piece = pieces[0];
        if (piece.text == text || !strstr(text, piece.text.c_str())) {
          status.addError(kMarkupErrorEmphasis, errorLine, 0);
          break;
        }
        if (node->kind == MarkupNodeKind::Plain) {
          // The node takes the piece over and its text is looked at once more.
          node->kind = piece.kind;
          node->text = SharedString(piece.text.c_str());
          continue;
        }
        node->text = SharedString();
        node->appendChild(new MarkupNode(piece.kind, SharedString(piece.text.c_str()), node->line));
        break;
      }
      node->text = SharedString();
      if (node->kind == MarkupNodeKind::Plain)
        node->kind = MarkupNodeKind::Composite;
      for (const EmphasisPiece &piece : pieces)
        node->appendChild(new MarkupNode(piece.kind, SharedString(piece.text.c_str()), node->line));
      break;
    }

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
    if (!inlinePass(status, node->child(i)))
      return false;
  return true;
}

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
  if (textBuilder_.getGranularity() < length + 1)
    textBuilder_.setGranularity(length + 1);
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
    inlinePass(inlineStatus, root_);
    status.merge(inlineStatus);
  }

  if (debugDump_) {
    debugDump_->append("\n\n============ Finalized Tree: ============\n\n");
    dumpTree(root_, 0);
    debugDump_->append("\n\n");
  }
  return status;
}

void QGMParser::translate(QGMTranslator &translator) const {
  if (!root_)
    return;
  translator.reserve(textBuilder_.getGranularity());
  translateNode(root_, translator);
}
