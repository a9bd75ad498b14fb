/*
 * Turns the begin, end and text calls of a mark-up walk into plain text in one growing output
 * buffer. The begin calls move list and group state forward; addText then writes at once or, with
 * collecting and wrapping on, stores the text until the outermost group closes and flush sends it
 * back through addText. List markers come from MarkupListStack, whose counters also tell the
 * wrapping code how far to indent continuation lines. So beginListItem has to run before the text
 * of its item, and begin and end calls have to pair up.
 */
#include "console/TextTranslator.h"

#include "console/QGMParser.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The letters of the item with this 0-based index: "a" to "z", then "aa", "ab", ... "zz", "aaa".
std::string itemLetters(int32_t index) {
  std::string letters;
  // The numbering has no zero digit, so one is taken off before each division. Index 27 starts as
  // n = 28: 27 % 26 gives 'b', 27 / 26 leaves 1, which gives 'a', hence "ab". A negative index
  // yields an empty string.
  for (uint32_t n = index < 0 ? 0u : static_cast<uint32_t>(index) + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
  return letters;
}

} // namespace

// ---- MarkupListStack ----

void MarkupListStack::push(int kind, int32_t first) {
  State state;
  // The numbered marker prints counter + 1, so a list starting at 5 stores 4.
  state.counter = kind == 1 ? first - 1 : 0;
  state.kind = kind;
  states_.append(state);
}

void MarkupListStack::pop() {
  if (states_.count > 0)
    states_.resize(states_.count - 1);
}

void MarkupListStack::appendNextMarker(StringBuilder &out) {
  if (states_.count == 0)
    return;
  State &state = states_.items[states_.count - 1];
  if (state.kind == 0)
    out.appendChar(bullet_).appendChar(' ');
  else if (state.kind == 1)
    out.appendInt(state.counter + 1).append(". ");
  else
    out.append(itemLetters(state.counter).c_str()).append(". ");
  // From here the counter of a numbered list equals the number just printed, and that of a
  // lettered list is one past the index just printed. InstallerPlainTextTranslator::indentation()
  // depends on both.
  ++state.counter;
}

// ---- InstallerPlainTextTranslator ----

namespace {

const char kBoldOn[] = "\x1b[1m";
const char kBoldOff[] = "\x1b[0m";

int decimalDigits(int value) {
  int digits = 1;
  for (unsigned v = value < 0 ? 0u : static_cast<unsigned>(value); v >= 10; v /= 10)
    ++digits;
  return digits;
}

// Cuts a word into pieces of at most `width` bytes; a cut never falls inside a UTF-8
// sequence, and a piece holds at least one character.
void cutWord(const std::string &word, int width, std::vector<std::string> &out) {
  size_t start = 0;
  while (word.size() - start > static_cast<size_t>(width)) {
    size_t end = start + static_cast<size_t>(width);
    // Continuation bytes have the form 10xxxxxx, so the cut moves back to a lead byte. With width
    // 4, three ASCII letters followed by a two-byte character are cut after byte 3.
    while (end > start && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80)
      --end;
    // The first character alone is wider than the piece. It is taken whole, since a cut at start
    // would never advance.
    if (end == start) {
      end = start + 1;
      while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80)
        ++end;
    }
    out.push_back(word.substr(start, end - start));
    start = end;
  }
  out.push_back(word.substr(start));
}

} // namespace

InstallerPlainTextTranslator::InstallerPlainTextTranslator(const TextTranslatorSettings &settings)
    : settings_(settings), lists_(settings.bullet), output_(16384), collected_(256) {}

InstallerPlainTextTranslator::~InstallerPlainTextTranslator() {
  output_.freeBuffer();
  collected_.freeBuffer();
}

// Runs before a group is opened. Inside an open group it does nothing, so a bold run in a
// paragraph keeps the paragraph text collected so far.
void InstallerPlainTextTranslator::reset() {
  if ((settings_.flags & TextTranslatorSettings::kCollectGroups) && !anyOpen())
    collected_.clear();
}

// Runs after a group is closed and writes once the outermost one is gone. With a group still open,
// addText would put the text back into collected_.
void InstallerPlainTextTranslator::flush() {
  if (!(settings_.flags & TextTranslatorSettings::kCollectGroups) || anyOpen())
    return;
  std::string text = collected_.c_str() ? collected_.c_str() : "";
  collected_.clear();
  addText(text.c_str());
}

