/*
 * Writes the text and styles of an RTF document into a rich text control. Text gathers in
 * pendingText and is flushed before bold, italic, underline, size or alignment changes, so each
 * run is written under the styles open at that time. Styles begun here are mirrored in begun_,
 * oldest first, because the control can end only its innermost one. The latest paragraph end is
 * held back until more text follows, and finish writes what is left.
 */
#include "gui/RTFCallback.h"

#include "gui/controls/PageFont.h"

#include <wx/richtext/richtextctrl.h>

namespace {

const int kStyleBits[3] = {1, 2, 4};

wxTextAttrAlignment toolkitAlignment(int alignment) {
  switch (alignment) {
  case 1:
    return wxTEXT_ALIGNMENT_CENTRE;
  case 2:
    return wxTEXT_ALIGNMENT_RIGHT;
  case 3:
    return wxTEXT_ALIGNMENT_JUSTIFIED;
  default:
    return wxTEXT_ALIGNMENT_LEFT;
  }
}

} // namespace

wxRTFCallback::wxRTFCallback(wxRichTextCtrl *target) : control(target) {
  // The size before any setFontSize call changes the control's font; setFontSize(0) returns to it.
  defaultFontSize = control ? control->GetFont().GetPointSize() : 0;
}

wxRTFCallback::~wxRTFCallback() = default;

void wxRTFCallback::flushText() {
  if (pendingText.empty() || !control)
    return;
  // AppendText and SetInsertionPoint take over the style found at the caret, so styles begun or
  // ended since would be lost; placing the caret itself before the last position keeps the
  // control's default style, and the text lands at the end after any added paragraph.
  control->SetCaretPosition(control->GetLastPosition() - 1);
  control->WriteText(pendingText);
  pendingText.clear();
}

void wxRTFCallback::addText(const char *text) {
  // The held paragraph is added only once text follows, so a document's closing paragraph end
  // leaves no empty line.
  for (; pendingParagraphs > 0; --pendingParagraphs)
    if (control)
      control->AddParagraph(wxString());
  if (text)
    pendingText += wxString::FromUTF8(text);
}

void wxRTFCallback::newParagraph() {
  flushText();
  // A second paragraph end without text between adds the first one now and holds the new one:
  // three in a row add two.
  if (pendingParagraphs != 0 && control)
    control->AddParagraph(wxString());
  pendingParagraphs = 1;
}

// A break inside the paragraph, which keeps its paragraph styles.
void wxRTFCallback::lineBreak() {
  addText(nullptr);
  pendingText += wxRichTextLineBreakChar;
}

void wxRTFCallback::showDocumentNotShown() {
  // Dropped first, so that a later flush cannot write old text after the notice.
  pendingText.clear();
  pendingParagraphs = 0;
  if (!control)
    return;
  control->Clear();
  control->WriteText(wxString::FromUTF8(kDocumentNotShown));
}

void wxRTFCallback::beginOnControl(const Begun &style) {
  if (!control)
    return;
  switch (style.kind) {
  case kBold:
    control->BeginBold();
    break;
  case kItalic:
    control->BeginItalic();
    break;
  case kUnderline:
    control->BeginUnderline();
    break;
  case kAlignment:
    control->BeginAlignment(toolkitAlignment(style.value));
    break;
  case kIndent:
    control->BeginLeftIndent(style.value, 0);
    break;
  case kColour:
    control->BeginTextColour(style.colour);
    break;
  }
}

void wxRTFCallback::begin(const Begun &style) {
  beginOnControl(style);
  begun_.push_back(style);
}

bool wxRTFCallback::isOpen(Kind kind) const {
  for (const Begun &style : begun_)
    if (style.kind == kind)
      return true;
  return false;
}

bool wxRTFCallback::end(Kind kind) {
  // The search stops one past the newest match, or at 0 for none. With bold, italic and colour
  // open, ending bold gives 1: three styles are ended, bold is removed, and italic and colour
  // begin again.
  size_t index = begun_.size();
  while (index > 0 && begun_[index - 1].kind != kind)
    --index;
  if (index == 0)
    return false;
  // The control ends its innermost style only: the newer ones go and come back.
  for (size_t i = begun_.size(); i >= index; --i)
    if (control)
      control->EndStyle();
  begun_.erase(begun_.begin() + static_cast<std::ptrdiff_t>(index - 1));
  for (size_t i = index - 1; i < begun_.size(); ++i)
    beginOnControl(begun_[i]);
  return true;
}

void wxRTFCallback::setStyle(int kind, bool on) {
  flushText();
  if (kind < 0 || kind > 2)
    return;
  // The cast relies on the first three Kind values having the same order as the style numbers 0 to
  // 2.
  Kind style = static_cast<Kind>(kind);
  if (on) {
    begin(Begun{style, 0, wxColour()});
    openStyles |= kStyleBits[kind];
    return;
  }
  end(style);
  // The same style can be open twice; its bit is cleared only when the last one has ended.
  if (!isOpen(style))
    openStyles &= ~kStyleBits[kind];
}

void wxRTFCallback::setFontSize(int size) {
  flushText();
  if (!control)
    return;
  wxFont font = control->GetFont();
  font.SetPointSize(size ? pagePoints(size) : defaultFontSize);
  control->SetFont(font);
}

void wxRTFCallback::setAlignment(int alignment) {
  flushText();
  // A new alignment replaces the open one instead of stacking on it.
  if (alignmentOpen)
    end(kAlignment);
  alignmentOpen = true;
  begin(Begun{kAlignment, alignment, wxColour()});
}

void wxRTFCallback::resetStyle() {
  flushText();
  setAlignment(0);
  if (indentOpen)
    while (end(kIndent)) {
    }
  indentOpen = 0;
  for (Kind kind : {kBold, kItalic, kUnderline})
    while (end(kind)) {
    }
  openStyles = 0;
  if (colourSet)
    begin(Begun{kColour, 0, textColour});
  setFontSize(0);
}

void wxRTFCallback::setLeftIndent(int value) {
  // Indents stack up until resetStyle ends them all.
  indentOpen = 1;
  begin(Begun{kIndent, value, wxColour()});
}

void wxRTFCallback::finish() { flushText(); }

void wxRTFCallback::setTextColour(const wxColour &colour) {
  colourSet = true;
  textColour = colour;
  begin(Begun{kColour, 0, colour});
}
