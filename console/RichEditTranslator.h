#pragma once

#include "console/QGMTranslator.h"
#include "console/TextTranslator.h"
#include "foundation/StringBuilder.h"

#include <cstdint>
#include <memory>

class wxRichTextCtrl;

// The operations of a rich text control that the rich-edit translator uses; texts are UTF-8.
class RichEditTarget {
public:
  virtual ~RichEditTarget() = default;
  virtual void clear() = 0;
  virtual void appendText(const char *text) = 0;
  // An empty text starts a new paragraph.
  virtual void addParagraph(const char *text) = 0;
  virtual void beginTextColour(uint8_t red, uint8_t green, uint8_t blue) = 0;
  // 1 left, 2 centre.
  virtual void beginAlignment(int alignment) = 0;
  virtual void beginBold() = 0;
  virtual void beginItalic() = 0;
  // In the control's indent units (tenths of a millimetre).
  virtual void beginLeftIndent(int leftIndent, int subIndent) = 0;
  // Closes the most recently begun style.
  virtual void endStyle() = 0;
};

// RichEditTarget over a wxRichTextCtrl (not owned).
std::unique_ptr<RichEditTarget> makeRichTextCtrlTarget(wxRichTextCtrl *control);

// Renders a parsed mark-up text into a rich text control: paragraphs, centred bold headings,
// bold and italic runs, "-", "1." and "a." item markers with a left indent per nesting level
// and an optional text colour. Settings: flag bit 0 colours the text with `colour`, bit 1
// indents list items by `indentWidth` per level; fill and bullet are not used. One translator serves one walk;
// beginDocument clears the control first.
class WxRichEditTranslator : public QGMTranslator {
public:
  enum : uint8_t { kColour = 1, kIndentLists = 2 };

  WxRichEditTranslator(wxRichTextCtrl *control, const TextTranslatorSettings &settings);
  // Over any target (not owned), for callers that are not a wxRichTextCtrl.
  WxRichEditTranslator(RichEditTarget &target, const TextTranslatorSettings &settings);
  WxRichEditTranslator(const WxRichEditTranslator &) = delete;
  WxRichEditTranslator &operator=(const WxRichEditTranslator &) = delete;
  virtual ~WxRichEditTranslator();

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

private:
  void writePending();
  void colour();

  MarkupListStack lists_;
  std::unique_ptr<RichEditTarget> ownTarget_;
  RichEditTarget &target_;
  uint8_t flags_;
  int32_t indentWidth_;
  uint32_t colour_;
  StringBuilder pending_;
  bool newParagraph_ = false;
  int32_t openIndent_ = 0;
};
