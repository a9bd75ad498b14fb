#include "console/ConsoleFields.h"

#include "console/ConsoleUI.h"
#include "engine/description/DialogFieldDesc.h"
#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using consoletest::ConsoleTestInstaller;
using consoletest::ScriptedInput;
using namespace ConsoleInterface;

namespace {

DialogFieldDesc fieldOf(int kind, const char *variable, const char *condition = "", const char *content = "",
                        const char *description = "", const char *enable = "") {
  DialogFieldDesc field;
  field.setTexts("Label", variable, content, condition, description, enable, nullptr, nullptr, nullptr);
  field.kind = kind;
  return field;
}

using Calls = std::vector<std::string>;

// INSTALLDIR names the folder, whose disk space the evaluator tracks: one unconditional file of
// 3 KiB goes there.
void trackInstallFolder(ConsoleTestInstaller &installer, const std::string &folder) {
  installer.define("INSTALLDIR", folder.c_str());
  installer.getDiskSpaceEvaluator()->owner = &installer;
  installer.getDiskSpaceEvaluator()->trackVariable("INSTALLDIR");
  ErrorRef error;
  FileSetDesc set;
  memset(&set, 0, sizeof set);
  installer.getDiskSpaceEvaluator()->addDestination(error, set);
  FileDesc file;
  file.destination = "[INSTALLDIR]\\tool.exe";
  file.size = 3072;
  ASSERT_EQ(installer.getDiskSpaceEvaluator()->addRequiredSpace(file, 0), 0);
}

} // namespace

TEST(ConsoleFields, CheckboxDefaultComesFromTheCurrentValue) {
  struct Row {
    const char *name;
    const char *current;
    const char *answer;
    const char *call;
    const char *stored;
  } rows[] = {
      {"checked", "1", "0", "binary Label 1 no/yes ci prefix", "0"},
      {"unchecked", "0", "1", "binary Label 0 no/yes ci prefix", "1"},
      {"value 2 gives no default", "2", "1", "binary Label -1 no/yes ci prefix", "1"},
      {"no number gives no default", "abc", "0", "binary Label -1 no/yes ci prefix", "0"},
      {"aborted input leaves the value", "1", "-1", "binary Label 1 no/yes ci prefix", "1"},
      {"no usable value and no answer leave the value", "abc", "-1", "binary Label -1 no/yes ci prefix", "abc"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    installer.define("ICON", row.current);
    ScriptedInput input;
    input.answers = {row.answer};
    CheckboxField field;
    EXPECT_EQ(field.run(fieldOf(kFieldCheckBox, "ICON"), input, installer), 1);
    EXPECT_EQ(input.calls, Calls{row.call});
    EXPECT_EQ(installer.value("ICON"), row.stored);
  }
}

// Every field kind has a console form, and none asks or shows anything when its condition fails.
TEST(ConsoleFields, EveryKindHasAFormThatAFalseConditionSilences) {
  for (const DialogFieldKindName &entry : kDialogFieldKinds) {
    SCOPED_TRACE(entry.type);
    const int kind = entry.kind;
    ConsoleTestInstaller installer;
    installer.define("V", "keep");
    ScriptedInput input;
    std::unique_ptr<ConsoleField> field = makeConsoleField(kind);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->run(fieldOf(kind, "V", "0", "[V]"), input, installer), 0);
    EXPECT_TRUE(input.calls.empty());
    EXPECT_EQ(installer.value("V"), "keep");
  }
}

