/*
 * Builds directory fields in both looks on a live page and follows a path from typing or the
 * folder chooser, through cleaning, into the FOLDER variable. The chooser is replaced by a
 * function that answers from two file-level variables, so no dialog opens; a test fills them in
 * before it sends the browse button's command. Each test calls open() first and then makeFolder(),
 * which sets the look and the starting value before the field is built. The last test feeds
 * hand-made mouse and focus events to the alternative look and compares its colours with the
 * theme's.
 */
#include "gui/fields/DirectoryField.h"

#include "engine/Installer.h"
#include "gui/controls/CustomControl.h"
#include "tests/gui/fields/FieldTestSupport.h"

#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

using fieldtest::describe;

namespace {

wxString chosenPath;
// SetUp puts this back to true, since a file-level variable outlives the test that changed it.
// chosenPath is not reset, so a test sets it before it sends the button command.
bool chooserAnswers = true;
bool fakeChooser(wxWindow *, const wxString &, wxString *chosen) {
  *chosen = chosenPath;
  // The path is written even when the answer is false, so a cancelled choice still carries a path
  // that the field has to ignore.
  return chooserAnswers;
}

// Red is the lowest byte: 0x102030 gives red 0x30, green 0x20 and blue 0x10. The theme numbers in
// the colour test are laid out the same way, with 0xff on top.
wxColour opaque(uint32_t value) { return wxColour(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff); }

// Whether the text is whole UTF-8: no character cut at its end.
bool wholeUtf8(const std::string &text) { return !wxString::FromUTF8(text.c_str()).empty() || text.empty(); }

class DirectoryFieldTest : public fieldtest::FieldTest {
protected:
  void SetUp() override {
    fieldtest::FieldTest::SetUp();
    // The chooser is a static shared by all directory fields in the process. Without the saved
    // value put back in TearDown, later tests would get the fake's answers.
    saved = DirectoryField::chooser;
    DirectoryField::chooser = fakeChooser;
    chooserAnswers = true;
  }
  void TearDown() override {
    // The base class deletes the fields made by the test, so they are gone before the previous
    // chooser returns.
    fieldtest::FieldTest::TearDown();
    DirectoryField::chooser = saved;
  }
  DirectoryField *makeFolder(int version, const char *value) {
    // The version decides which class the factory builds, 0 for the plain look and 1 for
    // SpecialDirectoryField, so it has to be set before make().
    installer.getUIConfiguration()[kUiDirectoryFieldVersion] = version;
    installer.setVariable("FOLDER", value);
    // Null when the factory builds nothing or a field of another class, so callers assert on it.
    // The fixture owns the field and deletes it in TearDown.
    return make<DirectoryField>(describe(kFieldDirectory, "Install folder", "FOLDER", 450));
  }
  DirectoryField::Chooser saved = nullptr;
};

} // namespace

// The columns of the plain look at scale 1 and width 450; the loaded, cleaned value.
TEST_F(DirectoryFieldTest, ControlsFromTheDescription) {
  ASSERT_NO_FATAL_FAILURE(open());
  DirectoryField *field = makeFolder(0, " C:/Program Files//App ");
  ASSERT_NE(field, nullptr);
  // SpecialDirectoryField is itself a DirectoryField, so the cast in make() would let it through;
  // the plain look needs its own check.
  EXPECT_EQ(dynamic_cast<SpecialDirectoryField *>(field), nullptr);
  EXPECT_EQ(field->textCtrl->GetId(), 200);
  EXPECT_EQ(field->label->GetId(), 201);
  EXPECT_EQ(field->browseButton->GetId(), 202);
  EXPECT_EQ(nextId, 203);
  EXPECT_EQ(field->label->GetPosition().x, 25);
  EXPECT_EQ(field->label->GetSize().x, 150);
  // The columns add up to the whole width: label 150, gap 8, text 254 up to 412, gap 8, and the
  // button from 420 to 450.
  EXPECT_EQ(field->textCtrl->GetPosition(), wxPoint(25 + 158, 65));
  EXPECT_EQ(field->textCtrl->GetSize().x, 254);
  EXPECT_EQ(field->browseButton->GetRect(), wxRect(25 + 420, 65, 30, field->textCtrl->GetSize().y));
  EXPECT_EQ(field->textCtrl->GetValue(), "C:\\Program Files\\App");
  EXPECT_TRUE(field->validate());
  // The factory gets y by address and moves it from 65 to where the next field starts.
  EXPECT_EQ(y, 65 + field->height);

  // make() resets the position and the ids, so this field takes 200 to 202 again while the first
  // one still exists with its commands removed.
  DirectoryField *special = makeFolder(1, "C:\\App");
  ASSERT_NE(dynamic_cast<SpecialDirectoryField *>(special), nullptr);
  EXPECT_EQ(special->browseButton->GetSize().x, 38);
  // GetRight() is the last pixel inside the rectangle, hence the + 1. The 38 pixel button runs
  // from 437 to 475.
  EXPECT_EQ(special->browseButton->GetRect().GetRight() + 1, 25 + 450);
  EXPECT_EQ(special->textCtrl->GetPosition().x, 25 + special->label->GetSize().x + 8);
}

