/*
 * Converts an RTF document to UTF-8 text, with ANSI style sequences on request, and can wrap the
 * result to a console width. convert resets the state and runs read, one pass over the input that
 * dispatches control words, symbols and characters while a stack of GroupState copies gives each
 * brace group its own formatting. Text passes through emitText, which drops hidden parts, collects
 * list markers and brings the styles up to date before append stores it. An optional callback gets
 * text and style changes in flushed pieces. A failure frees the output and makes convert return
 * null.
 */
#include "console/RtfTextConverter.h"

#include "console/RtfCodePages.h"

#include <cstdlib>
#include <cstring>

const char kDocumentNotShown[] = "This document could not be shown.";

namespace {

// Deeper groups share the state of the innermost kept one, so that no input makes the stack grow
// without bound.
const size_t kMaxGroupDepth = 1024;
// Word processors keep to 32 letters; longer words are unknown words.
const int kMaxWordLength = 32;
// Fonts past this count are not recorded, and text in them falls back to the document's code page.
const int32_t kMaxFonts = 4096;

const char kBoldOn[] = "\x1b[1m";
const char kUnderlineOn[] = "\x1b[4m";
const char kStylesOff[] = "\x1b[0m";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A character that is no hex digit counts as 0, so the escape \'4z still yields a byte, 0x40.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 0;
}

// Needs room for four bytes and writes no NUL. The code point 0x2014 takes the three-byte form E2
// 80 94. Surrogates and values above 0x10FFFF must be filtered out before, as emitCodePoint does.
size_t encodeUtf8(uint32_t codePoint, char *out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

// The length of a well-formed UTF-8 sequence of two to four bytes at p; 0 when there is none.
size_t utf8Sequence(const unsigned char *p) {
  // The bytes C0, C1 and F5 upwards never begin a sequence. A byte E9 followed by a space fails
  // the continuation test below, so the caller treats it as a code page byte.
  size_t length = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] <= 0xDF ? 2 : 0;
  if (p[0] >= 0xF5)
    return 0;
  for (size_t k = 1; k < length; ++k)
    if ((p[k] & 0xC0) != 0x80)
      return 0;
  return length;
}

// East Asian wide characters take two columns of a console and may be broken between.
bool isWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The code point of the UTF-8 character at p and its length; a stray byte stands for itself.
uint32_t decodeUtf8(const char *p, const char *end, int *length) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  int n = u[0] < 0x80 ? 1 : u[0] >= 0xF0 ? 4 : u[0] >= 0xE0 ? 3 : u[0] >= 0xC0 ? 2 : 1;
  if (end - p < n)
    n = 1;
  // Setting n to 1 also ends the loop, so a broken sequence is taken one byte at a time.
  for (int k = 1; k < n; ++k)
    if ((u[k] & 0xC0) != 0x80)
      n = 1;
  *length = n;
  if (n == 1)
    return u[0];
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  uint32_t c = u[0] & (0x7F >> n);
  for (int k = 1; k < n; ++k)
    c = (c << 6) | (u[k] & 0x3F);
  return c;
}

// Text of a destination that is skipped, of the font table and hidden text is not shown.
template <class State> bool holdsNoText(const State &state) { return state.skip || state.hidden || state.fontTable; }

bool holdsVisible(const char *text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
      return true;
  return false;
}

enum class Word {
  Unknown,
  Skip,   // a destination without document text
  Marker, // a destination that holds a list marker
  Read,   // a "\*" destination whose text is document text
  FontTable,
  Upr,
  Par,
  Line,
  Tab,
  Page,
  Pard,
  Plain,
  Bold,
  Italic,
  Underline,
  UnderlineNone,
  Hidden,
  Alignment, // the alignment in the table's third column
  LeftIndent,
  Unicode,
  UnicodeSkip,
  Ansi,
  Mac,
  Pc,
  Pca,
  AnsiCodePage,
  Font,
  DefaultFont,
  FontCharset,
  FontCodePage,
  Binary,
  Cell,
  Row,
  InTable,
  Character, // a character of its own: the table's third column
};

// The value is read for Alignment and Character words alone: a number from 0 to 3, or a code
// point.
struct WordEntry {
  const char *name;
  Word word;
  uint32_t value;
};