void InstallerPlainTextTranslator::openGroup(Counter counter) { ++open_[counter]; }

void InstallerPlainTextTranslator::closeGroup(Counter counter) {
  // At zero the count stays put; an unsigned byte would wrap to 255 and anyOpen() would hold back
  // output from then on.
  if (open_[counter] > 0)
    --open_[counter];
}

void InstallerPlainTextTranslator::beginDocument(const MarkupNode *) {}
void InstallerPlainTextTranslator::endDocument() {}
void InstallerPlainTextTranslator::endBlockQuote() {}

void InstallerPlainTextTranslator::beginHeading(int) {
  itemStart_ = false;
  if (settings_.flags & TextTranslatorSettings::kAnsiBold)
    output_.append(kBoldOn);
}

void InstallerPlainTextTranslator::endHeading(int) {
  if (settings_.flags & TextTranslatorSettings::kAnsiBold)
    output_.append(kBoldOff);
  output_.append("\n\n");
}

void InstallerPlainTextTranslator::beginList(int kind, const MarkupNode *node) {
  lists_.push(kind, node ? node->number : 1);
  itemStart_ = true;
  textWritten_ = false;
}

// The enclosing list becomes the top again with its counter intact, so its numbering goes on.
void InstallerPlainTextTranslator::endList(int) { lists_.pop(); }

void InstallerPlainTextTranslator::beginListItem(const MarkupNode *) {
  itemStart_ = true;
  textWritten_ = false;
  // The outermost level gets no fill; at depth 3 with indentWidth 2 the marker follows 4 fill
  // characters.
  if ((settings_.flags & TextTranslatorSettings::kIndentLists) && lists_.depth() > 1 && settings_.indentWidth > 0)
    output_.appendRepeated(settings_.indentFill,
                           static_cast<uint32_t>(lists_.depth() - 1) * static_cast<uint32_t>(settings_.indentWidth));
  lists_.appendNextMarker(output_);
}

void InstallerPlainTextTranslator::endListItem() { output_.appendChar('\n'); }

void InstallerPlainTextTranslator::beginBold(const MarkupNode *) {
  reset();
  openGroup(kBold);
  if (settings_.flags & TextTranslatorSettings::kAnsiBold)
    target().append(kBoldOn);
}

void InstallerPlainTextTranslator::endBold() {
  // When collecting, the code has to be in the buffer before flush() writes it out; appended
  // later, it would miss its text.
  if (settings_.flags & TextTranslatorSettings::kAnsiBold)
    target().append(kBoldOff);
  closeGroup(kBold);
  flush();
}

// Italic is shown bold as well.
void InstallerPlainTextTranslator::beginItalic(const MarkupNode *) {
  reset();
  openGroup(kItalic);
  if (settings_.flags & TextTranslatorSettings::kAnsiBold)
    target().append(kBoldOn);
}

void InstallerPlainTextTranslator::endItalic() {
  if (settings_.flags & TextTranslatorSettings::kAnsiBold)
    target().append(kBoldOff);
  closeGroup(kItalic);
  flush();
}

void InstallerPlainTextTranslator::beginComposite(const MarkupNode *) {
  reset();
  openGroup(kComposites);
}

void InstallerPlainTextTranslator::endComposite() {
  closeGroup(kComposites);
  flush();
}

void InstallerPlainTextTranslator::beginBlockQuote(const MarkupNode *) { itemStart_ = false; }

void InstallerPlainTextTranslator::beginParagraph(const MarkupNode *) {
  // The first paragraph of an item continues the marker line. Once the item has text, a further
  // paragraph starts on a line of its own, so writeWrapped() must indent its first line too.
  if (itemStart_ && textWritten_)
    itemStart_ = false;
  reset();
  openGroup(kParagraphs);
}

void InstallerPlainTextTranslator::endParagraph() {
  closeGroup(kParagraphs);
  flush();
  // With word wrap the text already ended in a newline, so this one makes the blank line.
  output_.appendChar('\n');
}

void InstallerPlainTextTranslator::reserve(int64_t size) {
  output_.setGranularity(2 * size);
  collected_.setGranularity(size);
}