// Typed, chosen and slash-normalised paths reach the variable, in both looks; a cancelled
// chooser changes nothing; an empty path is invalid.
TEST_F(DirectoryFieldTest, TypedAndChosenPathsAreStored) {
  ASSERT_NO_FATAL_FAILURE(open());
  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    DirectoryField *field = makeFolder(version, "C:\\Start");
    ASSERT_NE(field, nullptr);
    struct Row {
      const char *name;
      const char *typed;
      const char *stored;
    } rows[] = {
        {"typed", "D:\\Typed Folder", "D:\\Typed Folder"},
        {"slashes and doubled separators", "  C:/Program Files//App  ", "C:\\Program Files\\App"},
        {"UTF-8", "C:\\Caf\xc3\xa9", "C:\\Caf\xc3\xa9"},
    };
    for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      // SetValue raises the text event, which ChangeValue would not, so the path goes the way of
      // typed text.
      field->textCtrl->SetValue(wxString::FromUTF8(row.typed));
      processEvents();
      EXPECT_EQ(variable("FOLDER"), row.stored);
    }
    chosenPath = "E:\\Chosen\\Folder";
    // 202 is the browse button, the third id that the field takes from 200 on.
    command(wxEVT_BUTTON, 202);
    EXPECT_EQ(variable("FOLDER"), "E:\\Chosen\\Folder");
    EXPECT_EQ(field->textCtrl->GetValue(), "E:\\Chosen\\Folder");
    chooserAnswers = false;
    chosenPath = "F:\\Never";
    command(wxEVT_BUTTON, 202);
    EXPECT_EQ(variable("FOLDER"), "E:\\Chosen\\Folder");
    chooserAnswers = true;
    field->textCtrl->SetValue("");
    processEvents();
    EXPECT_EQ(variable("FOLDER"), "");
    EXPECT_FALSE(field->validate());
    // The path is still empty here, so being hidden is what makes the field valid.
    field->setVisible(false);
    EXPECT_TRUE(field->validate()) << "a hidden field is valid";
    field->setVisible(true);
    // Setting the variable does not go through the text box; loadValue() fetches the new value and
    // turns its slash round.
    installer.setVariable("FOLDER", "G:/Loaded");
    field->loadValue();
    EXPECT_EQ(field->textCtrl->GetValue(), "G:\\Loaded");
  }
}

// A path longer than the limit is cut on a character boundary, typed or chosen alike, and the
// field refuses it, so the installation cannot go to the cut folder.
TEST_F(DirectoryFieldTest, OverlongPathsAreCutWholeAndRefused) {
  ASSERT_NO_FATAL_FAILURE(open());
  DirectoryField *field = makeFolder(0, "C:\\Start");
  ASSERT_NE(field, nullptr);
  // "C:\a" then two-byte characters: byte 1559 falls inside one.
  std::string longPath = "C:\\a";
  // The loop ends at exactly 1700 bytes. After the four single bytes each character starts at an
  // even offset, so keeping 1559 bytes would split a pair and 1558 is the longest whole cut below
  // it.
  while (longPath.size() < 1700)
    longPath += "\xc3\xa9";
  for (bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "chosen" : "typed");
    if (chosen) {
      chosenPath = wxString::FromUTF8(longPath.c_str());
      command(wxEVT_BUTTON, 202);
    } else {
      field->textCtrl->SetValue(wxString::FromUTF8(longPath.c_str()));
      processEvents();
    }
    const std::string stored = variable("FOLDER");
    EXPECT_EQ(stored.size(), 1558u);
    EXPECT_EQ(stored, longPath.substr(0, 1558));
    // FromUTF8 gives an empty string for malformed input, so half a character at the end would
    // fail here.
    EXPECT_TRUE(wholeUtf8(stored));
    EXPECT_FALSE(field->validate()) << "a path that had to be cut is refused";
  }
  // The cut is made by cleanPath() itself, without a field.
  EXPECT_EQ(DirectoryField::cleanPath(wxString::FromUTF8(longPath.c_str())).size(), 1558u);
}

