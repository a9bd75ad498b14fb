/*
 * Turns the begin, end and text calls of a mark-up walk into HTML gathered in one string buffer. A
 * walk starts with beginDocument, which resets the nesting state and empties the buffer, and
 * closes with endDocument, after which getResult hands out the text. Block operations set their
 * own indentation and line ends: depth_ counts the nesting, and inItem_ tells that the line of an
 * opened list item is still unfinished. Text is escaped through two tables shared by the whole
 * class, filled under a lock when a translator is built and released at process exit.
 */
#include "console/QGMTranslator.h"

#include "console/QGMParser.h"
#include "foundation/StartupRegistry.h"
#include "foundation/TextUtils.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The class-wide tables live in storage that no static destructor touches: their exit-time
// release runs after every ordinary static object is gone.
alignas(SharedString) unsigned char escapeCharsStorage[sizeof(SharedString)];
alignas(DynArray<StringPair>) unsigned char escapePairsStorage[sizeof(DynArray<StringPair>)];

// A function-local static is built on first use, so a translator made during another file's static
// initialisation still finds a working lock.
std::mutex &escapeTablesLock() {
  static std::mutex lock;
  return lock;
}

// Registers during static initialisation, whether or not a translator is ever built. Releasing
// tables that were never filled has nothing to free.
struct EscapeTablesRegistration {
  EscapeTablesRegistration() {
    KUtils::registerExitRelease(KUtils::ExitRelease::EscapeChars, &BasicHTMLTranslator::releaseEscapeChars);
    KUtils::registerExitRelease(KUtils::ExitRelease::EscapePairs, &BasicHTMLTranslator::releaseEscapePairs);
  }
};
EscapeTablesRegistration escapeTablesRegistration;

void fillEscapeTables() {
  std::lock_guard<std::mutex> guard(escapeTablesLock());
  // A non-null character string stands for both tables being filled, so later translators leave
  // here.
  if (!BasicHTMLTranslator::escapeChars.isNull())
    return;
  static const char *const pairs[][2] = {{"&", "&amp;"}, {"\"", "&quot;"}, {"<", "&lt;"}, {">", "&gt;"}};
  DynArray<StringPair> &table = BasicHTMLTranslator::escapePairs;
  // The pairs may still be there when just the character string was released; without clearing
  // them each pair would be entered twice.
  table.clear();
  SharedString characters("");
  for (const auto &pair : pairs) {
    StringPair entry;
    entry.first = SharedString(pair[0]);
    entry.second = SharedString(pair[1]);
    table.append(entry);
    characters.append(pair[0]);
  }
  // Set last, once the pairs are complete, because the test at the top takes this string as the
  // sign for both tables.
  BasicHTMLTranslator::escapeChars = characters;
}

const char *const alignmentAttributes[] = {"", " align=\"left\"", " align=\"right\"", " align=\"center\"",
                                           " align=\"justify\""};

// An index past the table gives no attribute: 3 gives center, 5 gives the empty text.
const char *alignmentAttribute(uint8_t index) {
  return index < sizeof(alignmentAttributes) / sizeof(alignmentAttributes[0]) ? alignmentAttributes[index] : "";
}

// Both a null string and a zero-length one count as empty.
bool isEmpty(const SharedString &text) { return !text.c_str() || !text.c_str()[0]; }

} // namespace

SharedString &BasicHTMLTranslator::escapeChars = *new (escapeCharsStorage) SharedString();
DynArray<StringPair> &BasicHTMLTranslator::escapePairs = *new (escapePairsStorage) DynArray<StringPair>();

// The releases run single-threaded at exit, after the lock itself is gone: they take no lock.
void BasicHTMLTranslator::releaseEscapeChars() { escapeChars.release(); }

// The strings are released before the array that holds them is deleted. Zeroing the fields lets a
// second release find nothing and a later fill start from an empty array.
void BasicHTMLTranslator::releaseEscapePairs() {
  DynArray<StringPair> &table = escapePairs;
  for (int i = 0; i < table.count; ++i) {
    table.items[i].second.release();
    table.items[i].first.release();
  }
  delete[] table.items;
  table.items = nullptr;
  table.count = 0;
  table.capacity = 0;
}