// Names are compared whole and with case. A word that is not listed has no effect, unless it is
// starred, which skips its group.
const WordEntry kWords[] = {
    {"par", Word::Par, 0},
    {"line", Word::Line, 0},
    {"tab", Word::Tab, 0},
    {"page", Word::Page, 0},
    {"pard", Word::Pard, 0},
    {"plain", Word::Plain, 0},
    {"b", Word::Bold, 0},
    {"i", Word::Italic, 0},
    {"ul", Word::Underline, 0},
    {"uld", Word::Underline, 0},
    {"uldash", Word::Underline, 0},
    {"uldashd", Word::Underline, 0},
    {"uldashdd", Word::Underline, 0},
    {"uldb", Word::Underline, 0},
    {"ulhwave", Word::Underline, 0},
    {"ulldash", Word::Underline, 0},
    {"ulth", Word::Underline, 0},
    {"ulthd", Word::Underline, 0},
    {"ulthdash", Word::Underline, 0},
    {"ulthdashd", Word::Underline, 0},
    {"ulthdashdd", Word::Underline, 0},
    {"ulthldash", Word::Underline, 0},
    {"ululdbwave", Word::Underline, 0},
    {"ulw", Word::Underline, 0},
    {"ulwave", Word::Underline, 0},
    {"ulnone", Word::UnderlineNone, 0},
    {"v", Word::Hidden, 0},
    {"ql", Word::Alignment, 0},
    {"qc", Word::Alignment, 1},
    {"qr", Word::Alignment, 2},
    {"qj", Word::Alignment, 3},
    {"li", Word::LeftIndent, 0},
    {"u", Word::Unicode, 0},
    {"uc", Word::UnicodeSkip, 0},
    {"ansi", Word::Ansi, 0},
    {"mac", Word::Mac, 0},
    {"pc", Word::Pc, 0},
    {"pca", Word::Pca, 0},
    {"ansicpg", Word::AnsiCodePage, 0},
    {"f", Word::Font, 0},
    {"deff", Word::DefaultFont, 0},
    {"fcharset", Word::FontCharset, 0},
    {"cpg", Word::FontCodePage, 0},
    {"bin", Word::Binary, 0},
    {"cell", Word::Cell, 0},
    {"nestcell", Word::Cell, 0},
    {"row", Word::Row, 0},
    {"nestrow", Word::Row, 0},
    {"intbl", Word::InTable, 0},
    {"fonttbl", Word::FontTable, 0},
    {"upr", Word::Upr, 0},
    {"ud", Word::Read, 0},
    {"listtext", Word::Marker, 0},
    {"pntext", Word::Marker, 0},
    {"emdash", Word::Character, 0x2014},
    {"endash", Word::Character, 0x2013},
    {"emspace", Word::Character, ' '},
    {"enspace", Word::Character, ' '},
    {"qmspace", Word::Character, ' '},
    {"bullet", Word::Character, 0x2022},
    {"lquote", Word::Character, 0x2018},
    {"rquote", Word::Character, 0x2019},
    {"ldblquote", Word::Character, 0x201C},
    {"rdblquote", Word::Character, 0x201D},
    {"colortbl", Word::Skip, 0},
    {"stylesheet", Word::Skip, 0},
    {"info", Word::Skip, 0},
    {"pict", Word::Skip, 0},
    {"nonshppict", Word::Skip, 0},
    {"shp", Word::Skip, 0},
    {"object", Word::Skip, 0},
    {"header", Word::Skip, 0},
    {"headerl", Word::Skip, 0},
    {"headerr", Word::Skip, 0},
    {"headerf", Word::Skip, 0},
    {"footer", Word::Skip, 0},
    {"footerl", Word::Skip, 0},
    {"footerr", Word::Skip, 0},
    {"footerf", Word::Skip, 0},
    {"footnote", Word::Skip, 0},
    {"annotation", Word::Skip, 0},
    {"fldinst", Word::Skip, 0},
    {"xe", Word::Skip, 0},
    {"tc", Word::Skip, 0},
    {"bkmkstart", Word::Skip, 0},
    {"bkmkend", Word::Skip, 0},
    {"filetbl", Word::Skip, 0},
    {"listtable", Word::Skip, 0},
    {"listoverridetable", Word::Skip, 0},
    {"revtbl", Word::Skip, 0},
    {"rsidtbl", Word::Skip, 0},
    {"generator", Word::Skip, 0},
    {"pntxta", Word::Skip, 0},
    {"pntxtb", Word::Skip, 0},
    {"ftnsep", Word::Skip, 0},
    {"ftnsepc", Word::Skip, 0},
    {"ftncn", Word::Skip, 0},
    {"aftnsep", Word::Skip, 0},
    {"aftnsepc", Word::Skip, 0},
    {"aftncn", Word::Skip, 0},
    {"template", Word::Skip, 0},
    {"userprops", Word::Skip, 0},
    {"xmlnstbl", Word::Skip, 0},
    {"pgdsctbl", Word::Skip, 0},
    {"latentstyles", Word::Skip, 0},
    {"themedata", Word::Skip, 0},
    {"colorschememapping", Word::Skip, 0},
    {"datastore", Word::Skip, 0},
};

// An empty name matches nothing, which is how controlWord turns an overlong word into an unknown
// one.
const WordEntry *findWord(const char *word) {
  for (const WordEntry &entry : kWords)
    if (strcmp(entry.name, word) == 0)
      return &entry;
  return nullptr;
}

} // namespace

RtfTextConverter::~RtfTextConverter() { dropOutput(); }

// A null output_ also makes append refuse further text.
void RtfTextConverter::dropOutput() {
  free(output_);
  output_ = nullptr;
  outputLength_ = 0;
  outputCapacity_ = 0;
}

// A message already contained in the collected text is not added again, so a problem met at every
// character is reported once. Different messages are joined by "; ".
void RtfTextConverter::note(const std::string &text) {
  if (problem_.find(text) != std::string::npos)
    return;
  if (!problem_.empty())
    problem_ += "; ";
  problem_ += text;
}