// The alternative look colours the text by hover and focus, from the theme; colours the theme
// leaves unset are the system's and the page's, so that the label and the browse dots show.
TEST_F(DirectoryFieldTest, SpecialLookFollowsHoverAndFocus) {
  ASSERT_NO_FATAL_FAILURE(open());
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  const wxColour pageText = frame()->panel->GetForegroundColour();
  struct Row {
    const char *name;
    bool theme;
    // hover, focus and normal are backgrounds of the text box; the last two are text colours of
    // the label, which has no hover colour of its own.
    wxColour hover, focus, normal, focusLabel, normalLabel;
  } rows[] = {
      {"theme", true, opaque(0x102030), opaque(0x405060), opaque(0x708090), opaque(0x405060), opaque(0x708090)},
      {"no theme", false, window, window, window, pageText, pageText},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const int themed[][2] = {{22, 0x102030}, {9, 0x405060}, {10, 0x708090}, {20, 0x203040}, {21, 0xa0b0c0}};
    // Both rows write all five entries, so the second one clears what the first one set. This
    // comes before makeFolder(), so the new field starts with the row's colours.
    for (const auto &entry : themed)
      installer.setThemeColour(entry[0],
                               row.theme ? static_cast<int>(0xff000000u | entry[1]) : static_cast<int>(kUnsetColour));
    auto *field = dynamic_cast<SpecialDirectoryField *>(makeFolder(1, "C:\\App"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->textCtrl->GetBackgroundColour(), row.normal);
    EXPECT_EQ(field->label->GetForegroundColour(), row.normalLabel);
    EXPECT_NE(field->label->GetForegroundColour(), frame()->panel->GetBackgroundColour()) << "the label shows";
    auto *browse = static_cast<wxCustomControl *>(field->browseButton);
    EXPECT_NE(browse->foreground, browse->background) << "the dots show";
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    // The events go straight to the control's handler, so the result does not hang on where the
    // real pointer is or which window is active.
    field->textCtrl->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(field->textCtrl->GetBackgroundColour(), row.hover);
    wxFocusEvent setFocus(wxEVT_SET_FOCUS, field->textCtrl->GetId());
    field->textCtrl->GetEventHandler()->ProcessEvent(setFocus);
    // Focus outranks hover: the pointer is still over the box, yet the focus colour shows.
    EXPECT_EQ(field->textCtrl->GetBackgroundColour(), row.focus);
    EXPECT_EQ(field->label->GetForegroundColour(), row.focusLabel);
    EXPECT_TRUE(frame()->enterNavigates);
    wxFocusEvent killFocus(wxEVT_KILL_FOCUS, field->textCtrl->GetId());
    field->textCtrl->GetEventHandler()->ProcessEvent(killFocus);
    // No leave event has come yet, so losing the focus falls back to the hover colour and not to
    // the normal one.
    EXPECT_EQ(field->textCtrl->GetBackgroundColour(), row.hover);
    EXPECT_FALSE(frame()->enterNavigates);
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    field->textCtrl->GetEventHandler()->ProcessEvent(leave);
    EXPECT_EQ(field->textCtrl->GetBackgroundColour(), row.normal);
    EXPECT_EQ(field->label->GetForegroundColour(), row.normalLabel);
    // The field lives until TearDown and the next row's field is built in the same place, so this
    // one is taken out of view.
    field->setVisible(false);
  }
}
