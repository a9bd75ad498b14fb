/*
 * Checks what owner-drawn controls share: label splitting, colour blending, mouse, focus and key
 * handling, and painting. A small subclass turns its state into one solid colour, so a single
 * pixel tells which state the paint code saw. Events go straight to the control's handler, and the
 * tests then read its public state fields. Click commands are queued, so processEvents has to run
 * before a counter on the frame sees them. The mnemonic display flag is static, so it outlives a
 * control and is reset after each test.
 */
#include "gui/controls/CustomControl.h"

#include "tests/gui/controls/ControlTesting.h"

#include <wx/dc.h>

using namespace guitest;

namespace {

// Paints its whole size in one colour per state, so that tests see which look it shows.
class Probe : public wxCustomControl {
public:
  // Without colour arrays the four colours stay unset, which the plain control below relies on.
  Probe(wxWindow *parent, int id, const wxString &label, const int *normal = nullptr, const int *active = nullptr)
      : wxCustomControl(parent, id, label, wxPoint(10, 10), wxSize(60, 30), normal, active, 0, 0, nullptr) {}
  void paint(wxDC &dc) override {
    // The order of the tests is the precedence: disabled hides pressed, and pressed hides hovered.
    // A pressed and hovered probe is therefore red.
    wxColour colour = !enabled  ? wxColour(90, 90, 90)
                      : pressed ? wxColour(255, 0, 0)
                      : hovered ? wxColour(0, 255, 0)
                                : wxColour(0, 0, 255);
    // Without this the rectangle would get an outline in whatever pen the context holds, and the
    // corner pixels would not have the state's colour.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(0, 0, size.x, size.y);
  }
};

class CustomControl : public ToolkitTest {
protected:
  // The flag is static, so a test that leaves it set would change how controls look in the tests
  // that follow.
  void TearDown() override {
    wxCustomControl::showMnemonics = false;
    ToolkitTest::TearDown();
  }
};

} // namespace

TEST_F(CustomControl, SplitsTheLabelAtItsFirstAmpersand) {
  struct Row {
    const char *name;
    const char *label;
    bool hasMnemonic;
    const char *text, *before, *mnemonic, *after;
  };
  const Row rows[] = {
      {"mnemonic inside", "Ne&xt", true, "Next", "Ne", "x", "t"},
      {"mnemonic first", "&Back", true, "Back", "", "B", "ack"},
      {"no ampersand", "Cancel", false, "Cancel", "", "", ""},
      {"ampersand last", "Exit&", true, "Exit", "Exit", "", ""},
      {"doubled ampersand is the mnemonic", "A&&B", true, "A&B", "A", "&", "B"},
      {"only the first counts", "&One &Two", true, "One &Two", "", "O", "ne &Two"},
  };
  // One control takes every label in turn, so a row also shows that the pieces of the previous
  // label are replaced: "Cancel" has to empty what "&Back" left behind.
  Probe control(frame(), 101, "x");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    control.SetLabel(row.label);
    EXPECT_EQ(row.hasMnemonic, control.hasMnemonic);
    EXPECT_EQ(row.text, control.text);
    EXPECT_EQ(row.before, control.textBefore);
    EXPECT_EQ(row.mnemonic, control.mnemonic);
    EXPECT_EQ(row.after, control.textAfter);
  }
  Probe built(frame(), 102, "Ne&xt");
  EXPECT_TRUE(built.hasMnemonic);
  EXPECT_EQ("Next", built.text);
  built.SetLabel("Plain");
  EXPECT_FALSE(built.hasMnemonic);
  EXPECT_TRUE(built.textBefore.empty() && built.mnemonic.empty() && built.textAfter.empty());
}

TEST_F(CustomControl, ColoursAreLaidOverTheParentBackgroundOnce) {
  frame()->SetBackgroundColour(wxColour(0, 0, 200));
  const int normal[2] = {colourValue(200, 0, 0), colourValue(0, 0, 0, 0)};
  // Alpha 51 is 51 / 255 = 0.2, so white over (0, 0, 200) gives 255 * 0.2 = 51 for red and green.
  const int active[2] = {colourValue(255, 255, 255, 51), colourValue(10, 20, 30)};
  Probe control(frame(), 103, "x", normal, active);
  EXPECT_EQ((Rgb{200, 0, 0}), rgbOf(control.background));
  EXPECT_EQ((Rgb{0, 0, 200}), rgbOf(control.foreground)) << "transparent: the parent's background";
  // 255 * 0.2 + 200 * 0.8 is 210.99999 in single precision.
  EXPECT_EQ((Rgb{51, 51, 210}), rgbOf(control.activeBackground));
  EXPECT_EQ((Rgb{10, 20, 30}), rgbOf(control.activeForeground));
  frame()->SetBackgroundColour(wxColour(0, 0, 0));
  EXPECT_EQ((Rgb{0, 0, 200}), rgbOf(control.foreground)) << "read once, at construction";

  Probe plain(frame(), 104, "x");
  EXPECT_FALSE(plain.background.IsOk());
  EXPECT_FALSE(plain.activeForeground.IsOk());
  EXPECT_EQ(frame()->GetFont(), plain.font) << "the parent's font without one of its own";
}

