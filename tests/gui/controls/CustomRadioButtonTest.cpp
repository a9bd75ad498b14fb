/*
 * Checks a native radio button that has a separate text control as its label, and the common
 * interface for reading and setting toggles. The label must follow the button: its position,
 * tooltip and enabled state are compared after each change to the button. Clicks on the label are
 * sent to the label window itself and have to select the button and post its command. The controls
 * are created on the heap and belong to the frame.
 */
#include "gui/controls/CustomRadioButton.h"

#include "gui/controls/CustomStaticText.h"
#include "tests/gui/controls/ControlTesting.h"

#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>

using namespace guitest;

using CustomRadioButton = ToolkitTest;

TEST_F(CustomRadioButton, SizesItselfAroundTheLabel) {
  // A size of -1 asks the button to measure itself; the wxRB_GROUP style starts a new group.
  wxCustomRadioButton *first = new wxCustomRadioButton(frame(), frame(), 170, "First option", wxPoint(10, 10),
                                                       wxSize(-1, -1), wxRB_GROUP, wxColour(200, 0, 0), 0x808080);
  ASSERT_NE(nullptr, first->label);
  EXPECT_EQ("First option", first->label->GetLabel());
  EXPECT_EQ((Rgb{200, 0, 0}), rgbOf(first->label->GetForegroundColour()));
  EXPECT_NE(nullptr, dynamic_cast<wxCustomStaticText *>(first->label));
  EXPECT_EQ(first->labelOffset, first->label->GetPosition());
  wxClientDC dc(frame());
  dc.SetFont(frame()->GetFont());
  int textWidth = dc.GetTextExtent("First option").x;
  // The expected width is the label's offset plus the measured text plus 3 pixels. The text has to
  // be measured in the frame's font for the sum to match.
  EXPECT_EQ(first->labelOffset.x + textWidth + 3, first->GetSize().x);

  wxCustomRadioButton *fixed = new wxCustomRadioButton(frame(), frame(), 171, "Second", wxPoint(10, 40),
                                                       wxSize(150, 22), 0, wxNullColour, 0x808080);
  EXPECT_EQ(wxSize(150, 22), fixed->GetSize());
  fixed->SetSize(10, 60, 160, 22);
  EXPECT_EQ(fixed->labelOffset, fixed->label->GetPosition()) << "the label stays at its offset";
  fixed->setToolTipText("tip");
  ASSERT_NE(nullptr, fixed->label->GetToolTip());
  EXPECT_EQ("tip", fixed->label->GetToolTip()->GetTip());
  EXPECT_EQ("tip", fixed->GetToolTip()->GetTip());
}

TEST_F(CustomRadioButton, LabelClickSelectsUnlessDisabled) {
  wxCustomRadioButton *first = new wxCustomRadioButton(frame(), frame(), 172, "One", wxPoint(10, 10), wxSize(-1, -1),
                                                       wxRB_GROUP, wxNullColour, 0x808080);
  // Without wxRB_GROUP this button joins the group of the one created just before it, so the
  // creation order matters.
  wxCustomRadioButton *second =
      new wxCustomRadioButton(frame(), frame(), 173, "Two", wxPoint(10, 40), wxSize(-1, -1), 0, wxNullColour, 0x808080);
  first->setValue(true);
  CommandCounter commands(frame(), wxEVT_RADIOBUTTON);
  second->Enable(false);
  EXPECT_FALSE(second->label->IsEnabled());
  // sendMouse calls the handler directly, so the system's own blocking of input to disabled
  // windows does not help here: the click must be ignored by the handling code.
  sendMouse(second->label, wxEVT_LEFT_UP);
  processEvents();
  EXPECT_EQ(0, commands.count) << "a disabled button ignores clicks on its text";
  EXPECT_FALSE(second->getValue());
  second->Enable(true);
  sendMouse(second->label, wxEVT_LEFT_UP);
  EXPECT_TRUE(second->getValue());
  EXPECT_FALSE(first->getValue()) << "the toolkit clears the rest of the group";
  processEvents();
  EXPECT_EQ(1, commands.count);
  EXPECT_EQ(173, commands.lastId);
  EXPECT_EQ(second, second->getWindow());
}

TEST_F(CustomRadioButton, NativeControlsCarryTheInterface) {
  // The default constructor makes no native window yet; Create does, and it has to come before any
  // value is set.
  wxNativeCheckBox *box = new wxNativeCheckBox();
  ASSERT_TRUE(box->Create(frame(), 174, "Check"));
  // Setting through the interface and reading through the native class shows that both act on the
  // same state.
  wxSettableControl *settable = box;
  settable->setValue(true);
  EXPECT_TRUE(box->GetValue());
  EXPECT_TRUE(settable->getValue());
  EXPECT_EQ(box, settable->getWindow());
  wxNativeRadioButton *radio = new wxNativeRadioButton();
  ASSERT_TRUE(radio->Create(frame(), 175, "Radio", wxPoint(0, 30), wxDefaultSize, wxRB_GROUP));
  static_cast<wxSettableControl *>(radio)->setValue(true);
  EXPECT_TRUE(radio->GetValue());
}
