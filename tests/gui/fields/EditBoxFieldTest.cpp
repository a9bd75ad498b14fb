/*
 * Builds edit boxes and password boxes through the factory and checks their layout, their label
 * wrapping and how typed text reaches the TEXT variable. PasswordField is an EditBoxField that
 * does not trim, so the same steps run for both and the rows hold the differences. Text is written
 * to the variable at every change; storeValue() then trims it where the kind asks for that, and
 * does nothing if no change came since the last store.
 */
#include "gui/fields/EditBoxField.h"

#include "gui/fields/DirectoryField.h"
#include "gui/fields/PasswordField.h"
#include "tests/gui/fields/FieldTestSupport.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

using fieldtest::describe;

namespace {

class EditBoxFieldTest : public fieldtest::FieldTest {
protected:
  EditBoxField *makeBox(int kind, const char *value) {
    // The factory has to know the kind before make() asks for it, so this comes first. It is
    // repeated on each call, as a test may build several boxes.
    registerDialogFieldKind(kFieldEditBox, makeEditBoxField);
    if (value)
      installer.setVariable("TEXT", value);
    // A null value makes the field refer to a variable that this helper does not set, for the case
    // of a missing variable.
    return make<EditBoxField>(describe(kind, "Serial", value ? "TEXT" : "NO_SUCH_VARIABLE", 500));
  }
};

} // namespace

// Geometry, ids and the loaded value of both kinds.
TEST_F(EditBoxFieldTest, ControlsFromTheDescription) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Row {
    const char *name;
    int kind;
    const char *value;
    bool password;
  } rows[] = {
      {"edit box", kFieldEditBox, "ABC-123", false},
      {"password", kFieldPassword, "secret", true},
      {"missing variable", kFieldEditBox, nullptr, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EditBoxField *field = makeBox(row.kind, row.value);
    ASSERT_NE(field, nullptr);
    // make() has already shown that the field is an EditBoxField; this tells the derived class
    // from the plain one.
    EXPECT_EQ(dynamic_cast<PasswordField *>(field) != nullptr, row.password);
    EXPECT_EQ(field->trim, !row.password);
    EXPECT_EQ(field->text->GetId(), 200);
    EXPECT_EQ(field->label->GetId(), 201);
    EXPECT_EQ(nextId, 202);
    EXPECT_EQ(field->text->HasFlag(wxTE_PASSWORD), row.password);
    EXPECT_EQ(field->text->GetPosition(), wxPoint(25 + 200 + 8, 65));
    // The label takes two fifths of 500, which is 200, and leaves 300. With 8 pixels free on each
    // side the box runs from 208 to 492 within the field.
    EXPECT_EQ(field->text->GetSize().x, 300 - 16);
    EXPECT_EQ(field->label->GetPosition().x, 25);
    EXPECT_EQ(field->label->GetSize().x, 200);
    EXPECT_EQ(field->label->GetLabel(), "Serial");
    EXPECT_EQ(field->text->GetValue(), wxString::FromUTF8(row.value ? row.value : ""));
    // The taller of the two controls sets the height, so a wrapped label pushes the next field
    // down.
    EXPECT_EQ(field->height, std::max(field->text->GetSize().y, field->label->GetSize().y) + 12);
    // Loading a second time must not change the text.
    field->loadValue();
    EXPECT_EQ(field->text->GetValue(), wxString::FromUTF8(row.value ? row.value : ""));
  }
}