// Stores text and keeps the buffer NUL-terminated. With toCallback false the text goes to the
// output alone, as for line feeds, which the callback learns of through calls of their own.
bool RtfTextConverter::append(const char *data, size_t length, bool toCallback) {
  if (failed_ || !output_)
    return false;
  // Counted in 64 bits, with one byte for the NUL, so that the sum cannot overflow before it is
  // compared.
  int64_t needed = static_cast<int64_t>(outputLength_) + static_cast<int64_t>(length) + 1;
  if (needed > outputCapacity_) {
    int64_t capacity = outputCapacity_;
    while (capacity < needed) {
      // Grows by a quarter but by at least 16 bytes: 1000 becomes 1250, while 40 becomes 56.
      // Without the minimum a tiny capacity would not grow at all.
      int64_t grown = static_cast<int64_t>(static_cast<double>(capacity) * 1.25);
      capacity = grown > capacity + 16 ? grown : capacity + 16;
    }
    char *grown =
        capacity > 0x7FFFFFFF ? nullptr : static_cast<char *>(realloc(output_, static_cast<size_t>(capacity)));
    // A failed realloc leaves the old block allocated, so it is freed here. failed_ then stops the
    // loop in read.
    if (!grown) {
      dropOutput();
      failed_ = true;
      note("memory ran out");
      return false;
    }
    output_ = grown;
    outputCapacity_ = static_cast<int32_t>(capacity);
  }
  memcpy(output_ + outputLength_, data, length);
  outputLength_ += static_cast<int32_t>(length);
  output_[outputLength_] = '\0';
  if (toCallback && callback_)
    callbackText_.append(data, length);
  return true;
}

void RtfTextConverter::flushCallbackText() {
  if (!callback_ || callbackText_.empty())
    return;
  callback_->addText(callbackText_.c_str());
  callbackText_.clear();
}

// Remembers the code page of the last font asked for, so cachedFont_ must be reset whenever fonts_
// changes. The search runs to the end, so the last definition of a font number wins. A font
// without a code page of its own uses the document's, which is not cached and may change later.
int RtfTextConverter::codePageOf(const GroupState &state) {
  if (state.font != cachedFont_) {
    cachedFont_ = state.font;
    cachedCodePage_ = 0;
    for (const Font &font : fonts_)
      if (font.number == state.font)
        cachedCodePage_ = font.codePage;
  }
  return cachedCodePage_ != 0 ? cachedCodePage_ : documentCodePage_;
}

// Compares the wanted styles with those last sent and sends the differences. As emitText calls it
// just before writing, style changes with no text between them produce no output.
void RtfTextConverter::syncStyles(const GroupState &state) {
  Styles wanted;
  wanted.bold = state.bold;
  wanted.italic = state.italic;
  wanted.underline = state.underline;
  wanted.alignment = state.alignment;
  wanted.leftIndent = state.leftIndent;

  if (callback_) {
    // The sink keeps one indent open at a time: a new one starts from a reset.
    if (wanted.leftIndent != reported_.leftIndent && reported_.leftIndent != 0) {
      flushCallbackText();
      callback_->resetStyle();
      // The reset ended the other styles too; forgetting them here makes the steps below send
      // those still wanted once more.
      reported_ = Styles();
    }
    if (wanted.alignment != reported_.alignment) {
      flushCallbackText();
      callback_->setAlignment(wanted.alignment);
      reported_.alignment = wanted.alignment;
    }
    if (wanted.leftIndent != reported_.leftIndent) {
      flushCallbackText();
      // RTF measures indents in twips, 1440 to the inch; the factor 254/1440 turns them into
      // tenths of a millimetre, cut to a whole number. An indent of 567 gives 100.
      callback_->setLeftIndent(static_cast<int>(wanted.leftIndent * 0.17638888888888887));
      reported_.leftIndent = wanted.leftIndent;
    }
  }

  if (ansi_) {
    // Italic is shown bold; one sequence ends them all.
    bool boldWanted = wanted.bold || wanted.italic;
    bool boldShown = reported_.bold || reported_.italic;
    // Ending one style ends them all, so what remains must be switched on again. When bold and
    // underlined text goes on underlined only, the off sequence is written and then the underline
    // sequence.
    if ((boldShown && !boldWanted) || (reported_.underline && !wanted.underline)) {
      append(kStylesOff, strlen(kStylesOff), true);
      boldShown = false;
      reported_.underline = false;
    }
    if (boldWanted && !boldShown)
      append(kBoldOn, strlen(kBoldOn), true);
    if (wanted.underline && !reported_.underline)
      append(kUnderlineOn, strlen(kUnderlineOn), true);
    reported_.bold = wanted.bold;
    reported_.italic = wanted.italic;
    reported_.underline = wanted.underline;
    // Tells whether a style is open right now, so that convert can close it at the end of the
    // document.
    anyAnsiStyle_ = boldWanted || wanted.underline;
    // In this mode the styles travel inside the text, so setStyle is not called for them.
    return;
  }
  if (!callback_)
    return;
  const bool wantedOn[3] = {wanted.bold, wanted.italic, wanted.underline};
  bool *shown[3] = {&reported_.bold, &reported_.italic, &reported_.underline};
  for (int kind = 0; kind < 3; ++kind) {
    if (*shown[kind] == wantedOn[kind])
      continue;
    // Text collected so far belongs to the old style and must reach the callback before the
    // change.
    flushCallbackText();
    callback_->setStyle(kind, wantedOn[kind]);
    *shown[kind] = wantedOn[kind];
  }
}