namespace {

// What each field kind's form is given and the call it starts with: each kind of
// DIALOG_FIELD_KINDS has its row here.
struct KindRow {
  const char *type;
  const char *content;
  const char *description;
  const char *call;
};
const KindRow kKindRows[] = {
    {"Directory", "", "", "text Label [1|"},
    {"CheckBox", "", "", "binary Label 1 "},
    {"RadioButtons", "One;Two", "", "choice Label 1 {One} {Two}"},
    {"InstallParameter", "EditBox", "", "print Label: 1"},
    {"EditBox", "", "", "text Label [1|"},
    {"Password", "", "", "text Label [1|"},
    {"DiskSpace", "[INSTALLDIR]", "", "show "},
    {"TextWithLinks", "See {notes}", "", "print See notes"},
};

// Runs the form of the row's kind on the variable V, valued 1, with the answers given; what the
// form asked or showed, and V after it.
void runForm(const KindRow &row, const testsupport::ScratchFolder &folder, std::deque<std::string> answers,
             Calls &calls, std::string &value) {
  const int kind = parseDialogFieldKind(row.type);
  ConsoleTestInstaller installer;
  installer.define("V", "1");
  ASSERT_NO_FATAL_FAILURE(trackInstallFolder(installer, folder.path()));
  ScriptedInput input;
  input.answers = std::move(answers);
  std::unique_ptr<ConsoleField> field = makeConsoleField(kind);
  ASSERT_TRUE(field);
  field->run(fieldOf(kind, "V", "", row.content, row.description), input, installer);
  ASSERT_FALSE(input.calls.empty());
  calls = input.calls;
  value = installer.value("V");
}

} // namespace

// Every field kind's console form asks or shows something when its condition holds, so no kind
// passes the console by without a word.
TEST(ConsoleFields, EveryKindHasAFormThatAsksOrShowsItsField) {
  ASSERT_EQ(enginetest::fieldKindRowsProblem(kKindRows), "");
  testsupport::ScratchFolder folder;
  for (const KindRow &row : kKindRows) {
    SCOPED_TRACE(row.type);
    Calls calls;
    std::string value;
    ASSERT_NO_FATAL_FAILURE(runForm(row, folder, {}, calls, value));
    EXPECT_EQ(calls[0].compare(0, strlen(row.call), row.call), 0) << calls[0];
  }
}

// A typed answer loses its outer white space exactly when its kind's row says so, and a kind that
// asks for no text says it does not. The graphical fields keep to the same rows: the same answers
// give the same variables in both front ends.
TEST(ConsoleFields, EveryKindTrimsATypedAnswerAsItsRowSays) {
  testsupport::ScratchFolder folder;
  for (const KindRow &row : kKindRows) {
    SCOPED_TRACE(row.type);
    const bool trimmed = dialogFieldKindIsTrimmed(parseDialogFieldKind(row.type));
    const bool asksText = strncmp(row.call, "text ", 5) == 0;
    Calls calls;
    std::string value;
    ASSERT_NO_FATAL_FAILURE(runForm(row, folder, {asksText ? " \t a b  " : "-1"}, calls, value));
    ASSERT_EQ(calls[0].compare(0, 5, "text ") == 0, asksText) << calls[0];
    if (asksText)
      EXPECT_EQ(value, trimmed ? "a b" : " \t a b  ");
    else
      EXPECT_FALSE(trimmed) << "a kind that takes no typed text trims none";
  }
}

// A value taken as it is shown (Enter, or an unattended run) is not typed text: it stays as it
// was, white space and all, as the window keeps a field that was not touched.
TEST(ConsoleFields, AValueTakenAsShownStaysUntrimmed) {
  int trimming = 0;
  for (const KindRow &row : kKindRows) {
    const int kind = parseDialogFieldKind(row.type);
    // A folder is cleaned as a path whenever it is taken, shown as such in both front ends.
    if (!dialogFieldKindIsTrimmed(kind) || kind == kFieldDirectory)
      continue;
    ++trimming;
    for (bool typedAgain : {false, true}) {
      SCOPED_TRACE(std::string(row.type) + (typedAgain ? ", typed" : ", taken as shown"));
      ConsoleTestInstaller installer;
      installer.define("V", "  a b  ");
      ScriptedInput input;
      input.answers = {typedAgain ? " a b" : "  a b  "};
      std::unique_ptr<ConsoleField> field = makeConsoleField(kind);
      ASSERT_TRUE(field);
      field->run(fieldOf(kind, "V"), input, installer);
      EXPECT_EQ(installer.value("V"), typedAgain ? "a b" : "  a b  ");
    }
  }
  EXPECT_GT(trimming, 0);
  ConsoleTestInstaller installer;
  installer.define("V", "  a b  ");
  Automated unattended(nullptr, false);
  PlainTextField field;
  field.run(fieldOf(kFieldEditBox, "V"), unattended, installer);
  EXPECT_EQ(installer.value("V"), "  a b  ");
}