TEST_F(CustomControl, MouseStatesFollowTheEvents) {
  Probe control(frame(), 105, "x");
  // The counter sits on the frame because command events travel up from a control to its parents.
  CommandCounter commands(frame(), wxEVT_BUTTON);
  sendMouse(&control, wxEVT_ENTER_WINDOW);
  EXPECT_TRUE(control.hovered);
  EXPECT_FALSE(control.pressed);
  EXPECT_EQ((Rgb{0, 255, 0}), pixelAt(render(control), 5, 5));
  sendMouse(&control, wxEVT_LEFT_DOWN, true);
  EXPECT_TRUE(control.pressed);
  sendMouse(&control, wxEVT_LEAVE_WINDOW);
  EXPECT_FALSE(control.hovered);
  EXPECT_FALSE(control.pressed) << "leaving with the button held clears pressed";
  // The flag says that the button is held while the pointer comes back, which is what restores the
  // pressed look without a new button-down event.
  sendMouse(&control, wxEVT_ENTER_WINDOW, true);
  EXPECT_TRUE(control.pressed) << "entering with the button down shows the pressed look at once";
  EXPECT_EQ((Rgb{255, 0, 0}), pixelAt(render(control), 5, 5));
  sendMouse(&control, wxEVT_LEFT_UP);
  EXPECT_FALSE(control.pressed);
  EXPECT_EQ(0, commands.count) << "posted, not sent";
  processEvents();
  EXPECT_EQ(1, commands.count);
  EXPECT_EQ(105, commands.lastId);

  control.Enable(false);
  EXPECT_FALSE(control.enabled);
  EXPECT_FALSE(control.IsEnabled());
  EXPECT_EQ((Rgb{90, 90, 90}), pixelAt(render(control), 5, 5));
  EXPECT_TRUE(control.Enable(true));
}

TEST_F(CustomControl, FocusFollowsTheEvents) {
  Probe control(frame(), 106, "x");
  // The focus events are made by hand, so the result does not depend on whether the window system
  // really gives the window the focus.
  wxFocusEvent gained(wxEVT_SET_FOCUS, 106);
  control.GetEventHandler()->ProcessEvent(gained);
  EXPECT_TRUE(control.focused);
  wxFocusEvent lost(wxEVT_KILL_FOCUS, 106);
  control.GetEventHandler()->ProcessEvent(lost);
  EXPECT_FALSE(control.focused);
}

TEST_F(CustomControl, KeysClickNavigateOrTravelUp) {
  Probe first(frame(), 107, "x");
  CommandCounter commands(frame(), wxEVT_BUTTON);
  EXPECT_FALSE(sendKey(&first, WXK_SPACE)) << "Space is consumed";
  processEvents();
  EXPECT_EQ(1, commands.count);
  EXPECT_EQ(107, commands.lastId);

  int reachedFrame = 0;
  frame()->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent &event) {
    ++reachedFrame;
    // Skipping lets the event go on to further handlers, so counting does not consume it.
    event.Skip();
  });
  sendKey(&first, WXK_RETURN);
  EXPECT_EQ(1, reachedFrame) << "Enter is not the control's: it travels up to the frame";
  processEvents();
  EXPECT_EQ(1, commands.count);
  EXPECT_FALSE(sendKey(&first, WXK_DOWN)) << "arrows are consumed";
  EXPECT_EQ(1, reachedFrame);
}

// A new control leaves the mnemonic display alone: the others keep showing their mnemonics while
// Alt is held.
TEST_F(CustomControl, ConstructionKeepsTheMnemonicDisplay) {
  Probe first(frame(), 108, "&First");
  // A key-down with Alt held turns the display on and one without Alt turns it off, whichever
  // control receives it.
  sendKey(&first, 'F', true);
  EXPECT_TRUE(wxCustomControl::showMnemonics);
  Probe second(frame(), 109, "&Second");
  EXPECT_TRUE(wxCustomControl::showMnemonics);
  sendKey(&second, 'S', false);
  EXPECT_FALSE(wxCustomControl::showMnemonics);
}

// The paint handler draws through the control's paint into the window in one step.
TEST_F(CustomControl, PaintHandlerShowsThePaintedLook) {
  Probe control(frame(), 110, "x");
  // Writing the field does not redraw anything, hence the explicit repaint before the window's
  // pixels are read.
  control.hovered = true;
  control.repaint();
  processEvents();
  wxImage shown = windowPixels(&control);
  EXPECT_EQ((Rgb{0, 255, 0}), pixelAt(shown, 0, 0));
  // Opposite corner of the 60 x 30 control, so the two pixels together show that the whole area
  // was painted.
  EXPECT_EQ((Rgb{0, 255, 0}), pixelAt(shown, 59, 29));
}
