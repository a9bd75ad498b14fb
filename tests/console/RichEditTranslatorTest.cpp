/*
 * Checks how parsed markup becomes operations on a rich edit control. The first test sends them to
 * a recorder and compares the whole sequence as one string, so a missing, extra or misplaced call
 * fails its row. The second fills a real wxRichTextCtrl and reads its text and styles back. Both
 * go through one helper that parses the markup, requires zero errors and only then runs the
 * translator.
 */
#include "console/RichEditTranslator.h"
#include "console/QGMParser.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/richtext/richtextctrl.h>

#include <string>
#include <vector>

namespace {

// Records the control operations in the order they are made.
class RecordingTarget : public RichEditTarget {
public:
  std::vector<std::string> calls;
  void clear() override { calls.push_back("clear"); }
  // The quotes keep empty text and outer blanks visible: a paragraph begun without text is
  // recorded as para ''.
  void appendText(const char *text) override { calls.push_back(std::string("append '") + text + "'"); }
  void addParagraph(const char *text) override { calls.push_back(std::string("para '") + text + "'"); }
  void beginTextColour(uint8_t red, uint8_t green, uint8_t blue) override {
    calls.push_back("colour " + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue));
  }
  void beginAlignment(int alignment) override { calls.push_back("align " + std::to_string(alignment)); }
  void beginBold() override { calls.push_back("bold"); }
  void beginItalic() override { calls.push_back("italic"); }
  void beginLeftIndent(int leftIndent, int subIndent) override {
    calls.push_back("indent " + std::to_string(leftIndent) + "," + std::to_string(subIndent));
  }
  void endStyle() override { calls.push_back("end"); }
};

std::string joined(const std::vector<std::string> &calls) {
  std::string out;
  for (const std::string &call : calls)
    out += (out.empty() ? "" : " | ") + call;
  return out;
}

// The return type must stay void, because ASSERT_EQ leaves the function with a plain return. It
// leaves only this helper: the calling test goes on with a translator that got nothing, and its
// own checks run against that.
void translate(const char *markup, QGMTranslator &translator) {
  QGMParserOptions options;
  options.flags = kMarkupLetterItems; // as the graphical front end parses
  // Four blanks make one level, so "    - b" under "- a" is an item of the second level.
  options.spacesPerLevel = 4;
  options.joinCharacter = ' ';
  QGMParser parser(options);
  QGMParseStatus status;
  parser.parse(status, markup);
  ASSERT_EQ(0, status.errors);
  parser.translate(translator);
}

TextTranslatorSettings richSettings(uint8_t flags, uint32_t colour = 0) {
  TextTranslatorSettings settings;
  settings.flags = flags;
  // The first level expects an indent of 0 and the second one of 120, that is (level - 1) * 120.
  settings.indentWidth = 120;
  settings.colour = colour;
  return settings;
}

} // namespace