// Swaps the byte order, as HTML wants red first: 0x112233 has red 0x33, green 0x22 and blue 0x11
// and gives "#332211". The highest byte is ignored.
SharedString formatHtmlColour(uint32_t colour) {
  unsigned red = colour & 0xFF;
  unsigned green = (colour >> 8) & 0xFF;
  unsigned blue = (colour >> 16) & 0xFF;
  char text[16];
  snprintf(text, sizeof(text), "#%06x", (red << 16) | (green << 8) | blue);
  return SharedString(text);
}

// ---- BasicHTMLTranslator ----

BasicHTMLTranslator::BasicHTMLTranslator(const HTMLTranslatorSettings &settings)
    : settings_(settings), output_(16384, 1.6f) {
  fillEscapeTables();
}

BasicHTMLTranslator::~BasicHTMLTranslator() { output_.freeBuffer(); }

void BasicHTMLTranslator::lineEnd() {
  if (settings_.flags & HTMLTranslatorSettings::kLineEnds)
    output_.appendChar(settings_.newlineCharacter);
}

// Two steps with an indentWidth of 4 write 8 fill characters. Zero or negative steps must be
// turned away before the cast, which would make a huge count of a negative one.
void BasicHTMLTranslator::indent(int steps) {
  if ((settings_.flags & HTMLTranslatorSettings::kIndent) && steps > 0)
    output_.appendRepeated(settings_.fillCharacter, static_cast<uint32_t>(steps) * settings_.indentWidth);
}

// An item's opening tag leaves its line open for text. A block that starts inside the item calls
// this first to get a line of its own; the cleared flag then tells endListItem to indent the
// closing tag.
void BasicHTMLTranslator::leaveItemLine() {
  if (inItem_) {
    lineEnd();
    inItem_ = false;
  }
}

