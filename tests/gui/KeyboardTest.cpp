// The window driven from the keyboard: where the focus goes, which controls Tab stops at, and
// what Escape, Return and the Alt letters press.
#include "gui/controls/DialogButtons.h"
#include "gui/controls/OwnerDrawnToggles.h"
#include "tests/gui/WindowTestSupport.h"

#include <wx/html/htmlwin.h>

#include <windows.h>

#include <set>

using windowtest::WindowTest;

namespace {

class Keyboard : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openProduct());
    frame()->Raise();
    processEvents();
  }
  void TearDown() override {
    setAlt(false);
    WindowTest::TearDown();
  }

  wxWindow *focused() { return wxWindow::FindFocus(); }
  // The focused control once the window's events of the next moments are handled (its timer
  // looks after the focus every second as well).
  wxWindow *focusedSoon(wxWindow *expected) {
    for (int waited = 0; waited < 2500 && focused() != expected; waited += 50) {
      processEvents();
      Sleep(50);
    }
    return focused();
  }
  wxWindow *control(const char *label) {
    PageButton *entry = button(label);
    return entry ? entry->control : nullptr;
  }
  // A key as the message loop hands it to the frame's key table, with Alt held or not.
  void key(int code, bool alt = false) {
    setAlt(alt);
    MSG msg = {};
    msg.hwnd = focused() ? static_cast<HWND>(focused()->GetHWND()) : static_cast<HWND>(frame()->GetHWND());
    msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    msg.wParam = static_cast<WPARAM>(code);
    msg.lParam = 1 | (alt ? 0x20000000 : 0);
    frame()->MSWTranslateMessage(&msg);
    setAlt(false);
    processEvents();
  }
  void setAlt(bool down) {
    BYTE keys[256] = {};
    if (!GetKeyboardState(keys))
      return;
    keys[VK_MENU] = keys[VK_LMENU] = down ? 0x80 : 0;
    SetKeyboardState(keys);
  }
  bool confirmationShown() { return button("&Yes") && control("&Yes")->IsShown(); }
  virtual void openProduct() { open(); }

  // A key as the keyboard gives it: down and up posted to the focused control, and handled by the
  // message loop as every key is (the key tables, the dialog navigation, the control itself).
  void type(int code) {
    HWND target = focused() ? static_cast<HWND>(focused()->GetHWND()) : static_cast<HWND>(frame()->GetHWND());
    PostMessage(target, WM_KEYDOWN, static_cast<WPARAM>(code), 1);
    PostMessage(target, WM_KEYUP, static_cast<WPARAM>(code), 0xC0000001);
    processEvents();
  }
  // Tab, as often as it takes, to the control; false when it never got there.
  bool tabTo(wxWindow *target) {
    for (int step = 0; step < 30 && focused() != target; ++step)
      type(VK_TAB);
    return focused() == target;
  }
  // The shown one-line text box of the page that holds the variable's value.
  wxTextCtrl *textBoxOf(const char *name) {
    const wxString value = wxString::FromUTF8(variable(name));
    for (wxWindow *child : frame()->panel->GetChildren())
      if (auto *box = dynamic_cast<wxTextCtrl *>(child))
        if (box->IsShown() && !box->IsMultiLine() && box->GetValue() == value)
          return box;
    return nullptr;
  }
};

// The window tests' product with its real edit boxes; native buttons.
class FieldKeyboard : public Keyboard {
protected:
  void openProduct() override { open(1.0, windowtest::windowPayload(), true); }
};

