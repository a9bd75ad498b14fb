#include "gui/fields/DialogField.h"

#include "gui/fields/DirectoryField.h"
#include "gui/fields/EditBoxField.h"
#include "gui/fields/RadioButtonsField.h"
#include "gui/fields/StandardFields.h"
#include "gui/fields/TextWithLinksField.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/gui/fields/FieldTestSupport.h"

#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>
#include <vector>

using fieldtest::describe;

TEST(DialogFieldWidth, ScaledFromTheDescription) {
  struct Row {
    const char *name;
    int w, page, x;
    double scale;
    int expected;
  } rows[] = {
      {"ends 20 units before the right edge", -20, 760, 25, 1.0, 715},
      {"0 reaches the right margin", 0, 760, 25, 1.0, 719},
      {"-1 reaches the right margin", -1, 760, 25, 1.0, 719},
      {"a width is scaled", 300, 760, 25, 1.25, 375},
      {"the margin is scaled", 0, 1140, 37, 1.5, 1079},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scaleFieldWidth(row.w, row.page, row.x, row.scale), row.expected);
  }
}

namespace {

class FieldFactory : public windowtest::WindowTest {};

} // namespace

// Kinds without a class give no field and use neither ids nor page space; a field's Enable
// condition is applied at once, except for radio buttons, whose options carry their own.
TEST_F(FieldFactory, KindsWithoutClassAndTheEnableCondition) {
  ASSERT_NO_FATAL_FAILURE(open());
  registerDialogFieldKind(kFieldCheckBox, windowtest::makeTestField);
  registerDialogFieldKind(kFieldRadioButtons, windowtest::makeTestField);
  installer.setVariable("OFF", "0");
  for (int kind : {static_cast<int>(kFieldInfo), 33, 0, 99}) {
    SCOPED_TRACE(kind);
    DialogFieldDesc desc;
    desc.kind = kind;
    int y = 65, id = 200;
    EXPECT_EQ(createDialogField(frame(), desc, 25, &y, &id, 0, true), nullptr);
    EXPECT_EQ(y, 65);
    EXPECT_EQ(id, 200);
  }
  struct Row {
    int kind;
    bool enabled;
  } rows[] = {{kFieldCheckBox, false}, {kFieldRadioButtons, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.kind);
    DialogFieldDesc desc;
    desc.kind = row.kind;
    desc.setTexts("Label", "NAME", "", "", "", "[OFF]", "", nullptr, nullptr);
    desc.layout.width = -20;
    desc.layout.height = 40;
    int y = 65, id = 200;
    DialogField *field = createDialogField(frame(), desc, 25, &y, &id, 3, true);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->isEnabled(), row.enabled);
    EXPECT_EQ(field->index, 3);
    EXPECT_EQ(field->spacing, 8);
    int pageWidth = 0, pageHeight = 0;
    frame()->getPageSize(&pageWidth, &pageHeight);
    EXPECT_EQ(field->desc.layout.width, pageWidth - 25 - 20) << "the copy of the description is scaled";
    EXPECT_EQ(field->desc.layout.height, 40);
    EXPECT_EQ(y, 95) << "a visible field advances the running position";
    EXPECT_EQ(id, 202);
    field->destroyControls();
    delete field;
  }
  registerDialogFieldKind(kFieldCheckBox, nullptr);
  registerDialogFieldKind(kFieldRadioButtons, nullptr);
}

namespace {

class EveryFieldKind : public fieldtest::FieldTest {};

// What each field kind's field is given: each kind of DIALOG_FIELD_KINDS has its row here.
struct KindRow {
  const char *type;
  const char *content;
  const char *description;
};
const KindRow kKindRows[] = {
    {"Directory", "", ""},
    {"CheckBox", "", ""},
    {"RadioButtons", "One;Two", ""},
    {"InstallParameter", "EditBox", ""},
    {"EditBox", "", ""},
    {"Password", "", ""},
    {"DiskSpace", "INSTALLDIR", ""},
    {"TextWithLinks", "See {notes}", "URL:https://example.invalid/notes"},
};

} // namespace

// Every field kind of DIALOG_FIELD_KINDS has a graphical field, registered with the standard ones,
// that puts its controls on the page and takes room there.
TEST_F(EveryFieldKind, HasAGraphicalFieldThatBuildsItsControls) {
  ASSERT_NO_FATAL_FAILURE(open(1.0, fieldtest::fieldsPayload(), true));
  registerStandardDialogFields();
  installer.setVariable("V", "1");
  ASSERT_EQ(enginetest::fieldKindRowsProblem(kKindRows), "");
  for (const KindRow &row : kKindRows) {
    SCOPED_TRACE(row.type);
    DialogFieldDesc desc = describe(parseDialogFieldKind(row.type), "Label", "V");
    desc.setTexts("Label", "V", row.content, "", row.description, "", "", nullptr, nullptr);
    const size_t before = frame()->panel->GetChildren().size();
    DialogField *field = make<DialogField>(desc);
    ASSERT_NE(field, nullptr);
    EXPECT_GT(frame()->panel->GetChildren().size(), before) << "its controls are on the page";
    EXPECT_GT(y, 65) << "a visible field takes room";
  }
}