void BasicHTMLTranslator::beginDocument(const MarkupNode *) {
  depth_ = 0;
  inItem_ = false;
  output_.clear();
  if (!(settings_.flags & HTMLTranslatorSettings::kHeader))
    return;
  // A custom header is written as it stands, without indentation or a line end, and replaces the
  // whole built-in one.
  if (!isEmpty(settings_.header)) {
    output_.append(settings_.header);
    return;
  }
  const char *title = isEmpty(settings_.title) ? "[Untitled]" : settings_.title.c_str();
  indent(0);
  output_.append("<!DOCTYPE html>");
  lineEnd();
  indent(0);
  output_.append("<html>");
  lineEnd();
  indent(1);
  output_.append("<head>");
  lineEnd();
  indent(2);
  output_.append("<title>").append(title).append("</title>");
  lineEnd();
  indent(2);
  output_.append("<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">");
  lineEnd();
  indent(1);
  output_.append("</head>");
  lineEnd();
  indent(1);
  output_.append("<body>");
  lineEnd();
}

// Header and footer have separate flags; with both off the result is a bare fragment.
void BasicHTMLTranslator::endDocument() {
  if (!(settings_.flags & HTMLTranslatorSettings::kFooter))
    return;
  if (!isEmpty(settings_.footer)) {
    output_.append(settings_.footer);
    return;
  }
  indent(1);
  output_.append("</body>");
  lineEnd();
  indent(0);
  output_.append("</html>");
  lineEnd();
}

void BasicHTMLTranslator::beginHeading(int level) {
  leaveItemLine();
  indentBody();
  output_.append("<h").appendInt(level).append(alignmentAttribute(settings_.headingAlignment)).append(">");
}

// The closing tag follows the heading's text on the same line, so it gets no indentation.
void BasicHTMLTranslator::endHeading(int level) {
  output_.append("</h").appendInt(level).append(">");
  lineEnd();
}

void BasicHTMLTranslator::beginList(int kind, const MarkupNode *node) {
  leaveItemLine();
  indentBody();
  // A numbered list starting at 3 gets a start attribute of 3; one starting at 1, or without a
  // node, gets the plain tag. Kinds other than 0 and 1 are written as alphabetic.
  if (kind == 1 && node && node->number != 1)
    output_.append("<ol start=\"").appendInt(node->number).append("\">");
  else
    output_.append(kind == 0 ? "<ul>" : kind == 1 ? "<ol>" : "<ol type=\"a\">");
  lineEnd();
  // Raised after the opening tag and lowered in endList before the closing one, so both tags stand
  // in the same column.
  ++depth_;
}

void BasicHTMLTranslator::endList(int kind) {
  --depth_;
  indentBody();
  output_.append(kind == 0 ? "</ul>" : "</ol>");
  lineEnd();
}

void BasicHTMLTranslator::beginListItem(const MarkupNode *) {
  indentBody();
  output_.append("<li>");
  ++depth_;
  inItem_ = true;
}

void BasicHTMLTranslator::endListItem() {
  --depth_;
  // While the item's line is still open, the closing tag follows the text directly. After a nested
  // block it stands on a new line and needs the indentation.
  if (!inItem_)
    indentBody();
  inItem_ = false;
  output_.append("</li>");
  lineEnd();
}

void BasicHTMLTranslator::beginBold(const MarkupNode *) { output_.append("<strong>"); }
void BasicHTMLTranslator::endBold() { output_.append("</strong>"); }
void BasicHTMLTranslator::beginItalic(const MarkupNode *) { output_.append("<em>"); }
void BasicHTMLTranslator::endItalic() { output_.append("</em>"); }

void BasicHTMLTranslator::beginBlockQuote(const MarkupNode *) {
  leaveItemLine();
  indentBody();
  output_.append("<blockquote>");
  lineEnd();
  ++depth_;
}

void BasicHTMLTranslator::endBlockQuote() {
  --depth_;
  indentBody();
  output_.append("</blockquote>");
  lineEnd();
}

void BasicHTMLTranslator::beginParagraph(const MarkupNode *) {
  leaveItemLine();
  indentBody();
  output_.append("<p").append(alignmentAttribute(settings_.paragraphAlignment)).append(">");
}

void BasicHTMLTranslator::endParagraph() {
  output_.append("</p>");
  lineEnd();
}

void BasicHTMLTranslator::beginComposite(const MarkupNode *) {}
void BasicHTMLTranslator::endComposite() {}

void BasicHTMLTranslator::addText(const char *text) {
  if (!text)
    return;
  const char *characters = escapeChars.c_str();
  // Text without special characters is appended unchanged and spared the replacement; R&D becomes
  // R&amp;D.
  if (characters && strpbrk(text, characters))
    output_.append(replaceAll(text, escapePairs));
  else
    output_.append(text);
}

void BasicHTMLTranslator::reserve(int64_t size) { output_.setGranularity(2 * size); }

void BasicHTMLTranslator::getResultString(SharedString &out) const { out = SharedString(getResult()); }

const char *BasicHTMLTranslator::getResult() const { return output_.c_str() ? output_.c_str() : ""; }

// ---- InstallerHTMLTranslator ----

InstallerHTMLTranslator::InstallerHTMLTranslator(HTMLTranslatorSettings settings)
    : BasicHTMLTranslator(settings), colourFlag_(settings.colourFlag), colour_(settings.colour) {}

// The font tag opens after the header and closes in endDocument before the footer, so it nests
// inside the body element.
void InstallerHTMLTranslator::beginDocument(const MarkupNode *node) {
  BasicHTMLTranslator::beginDocument(node);
  if (colourFlag_ & 1) {
    output_.append("<font color=\"").append(formatHtmlColour(colour_)).append("\">");
    lineEnd();
  }
}

void InstallerHTMLTranslator::endDocument() {
  if (colourFlag_ & 1) {
    lineEnd();
    output_.append("</font>");
  }
  BasicHTMLTranslator::endDocument();
}
