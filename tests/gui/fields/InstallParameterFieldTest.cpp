/*
 * Builds install-parameter fields, which show a variable's value as read-only text, and checks the
 * text, the tool tips and the fit to the column. The Content text picks how the value is read: as
 * a path, a yes or no, the index of an option, plain text, or not at all for a fixed description.
 * What is too wide is then shortened in a way that depends on the same choice, and the full text
 * moves to the tool tip. Limits are measured in the page's font, so the expected cuts do not
 * depend on the machine's fonts.
 */
#include "gui/fields/InstallParameterField.h"

#include "tests/gui/fields/FieldTestSupport.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>

#include <string>

using fieldtest::describe;

namespace {

class InstallParameterFieldTest : public fieldtest::FieldTest {
protected:
  InstallParameterField *makeParameter(const char *content, const char *value, const char *description = "",
                                       const char *tooltip = nullptr, int w = 500) {
    // Set before the field is built, because the tests read the shown text right after
    // construction.
    installer.setVariable("PARAM", value);
    DialogFieldDesc desc = describe(kFieldInstallParameter, "Setting", "PARAM", w);
    // Replaces all the texts that describe() set, since the content, the description and the tool
    // tip can be given only here.
    desc.setTexts("Setting", "PARAM", content, "", description, "", "", tooltip, nullptr);
    return make<InstallParameterField>(desc);
  }
  static wxString tipOf(wxWindow *window) {
    // A marker for a window without a tool tip, so that this case differs from a tip with an empty
    // text.
    return window->GetToolTip() ? window->GetToolTip()->GetTip() : wxString("<none>");
  }
};

} // namespace

// The value rendered by the kind of its Content, the columns and the tool tips.
TEST_F(InstallParameterFieldTest, ValueRenderedByItsKind) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Row {
    const char *name;
    // Case does not matter for the folder kind: "Directory" and "directory" give the same result.
    const char *content;
    // A check box reads any number but 0 as "Yes", so -5 counts as on. For radio buttons the value
    // is an index from 0: "1" shows "Medium", and 7 with two options shows the number itself.
    const char *value;
    // Its use depends on the kind: the options of radio buttons, the whole shown text of an Info,
    // or the label's tip for an edit box, where it is cleaned like a path.
    const char *description;
    // The number of parts decides who gets them. Four parts for three options give the label the
    // first, so option 1 takes part 2, "M tip". Three parts all go to the options, and a single
    // part goes to the label.
    const char *tooltip;
    const char *shown;
    const char *labelTip;
    const char *valueTip;
    // An empty folder is the one invalid row; even the unknown kind with its error text lets the
    // page go on.
    bool valid;
  } rows[] = {
      {"directory", "Directory", " C:/App//bin ", "", nullptr, "C:\\App\\bin", "<none>", "<none>", true},
      {"empty directory is invalid", "directory", "", "", nullptr, "", "<none>", "<none>", false},
      {"check box on", "CheckBox", "1", "", nullptr, "Yes", "<none>", "<none>", true},
      {"check box negative", "CheckBox", "-5", "", nullptr, "Yes", "<none>", "<none>", true},
      {"check box off", "CheckBox", "0", "", nullptr, "No", "<none>", "<none>", true},
      {"radio with label and option tips", "RadioButtons", "1", "Small;Medium;Large", "Size;S tip;M tip;L tip",
       "Medium", "Size", "M tip", true},
      {"radio with option tips only", "RadioButtons", "1", "Small;Medium;Large", "S tip;M tip;L tip", "Medium",
       "<none>", "M tip", true},
      {"radio with one tip", "RadioButtons", "1", "Small;Medium;Large", "Size", "Medium", "Size", "<none>", true},
      {"radio out of range", "RadioButtons", "7", "Small;Medium", nullptr, "7", "<none>", "<none>", true},
      {"edit box with a tip from the description", "EditBox", "typed", "C:/Tip/Path", nullptr, "typed", "C:\\Tip\\Path",
       "<none>", true},
      {"info", "Info", "ignored", "Fixed text", nullptr, "Fixed text", "<none>", "<none>", true},
      {"unknown kind", "Other", "x", "", nullptr, "Error reading parameter!", "<none>", "<none>", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    InstallParameterField *field = makeParameter(row.content, row.value, row.description, row.tooltip);
    ASSERT_NE(field, nullptr);
    // The label takes the first id here and the value the second, the other way round from the
    // edit box and folder fields.
    EXPECT_EQ(field->label->GetId(), 200);
    EXPECT_EQ(field->valueCtrl->GetId(), 201);
    EXPECT_EQ(field->label->GetSize().x, 196);
    EXPECT_EQ(field->valueCtrl->GetPosition(), wxPoint(25 + 196 + 8, 65));
    // Label 196, gap 8 and value 296 fill the width of 500.
    EXPECT_EQ(field->valueCtrl->GetSize().x, 296);
    EXPECT_EQ(field->valueCtrl->GetLabel().utf8_str().data(), std::string(row.shown));
    EXPECT_EQ(tipOf(field->label), wxString::FromUTF8(row.labelTip));
    EXPECT_EQ(tipOf(field->valueCtrl), wxString::FromUTF8(row.valueTip));
    EXPECT_EQ(field->validate(), row.valid);
    EXPECT_EQ(field->height, 8 + field->label->GetSize().y);
  }
}