// The gate for shown text: skipped and hidden text ends here, marker text is set aside for
// endGroup, and the rest gets its owed cell separators and styles first.
void RtfTextConverter::emitText(const char *text, size_t length, const GroupState &state) {
  if (holdsNoText(state) || length == 0)
    return;
  if (state.marker) {
    marker_.append(text, length);
    return;
  }
  // Cell ends are held back until more text comes. For a\cell b\cell\row the tab is written just
  // before b, and the second cell end is dropped by the row end, leaving a, tab, b. A held tab
  // takes precedence over a blank between paragraphs of a cell.
  if (pendingCells_ > 0 || cellBlank_) {
    std::string separators(static_cast<size_t>(pendingCells_), '\t');
    if (cellBlank_ && pendingCells_ == 0)
      separators = " ";
    pendingCells_ = 0;
    cellBlank_ = false;
    syncStyles(state);
    append(separators.data(), separators.size(), true);
  }
  syncStyles(state);
  append(text, length, true);
  // Blanks alone do not count as text; convert notes a document that has nothing else.
  if (!producedText_ && holdsVisible(text, length))
    producedText_ = true;
}

// Lone surrogate halves and values above 0x10FFFF are dropped as well, as they have no UTF-8 form.
void RtfTextConverter::emitCodePoint(uint32_t codePoint, GroupState &state) {
  // Control characters carry no text (a tab has its own control word).
  if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
    return;
  char bytes[4];
  emitText(bytes, encodeUtf8(codePoint, bytes), state);
}

void RtfTextConverter::emitParagraph(const GroupState &state) {
  if (holdsNoText(state) || state.marker)
    return;
  if (state.inTable) {
    // A paragraph inside a cell: its text joins the cell's line.
    cellBlank_ =
        outputLength_ > 0 && output_ && output_[outputLength_ - 1] != '\n' && output_[outputLength_ - 1] != '\t';
    return;
  }
  endLine(true);
}

// Separators still owed are dropped with the line. The callback gets its text and then the kind of
// break, while the line feed itself goes to the output alone, so the break is not told twice.
void RtfTextConverter::endLine(bool paragraph) {
  pendingCells_ = 0;
  cellBlank_ = false;
  if (callback_) {
    flushCallbackText();
    if (paragraph)
      callback_->newParagraph();
    else
      callback_->lineBreak();
  }
  append("\n", 1, false);
}

void RtfTextConverter::emitLineBreak(const GroupState &state) {
  if (holdsNoText(state) || state.marker)
    return;
  endLine(false);
}

void RtfTextConverter::endRow(const GroupState &state) {
  if (holdsNoText(state) || state.marker)
    return;
  // The cells are tab-separated; an empty last cell keeps its separator.
  if (pendingCells_ > 1) {
    // One tab fewer than cell ends: a\cell\cell\row arrives here with two pending and gives a
    // followed by one tab.
    std::string separators(static_cast<size_t>(pendingCells_ - 1), '\t');
    append(separators.data(), separators.size(), true);
  }
  endLine(true);
}

// A lead byte whose partner never came is shown as U+FFFD. read, controlWord and controlSymbol
// call this before anything that cannot be the second byte.
void RtfTextConverter::endDoubleByte(GroupState &state) {
  if (leadByte_ < 0)
    return;
  leadByte_ = -1;
  emitCodePoint(0xFFFD, state);
}

// Takes one code page byte. A lead byte of a double-byte page is stored and shows nothing until
// the next call completes the pair.
void RtfTextConverter::decodeByte(uint8_t byte, GroupState &state) {
  // The bytes of font names and other skipped text are never shown, so never decoded.
  if (holdsNoText(state))
    return;
  if (leadByte_ >= 0) {
    const uint8_t pair[2] = {static_cast<uint8_t>(leadByte_), byte};
    // The pair is decoded in the page that was in force at its lead byte.
    const int codePage = leadCodePage_;
    leadByte_ = -1;
    int32_t codePoint = decoder_ ? decoder_(codePage, pair, 2) : -1;
    if (codePoint < 0) {
      note("the characters of code page " + std::to_string(codePage) + " are shown as U+FFFD");
      codePoint = 0xFFFD;
    }
    emitCodePoint(static_cast<uint32_t>(codePoint), state);
    return;
  }
  const int codePage = codePageOf(state);
  if (byte >= 0x80 && isDoubleByteCodePage(codePage) && isLeadByte(codePage, byte)) {
    leadByte_ = byte;
    leadCodePage_ = codePage;
    return;
  }
  int32_t codePoint = -1;
  if (isDoubleByteCodePage(codePage)) {
    // In a double-byte page ASCII bytes stand for themselves; a single high byte, such as a
    // half-width katakana in page 932, needs the decoder. Without one it becomes U+FFFD.
    codePoint = byte < 0x80 ? byte : decoder_ ? decoder_(codePage, &byte, 1) : -1;
    if (codePoint < 0)
      note("the characters of code page " + std::to_string(codePage) + " are shown as U+FFFD");
  } else {
    // The built-in pages come first; the decoder is asked for those they do not know.
    codePoint = decodeCodePageByte(codePage, byte);
    if (codePoint < 0 && decoder_)
      codePoint = decoder_(codePage, &byte, 1);
    if (codePoint < 0)
      note("code page " + std::to_string(codePage) + " is not known; its characters are shown as U+FFFD");
  }
  if (codePoint < 0)
    codePoint = 0xFFFD;
  emitCodePoint(static_cast<uint32_t>(codePoint), state);
}

