/*
 * Drives wxRTFCallback against a real rich text control and reads the outcome back from that
 * control. Most tests call the sink by hand in the order a converter would, then finish() so that
 * held-back text is written before it is checked. Two others let RtfTextConverter make the calls
 * from RTF source. The fixture supplies a new control for each test, and its helpers look up
 * styles by searching for a word in the text.
 */
#include "gui/RTFCallback.h"

#include "console/RtfTextConverter.h"
#include "tests/gui/ToolkitSession.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <wx/richtext/richtextctrl.h>

#include <string>

using guitest::ToolkitTest;

namespace {

// Needs the started toolkit and the frame of ToolkitTest, which becomes the parent of the control
// and destroys it in TearDown.
class RTFCallback : public ToolkitTest {
protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this check is what
    // keeps a control from being built without a frame.
    if (HasFatalFailure())
      return;
    control_ = new wxRichTextCtrl(frame(), wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(400, 300));
  }

  wxRichTextCtrl *control() { return control_; }

  // The control's text with its line-break characters as line feeds.
  std::string text() {
    wxString value = control_->GetValue();
    value.Replace(wxString(wxRichTextLineBreakChar), "\n");
    return std::string(value.utf8_str().data());
  }

  // The style of the first character of the word; a fresh attribute object each time, since
  // GetStyle reads from it which kinds of style are wanted.
  wxRichTextAttr styleOf(const char *word) {
    wxString value = control_->GetValue();
    // Find returns the first match, case-sensitive and also inside longer words, so a test must
    // pick words whose first occurrence is the run it means.
    int at = value.Find(wxString::FromUTF8(word));
    EXPECT_NE(wxNOT_FOUND, at) << word;
    wxRichTextAttr attr;
    EXPECT_TRUE(control_->GetStyle(at, attr)) << word;
    return attr;
  }

  bool bold(const char *word) { return styleOf(word).GetFontWeight() == wxFONTWEIGHT_BOLD; }
  bool italic(const char *word) { return styleOf(word).GetFontStyle() == wxFONTSTYLE_ITALIC; }
  wxTextAttrAlignment alignment(const char *word) { return styleOf(word).GetAlignment(); }

private:
  wxRichTextCtrl *control_ = nullptr;
};

} // namespace

// Text added under one style must keep it although the style changes before finish(). Style 0 is
// bold and style 1 is italic.
TEST_F(RTFCallback, RunsKeepTheStylesOfTheirTime) {
  wxRTFCallback sink(control());
  sink.setStyle(0, true);
  sink.addText("bold ");
  sink.setStyle(0, false);
  sink.addText("plain ");
  sink.setStyle(1, true);
  sink.addText("italic");
  sink.finish();
  EXPECT_EQ("bold plain italic", text());
  EXPECT_TRUE(bold("bold"));
  EXPECT_FALSE(bold("plain"));
  EXPECT_FALSE(italic("plain"));
  EXPECT_TRUE(italic("italic"));
  // Italic alone is still open here, so 2 is the bit of style 1 (1 << 1) and not a count of
  // styles.
  EXPECT_EQ(2, sink.openStyles);
  EXPECT_TRUE(sink.pendingText.empty());
}

// A break is held back until text follows it. The two breaks after "a" are written when "b"
// arrives, giving three lines; the one after "b" is never followed by text and so leaves no trace.
TEST_F(RTFCallback, ParagraphBreaksOnlyBeforeMoreText) {
  wxRTFCallback sink(control());
  sink.addText("a");
  sink.newParagraph();
  sink.newParagraph();
  sink.addText("b");
  sink.newParagraph();
  sink.finish();
  EXPECT_EQ("a\n\nb", text()) << "a, one empty paragraph, b, and no empty last paragraph";
  EXPECT_EQ(3, control()->GetNumberOfLines());
}

// Ending bold after an alignment was begun ends bold, not the alignment; ending a style that
// was never begun ends nothing. (Paragraph styles reach the paragraphs made after them.)
TEST_F(RTFCallback, EndingAStyleEndsThatStyleOnly) {
  wxRTFCallback sink(control());
  sink.setStyle(0, true);
  sink.addText("first");
  sink.newParagraph();
  // Begun while bold is open, so the two overlap without nesting: bold, the older one, is ended
  // first and the alignment has to survive that.
  sink.setAlignment(1);
  sink.addText("second");
  sink.setStyle(0, false);
  sink.newParagraph();
  sink.addText("third");
  sink.setStyle(1, false);
  sink.newParagraph();
  sink.addText("fourth");
  sink.finish();
  EXPECT_EQ("first\nsecond\nthird\nfourth", text());
  EXPECT_TRUE(bold("first"));
  EXPECT_TRUE(bold("second"));
  EXPECT_EQ(wxTEXT_ALIGNMENT_CENTRE, alignment("second"));
  EXPECT_FALSE(bold("third"));
  EXPECT_EQ(wxTEXT_ALIGNMENT_CENTRE, alignment("third")) << "the alignment outlives bold";
  EXPECT_EQ(wxTEXT_ALIGNMENT_CENTRE, alignment("fourth")) << "an italic never begun ends nothing";
  EXPECT_EQ(0, sink.openStyles);
}

