/*
 * Checks the radio button field from its option text to the stored index, in the native look
 * (version 0) and the owner-drawn one (version 1). makeRadio puts the look and the variable CHOICE
 * into the shared installer and builds a field from them. The tests then compare what the buttons
 * show, read through chosen(), with what CHOICE holds after building, loading, clicking and
 * leaving. Fields built one after another in a test start again at id 200 and vertical position
 * 65, so the expected numbers do not grow from row to row.
 */
#include "gui/fields/RadioButtonsField.h"

#include "gui/controls/SettableControl.h"
#include "tests/gui/fields/FieldTestSupport.h"

#include <wx/stattext.h>

#include <algorithm>
#include <string>

using fieldtest::describe;

namespace {

class RadioButtonsFieldTest : public fieldtest::FieldTest {
protected:
  RadioButtonsField *makeRadio(const char *content, const char *style, const char *enable, const char *value,
                               int version = 0, int w = 600) {
    // Look and value are set before make, because the field settles its first choice while it is
    // built: a CHOICE of "big" is already "0" afterwards.
    installer.getUIConfiguration()[kUiRadioButtonVersion] = version;
    installer.setVariable("CHOICE", value);
    DialogFieldDesc desc = describe(kFieldRadioButtons, "Size", "CHOICE", w);
    desc.setTexts("Size", "CHOICE", content, "", "", enable, "", nullptr, style);
    return make<RadioButtonsField>(desc);
  }
  // The options that are on, as their indexes.
  static std::string chosen(RadioButtonsField *field) {
    // The indexes are joined without a separator: options 0 and 2 give "02", no option gives an
    // empty string. A comparison with "1" thus also proves that no second button is on.
    std::string out;
    for (int j = 0; j < field->optionCount; ++j)
      if (field->buttons[j]->getValue())
        out += std::to_string(j);
    return out;
  }
};

} // namespace

TEST(RadioButtonsOptions, ContentSplitsIntoOptions) {
  struct Row {
    const char *name;
    const char *content;
    std::vector<std::string> expected;
  } rows[] = {
      {"three", "a;b;c", {"a", "b", "c"}},
      {"trailing separator adds none", "a;b;", {"a", "b"}},
      {"leading separator adds an empty first", ";a", {"", "a"}},
      {"empty between separators", "a;;b", {"a", "", "b"}},
      {"empty", "", {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RadioButtonsField::splitOptions(row.content), row.expected);
  }
}

// Layouts: positions, ids and heights of horizontal and vertical fields in both looks.
TEST_F(RadioButtonsFieldTest, LayoutFromTheStyle) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Row {
    const char *name;
    const char *style;
    int version;
    bool horizontal;
  } rows[] = {
      {"vertical native", "", 0, false},
      {"horizontal native", "horizontal", 0, true},
      {"later word wins", "horizontal;vertical", 0, false},
      {"horizontal owner-drawn", "Horizontal", 1, true},
      {"vertical owner-drawn", "vertical", 1, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RadioButtonsField *field = makeRadio("Small;Medium;Large", row.style, "", "1", row.version);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->horizontal, row.horizontal);
    ASSERT_EQ(field->optionCount, 3);
    EXPECT_EQ(field->label->GetId(), 200);
    EXPECT_EQ(field->label->GetPosition(), wxPoint(25, 73));
    EXPECT_EQ(nextId, 204);
    const int labelHeight = field->label->GetSize().y;
    const int offset = row.version == 1 ? 0 : 8;
    // Both layouts start with the label between two gaps of 8. A vertical field adds 8 plus the
    // button's height for each option and a last 8; a horizontal one shares the label's row and
    // grows by what its tallest button exceeds the label.
    int expectedHeight = 2 * 8 + labelHeight;
    int rowY = 73 + 8 + labelHeight;
    int tallest = labelHeight;
    for (int j = 0; j < 3; ++j) {
      wxWindow *button = field->buttons[j]->getWindow();
      EXPECT_EQ(button->GetId(), 201 + j);
      tallest = std::max(tallest, button->GetSize().y);
      // Nothing of the field reaches into the next one.
      EXPECT_LE(button->GetRect().GetBottom(), y) << j;
      // 133 is the width of 600 less the 200 before the options, divided by three in whole
      // numbers. Native buttons thus stand at x 233, 366 and 499.
      if (row.horizontal) {
        EXPECT_EQ(button->GetPosition(), wxPoint(25 + 200 + j * 133 + offset, 73)) << j;
      } else {
        EXPECT_EQ(button->GetPosition(), wxPoint(25 + offset, rowY)) << j;
        rowY += 8 + button->GetSize().y;
        expectedHeight += 8 + button->GetSize().y;
      }
    }
    if (!row.horizontal)
      expectedHeight += 8;
    else
      expectedHeight += tallest - labelHeight;
    EXPECT_EQ(field->height, expectedHeight);
    EXPECT_EQ(y, 65 + expectedHeight);
    EXPECT_EQ(chosen(field), "1");
  }
}