void RtfTextConverter::handleWord(const char *name, bool hasParameter, int32_t parameter, GroupState &state) {
  const WordEntry *entry = findWord(name);
  const bool starred = state.starred;
  state.starred = false;
  // The mark \* tells a reader to ignore the destination if it does not know it. Here even listed
  // words count as unknown when starred, apart from the Read and Marker kinds. The mark holds for
  // one word and was cleared above.
  if (starred && (!entry || (entry->word != Word::Read && entry->word != Word::Marker))) {
    state.skip = true;
    return;
  }
  if (!entry)
    return;
  // \b and \b1 switch a style on, \b0 switches it off.
  const bool on = !hasParameter || parameter != 0;
  switch (entry->word) {
  case Word::Unknown:
  case Word::Read:
    break;
  case Word::Skip:
    state.skip = true;
    break;
  case Word::Marker:
    // A marker destination inside another one adds to the text already collected.
    if (!state.marker)
      marker_.clear();
    state.marker = true;
    break;
  case Word::FontTable:
    state.fontTable = true;
    break;
  case Word::Upr:
    state.skipNextGroup = true;
    break;
  case Word::Par:
  case Word::Page:
    emitParagraph(state);
    break;
  case Word::Line:
    emitLineBreak(state);
    break;
  case Word::Tab:
    emitText("\t", 1, state);
    break;
  case Word::Pard:
    state.inTable = false;
    state.alignment = 0;
    state.leftIndent = 0;
    break;
  case Word::Plain:
    state.bold = state.italic = state.underline = state.hidden = false;
    state.font = defaultFont_;
    break;
  case Word::Bold:
    state.bold = on;
    break;
  case Word::Italic:
    state.italic = on;
    break;
  case Word::Underline:
    state.underline = on;
    break;
  case Word::UnderlineNone:
    state.underline = false;
    break;
  case Word::Hidden:
    state.hidden = on;
    break;
  case Word::Alignment:
    state.alignment = static_cast<int8_t>(entry->value);
    break;
  case Word::LeftIndent:
    state.leftIndent = hasParameter ? parameter : 0;
    break;
  case Word::Unicode: {
    if (!hasParameter)
      break;
    // The parameter is a signed 16-bit number, so code units from 0x8000 are written negative:
    // -4064 means 61472, or 0xF020.
    uint32_t unit = static_cast<uint32_t>(parameter < 0 ? parameter + 65536 : parameter) & 0xFFFF;
    pendingSkip_ = state.skipAfterUnicode;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
      break;
    }
    // Joins the two halves of a surrogate pair: 0xD83D and then 0xDE00 give 0x1F600. A second half
    // without a first stays as it is and is dropped by emitCodePoint.
    if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_ != 0)
      unit = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
    highSurrogate_ = 0;
    emitCodePoint(unit, state);
    break;
  }
  case Word::UnicodeSkip:
    state.skipAfterUnicode = hasParameter && parameter > 0 ? (parameter > 8 ? 8 : parameter) : 0;
    break;
  case Word::Ansi:
    documentCodePage_ = 1252;
    break;
  case Word::Mac:
    documentCodePage_ = 10000;
    break;
  case Word::Pc:
    documentCodePage_ = 437;
    break;
  case Word::Pca:
    documentCodePage_ = 850;
    break;
  case Word::AnsiCodePage:
    if (hasParameter && parameter > 0)
      documentCodePage_ = parameter;
    break;
  case Word::Font:
    if (!hasParameter)
      break;
    // Inside the font table \f defines a font, elsewhere it selects one. The new entry has code
    // page 0, the document's own, until a charset or code page word follows.
    if (state.fontTable) {
      fontDefined_ = parameter;
      if (fonts_.size() < static_cast<size_t>(kMaxFonts))
        fonts_.push_back(Font{parameter, 0});
      cachedFont_ = kNoFont;
    } else {
      state.font = parameter;
    }
    break;
  case Word::DefaultFont:
    if (hasParameter) {
      defaultFont_ = parameter;
      state.font = parameter;
    }
    break;
  case Word::FontCharset:
  case Word::FontCodePage:
    // These words belong to the font defined last. When the list is full the last entry can be a
    // different font, which must not be changed.
    if (!state.fontTable || !hasParameter || fonts_.empty() || fonts_.back().number != fontDefined_)
      break;
    cachedFont_ = kNoFont;
    // \cpg overrides and \fcharset fills in only what is still 0, so \cpg wins in whichever order
    // the two come.
    if (entry->word == Word::FontCodePage)
      fonts_.back().codePage = parameter;
    else if (fonts_.back().codePage == 0) {
      int codePage = codePageOfCharset(parameter);
      fonts_.back().codePage = codePage > 0 ? codePage : 0;
    }
    break;
  // Reached without a count; controlWord handles the form with one, as it must step over the data.
  case Word::Binary:
    break;
  case Word::Cell:
    if (!holdsNoText(state) && !state.marker) {
      // Counted only; emitText or endRow writes the tabs. A blank owed inside the finished cell is
      // dropped, so the next cell does not start with it.
      ++pendingCells_;
      cellBlank_ = false;
    }
    break;
  case Word::Row:
    endRow(state);
    break;
  case Word::InTable:
    state.inTable = true;
    break;
  case Word::Character:
    emitCodePoint(entry->value, state);
    break;
  }
}