// The sample product: native buttons, and Next of its Options page starts the copy.
class SampleKeyboard : public Keyboard {
protected:
  void openProduct() override {
    open(1.0, testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/sample.bin"), true);
  }
};

// The frameless themed product, whose buttons are all owner-drawn.
class ThemedKeyboard : public Keyboard {
protected:
  void openProduct() override {
    open(1.0, testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/themed.bin"), true);
  }
};

} // namespace

// The default button has the focus on each page: on the first one, on the next one while Next
// is still disabled (then the first usable button), and once Next is enabled, as after a copy.
TEST_F(Keyboard, FocusGoesToTheDefaultButtonOfEveryPage) {
  ASSERT_NE(control("&Next"), nullptr);
  EXPECT_EQ(focusedSoon(control("&Next")), control("&Next"));

  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  ASSERT_FALSE(control("&Next")->IsEnabled()) << "the empty folder keeps Next disabled";
  EXPECT_EQ(focusedSoon(control("&Back")), control("&Back")) << "the only usable button holds the focus meanwhile";

  field(0)->text->ChangeValue("C:\\target");
  gui.updateDialog(installer.getCurrentDialog(), installer.getCurrentSubDialog(), 2, false);
  ASSERT_TRUE(control("&Next")->IsEnabled());
  EXPECT_EQ(focusedSoon(control("&Next")), control("&Next")) << "the enabled default button takes the focus back";

  // Disabled while a step runs, the focus goes nowhere; enabled again, it is back on Next.
  gui.enableControls(false);
  control("&Next")->Enable(false);
  gui.enableControls(true);
  control("&Next")->Enable(true);
  gui.enableControls(true);
  EXPECT_EQ(focusedSoon(control("&Next")), control("&Next"));
}

// Tab stops only at controls that show the focus: never at a label, an HTML document or the page
// panel itself.
TEST_F(Keyboard, TabPassesTheTextElementsBy) {
  std::set<wxWindow *> texts;
  for (int i = 0; i < frame()->mainElements.count; ++i) {
    PageElement &entry = frame()->mainElements.items[i];
    if (!entry.control || (entry.kind != kElementText && entry.kind != kElementHtmlEditText))
      continue;
    texts.insert(entry.control);
    for (wxWindow *child : entry.control->GetChildren())
      texts.insert(child);
  }
  ASSERT_GE(texts.size(), 4u) << "the page has labels and a document";
  wxWindow *start = focused();
  ASSERT_EQ(start, control("&Next"));
  std::set<wxWindow *> stops;
  for (int step = 0; step < 40; ++step) {
    focused()->Navigate(wxNavigationKeyEvent::IsForward);
    processEvents();
    wxWindow *now = focused();
    ASSERT_NE(now, nullptr) << "Tab lost the focus at step " << step;
    EXPECT_EQ(texts.count(now), 0u) << "Tab stopped at a text element: " << now->GetName();
    EXPECT_NE(now, frame()->panel);
    stops.insert(now);
    if (now == start)
      break;
  }
  EXPECT_EQ(focused(), start) << "Tab comes round to Next";
  EXPECT_GE(stops.size(), 3u) << "buttons and the field are stops";
}

// Escape is the page's Cancel and, on the exit confirmation, its No; Alt and a button's letter
// press that button there as on the pages.
TEST_F(Keyboard, EscapeCancelsAndTheConfirmationAnswersItsLetters) {
  key(VK_ESCAPE);
  ASSERT_TRUE(confirmationShown()) << "Escape opens the exit confirmation";
  EXPECT_EQ(focusedSoon(control("&No")), control("&No")) << "the confirmation's default button has the focus";
  key(VK_ESCAPE);
  EXPECT_FALSE(confirmationShown()) << "Escape on the confirmation is No";
  ASSERT_EQ(pageName(), "Welcome");
  EXPECT_EQ(focusedSoon(control("&Next")), control("&Next"));

  key(VK_ESCAPE);
  ASSERT_TRUE(confirmationShown());
  key('N', true);
  EXPECT_FALSE(confirmationShown()) << "Alt+N is No";
  EXPECT_FALSE(installer.isExitConfirmed());

  key(VK_ESCAPE);
  ASSERT_TRUE(confirmationShown());
  key('Y', true);
  EXPECT_TRUE(installer.isExitConfirmed()) << "Alt+Y is Yes";
}

// Alt and a letter press the page's button; while the exit confirmation covers the page, the
// covered buttons' letters press nothing.
TEST_F(Keyboard, LettersOfACoveredPageDoNothing) {
  key('P', true);
  EXPECT_EQ(variable("PRESSED"), "1") << "Alt+P presses the page's Press button";
  installer.setVariable("PRESSED", "0");
  key(VK_ESCAPE);
  ASSERT_TRUE(confirmationShown());
  key('P', true);
  EXPECT_EQ(variable("PRESSED"), "0") << "the covered Press button is not pressed";
}

// Owner-drawn buttons of a frameless window answer the keyboard as native ones do: Return
// presses the focused default button, Escape opens the exit confirmation, whose buttons answer
// their Alt letters.
TEST_F(ThemedKeyboard, OwnerDrawnButtonsOfAFramelessWindowAnswerTheKeys) {
  ASSERT_FALSE(frame()->HasFlag(wxCAPTION)) << "the themed window is frameless";
  ASSERT_NE(control("&Next"), nullptr);
  EXPECT_EQ(focusedSoon(control("&Next")), control("&Next"));
  key(VK_RETURN);
  ASSERT_EQ(pageName(), "Licence") << "Return is Next";
  EXPECT_EQ(focusedSoon(control("&Next")), control("&Next")) << "the next page's default button has the focus";

  key(VK_ESCAPE);
  ASSERT_TRUE(confirmationShown()) << "Escape opens the exit confirmation";
  EXPECT_EQ(focusedSoon(control("&No")), control("&No"));
  key('N', true);
  EXPECT_FALSE(confirmationShown()) << "Alt+N is No";
  ASSERT_EQ(pageName(), "Licence");

  key(VK_ESCAPE);
  ASSERT_TRUE(confirmationShown());
  key('Y', true);
  EXPECT_TRUE(installer.isExitConfirmed()) << "Alt+Y is Yes";
}

// Return in an edit box presses the page's default button, as in any wizard: typed from the
// keyboard alone, Tab to the box and Return go to the next page.
TEST_F(FieldKeyboard, ReturnInAnEditBoxPressesTheDefaultButton) {
  ASSERT_EQ(pageName(), "Welcome");
  wxTextCtrl *name = textBoxOf("NAME");
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(tabTo(name)) << "Tab reaches the edit box";
  type(VK_RETURN);
  EXPECT_EQ(pageName(), "Options") << "Return in the edit box is Next";
}

// Where the default button starts the copy, Return in the folder box does not press it: it moves
// on to the next control, and the page stays until Next itself is pressed.
TEST_F(SampleKeyboard, ReturnInTheFolderBoxDoesNotStartTheCopy) {
  type(VK_RETURN);
  ASSERT_EQ(pageName(), "Options") << "Return on the focused Next is Next";
  wxTextCtrl *folder = textBoxOf("INSTALLDIR");
  ASSERT_NE(folder, nullptr);
  ASSERT_TRUE(tabTo(folder)) << "Tab reaches the folder box";
  type(VK_RETURN);
  EXPECT_EQ(pageName(), "Options") << "Return in the folder box starts nothing";
  EXPECT_FALSE(installer.isCopyRunning());
  EXPECT_NE(focused(), folder) << "Return moves on to the next control";
  EXPECT_NE(focused(), nullptr);
  EXPECT_EQ(folder->GetValue(), wxString::FromUTF8(variable("INSTALLDIR"))) << "the box keeps its text";
}

// On the owner-drawn pages likewise: Return in the folder box of a page whose Next only leads to
// the summary presses Next.
TEST_F(ThemedKeyboard, ReturnInATextBoxPressesNextWhereNextStartsNothing) {
  type(VK_RETURN);
  type(VK_RETURN);
  ASSERT_EQ(pageName(), "Options") << "Return on the focused Next is Next";
  wxTextCtrl *folder = textBoxOf("INSTALLDIR");
  ASSERT_NE(folder, nullptr);
  ASSERT_TRUE(tabTo(folder)) << "Tab reaches the folder box";
  type(VK_RETURN);
  EXPECT_EQ(pageName(), "Prepare") << "Return in the folder box is Next";
}

// The licence's Next is enabled only while its box is ticked: Space on the box takes it away, and
// Return then leaves the page where it is, until Space ticks the box again.
TEST_F(ThemedKeyboard, TheLicencesNextWaitsForItsBoxTicked) {
  type(VK_RETURN);
  ASSERT_EQ(pageName(), "Licence");
  ASSERT_EQ(variable("ACCEPT"), "1");
  ASSERT_TRUE(control("&Next")->IsEnabled());
  wxSpecialCheckBox *box = nullptr;
  for (wxWindow *child : frame()->panel->GetChildren())
    if (auto *found = dynamic_cast<wxSpecialCheckBox *>(child))
      if (found->IsShown())
        box = found;
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(tabTo(box)) << "Tab reaches the licence's box";
  type(VK_SPACE);
  EXPECT_EQ(variable("ACCEPT"), "0");
  EXPECT_FALSE(control("&Next")->IsEnabled()) << "Next waits for the box";
  type(VK_RETURN);
  EXPECT_EQ(pageName(), "Licence") << "Return goes nowhere while Next is disabled";
  type(VK_SPACE);
  EXPECT_EQ(variable("ACCEPT"), "1");
  EXPECT_TRUE(control("&Next")->IsEnabled());
}

// Return on the focused licence link opens the licence and presses nothing else: the page stays,
// and the copy that its Next would start does not begin.
TEST_F(SampleKeyboard, ReturnOnTheFocusedLinkOpensItAndNotNext) {
  type(VK_RETURN);
  ASSERT_EQ(pageName(), "Options");
  wxSpecialLinkButton *link = nullptr;
  for (wxWindow *child : frame()->panel->GetChildren())
    if (auto *found = dynamic_cast<wxSpecialLinkButton *>(child))
      if (found->IsShown())
        link = found;
  ASSERT_NE(link, nullptr) << "the licence link";
  ASSERT_TRUE(tabTo(link)) << "Tab reaches the link";
  type(VK_RETURN);
  EXPECT_EQ(installer.opened, (std::vector<std::string>{"https://example.invalid/sample/licence"}));
  EXPECT_EQ(pageName(), "Options") << "Return on the link is not Next";
  EXPECT_FALSE(installer.isCopyRunning());
  EXPECT_EQ(focused(), link) << "the focus stays on the link";
}