// Text typed into a field is stored without its outer white space exactly when its kind's row
// says so, as the console stores an answer; a kind without a text control says it does not trim.
TEST_F(EveryFieldKind, TrimsTypedTextAsItsRowSays) {
  ASSERT_NO_FATAL_FAILURE(open(1.0, fieldtest::fieldsPayload(), true));
  registerStandardDialogFields();
  for (const KindRow &row : kKindRows) {
    SCOPED_TRACE(row.type);
    const int kind = parseDialogFieldKind(row.type);
    installer.setVariable("V", "1");
    DialogFieldDesc desc = describe(kind, "Label", "V");
    desc.setTexts("Label", "V", row.content, "", row.description, "", "", nullptr, nullptr);
    const wxWindowList &children = frame()->panel->GetChildren();
    const std::vector<wxWindow *> before(children.begin(), children.end());
    DialogField *field = make<DialogField>(desc);
    ASSERT_NE(field, nullptr);
    wxTextCtrl *text = nullptr;
    for (wxWindow *child : frame()->panel->GetChildren())
      if (auto *control = dynamic_cast<wxTextCtrl *>(child);
          control && control->IsEditable() && std::find(before.begin(), before.end(), child) == before.end())
        text = control;
    if (!text) {
      EXPECT_FALSE(dialogFieldKindIsTrimmed(kind)) << "a kind that takes no typed text trims none";
      continue;
    }
    text->SetFocus();
    text->SetValue("");
    type(text, "  a b  ");
    field->storeValue();
    EXPECT_EQ(variable("V"), dialogFieldKindIsTrimmed(kind) ? "a b" : "  a b  ");
  }
}

namespace {

class DisabledLabels : public fieldtest::FieldTest {};

} // namespace

// The graphical front end does not drop a field whose Type names no kind: the description is
// refused with the kind's name and no window is made.
TEST_F(FieldFactory, UnknownKindRefusesTheDescriptionByName) {
  installer.setLogConsole(&log, 1);
  ErrorRef error =
      installer.getDescriptionForUpdate().ParseTextStrict(enginetest::kUnknownFieldKindDescription, -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  gui.installer = &installer;
  EXPECT_EQ(installer.initFromDescription(&gui), -1);
  EXPECT_TRUE(log.has(enginetest::kUnknownFieldKindError)) << log.text;
  EXPECT_EQ(gui.frame, nullptr);
}

// With the description's own colours, a disabled label shows the theme's InactiveText, or the
// system's grey where the theme leaves it unset: never the page colour, whatever the kind.
TEST_F(DisabledLabels, ShowTheInactiveColourOrTheSystemGrey) {
  ASSERT_NO_FATAL_FAILURE(open());
  registerDialogFieldKind(kFieldEditBox, makeEditBoxField);
  installer.useCustomColours();
  installer.setVariable("VALUE", "C:\\App");
  const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  struct Kind {
    const char *name;
    int kind;
    wxWindow *(*label)(DialogField *);
  } kinds[] = {
      {"edit box", kFieldEditBox, [](DialogField *f) -> wxWindow * { return static_cast<EditBoxField *>(f)->label; }},
      {"directory", kFieldDirectory,
       [](DialogField *f) -> wxWindow * { return static_cast<DirectoryField *>(f)->label; }},
      {"radio buttons", kFieldRadioButtons,
       [](DialogField *f) -> wxWindow * { return static_cast<RadioButtonsField *>(f)->label; }},
      {"text with links", kFieldTextWithLinks,
       [](DialogField *f) -> wxWindow * { return static_cast<TextWithLinksField *>(f)->texts.items[0]; }},
  };
  struct Theme {
    const char *name;
    int inactiveText;
    wxColour shown;
  } themes[] = {{"no theme", static_cast<int>(kUnsetColour), grey},
                {"theme", static_cast<int>(0xff203040u), wxColour(0x40, 0x30, 0x20)}};
  for (const Theme &theme : themes) {
    installer.setThemeColour(11, theme.inactiveText);
    for (const Kind &kind : kinds) {
      SCOPED_TRACE(std::string(theme.name) + ", " + kind.name);
      DialogFieldDesc desc = describe(kind.kind, "Label", "VALUE");
      desc.setTexts("Label", "VALUE", "One;Two {link} end", "", "", "", "", nullptr, nullptr);
      DialogField *field = make<DialogField>(desc);
      ASSERT_NE(field, nullptr);
      wxWindow *label = kind.label(field);
      ASSERT_NE(label, nullptr);
      const wxColour enabled = label->GetForegroundColour();
      field->setEnabled(false);
      EXPECT_EQ(label->GetForegroundColour(), theme.shown);
      EXPECT_NE(label->GetForegroundColour(), frame()->panel->GetBackgroundColour());
      field->setEnabled(true);
      EXPECT_EQ(label->GetForegroundColour(), enabled);
      field->setVisible(false);
    }
  }
}