// Starts at the first letter and returns the place after the word, its number and one delimiting
// space. Every path returns that place or a later one, so read moves on.
const char *RtfTextConverter::controlWord(const char *p, GroupState &state) {
  char word[kMaxWordLength + 1];
  int n = 0;
  bool tooLong = false;
  for (; isLetter(*p); ++p) {
    if (n < kMaxWordLength)
      word[n++] = *p;
    else
      tooLong = true;
  }
  word[n] = '\0';
  bool hasParameter = false;
  bool negative = false;
  int64_t value = 0;
  // A minus belongs to the word only when a digit follows; otherwise it is document text.
  if (*p == '-' && isDigit(p[1])) {
    negative = true;
    ++p;
  }
  for (int digits = 0; isDigit(*p); ++p, ++digits) {
    hasParameter = true;
    // Ten digits fit the 64-bit value easily; further ones are consumed but not counted.
    // 99999999999 is read as 9999999999 and then limited to 2147483647.
    if (digits < 10)
      value = value * 10 + (*p - '0');
  }
  if (value > 0x7FFFFFFF)
    value = 0x7FFFFFFF;
  int32_t parameter = static_cast<int32_t>(negative ? -value : value);
  // One space ends the word and is not text; a second one would be.
  if (*p == ' ')
    ++p;
  if (tooLong)
    word[0] = '\0';

  if (pendingSkip_ > 0) {
    --pendingSkip_;
    return p;
  }
  endDoubleByte(state);
  if (strcmp(word, "bin") == 0 && hasParameter) {
    // Raw bytes of the given count follow, NULs among them; they are never text.
    const int64_t left = end_ - p;
    // A count beyond the end stops at the end, and a negative one skips nothing.
    return p + (parameter < 0 ? 0 : parameter < left ? parameter : left);
  }
  handleWord(word, hasParameter, parameter, state);
  return p;
}

const char *RtfTextConverter::controlSymbol(const char *p, GroupState &state) {
  char c = *p;
  // A byte written in hex, such as \'e9. It does not end a pending double-byte character, because
  // it may be its second byte.
  if (c == '\'') {
    ++p;
    int value = 0;
    for (int k = 0; k < 2 && *p; ++k, ++p)
      value = value * 16 + hexValue(*p);
    // Tested after the digits are consumed, so that the whole escape counts as one skipped
    // character.
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return p;
    }
    state.starred = false;
    decodeByte(static_cast<uint8_t>(value), state);
    return p;
  }
  ++p;
  if (pendingSkip_ > 0) {
    --pendingSkip_;
    return p;
  }
  if (c == '*') {
    // Remembered for the next control word, which decides whether the group is skipped.
    state.starred = true;
    return p;
  }
  state.starred = false;
  endDoubleByte(state);
  switch (c) {
  case '\\':
  case '{':
  case '}':
    emitText(&c, 1, state);
    break;
  // The no-break space and, below, the no-break hyphen are shown as their plain counterparts.
  case '~':
    emitText(" ", 1, state);
    break;
  case '_':
    emitText("-", 1, state);
    break;
  // A backslash before a line end means the same as \par.
  case '\n':
  case '\r':
    emitParagraph(state);
    break;
  default:
    break;
  }
  return p;
}

// The caller has checked that a group remains below this one. Closing the outermost marker group
// writes the collected marker with the styles of the group around it, after cutting leading
// blanks.
void RtfTextConverter::endGroup() {
  GroupState closed = groups_.back();
  groups_.pop_back();
  if (closed.marker && !groups_.back().marker) {
    // A marker is the number or bullet and its tab; one of blanks only marks nothing.
    size_t start = marker_.find_first_not_of(' ');
    if (start != std::string::npos && holdsVisible(marker_.data() + start, marker_.size() - start)) {
      std::string text = marker_.substr(start);
      emitText(text.data(), text.size(), groups_.back());
    }
    marker_.clear();
  }
}