// A label too wide for its part of the row is wrapped, and one of several lines is shown whole:
// the field is as tall as the label, so the next field starts below it. Folder fields too.
TEST_F(EditBoxFieldTest, LongAndMultiLineLabelsFitInTheField) {
  ASSERT_NO_FATAL_FAILURE(open());
  registerDialogFieldKind(kFieldEditBox, makeEditBoxField);
  installer.setVariable("TEXT", "C:\\Folder");
  struct Row {
    const char *name;
    int kind;
    const char *label;
    // Two fifths of 500 for the edit box, but a third, 500 / 3 = 166, for the folder field.
    int labelWidth;
    bool severalLines;
  } rows[] = {
      {"short", kFieldEditBox, "Serial", 200, false},
      {"too wide", kFieldEditBox, "The serial number that is printed on the back of the box", 200, true},
      {"two lines", kFieldEditBox, "Serial\nnumber", 200, true},
      {"folder, too wide", kFieldDirectory, "The folder into which the whole product goes", 166, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Asks for the common base class because the rows mix edit boxes and folder fields; each class
    // has its own label member, found by the casts below.
    DialogField *field = make<DialogField>(describe(row.kind, row.label, "TEXT", 500));
    ASSERT_NE(field, nullptr);
    wxStaticText *label = nullptr;
    if (auto *box = dynamic_cast<EditBoxField *>(field))
      label = box->label;
    else if (auto *folder = dynamic_cast<DirectoryField *>(field))
      label = folder->label;
    ASSERT_NE(label, nullptr);
    const wxRect r = label->GetRect();
    EXPECT_EQ(r.width, row.labelWidth);
    // The height the system's word wrap needs for the whole label at its width.
    HWND handle = static_cast<HWND>(label->GetHWND());
    HDC dc = GetDC(handle);
    // A window's context starts with the system font, so the label's own font is selected for
    // measuring. The old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(label->GetFont().GetHFONT()));
    RECT box = {0, 0, r.width, 0};
    const std::wstring text = wxString::FromUTF8(row.label).ToStdWstring();
    // DT_CALCRECT draws nothing; it sets box.bottom to the height of the text wrapped at the given
    // width. DT_NOPREFIX measures an ampersand as an ordinary character.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(handle, dc);
    EXPECT_LE(box.bottom, r.height) << "the label is cut";
    // One and a half line heights tell one line from two: at a line height of 16 the limit is 24,
    // between 16 and 32.
    EXPECT_EQ(r.height > frame()->lineHeight * 3 / 2, row.severalLines) << r.height;
    EXPECT_LE(r.GetBottom(), y) << "the label reaches into the next field";
  }
}

// Every key press reaches the variable; leaving trims for the edit box only; validity follows.
TEST_F(EditBoxFieldTest, KeyPressesWriteTheVariable) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Row {
    const char *name;
    int kind;
    const char *stored;
    bool valid;
  } rows[] = {
      {"edit box trims", kFieldEditBox, "", false},
      {"password keeps blanks", kFieldPassword, "   ", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EditBoxField *field = makeBox(row.kind, "");
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->validate()) << "empty";
    field->text->SetFocus();
    // The characters are sent to the control's window itself, so the native control edits its text
    // and raises the change event.
    type(field->text, "a");
    EXPECT_EQ(variable("TEXT"), "a");
    type(field->text, "b");
    EXPECT_EQ(variable("TEXT"), "ab");
    EXPECT_TRUE(field->validate());
    field->text->SetValue("");
    processEvents();
    EXPECT_EQ(variable("TEXT"), "");
    type(field->text, "   ");
    EXPECT_EQ(variable("TEXT"), "   ") << "written as typed at every change";
    // Blanks part the two kinds: the edit box trims them to an empty, invalid value, while the
    // password keeps all three and is valid.
    field->storeValue();
    EXPECT_EQ(variable("TEXT"), row.stored);
    EXPECT_EQ(field->validate(), row.valid);
    // The text box still holds older text. If storeValue() wrote without a pending change, it
    // would overwrite "other".
    installer.setVariable("TEXT", "other");
    field->storeValue();
    EXPECT_EQ(variable("TEXT"), "other") << "nothing typed since the last store";
    field->setEnabled(false);
    EXPECT_TRUE(field->validate()) << "a disabled field is valid";
    // Enabled again before it is hidden, so the last check rests on visibility alone.
    field->setEnabled(true);
    field->setVisible(false);
    EXPECT_TRUE(field->validate()) << "a hidden field is valid";
  }
}