// The stored index chooses; a word or a disabled option falls back; allow_empty chooses nothing.
TEST_F(RadioButtonsFieldTest, ChoiceFromTheVariableAndTheConditions) {
  ASSERT_NO_FATAL_FAILURE(open());
  installer.setVariable("YES", "1");
  installer.setVariable("NO", "0");
  // While building, the fallback is the first enabled option: index 1 switched off by "[YES]|[NO]"
  // goes to 0 although option 2 is enabled. Options past the end of the condition list count as
  // enabled, so "[NO]" alone gives 011. With all options off nothing is shown, yet CHOICE keeps
  // its "0".
  struct Row {
    const char *name;
    const char *style;
    const char *enable;
    const char *value;
    int version;
    const char *shown;
    const char *variableAfterBuild;
    const char *enabled;
    bool labelEnabled;
    const char *variableOnLeaving;
  } rows[] = {
      {"index", "", "", "2", 0, "2", "2", "111", true, "2"},
      {"a number followed by text", "", "", "1x", 0, "1", "1x", "111", true, "1"},
      {"a word chooses the first and commits it", "", "", "big", 0, "0", "0", "111", true, "0"},
      {"out of range", "", "", "7", 1, "0", "0", "111", true, "0"},
      {"empty allowed", "allow_empty", "", "", 0, "", "", "111", true, ""},
      {"empty allowed owner-drawn", "allow_empty", "", "", 1, "", "", "111", true, ""},
      {"second disabled by its condition", "", "[YES]|[NO]", "1", 0, "0", "0", "101", true, "0"},
      {"fewer conditions than options", "", "[NO]", "0", 0, "1", "1", "011", true, "1"},
      {"every condition false", "", "[NO]|[NO]|[NO]", "0", 0, "", "0", "000", false, "0"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RadioButtonsField *field = makeRadio("Small;Medium;Large", row.style, row.enable, row.value, row.version);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(chosen(field), row.shown);
    EXPECT_EQ(variable("CHOICE"), row.variableAfterBuild);
    std::string enabled;
    for (int j = 0; j < 3; ++j) {
      enabled += field->optionEnabled[j] ? '1' : '0';
      EXPECT_EQ(field->buttons[j]->getWindow()->IsEnabled(), field->optionEnabled[j]) << j;
    }
    EXPECT_EQ(enabled, row.enabled);
    EXPECT_EQ(field->label->IsEnabled(), row.labelEnabled);
    field->storeValue();
    // An empty variableOnLeaving stands for no change since the build. The value "1x" shows the
    // difference: it survives the build and becomes "1" when storeValue writes the index.
    EXPECT_EQ(variable("CHOICE"), row.variableOnLeaving[0] ? row.variableOnLeaving : row.variableAfterBuild);
  }
}

// A later loadValue of a disabled option's index moves on to the next enabled one, wrapping.
TEST_F(RadioButtonsFieldTest, LoadOfADisabledOptionWrapsToTheNextEnabled) {
  ASSERT_NO_FATAL_FAILURE(open());
  installer.setVariable("SECOND", "1");
  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    RadioButtonsField *field = makeRadio("A;B", "", "1|[SECOND]", "1", version);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(chosen(field), "1");
    installer.setVariable("SECOND", "0");
    // The load has to evaluate the conditions again, or option 1 would stay on after SECOND became
    // 0. With two options, the next one after 1 is 0.
    field->loadValue();
    EXPECT_EQ(chosen(field), "0");
    installer.setVariable("SECOND", "1");
    installer.setVariable("CHOICE", "1");
    field->loadValue();
    EXPECT_EQ(chosen(field), "1") << "only one option stays on";
  }
}

// A click writes the index; the owner-drawn buttons clear the others themselves.
TEST_F(RadioButtonsFieldTest, ClickWritesTheIndex) {
  ASSERT_NO_FATAL_FAILURE(open());
  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    RadioButtonsField *field = makeRadio("A;B;C", "", "", "0", version);
    ASSERT_NE(field, nullptr);
    // Option 0 is on from the build, so a result of "2" also shows that it went off. The event
    // carries 203, the id of the third option after the label's 200.
    field->buttons[2]->setValue(true);
    command(wxEVT_RADIOBUTTON, 203);
    EXPECT_EQ(variable("CHOICE"), "2");
    EXPECT_EQ(chosen(field), "2");
  }
}

// More options than the field holds: 20 are built and the rest dropped with a warning.
TEST_F(RadioButtonsFieldTest, TwentyFiveOptionsBuildTwentyWithAWarning) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::string content;
  for (int i = 0; i < 25; ++i)
    content += "Option " + std::to_string(i) + ";";
  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    // Emptied for each look, or the warning from the first round would satisfy the check in the
    // second.
    log.text.clear();
    RadioButtonsField *field =
        makeRadio(content.c_str(), "", "1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|0", "24", version);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->optionCount, 20);
    EXPECT_EQ(nextId, 221);
    for (int j = 0; j < 20; ++j)
      EXPECT_NE(field->buttons[j], nullptr) << j;
    // Index 24 exists among the 25 options of the text but not among the 20 built, so it falls
    // back to the first like any value out of range.
    EXPECT_EQ(chosen(field), "0") << "an index past the built options is not chosen";
    EXPECT_TRUE(log.has("WARNING: The radio buttons of CHOICE have 25 options; only the first 20 are shown"))
        << log.text;
  }
}