bool RtfTextConverter::read(const char *rtf, const char *end) {
  groups_.assign(1, GroupState());
  end_ = end;
  const char *p = rtf;
  while (p < end && !failed_) {
    char c = *p;
    // Line ends in the source only break up the file; paragraphs have control words of their own.
    if (c == '\r' || c == '\n' || c == '\t' || c == '\0') {
      ++p;
      continue;
    }
    // This reference turns invalid when groups_ grows or shrinks, so the branches below finish
    // with it before they push or pop.
    GroupState &state = groups_.back();
    if (c == '{' || c == '}')
      endDoubleByte(state);
    if (c == '{') {
      ++p;
      pendingSkip_ = 0;
      state.starred = false;
      if (groups_.size() >= kMaxGroupDepth) {
        // Only counted, so that the matching closing braces are used up before any kept group is
        // closed.
        ++deepGroups_;
        continue;
      }
      // A group inherits everything by copy, and its own changes vanish when the copy is popped.
      GroupState inner = state;
      if (state.skipNextGroup) {
        state.skipNextGroup = false;
        inner.skip = true;
      }
      inner.skipNextGroup = false;
      groups_.push_back(inner);
      continue;
    }
    if (c == '}') {
      ++p;
      pendingSkip_ = 0;
      if (deepGroups_ > 0) {
        --deepGroups_;
        continue;
      }
      if (groups_.size() <= 1) {
        // The base entry is not a group of the document and must stay: {a}} fails at its last
        // brace.
        note("a group is closed that was never opened");
        return false;
      }
      endGroup();
      continue;
    }
    if (c == '\\') {
      ++p;
      if (p >= end)
        break; // a backslash at the very end: nothing follows to escape
      p = isLetter(*p) ? controlWord(p, state) : controlSymbol(p, state);
      continue;
    }
    // Plain text: UTF-8 as written, otherwise bytes of the code page.
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    // 0 stands for a high byte that begins no well-formed UTF-8. Code page bytes that happen to
    // form a valid sequence are read as UTF-8.
    size_t length = u[0] >= 0x80 ? utf8Sequence(u) : 1;
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      // A whole UTF-8 character counts as one skipped character.
      p += length ? length : 1;
      continue;
    }
    state.starred = false;
    // The second byte of a double-byte character may lie in the ASCII range, so this case must
    // come before plain text. While a lead byte waits, high bytes are not tried as UTF-8 either.
    if (u[0] < 0x80 && leadByte_ >= 0) {
      decodeByte(u[0], state); // the trail byte of a double-byte character
      length = 1;
    } else if (u[0] < 0x80) {
      emitText(p, 1, state);
    } else if (length > 0 && leadByte_ < 0) {
      emitText(p, length, state);
    } else {
      decodeByte(u[0], state);
      length = 1;
    }
    p += length;
  }
  if (failed_)
    return false;
  // A truncated document ends here with open groups and is refused as a whole.
  if (groups_.size() != 1 || deepGroups_ != 0) {
    note("a group is left open at the end");
    return false;
  }
  return true;
}

const char *RtfTextConverter::convert(const char *rtf, int mode, int wrapWidth) {
  return convert(rtf, rtf ? strlen(rtf) : 0, mode, wrapWidth);
}

// Starts from a fresh state each time, so one converter can serve many documents; callback_ and
// decoder_ are kept. The returned text belongs to the converter and lasts until the next call or
// its destruction.
const char *RtfTextConverter::convert(const char *rtf, size_t length, int mode, int wrapWidth) {
  dropOutput();
  problem_.clear();
  callbackText_.clear();
  marker_.clear();
  groups_.clear();
  fonts_.clear();
  failed_ = false;
  producedText_ = false;
  deepGroups_ = 0;
  fontDefined_ = -1;
  defaultFont_ = -1;
  documentCodePage_ = 1252;
  pendingSkip_ = 0;
  pendingCells_ = 0;
  cellBlank_ = false;
  leadByte_ = -1;
  highSurrogate_ = 0;
  cachedFont_ = kNoFont;
  reported_ = Styles();
  anyAnsiStyle_ = false;
  if (!rtf) {
    note("there is no document");
    return nullptr;
  }
  // At this limit the capacity below, 1.1 times the length plus 1000, still fits the 32-bit
  // outputCapacity_.
  if (length > 0x70000000u) {
    note("the document is too large");
    return nullptr;
  }
  int64_t capacity = static_cast<int64_t>(1.1 * static_cast<double>(length)) + 1000;
  output_ = static_cast<char *>(malloc(static_cast<size_t>(capacity)));
  if (!output_) {
    note("memory ran out");
    return nullptr;
  }
  output_[0] = '\0';
  outputCapacity_ = static_cast<int32_t>(capacity);
  outputLength_ = 0;
  ansi_ = mode == kAnsiStyles;

  bool ok = read(rtf, rtf + length);
  groups_.clear();
  // Closes a style still open at the end, which would otherwise carry over to whatever the console
  // prints next.
  if (ok && ansi_ && anyAnsiStyle_)
    ok = append(kStylesOff, strlen(kStylesOff), true);
  if (!ok) {
    // Text not yet flushed is withheld from the callback; pieces sent earlier cannot be taken
    // back.
    callbackText_.clear();
    producedText_ = false;
    dropOutput();
    return nullptr;
  }
  if (callback_) {
    flushCallbackText();
    if (!ansi_)
      callback_->resetStyle();
    callback_->finish();
  }
  // An empty document is no failure: the note is made and the text is still returned.
  if (!producedText_)
    note("it holds no text");

  if (wrapWidth > 0 && !wrapOutput(wrapWidth)) {
    dropOutput();
    return nullptr;
  }
  flushCallbackText();
  return output_;
}