// A value too wide for its column is cut at a word boundary, or after a single long word.
TEST_F(InstallParameterFieldTest, WideValuesAreCutAtWords) {
  ASSERT_NO_FATAL_FAILURE(open());
  wxClientDC dc(frame()->panel);
  dc.SetFont(frame()->panel->GetFont());
  const int column = (3 * 500) / 5 - 4;
  // No blank to cut at: the word is kept whole with "..." behind it, even though that is wider
  // than the column.
  std::string word(200, 'w');
  InstallParameterField *single = makeParameter("EditBox", word.c_str());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(std::string(single->shownText), word + "...");
  EXPECT_EQ(tipOf(single->valueCtrl), wxString(word));

  // Words that fit as five, not as six.
  std::string words;
  for (int i = 0; i < 8; ++i)
    words += (i ? " " : "") + std::string("word") + std::to_string(i);
  const std::string five = "word0 word1 word2 word3 word4...";
  const std::string six = "word0 word1 word2 word3 word4 word5...";
  const int fiveWidth = dc.GetTextExtent(five).GetWidth();
  const int sixWidth = dc.GetTextExtent(six).GetWidth();
  // Works back from the column to the field's width. The column is 3 x w / 5 - 4 and should lie
  // midway between the two texts. With widths 200 and 240 the middle is 220, w is 224 x 5 / 3 + 2
  // = 375, and the column becomes 221. The + 2 makes up for what the divisions drop.
  const int w = ((fiveWidth + sixWidth) / 2 + 4) * 5 / 3 + 2;
  InstallParameterField *several = makeParameter("EditBox", words.c_str(), "", nullptr, w);
  ASSERT_NE(several, nullptr);
  (void)column;
  EXPECT_EQ(std::string(several->shownText), five);
  EXPECT_EQ(several->truncated, 1);
}

// A value too wide for its column is shortened as its kind's choice says: a path keeps its first
// and last parts around "...", an option or a text keeps its first words and "...", and "Yes",
// "No", an Info's description and the error line are shown whole. A shortened value is within
// its column and its whole text is the tool tip.
TEST_F(InstallParameterFieldTest, EachChoiceShortensAWideValueItsOwnWay) {
  ASSERT_NO_FATAL_FAILURE(open());
  wxClientDC dc(frame()->panel);
  dc.SetFont(frame()->panel->GetFont());
  enum class Shortened { kWhole, kPathParts, kWords };
  const char *const kWords = "first second third fourth fifth sixth seventh eighth ninth tenth";
  const struct Row {
    const char *name;
    const char *content;
    const char *value;
    const char *description;
    // Sets the column: 200 leaves 116 pixels, 100 leaves 56 and 10 leaves 2, so that even "Yes" is
    // too wide.
    int width;
    Shortened shortened;
    const char *whole;
  } rows[] = {
      {"path", "Directory", "C:\\Program Files\\Vendor Name\\Product Name\\Components\\bin", "", 200,
       Shortened::kPathParts, "C:\\Program Files\\Vendor Name\\Product Name\\Components\\bin"},
      {"yes or no", "CheckBox", "1", "", 10, Shortened::kWhole, "Yes"},
      {"option", "RadioButtons", "0", kWords, 200, Shortened::kWords, kWords},
      {"text", "EditBox", kWords, "", 200, Shortened::kWords, kWords},
      {"description", "Info", "ignored", kWords, 100, Shortened::kWhole, kWords},
      {"nothing", "Other", "x", "", 10, Shortened::kWhole, "Error reading parameter!"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    InstallParameterField *field = makeParameter(row.content, row.value, row.description, nullptr, row.width);
    ASSERT_NE(field, nullptr);
    const std::string whole = row.whole;
    const std::string shown = field->shownText;
    const int column = (3 * row.width) / 5 - 4;
    // Without this a font narrow enough to fit the value would let the whole-text rows pass
    // without testing anything.
    ASSERT_GT(dc.GetTextExtent(wxString::FromUTF8(row.whole)).GetWidth(), column) << "the value is too wide";
    EXPECT_EQ(std::string(field->fullText), whole);
    EXPECT_EQ(std::string(field->valueCtrl->GetLabel().utf8_str().data()), shown);
    // These kinds run past their column uncut, and truncated stays 0; the checks for cut texts
    // below do not apply to them.
    if (row.shortened == Shortened::kWhole) {
      EXPECT_EQ(shown, whole);
      EXPECT_EQ(field->truncated, 0);
      continue;
    }
    EXPECT_EQ(field->truncated, 1);
    EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8(shown.c_str())).GetWidth(), column) << shown;
    EXPECT_EQ(tipOf(field->valueCtrl), wxString::FromUTF8(row.whole));
    if (row.shortened == Shortened::kPathParts) {
      // rfind with position 0 looks at the start alone, so this asks whether the text begins with
      // the drive.
      EXPECT_EQ(shown.rfind("C:\\", 0), 0u) << shown;
      EXPECT_NE(shown.find("\\...\\"), std::string::npos) << shown;
      EXPECT_EQ(shown.substr(shown.size() - 4), "\\bin") << shown;
    } else {
      // Stops the test before the subtraction below could wrap round for a shorter text.
      ASSERT_GT(shown.size(), 3u);
      EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
      const std::string kept = shown.substr(0, shown.size() - 3);
      EXPECT_EQ(whole.rfind(kept, 0), 0u) << shown;
      // The character after the kept part must be a blank: "first second" is followed by the one
      // before "third", while "first sec" would be followed by "o".
      EXPECT_EQ(whole[kept.size()], ' ') << "cut at a word: " << shown;
    }
  }
}
