/*
 * Replays a mark-up walk as style and text operations on a rich text control. Text gathers in
 * pending_ and is flushed around style changes, so that a run gets the style that was in force
 * when it was added. newParagraph_ holds back a paragraph break until text or a list item needs
 * it, and openIndent_ remembers the left indent of the open list item. Since endStyle closes the
 * most recently begun style, the order of these calls matters.
 */
#include "console/RichEditTranslator.h"

#include "console/QGMParser.h"

#include <wx/colour.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/string.h>

namespace {

class RichTextCtrlTarget : public RichEditTarget {
public:
  explicit RichTextCtrlTarget(wxRichTextCtrl *control) : control_(control) {}

  void clear() override { control_->Clear(); }
  // AppendText moves the caret to the end and takes over the style found there, which drops
  // the styles begun since; the begun style is put back before the text is written.
  void appendText(const char *text) override {
    wxRichTextAttr style(control_->GetDefaultStyleEx());
    control_->SetInsertionPointEnd();
    control_->SetDefaultStyle(style);
    control_->WriteText(wxString::FromUTF8(text));
  }
  void addParagraph(const char *text) override { control_->AddParagraph(wxString::FromUTF8(text)); }
  void beginTextColour(uint8_t red, uint8_t green, uint8_t blue) override {
    control_->BeginTextColour(wxColour(red, green, blue, wxALPHA_OPAQUE));
  }
  void beginAlignment(int alignment) override { control_->BeginAlignment(static_cast<wxTextAttrAlignment>(alignment)); }
  void beginBold() override { control_->BeginBold(); }
  void beginItalic() override { control_->BeginItalic(); }
  void beginLeftIndent(int leftIndent, int subIndent) override { control_->BeginLeftIndent(leftIndent, subIndent); }
  void endStyle() override { control_->EndStyle(); }

private:
  wxRichTextCtrl *control_;
};

// These equal the wxWidgets values for left and centred alignment; the target casts them straight
// to wxTextAttrAlignment.
const int kAlignLeft = 1;
const int kAlignCentre = 2;

} // namespace

std::unique_ptr<RichEditTarget> makeRichTextCtrlTarget(wxRichTextCtrl *control) {
  return std::unique_ptr<RichEditTarget>(new RichTextCtrlTarget(control));
}

// ownTarget_ is declared before target_ and so is built first; the reference would otherwise be
// bound through an empty pointer.
WxRichEditTranslator::WxRichEditTranslator(wxRichTextCtrl *control, const TextTranslatorSettings &settings)
    : lists_('-'), ownTarget_(makeRichTextCtrlTarget(control)), target_(*ownTarget_), flags_(settings.flags),
      indentWidth_(settings.indentWidth), colour_(settings.colour), pending_(16384) {}

WxRichEditTranslator::WxRichEditTranslator(RichEditTarget &target, const TextTranslatorSettings &settings)
    : lists_('-'), target_(target), flags_(settings.flags), indentWidth_(settings.indentWidth),
      colour_(settings.colour), pending_(16384) {}

WxRichEditTranslator::~WxRichEditTranslator() { pending_.freeBuffer(); }

void WxRichEditTranslator::writePending() {
  if (pending_.length() > 0) {
    target_.appendText(pending_.c_str());
    pending_.clear();
  }
}

// The colour holds red in its lowest byte: 0x112233 begins red 0x33, green 0x22, blue 0x11.
void WxRichEditTranslator::colour() {
  if (flags_ & kColour)
    target_.beginTextColour(static_cast<uint8_t>(colour_ & 0xFF), static_cast<uint8_t>((colour_ >> 8) & 0xFF),
                            static_cast<uint8_t>((colour_ >> 16) & 0xFF));
}

void WxRichEditTranslator::beginDocument(const MarkupNode *) {
  target_.clear();
  colour();
  // Begun last, so that the endStyle at the start of a heading closes this alignment and leaves
  // the colour open.
  target_.beginAlignment(kAlignLeft);
}