TEST(WxRichEditTranslator, WritesControlOperations) {
  struct Row {
    const char *name;
    uint8_t flags;
    // Red is the lowest byte: 0x00C08040 gives red 0x40 = 64, green 0x80 = 128 and blue 0xC0 =
    // 192.
    uint32_t colour;
    const char *markup;
    const char *calls;
  };
  // The align numbers are the wxTextAttrAlignment values, 1 for left and 2 for centre.
  const Row rows[] = {
      {"two paragraphs, the second begun by the new-paragraph flag", 0, 0, "one\n\ntwo",
       "clear | align 1 | para '' | append 'one' | para '' | append 'two' | end"},
      {"a centred bold heading, then left-aligned text", 0, 0, "# Head\nafter",
       "clear | align 1 | end | align 2 | bold | para 'Head' | end | end | para '' | align 1 | append 'after' | end"},
      {"nested items get the indent width once per level above the first", WxRichEditTranslator::kIndentLists, 0,
       "- a\n    - b",
       "clear | align 1 | end | indent 0,0 | para '' | end | append '- a' | indent 120,0 | para '' | append '- b' | "
       "end | end"},
      {"letter markers, each item its own paragraph", WxRichEditTranslator::kIndentLists, 0, "a. x\nb. y",
       "clear | align 1 | end | indent 0,0 | para '' | append 'a. x' | indent 0,0 | para '' | append 'b. y' | end"},
      {"numbered markers without indenting", 0, 0, "1. x", "clear | align 1 | para '' | append '1. x' | end"},
      {"a list right under a paragraph is a list with its markers", WxRichEditTranslator::kIndentLists, 0,
       "Intro\n* a\n* b",
       "clear | align 1 | end | append 'Intro' | indent 0,0 | para '' | append '- a' | indent 0,0 | para '' | "
       "append '- b' | end"},
      {"colour from the lowest byte, bold and italic runs", WxRichEditTranslator::kColour, 0x00C08040, "**b** *i*",
       "clear | colour 64,128,192 | align 1 | bold | append 'b' | end | append ' ' | italic | append 'i' | end | end"},
      {"items are coloured too", WxRichEditTranslator::kColour | WxRichEditTranslator::kIndentLists, 0x0000FF, "- a",
       "clear | colour 255,0,0 | align 1 | end | colour 255,0,0 | indent 0,0 | para '' | append '- a' | end"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new recorder for each row keeps the calls of one row out of the next.
    RecordingTarget target;
    WxRichEditTranslator translator(target, richSettings(row.flags, row.colour));
    translate(row.markup, translator);
    EXPECT_EQ(row.calls, joined(target.calls));
  }
}

namespace {

// wxWidgets set up for one test, without running a main loop.
class WxSession {
public:
  WxSession() {
    static char name[] = "console_tests";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    // The application object has to be set before wxEntryStart, which then uses it instead of
    // creating one. wxWidgets owns it from here on and deletes it in wxEntryCleanup.
    wxApp::SetInstance(new wxApp());
    started_ = wxEntryStart(argc, argv);
  }
  // The cleanup is the counterpart of a successful start only, hence the flag.
  ~WxSession() {
    if (started_)
      wxEntryCleanup();
  }
  bool started() const { return started_; }

private:
  bool started_ = false;
};

} // namespace

TEST(WxRichEditTranslator, FillsARealRichTextControl) {
  // Declared first and so destroyed last, after the translator that works on the control.
  WxSession session;
  ASSERT_TRUE(session.started()) << "wxWidgets did not start; the tests need the virtual display of the xvfb fixture";
  wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "markup");
  wxRichTextCtrl *control = new wxRichTextCtrl(frame, wxID_ANY);
  ASSERT_TRUE(control->GetHWND() != nullptr) << "no window was created on the virtual display";
  // Old text in the control shows that the translator empties it before writing.
  control->SetValue("previous content");

  WxRichEditTranslator translator(control, richSettings(WxRichEditTranslator::kIndentLists));
  translate("# Head\n\nsome **bold** text\n\n- item\n    - sub", translator);

  // The converted buffer is a temporary that lives to the end of this statement, so its bytes are
  // copied into the string here.
  std::string text = control->GetValue().utf8_str().data();
  EXPECT_EQ(std::string::npos, text.find("previous content"));
  EXPECT_NE(std::string::npos, text.find("Head"));
  EXPECT_NE(std::string::npos, text.find("some bold text"));
  EXPECT_NE(std::string::npos, text.find("- item"));
  EXPECT_NE(std::string::npos, text.find("- sub"));

  const wxString value = wxString::FromUTF8(text.c_str());
  // A fresh attribute object each time: GetStyle reads the kind of style wanted from it.
  auto styleAt = [&](const char *word) {
    wxRichTextAttr attr;
    // Adding 1 asks for the second character of the word, inside its run and not on the border to
    // the one before. A word that is not found gives -1 and thus position 0; the text checks above
    // report that case.
    EXPECT_TRUE(control->GetStyle(static_cast<long>(value.Find(word)) + 1, attr)) << word;
    return attr;
  };
  EXPECT_EQ(wxFONTWEIGHT_BOLD, styleAt("Head").GetFontWeight());
  EXPECT_EQ(wxTEXT_ALIGNMENT_CENTRE, styleAt("Head").GetAlignment());
  EXPECT_EQ(wxFONTWEIGHT_BOLD, styleAt("bold").GetFontWeight());
  // The words on both sides of "bold" are checked, so the run has to begin and end exactly there.
  EXPECT_NE(wxFONTWEIGHT_BOLD, styleAt("some").GetFontWeight());
  EXPECT_NE(wxFONTWEIGHT_BOLD, styleAt("text").GetFontWeight());
  EXPECT_EQ(wxTEXT_ALIGNMENT_LEFT, styleAt("some").GetAlignment());
  EXPECT_EQ(0, styleAt("- item").GetLeftIndent());
  EXPECT_EQ(120, styleAt("- sub").GetLeftIndent());
  // Destroy only marks a top-level window for deletion. Without a main loop this happens in the
  // cleanup of the session, and the control goes with the frame as its child.
  frame->Destroy();
}