// The first reset closes bold and italic but keeps the colour in force. The second finds no
// character style open and must not close the colour or the alignment in their place.
TEST_F(RTFCallback, ResetEndsTheCharacterStylesOnce) {
  wxRTFCallback sink(control());
  sink.setTextColour(wxColour(0, 128, 0));
  sink.setStyle(0, true);
  sink.setStyle(1, true);
  sink.addText("styled ");
  sink.resetStyle();
  sink.addText("reset ");
  sink.resetStyle();
  sink.addText("again");
  sink.finish();
  EXPECT_TRUE(bold("styled"));
  EXPECT_TRUE(italic("styled"));
  EXPECT_FALSE(bold("reset"));
  EXPECT_FALSE(italic("reset"));
  EXPECT_EQ(wxColour(0, 128, 0), styleOf("reset").GetTextColour()) << "the colour is begun again";
  EXPECT_EQ(wxColour(0, 128, 0), styleOf("again").GetTextColour());
  EXPECT_EQ(wxTEXT_ALIGNMENT_LEFT, alignment("again"));
  EXPECT_EQ(0, sink.openStyles);
  // A reset leaves a left alignment open, which is why this flag is set although setAlignment was
  // not called.
  EXPECT_TRUE(sink.alignmentOpen);
}

TEST_F(RTFCallback, FontSizeAndIndent) {
  wxFont font = control()->GetFont();
  font.SetPointSize(11);
  control()->SetFont(font);
  // The sink takes its default size from the control when it is constructed, so the 11 point font
  // has to be set before this line.
  wxRTFCallback sink(control());
  EXPECT_EQ(11, sink.defaultFontSize);
  sink.setFontSize(20);
  // The size is applied to the font of the whole control, not to a run of text.
  EXPECT_EQ(20, control()->GetFont().GetPointSize());
  sink.setFontSize(0);
  EXPECT_EQ(11, control()->GetFont().GetPointSize()) << "0 restores the size the conversion began with";

  sink.addText("before");
  sink.setLeftIndent(300);
  EXPECT_EQ(1, sink.indentOpen);
  EXPECT_EQ("before", sink.pendingText) << "not written yet: it gets the indent too";
  // The indent reaches the control's default style unconverted and at once, while the text before
  // it is still pending.
  EXPECT_EQ(300, control()->GetDefaultStyleEx().GetLeftIndent());
  sink.newParagraph();
  sink.addText("indented");
  sink.finish();
  EXPECT_EQ(300, styleOf("indented").GetLeftIndent());
  EXPECT_EQ("before\nindented", text());
}

TEST_F(RTFCallback, ConverterFillsTheControl) {
  wxRTFCallback sink(control());
  RtfTextConverter converter;
  converter.setCallback(&sink);
  const char *rtf =
      "{\\rtf1\\ansi \\b Title\\b0\\par\\qc centred \\b bold\\b0  end\\line next\\par\\pard left \\i slanted\\i0\\par}";
  // finish() is not called in this test: the text has to be in the control by the time convert
  // returns.
  ASSERT_NE(nullptr, converter.convert(rtf, RtfTextConverter::kCallbackStyles, 0));
  std::string value = text();
  EXPECT_NE(std::string::npos, value.find("Title")) << value;
  EXPECT_TRUE(bold("Title"));
  EXPECT_TRUE(bold("bold"));
  EXPECT_FALSE(bold("end"));
  EXPECT_EQ(wxTEXT_ALIGNMENT_CENTRE, alignment("centred"));
  EXPECT_EQ(wxTEXT_ALIGNMENT_CENTRE, alignment("end")) << "\\b0 does not end the centring";
  // \pard puts the paragraph back to left, whereas \par alone would have carried the centring on.
  EXPECT_EQ(wxTEXT_ALIGNMENT_LEFT, alignment("left"));
  EXPECT_TRUE(italic("slanted"));
  EXPECT_EQ(wxTEXT_ALIGNMENT_CENTRE, alignment("next")) << "a line break stays in its paragraph";
  EXPECT_NE(std::string::npos, value.find("end\nnext")) << value;
}

// The documents of two editors show their text with the styles of their groups; the control
// joins paragraphs with line feeds and adds no empty last paragraph.
TEST_F(RTFCallback, EditorDocumentsShowTheirSavedText) {
  for (const char *name : {"readme.pandoc", "readme.writer"}) {
    SCOPED_TRACE(name);
    // Both documents share one control, so the first one's text must go before the second is
    // converted. The sink and converter are made anew each round, so no open style carries over.
    control()->Clear();
    const std::string base = std::string(QUIRN_FIXTURES_DIR) + "/rtf/" + name;
    const std::string rtf = testsupport::readWholeFile(testsupport::windowsPath(base + ".rtf"));
    std::string expected = testsupport::readWholeFile(testsupport::windowsPath(base + ".txt"));
    ASSERT_FALSE(rtf.empty());
    // Has to come before pop_back, which is undefined on an empty string.
    ASSERT_FALSE(expected.empty());
    // The last character of the text file has no counterpart in the control.
    expected.pop_back();
    wxRTFCallback sink(control());
    RtfTextConverter converter;
    converter.setCallback(&sink);
    ASSERT_NE(nullptr, converter.convert(rtf.c_str(), RtfTextConverter::kCallbackStyles, 0));
    EXPECT_EQ(expected, text());
    EXPECT_TRUE(bold("Read me"));
    EXPECT_TRUE(bold("test"));
    EXPECT_FALSE(bold("product"));
    EXPECT_TRUE(italic("evaluation"));
    EXPECT_FALSE(italic("only"));
    EXPECT_TRUE(bold("never"));
    EXPECT_TRUE(italic("never"));
    EXPECT_TRUE(styleOf("resold").GetFontUnderlined());
    EXPECT_FALSE(bold("Thank"));
  }
}

// Blanks, tabs and paragraph breaks do not count as text. They are also dropped, as the message is
// the control's whole content afterwards.
TEST_F(RTFCallback, ADocumentWithoutTextShowsTheLineThatSaysSo) {
  wxRTFCallback sink(control());
  sink.addText(" ");
  sink.newParagraph();
  sink.addText("\t");
  sink.showDocumentNotShown();
  sink.finish();
  EXPECT_EQ("This document could not be shown.", text());
}
