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
    installer.setVariable("PARAM", value);
    DialogFieldDesc desc = describe(kFieldInstallParameter, "Setting", "PARAM", w);
    desc.setTexts("Setting", "PARAM", content, "", description, "", "", tooltip, nullptr);
    return make<InstallParameterField>(desc);
  }
  static wxString tipOf(wxWindow *window) {
    return window->GetToolTip() ? window->GetToolTip()->GetTip() : wxString("<none>");
  }
};

} // namespace

// The value rendered by the kind of its Content, the columns and the tool tips.
TEST_F(InstallParameterFieldTest, ValueRenderedByItsKind) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Row {
    const char *name;
    const char *content;
    const char *value;
    const char *description;
    const char *tooltip;
    const char *shown;
    const char *labelTip;
    const char *valueTip;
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
    EXPECT_EQ(field->label->GetId(), 200);
    EXPECT_EQ(field->valueCtrl->GetId(), 201);
    EXPECT_EQ(field->label->GetSize().x, 196);
    EXPECT_EQ(field->valueCtrl->GetPosition(), wxPoint(25 + 196 + 8, 65));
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
  const int w = ((fiveWidth + sixWidth) / 2 + 4) * 5 / 3 + 2;
  InstallParameterField *several = makeParameter("EditBox", words.c_str(), "", nullptr, w);
  ASSERT_NE(several, nullptr);
  (void)column;
  EXPECT_EQ(std::string(several->shownText), five);
  EXPECT_EQ(several->truncated, 1);
}