// An install parameter whose Content names a kind shows its value as the kind's row says: in a
// form of its own or as "Error reading parameter!" when it shows nothing, a secret's never.
TEST(ConsoleFields, AnInstallParameterShowsEachKindAsItsRowSays) {
  for (const DialogFieldKindName &entry : kDialogFieldKinds) {
    SCOPED_TRACE(entry.type);
    ConsoleTestInstaller installer;
    installer.define("V", "s3cr3t");
    ScriptedInput input;
    ParameterField field;
    EXPECT_EQ(field.run(fieldOf(kFieldInstallParameter, "V", "", entry.type), input, installer), 0);
    ASSERT_EQ(input.calls.size(), 1u);
    EXPECT_EQ(input.calls[0] == "print Label: Error reading parameter!", entry.parameter == ParameterShows::kNothing)
        << input.calls[0];
    if (entry.secret) {
      EXPECT_EQ(input.calls[0].find("s3cr3t"), std::string::npos) << input.calls[0];
    }
  }
}

// The fields that only show something print their line at once, ask nothing, store nothing and
// answer 0 (no triggers).
TEST(ConsoleFields, ShowingFieldsPrintTheirLineAndAskNothing) {
  struct Row {
    const char *name;
    int kind;
    const char *value;
    const char *content;
    const char *description;
    const char *printed;
  } rows[] = {
      {"a link to an address", kFieldTextWithLinks, "", "You accept the {licence terms} of Tool.",
       "URL:https://example.invalid/licence",
       "print You accept the licence terms <https://example.invalid/licence> of Tool."},
      {"a link that runs a program, and one without an action", kFieldTextWithLinks, "", "See {notes} and {more}",
       " Run:notepad.exe ", "print See notes and more"},
      {"an address link after an empty one", kFieldTextWithLinks, "", "{a}{}{b}", "; URL:x ", "print ab <x>"},
      {"a folder, cleaned", kFieldInstallParameter, " C:/Tools//bin ", "Directory", "", "print Label: C:\\Tools\\bin"},
      {"a ticked check box", kFieldInstallParameter, "1", "checkbox", "", "print Label: Yes"},
      {"an unticked check box", kFieldInstallParameter, "0", "CheckBox", "", "print Label: No"},
      {"the chosen option", kFieldInstallParameter, "1", "RadioButtons", "Full;Custom", "print Label: Custom"},
      {"an option out of range", kFieldInstallParameter, "5", "RadioButtons", "Full;Custom", "print Label: 5"},
      {"typed text", kFieldInstallParameter, "John Smith", "EditBox", "", "print Label: John Smith"},
      {"a fixed text", kFieldInstallParameter, "x", "Info", "Ready to go", "print Label: Ready to go"},
      {"an unknown parameter kind", kFieldInstallParameter, "x", "Slider", "", "print Label: Error reading parameter!"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    installer.define("V", row.value);
    const std::string before = installer.value("V");
    ScriptedInput input;
    EXPECT_EQ(
        makeConsoleField(row.kind)->run(fieldOf(row.kind, "V", "", row.content, row.description), input, installer), 0);
    EXPECT_EQ(input.calls, Calls{row.printed});
    EXPECT_EQ(installer.value("V"), before) << "nothing stored";
  }
}

TEST(ConsoleFields, TextFieldsCleanTheirAnswers) {
  struct Row {
    const char *name;
    int kind;
    const char *answer;
    const char *call;
    const char *stored;
  } rows[] = {
      {"directory is normalised", kFieldDirectory, "  C:/Program Files//Tool\\\\bin ", "text Label [cur|dflt]",
       "C:\\Program Files\\Tool\\bin"},
      {"aborted directory keeps the current value", kFieldDirectory, "<abort>", "text Label [cur|dflt]", "cur"},
      {"plain text is trimmed", kFieldEditBox, "  John Smith \t", "text Label [cur|dflt]", "John Smith"},
      {"password stays as typed", kFieldPassword, " pa ss ", "text Label [cur|dflt] hidden", " pa ss "},
      {"aborted password keeps the current value", kFieldPassword, "<abort>", "text Label [cur|dflt] hidden", "cur"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    installer.define("V", "cur", "dflt");
    ScriptedInput input;
    input.answers = {row.answer};
    EXPECT_EQ(makeConsoleField(row.kind)->run(fieldOf(row.kind, "V"), input, installer), 1);
    EXPECT_EQ(input.calls, Calls{row.call});
    EXPECT_EQ(installer.value("V"), row.stored);
  }
}

TEST(ConsoleFields, RadioOptionsDescriptionsAndConditions) {
  struct Row {
    const char *name;
    const char *content;
    const char *description;
    const char *enable;
    const char *current;
    const char *answer;
    const char *call;
    const char *stored;
  } rows[] = {
      {"fewer descriptions than options", "Full;Custom;Minimal", "All files;Choose", "", "1", "2",
       "choice Label 1 {Full: All files} {Custom: Choose} {Minimal}", "2"},
      {"more descriptions than options", "Full;Minimal", "a;b;c", "", "0", "1", "choice Label 0 {Full} {Minimal}", "1"},
      {"empty option gets its description", ";Other", "First", "", "", "1", "choice Label -1 {: First} {Other}", "1"},
      {"failing condition disables its option", "A;B;C", "", "1|0", "1", "0", "choice Label 1 {A} {B off} {C}", "0"},
      {"current value out of range gives no default", "A;B", "", "", "2", "0", "choice Label -1 {A} {B}", "0"},
      {"aborted input leaves the value", "A;B", "", "", "0", "-1", "choice Label 0 {A} {B}", "0"},
      {"no usable value and no answer leave the value", "A;B", "", "", "x", "-1", "choice Label -1 {A} {B}", "x"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    installer.define("MODE", row.current);
    ScriptedInput input;
    input.answers = {row.answer};
    RadioField field;
    EXPECT_EQ(
        field.run(fieldOf(kFieldRadioButtons, "MODE", "", row.content, row.description, row.enable), input, installer),
        1);
    EXPECT_EQ(input.calls, Calls{row.call});
    EXPECT_EQ(installer.value("MODE"), row.stored);
  }
}

// A choice that offers nothing to choose (no option, or every option disabled) is not asked: the
// user would be held at a question that no answer ends.
TEST(ConsoleFields, RadioButtonsWithoutAChoiceAskNothing) {
  struct Row {
    const char *name;
    const char *content;
    const char *enable;
  } rows[] = {
      {"no option, the choices written in Description", "", ""},
      {"every option disabled", "A;B", "0|0"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    installer.define("MODE", "light");
    ScriptedInput input;
    input.answers = {"1"};
    RadioField field;
    EXPECT_EQ(
        field.run(fieldOf(kFieldRadioButtons, "MODE", "", row.content, "light;dark", row.enable), input, installer), 0);
    EXPECT_EQ(input.calls, Calls{});
    EXPECT_EQ(installer.value("MODE"), "light");
  }
}

TEST(ConsoleFields, DiskSpaceShowsOneLinePerDestination) {
  testsupport::ScratchFolder folder;
  ConsoleTestInstaller installer;
  ASSERT_NO_FATAL_FAILURE(trackInstallFolder(installer, folder.path()));
  ScriptedInput input;
  DiskSpaceField field;
  EXPECT_EQ(field.run(fieldOf(kFieldDiskSpace, "", "", "[INSTALLDIR]"), input, installer), 1);
  ASSERT_EQ(input.calls.size(), 1u);
  std::string expected = "show " + folder.path() + " : Free space ";
  EXPECT_EQ(input.calls[0].compare(0, expected.size(), expected), 0) << input.calls[0];
  EXPECT_NE(input.calls[0].find(", Required space 3.0 KB"), std::string::npos) << input.calls[0];
  EXPECT_EQ(input.calls[0].find('\n'), std::string::npos);

  // No destinations, or one the evaluator rejects: nothing is shown.
  input.calls.clear();
  EXPECT_EQ(field.run(fieldOf(kFieldDiskSpace, "", "", ""), input, installer), 0);
  EXPECT_EQ(field.run(fieldOf(kFieldDiskSpace, "", "", "[UNTRACKED]"), input, installer), 1);
  EXPECT_TRUE(input.calls.empty());
}

namespace {

// Records the dynamic triggers that the field run starts.
class TriggerInstaller : public ConsoleTestInstaller {
public:
  void executeTriggers(InstallerUI *, int kind, int dialog, int subDialog) override {
    triggers.push_back(std::to_string(kind) + " " + std::to_string(dialog) + " " + std::to_string(subDialog) +
                       " after " + value("NAME"));
  }
  int isExitConfirmed() override { return confirmAfterName && value("NAME") != "old"; }
  std::vector<std::string> triggers;
  bool confirmAfterName = false;
};

const char kFieldPage[] = R"(<QuirnGroupInstallation><Dialogs>
  <Options>
    <Field Type="EditBox" Label="Name">NAME</Field>
    <Field Type="CheckBox" Label="Icon" Enable="[NAME]">ICON</Field>
    <Field Type="Unknown" Label="Skipped">OTHER</Field>
  </Options>
</Dialogs></QuirnGroupInstallation>)";

} // namespace

TEST(ConsoleFields, PageRunsDynamicTriggersAfterAFieldOthersReferTo) {
  TriggerInstaller installer;
  installer.load(kFieldPage);
  installer.define("NAME", "old");
  installer.define("ICON", "1");
  ConsoleUI ui(false, 0, 1);
  ui.installer = &installer;
  EXPECT_EQ(ui.runConsoleFields(0, -1), -1) << "no input provider";
  auto *input = new ScriptedInput;
  ui.inputProvider.reset(input);
  input->answers = {"Ann", "0"};
  EXPECT_EQ(ui.runConsoleFields(0, -1), 0);
  EXPECT_EQ(input->calls, (Calls{"text Name [old|]", "binary Icon 1 no/yes ci prefix"}));
  // Only NAME is referred to by another field; no field refers to ICON.
  EXPECT_EQ(installer.triggers, Calls{"2 0 -1 after Ann"});
  EXPECT_EQ(installer.value("ICON"), "0");
}

TEST(ConsoleFields, ConfirmedExitStopsTheFieldRun) {
  TriggerInstaller installer;
  installer.load(kFieldPage);
  installer.define("NAME", "old");
  installer.define("ICON", "1");
  installer.confirmAfterName = true;
  ConsoleUI ui(false, 0, 1);
  ui.installer = &installer;
  auto *input = new ScriptedInput;
  ui.inputProvider.reset(input);
  input->answers = {"Ann", "0"};
  EXPECT_EQ(ui.runConsoleFields(0, -1), 0);
  EXPECT_EQ(input->calls, Calls{"text Name [old|]"});
}

// The console does not skip a field whose Type names no kind: the description is refused with
// the kind's name before the first question.
TEST(ConsoleFields, UnknownKindRefusesTheDescriptionByName) {
  ConsoleTestInstaller installer;
  enginetest::RecordingLog log;
  installer.setLogConsole(&log, 1);
  ErrorRef error =
      installer.getDescriptionForUpdate().ParseTextStrict(enginetest::kUnknownFieldKindDescription, -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ConsoleUI ui(false, 0, 1);
  ui.installer = &installer;
  auto *input = new ScriptedInput;
  ui.inputProvider.reset(input);
  EXPECT_EQ(installer.initFromDescription(&ui), -1);
  EXPECT_TRUE(log.has(enginetest::kUnknownFieldKindError)) << log.text;
  EXPECT_TRUE(input->calls.empty()) << "no question was asked";
}