void InstallerPlainTextTranslator::getResultString(SharedString &out) const { out = SharedString(getResult()); }

const char *InstallerPlainTextTranslator::getResult() const { return output_.c_str() ? output_.c_str() : ""; }

// Nesting fill plus the width of the current marker. Item 12 of a numbered list at depth 2 with
// indentWidth 2 gives 2 + 2 digits + 2 for the dot and space = 6. The marker must have been
// written already, as its counter is read back here.
int InstallerPlainTextTranslator::indentation() const {
  if (!(settings_.flags & TextTranslatorSettings::kIndentLists) || lists_.empty())
    return 0;
  const MarkupListStack::State &top = lists_.top();
  int marker = top.kind == 0   ? 2
               : top.kind == 2 ? static_cast<int>(itemLetters(top.counter - 1).size()) + 2
                               : decimalDigits(top.counter) + 2;
  return (lists_.depth() - 1) * settings_.indentWidth + marker;
}

void InstallerPlainTextTranslator::addText(const char *text) {
  if (!text || !*text)
    return;
  textWritten_ = true;
  if (!(settings_.flags & TextTranslatorSettings::kWordWrap)) {
    output_.append(text);
    return;
  }
  if ((settings_.flags & TextTranslatorSettings::kCollectGroups) && anyOpen()) {
    collected_.append(text);
    return;
  }
  int indent = indentation();
  // Lengths are in bytes. At indent 6 and width 80, a text of 74 bytes still fits and one of 75 is
  // wrapped.
  if (static_cast<int64_t>(strlen(text)) + indent <= settings_.lineWidth) {
    output_.append(text).appendChar('\n');
    return;
  }
  writeWrapped(text, indent);
}

void InstallerPlainTextTranslator::writeWrapped(const char *text, int indent) {
  const int available = settings_.lineWidth - indent;

  std::vector<std::string> words;
  for (const char *p = text; *p;) {
    while (*p == ' ')
      ++p;
    const char *start = p;
    while (*p && *p != ' ')
      ++p;
    if (p > start)
      words.emplace_back(start, p - start);
  }
  if (words.empty())
    return;

  // Without a positive available width nothing can be cut: every word then gets a line.
  bool cut = false;
  // One word of lineWidth bytes or more turns cutting on, and then each word longer than the
  // available width is cut.
  for (const std::string &word : words)
    cut = cut || static_cast<int64_t>(word.size()) >= settings_.lineWidth;
  if (cut && available > 0) {
    std::vector<std::string> pieces;
    for (const std::string &word : words) {
      if (static_cast<int>(word.size()) > available)
        cutWord(word, available, pieces);
      else
        pieces.push_back(word);
    }
    words.swap(pieces);
  }

  struct Line {
    size_t first;
    size_t count;
    int slack;
  };
  std::vector<Line> lines;
  Line line{0, 0, 0};
  int used = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    int width = static_cast<int>(words[i].size()) + 1;
    // Words are counted with one following space. At 20 columns, three 5-byte words use 18 and a
    // fourth would make 24, so the line closes with slack 2. The count test keeps an overlong
    // first word from producing an empty line.
    if (line.count > 0 && used + width > available) {
      line.slack = available - used;
      lines.push_back(line);
      line = Line{i, 0, 0};
      used = 0;
    }
    ++line.count;
    used += width;
  }
  line.slack = 0;
  lines.push_back(line);

  for (size_t n = 0; n < lines.size(); ++n) {
    const Line &current = lines[n];
    // A first line that follows a list marker already stands at the indent.
    if ((n > 0 || !itemStart_) && indent > 0)
      output_.appendRepeated(settings_.indentFill, static_cast<uint32_t>(indent));
    int wordCount = static_cast<int>(current.count);
    int slack = current.slack > 0 ? current.slack : 0;
    for (size_t k = 0; k < current.count; ++k) {
      if (k > 0) {
        // The slack is divided by the word count and the remainder goes to the first gaps: slack 5
        // with 4 words gives gaps of 3, 2 and 2.
        int gap = slack / wordCount + 1 + (static_cast<int>(k) <= slack % wordCount ? 1 : 0);
        output_.appendRepeated(' ', static_cast<uint32_t>(gap));
      }
      output_.append(words[current.first + k].c_str());
    }
    output_.appendChar('\n');
  }
}
