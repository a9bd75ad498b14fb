/*
 * Tests the check box field in its native and owner-drawn looks. A helper sets the look and the
 * variable's text before the field is built, because both are read during building. The tests then
 * follow the state both ways: from the variable into the control, when built and at loadValue, and
 * from the control back to the variable, on a click or at storeValue.
 */
#include "gui/fields/CheckBoxField.h"

#include "gui/controls/OwnerDrawnToggles.h"
#include "gui/controls/PageFont.h"
#include "gui/controls/SettableControl.h"
#include "tests/gui/fields/FieldTestSupport.h"

#include <algorithm>

using fieldtest::describe;

namespace {

class CheckBoxFieldTest : public fieldtest::FieldTest {
protected:
  CheckBoxField *makeBox(int version, const char *value) {
    // Version 0 gives the native box and version 1 the owner-drawn one. A null value leaves the
    // variable as it is.
    installer.getUIConfiguration()[kUiCheckBoxVersion] = version;
    if (value)
      installer.setVariable("BOX", value);
    return make<CheckBoxField>(describe(kFieldCheckBox, "Install the extras", "BOX"));
  }
};

} // namespace

// The variable's text at build time, then at loadValue, in both looks; the box and its size.
TEST_F(CheckBoxFieldTest, StateAndSizeFromTheDescription) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Building and loading read the text differently: when built, the box is on if the text begins
  // with 1, while loadValue also turns it on for "true" and for an empty text.
  struct Row {
    const char *name;
    const char *value;
    bool onWhenBuilt;
    bool onAfterLoad;
  } rows[] = {
      {"one", "1", true, true},      {"begins with 1", "1abc", true, true},
      {"true", "true", false, true}, {"zero", "0", false, false},
      {"empty", "", false, true},
  };
  for (int version : {0, 1}) {
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(row.name) + (version ? " owner-drawn" : " native"));
      CheckBoxField *field = makeBox(version, row.value);
      ASSERT_NE(field, nullptr);
      ASSERT_NE(field->control, nullptr);
      wxWindow *window = field->control->getWindow();
      EXPECT_EQ(field->labelControl, window);
      EXPECT_EQ(window->GetId(), 200);
      // The field takes a single id: the box has 200 and the next control would get 201.
      EXPECT_EQ(nextId, 201);
      EXPECT_EQ(window->GetPosition(), wxPoint(25, 65));
      EXPECT_EQ(field->height, window->GetSize().y + 12);
      EXPECT_EQ(y, 65 + field->height);
      EXPECT_EQ(field->control->getValue(), row.onWhenBuilt);
      field->loadValue();
      EXPECT_EQ(field->control->getValue(), row.onAfterLoad);
      if (version == 1) {
        EXPECT_NE(dynamic_cast<wxSpecialCheckBox *>(field->control), nullptr);
        wxFont font = makeFont(15, 1, frame()->panel);
        int tw = 0, th = 0;
        frame()->GetTextExtent("Install the extras", &tw, &th, nullptr, nullptr, &font);
        // With a text 110 wide and 20 high, h is max(36, 22) = 36 and the window is 36 + 6 + 110 =
        // 152 wide. The font must match the control's own, or the measured text differs.
        const int h = std::max(36, th + 2);
        EXPECT_EQ(window->GetSize(), wxSize(h + 6 + tw, h));
      } else {
        EXPECT_NE(dynamic_cast<wxNativeCheckBox *>(field->control), nullptr);
      }
    }
  }
}

// A click writes the new state at once; a state equal to the variable writes nothing; a hidden
// field stores nothing when the page is left.
TEST_F(CheckBoxFieldTest, ClickWritesTheVariable) {
  ASSERT_NO_FATAL_FAILURE(open());
  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    CheckBoxField *field = makeBox(version, "1");
    ASSERT_NE(field, nullptr);
    // The control is changed first and the event sent afterwards, since the handler reads the
    // state from the control.
    field->control->setValue(false);
    command(wxEVT_CHECKBOX, 200);
    EXPECT_EQ(variable("BOX"), "0");
    field->control->setValue(true);
    command(wxEVT_CHECKBOX, 200);
    EXPECT_EQ(variable("BOX"), "1");
    installer.setVariable("BOX", "0");
    field->control->setValue(false);
    command(wxEVT_CHECKBOX, 200);
    EXPECT_EQ(variable("BOX"), "0");
    // The control is now on while the variable is "0", so a store by the hidden field would show
    // up as "1".
    field->control->setValue(true);
    field->setVisible(false);
    field->storeValue();
    EXPECT_EQ(variable("BOX"), "0") << "a hidden field stores nothing";
    field->setVisible(true);
    field->storeValue();
    EXPECT_EQ(variable("BOX"), "1");
  }
}

// The owner-drawn box toggles itself on a click and reports it through the frame.
TEST_F(CheckBoxFieldTest, OwnerDrawnBoxReportsItsOwnClick) {
  ASSERT_NO_FATAL_FAILURE(open());
  CheckBoxField *field = makeBox(1, "0");
  ASSERT_NE(field, nullptr);
  auto *box = dynamic_cast<wxSpecialCheckBox *>(field->control);
  ASSERT_NE(box, nullptr);
  // The test does not set the state here: the box starts off, so both the control and the variable
  // must have changed through this one command.
  box->sendCommand(200);
  processEvents();
  EXPECT_TRUE(box->getValue());
  EXPECT_EQ(variable("BOX"), "1");
}