void WxRichEditTranslator::endDocument() {
  if (pending_.length() > 0) {
    // Left-over text starts its own paragraph if a break is still owed; otherwise it continues the
    // current one.
    if (newParagraph_)
      target_.addParagraph(pending_.c_str());
    else
      target_.appendText(pending_.c_str());
    pending_.clear();
  }
  target_.endStyle();
}

// Every heading level looks alike: centred and bold.
void WxRichEditTranslator::beginHeading(int) {
  // Earlier text must leave the buffer before the styles change, or it would appear centred and
  // bold.
  writePending();
  target_.endStyle();
  target_.beginAlignment(kAlignCentre);
  target_.beginBold();
}

void WxRichEditTranslator::endHeading(int) {
  if (pending_.length() > 0) {
    target_.addParagraph(pending_.c_str());
    pending_.clear();
  }
  // The two calls close the bold and then the centring, in reverse order of their beginning. The
  // text above had to be written while both were open.
  target_.endStyle();
  target_.endStyle();
  target_.addParagraph("");
  target_.beginAlignment(kAlignLeft);
}

void WxRichEditTranslator::beginList(int kind, const MarkupNode *node) {
  if (lists_.empty())
    newParagraph_ = true;
  lists_.push(kind, node ? node->number : 1);
  if (flags_ & kIndentLists) {
    // For a nested list this closes the left indent of the item around it. openIndent_ is zeroed
    // so that endListItem does not close that indent a second time.
    target_.endStyle();
    newParagraph_ = true;
    openIndent_ = 0;
  }
}

void WxRichEditTranslator::endList(int) {
  lists_.pop();
  newParagraph_ = true;
}

void WxRichEditTranslator::beginListItem(const MarkupNode *) {
  writePending();
  // The marker goes into the emptied buffer and so comes out ahead of the item's text.
  lists_.appendNextMarker(pending_);
  colour();
  if (flags_ & kIndentLists) {
    if (openIndent_ != 0) {
      target_.endStyle();
      newParagraph_ = true;
    }
    // The outermost level gets no indent: with an indentWidth_ of 60, depth 1 gives 0 and depth 3
    // gives 120.
    int indent = indentWidth_ * (lists_.depth() - 1);
    target_.beginLeftIndent(indent, 0);
    target_.addParagraph("");
    // The item's paragraph has just been opened; a set flag would make addText open another and
    // part the item from it.
    newParagraph_ = false;
    openIndent_ = indent;
  }
}

void WxRichEditTranslator::endListItem() {
  writePending();
  if ((flags_ & kIndentLists) && openIndent_ != 0)
    target_.endStyle();
  openIndent_ = 0;
}

void WxRichEditTranslator::beginBold(const MarkupNode *) {
  // Flushed first so that the text before the bold run keeps its own style; the other run
  // operations do the same.
  writePending();
  target_.beginBold();
}

void WxRichEditTranslator::endBold() {
  writePending();
  target_.endStyle();
}

void WxRichEditTranslator::beginItalic(const MarkupNode *) {
  writePending();
  target_.beginItalic();
}

void WxRichEditTranslator::endItalic() {
  writePending();
  target_.endStyle();
}

void WxRichEditTranslator::beginParagraph(const MarkupNode *) { target_.addParagraph(""); }

void WxRichEditTranslator::endParagraph() {
  writePending();
  newParagraph_ = true;
}

void WxRichEditTranslator::beginBlockQuote(const MarkupNode *) {}
void WxRichEditTranslator::endBlockQuote() {}
void WxRichEditTranslator::beginComposite(const MarkupNode *) {}
void WxRichEditTranslator::endComposite() {}

void WxRichEditTranslator::addText(const char *text) {
  // The owed break is made at the first addText after it, even when the text is null.
  if (newParagraph_) {
    target_.addParagraph("");
    newParagraph_ = false;
  }
  if (text)
    pending_.append(text);
}

void WxRichEditTranslator::reserve(int64_t size) { pending_.setGranularity(size); }