// Puts the finished text aside and lets append build the wrapped one in a new buffer. The old
// buffer belongs to this method from here on and is freed on both ways out.
bool RtfTextConverter::wrapOutput(int width) {
  char *old = output_;
  int32_t oldLength = outputLength_;
  int64_t capacity = static_cast<int64_t>(1.5 * oldLength);
  // Keeps a very short text from asking for a zero-sized buffer, which could not hold the NUL.
  if (capacity < 16)
    capacity = 16;
  output_ = static_cast<char *>(malloc(static_cast<size_t>(capacity)));
  if (!output_) {
    free(old);
    outputLength_ = 0;
    outputCapacity_ = 0;
    return false;
  }
  output_[0] = '\0';
  outputLength_ = 0;
  outputCapacity_ = static_cast<int32_t>(capacity);

  bool ok = true;
  const char *line = old;
  const char *end = old + oldLength;
  // What follows the last line feed is a line too, even when empty, so the loop ends at the piece
  // without a line feed.
  for (;;) {
    const char *feed = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
    const char *lineEnd = feed ? feed : end;
    ok = wrapLine(line, static_cast<int>(lineEnd - line), width);
    if (!ok || !feed)
      break;
    line = feed + 1;
  }
  free(old);
  return ok && output_;
}

// Splits the line into runs, fills each output line with as many as fit, and widens single blanks
// so that broken lines reach the full width.
bool RtfTextConverter::wrapLine(const char *line, int length, int width) {
  if (length == 0)
    return append("\n", 1, true);

  // Runs of blanks, of other characters, and each wide character on its own, with their widths
  // in console columns.
  struct Run {
    int start;
    int count;
    int width;
    bool blank;
  };
  std::vector<Run> runs;
  const char *end = line + length;
  for (int i = 0; i < length;) {
    bool blank = line[i] == ' ' || line[i] == '\t';
    Run run{i, 0, 0, blank};
    while (i < length) {
      int bytes = 1;
      uint32_t c = decodeUtf8(line + i, end, &bytes);
      bool isBlank = c == ' ' || c == '\t';
      bool wide = isWide(c);
      // A run ends where blanks and other characters meet, and before a wide character once it
      // holds something. The wide character then forms a run alone, which allows a break on either
      // side of it.
      if (isBlank != blank || (wide && run.count > 0))
        break;
      run.width += c == '\t' ? 8 : wide ? 2 : 1;
      run.count += bytes;
      i += bytes;
      if (wide)
        break;
    }
    runs.push_back(run);
  }
  // Only a lone space may be stretched or dropped at a line's edge; tabs and longer blanks are
  // kept as layout.
  auto singleBlank = [&](const Run &run) { return run.blank && run.count == 1 && line[run.start] == ' '; };
  auto writeRun = [&](const Run &run) { return append(line + run.start, static_cast<size_t>(run.count), true); };

  size_t i = 0;
  while (i < runs.size()) {
    size_t j = i;
    int taken = 0;
    while (j < runs.size() && taken + runs[j].width <= width)
      taken += runs[j++].width;

    // A run wider than the whole line is written unbroken on a line of its own. Without this case
    // i would never advance.
    if (j == i) {
      if (!writeRun(runs[i]) || !append("\n", 1, true))
        return false;
      ++i;
      continue;
    }
    // The rest fits, so this is the last piece of the line. It is not stretched, and a single
    // blank left over from the break before it is dropped.
    if (j == runs.size()) {
      size_t k = i;
      if (singleBlank(runs[k]))
        ++k;
      for (; k < runs.size(); ++k)
        if (!writeRun(runs[k]))
          return false;
      return append("\n", 1, true);
    }

    size_t first = i;
    size_t last = j; // one past the line's runs
    if (singleBlank(runs[first]))
      ++first;
    if (last > first && singleBlank(runs[last - 1]))
      --last;
    int used = 0;
    int gaps = 0;
    for (size_t k = first; k < last; ++k) {
      used += runs[k].width;
      if (singleBlank(runs[k]))
        ++gaps;
    }
    // The free columns are shared among the gaps. At width 11 the line "to be or" uses 8 columns
    // with 2 gaps, which leaves 3.
    int slack = width - used;
    int gap = 0;
    int extraWritten = 0;
    for (size_t k = first; k < last; ++k) {
      if (!writeRun(runs[k]))
        return false;
      if (gaps > 0 && singleBlank(runs[k])) {
        ++gap;
        // The total of blanks due after this gap, rounded down. With 3 columns and 2 gaps it is 1
        // and then 3, so one blank is added at the first gap and two at the second, and the
        // rounding never loses a column.
        int wanted = gap * slack / gaps;
        for (; extraWritten < wanted; ++extraWritten)
          if (!append(" ", 1, true))
            return false;
      }
    }
    if (!append("\n", 1, true))
      return false;
    // The run that did not fit starts the next line.
    i = j;
  }
  return true;
}
