#pragma once

#include "console/QGMTranslator.h"
#include "foundation/DynArray.h"
#include "foundation/SharedString.h"
#include "foundation/StringBuilder.h"

#include <cstdint>

// Settings of the plain-text translator and of the rich-edit translator.
struct TextTranslatorSettings {
  enum : uint8_t {
    kAnsiBold = 1,      // ESC "[1m" / ESC "[0m" around headings and emphasis
    kIndentLists = 2,   // indent list items
    kWordWrap = 4,      // word-wrap texts at the line width
    kCollectGroups = 8, // collect the text of a paragraph or emphasis group before writing it
  };
  uint8_t flags = 0;
  char indentFill = ' ';
  char bullet = '-';
  int32_t indentWidth = 2; // fill characters per list nesting level
  // The rich-edit translator reads the same record with the text colour (red in the lowest
  // byte, then green, then blue) in place of the line width.
  union {
    int32_t lineWidth = 80; // the width for wrapping
    uint32_t colour;
  };
};

// The open lists of a translation: {item counter, kind} per level and the bullet character.
class MarkupListStack {
public:
  struct State {
    int32_t counter = 0;
    int32_t kind = 0; // 0 unordered, 1 numbered, 2 alphabetic
  };

  explicit MarkupListStack(char bullet) : bullet_(bullet) { states_.step = 16; }

  // A numbered list counts from its first number.
  void push(int kind, int32_t first = 1);
  void pop();
  int depth() const { return states_.count; }
  bool empty() const { return states_.count == 0; }
  // The innermost list; only when not empty.
  const State &top() const { return states_.items[states_.count - 1]; }
  // Appends the marker of the next item of the innermost list ("- ", "3. ", "c. ") and
  // advances its counter. Nothing without an open list.
  void appendNextMarker(StringBuilder &out);

private:
  char bullet_;
  DynArray<State> states_;
};

// Renders a parsed mark-up text as plain text: list markers with hanging indentation, blank
// lines after paragraphs and headings, optional ANSI bold, word wrapping with justified lines.
// Meant for one walk.
class InstallerPlainTextTranslator : public QGMTranslator {
public:
  explicit InstallerPlainTextTranslator(const TextTranslatorSettings &settings);
  InstallerPlainTextTranslator(const InstallerPlainTextTranslator &) = delete;
  InstallerPlainTextTranslator &operator=(const InstallerPlainTextTranslator &) = delete;
  virtual ~InstallerPlainTextTranslator();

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

private:
  enum Counter { kParagraphs = 0, kComposites = 1, kBold = 2, kItalic = 3 };

  bool anyOpen() const { return (open_[0] | open_[1] | open_[2] | open_[3]) != 0; }
  StringBuilder &target() { return (settings_.flags & TextTranslatorSettings::kCollectGroups) ? collected_ : output_; }
  void reset();
  void flush();
  void openGroup(Counter counter);
  void closeGroup(Counter counter);
  int indentation() const;
  void writeWrapped(const char *text, int indent);

  uint8_t open_[4] = {0, 0, 0, 0};
  TextTranslatorSettings settings_;
  MarkupListStack lists_;
  StringBuilder output_;
  StringBuilder collected_;
  bool itemStart_ = false;
  bool textWritten_ = false;
};
