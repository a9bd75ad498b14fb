#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"
#include "foundation/StringBuilder.h"

#include <cstdint>

struct MarkupNode;

// The renderer of a parsed mark-up tree. QGMParser::translate calls reserve once, then one
// begin and one end operation per node and addText for node texts. Translators are owned and
// destroyed by the code that made them, never through this interface.
class QGMTranslator {
public:
  virtual void beginDocument(const MarkupNode *node) = 0;
  virtual void endDocument() = 0;
  virtual void beginHeading(int level) = 0; // 1 .. 6
  virtual void endHeading(int level) = 0;
  // 0 unordered, 1 numbered, 2 alphabetic; a numbered list's node holds its first number.
  virtual void beginList(int kind, const MarkupNode *node) = 0;
  virtual void endList(int kind) = 0;
  virtual void beginListItem(const MarkupNode *node) = 0;
  virtual void endListItem() = 0;
  virtual void beginBold(const MarkupNode *node) = 0;
  virtual void endBold() = 0;
  virtual void beginItalic(const MarkupNode *node) = 0;
  virtual void endItalic() = 0;
  virtual void beginBlockQuote(const MarkupNode *node) = 0;
  virtual void endBlockQuote() = 0;
  virtual void beginParagraph(const MarkupNode *node) = 0;
  virtual void endParagraph() = 0;
  virtual void beginComposite(const MarkupNode *node) = 0;
  virtual void endComposite() = 0;
  // A NUL-terminated UTF-8 text.
  virtual void addText(const char *text) = 0;
  // A hint for the size of the output.
  virtual void reserve(int64_t size) = 0;

protected:
  ~QGMTranslator() = default;
};

// Settings of the HTML translators (copied by them; the strings are shared).
struct HTMLTranslatorSettings {
  enum : uint8_t {
    kHeader = 1,   // write the document header
    kFooter = 2,   // write the document footer
    kIndent = 4,   // indent lines
    kLineEnds = 8, // put the newline character after block elements
  };
  uint8_t flags = 0;
  uint8_t indentWidth = 0;        // fill characters per indentation step
  uint8_t baseLevel = 0;          // steps added to the nesting depth of body elements
  uint8_t headingAlignment = 0;   // 0 none, 1 left, 2 right, 3 center, 4 justify
  uint8_t paragraphAlignment = 0; // as headingAlignment
  char fillCharacter = ' ';
  char newlineCharacter = '\n';
  SharedString title;     // empty: "[Untitled]"
  SharedString header;    // non-empty: written instead of the built-in header
  SharedString footer;    // non-empty: written instead of the built-in footer
  uint8_t colourFlag = 0; // InstallerHTMLTranslator: bit 0 wraps the body in a font colour
  uint32_t colour = 0;    // red in the lowest byte, then green, then blue
};

// "#rrggbb" (lower case) of a colour with red in the lowest byte.
SharedString formatHtmlColour(uint32_t colour);

// Writes an HTML5 document into a string.
class BasicHTMLTranslator : public QGMTranslator {
public:
  explicit BasicHTMLTranslator(const HTMLTranslatorSettings &settings);
  BasicHTMLTranslator(const BasicHTMLTranslator &) = delete;
  BasicHTMLTranslator &operator=(const BasicHTMLTranslator &) = delete;
  virtual ~BasicHTMLTranslator();

  void beginDocument(const MarkupNode *node) override;
  void endDocument() override;
  void beginHeading(int level) override;
  void endHeading(int level) override;
  void beginList(int kind, const MarkupNode *node) override;
  void endList(int kind) override;
  void beginListItem(const MarkupNode *node) override;
  void endListItem() override;
  void beginBold(const MarkupNode *node) override;
  void endBold() override;
  void beginItalic(const MarkupNode *node) override;
  void endItalic() override;
  void beginBlockQuote(const MarkupNode *node) override;
  void endBlockQuote() override;
  void beginParagraph(const MarkupNode *node) override;
  void endParagraph() override;
  void beginComposite(const MarkupNode *node) override;
  void endComposite() override;
  void addText(const char *text) override;
  void reserve(int64_t size) override;

  // A copy of the output.
  void getResultString(SharedString &out) const;
  // The output, owned by the translator, valid until it changes; never null.
  const char *getResult() const;

  // Class-wide escape tables: the characters to escape ("&\"<>") and their (character, entity)
  // pairs. Filled by the first translator built; released at process exit.
  static SharedString &escapeChars;
  static DynArray<StringPair> &escapePairs;
  // The exit-time releases of the two tables (also usable before exit: a later translator
  // fills them again).
  static void releaseEscapeChars();
  static void releaseEscapePairs();

protected:
  void lineEnd();
  void indent(int steps);
  void indentBody() { indent(settings_.baseLevel + depth_); }
  void leaveItemLine();

  bool inItem_ = false;
  int32_t depth_ = 0;
  HTMLTranslatorSettings settings_;
  StringBuilder output_;
};

// BasicHTMLTranslator with an optional font colour around the body.
class InstallerHTMLTranslator : public BasicHTMLTranslator {
public:
  explicit InstallerHTMLTranslator(HTMLTranslatorSettings settings);

  void beginDocument(const MarkupNode *node) override;
  void endDocument() override;

private:
  uint8_t colourFlag_;
  uint32_t colour_;
};
