// The dialog reader: dialogs, page elements, fields, buttons, task lists and triggers.
#include "engine/Installer.h"
#include "engine/description/DialogDesc.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dialogtest;

namespace {

// A null SharedString becomes the word "<null>", because building a std::string from a null
// pointer is undefined. It also keeps null and empty entries apart in a failure message.
std::vector<std::string> namesOf(const DynArray<SharedString> &list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; ++i)
    out.push_back(list.items[i].c_str() ? list.items[i].c_str() : "<null>");
  return out;
}

// The installer over the packed description, its dialogs read.
class PackedDialogs : public ::testing::Test {
protected:
  // The order matters: the log is attached before init so that nothing init writes is missed, and
  // the dialogs are read last. The ASSERT lines also guard the tests, since GoogleTest skips a
  // test's body after a fatal failure in SetUp.
  void SetUp() override {
    installer.setLogConsole(&log, 1);
    ErrorRef error;
    installer.init(error, payloadtest::payloadPath("dialogs.bin").c_str(), 0, Installer::kInitBackup);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    // INSTALLDIR has to be tracked before the dialogs are read. The reader then puts a disk-space
    // trigger in front of the Options page's own triggers, and the trigger counts and indexes in
    // the tests below depend on it.
    installer.getDiskSpaceEvaluator()->trackVariable("INSTALLDIR");
    ASSERT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
  }
  TestInstaller installer;
  RecordingLog log;
};

// Colours are held as signed integers, so they are cast before the comparison with the unsigned
// marker for "no colour given".
void expectUnset(const ColourPair &pair) {
  EXPECT_EQ(static_cast<unsigned>(pair.background), kUnsetColour);
  EXPECT_EQ(static_cast<unsigned>(pair.foreground), kUnsetColour);
}

} // namespace

TEST_F(PackedDialogs, DialogsInDocumentOrderWithTheirAttributes) {
  // One row per top-level dialog, in document order. The last six numbers are list lengths, not
  // contents; the tests that follow look into the lists themselves.
  struct Row {
    const char *name;
    // The flags are a bit set. The Frameless test below shows 0x80 for the frameless style, 0x20
    // for Busy and 0x02 for HasSubDialogs, so Progress with 0x02 is a page with sub-dialogs, and
    // Options with 0xd0 is 0x80 + 0x40 + 0x10.
    int width, height, flags;
    const char *condition;
    // The three triggers of Options are the one made for the tracked directory field plus two
    // more; a trigger that is dropped with a warning does not count.
    int elements, fields, buttons, triggers, tasks, subDialogs;
  } rows[] = {
      // No button before it anywhere: the default controls and their size.
      {"Welcome", 500, 390, 0x21, "", 1, 0, 2, 0, 0, 0},
      {"License", 500, 390, 0x24, "1", 1, 0, 3, 0, 0, 0},
      {"Options", 640, 480, 0xd0, "", 2, 3, 5, 3, 0, 0},
      {"Progress", 760, 520, 0x02, "0", 0, 0, 0, 0, 3, 2},
      // After the first dialog with buttons nobody gets the default controls.
      {"Finish", 760, 520, 0x08, "", 0, 0, 0, 0, 0, 0},
  };
  // This stops the test before the loop and the direct indexes below could reach past the end of a
  // shorter list.
  ASSERT_EQ(installer.getRecords().dialogs().count, 5);
  for (int i = 0; i < 5; ++i) {
    const Row &row = rows[i];
    SCOPED_TRACE(row.name);
    const DialogDesc &dialog = installer.getRecords().dialogs().items[i];
    EXPECT_STREQ(dialog.name, row.name);
    EXPECT_EQ(dialog.width, row.width);
    EXPECT_EQ(dialog.height, row.height);
    EXPECT_EQ(dialog.specialFlags, row.flags);
    EXPECT_STREQ(dialog.condition, row.condition);
    EXPECT_EQ(dialog.elements.count, row.elements);
    EXPECT_EQ(dialog.fields.count, row.fields);
    EXPECT_EQ(dialog.buttons.count, row.buttons);
    EXPECT_EQ(dialog.triggers.count, row.triggers);
    EXPECT_EQ(dialog.tasks.count, row.tasks);
    EXPECT_EQ(dialog.subDialogs.count, row.subDialogs);
    // A top-level page belongs to no task, hence -1. Sub-dialogs carry the index of their task
    // here instead.
    EXPECT_EQ(dialog.taskIndex, -1);
    EXPECT_FALSE(dialog.waitCondition);
    expectUnset(dialog.colours);
    // tagIndex leads back to the element the dialog was read from, and the dialog's name is that
    // element's tag name.
    EXPECT_STREQ(installer.getDescription().tagAt(dialog.tagIndex)->name, row.name);
  }
  const DialogDesc &license = installer.getRecords().dialogs().items[1];
  EXPECT_STREQ(license.autoCondition.c_str(), "0");
  EXPECT_STREQ(license.installerAlias.c_str(), "child");
  EXPECT_EQ(namesOf(license.retainedNames), (std::vector<std::string>{"Logo", "Banner"}));
  // An absent attribute leaves a null string, which differs from a given one such as License's
  // "0". Testing for an empty text would lose that difference.
  EXPECT_TRUE(installer.getRecords().dialogs().items[0].autoCondition.isNull());
  EXPECT_TRUE(installer.getRecords().dialogs().items[0].installerAlias.isNull());

  // These are the complaints in the order the reader logs them. None of them stops the reading,
  // not even the one marked ERROR: SetUp has already required readDialogs to return 0.
  std::vector<std::string> expected = {
      "WARNING: Unknown dialog special attribute encontered: Bogus",
      "WARNING: Failed parsing value of FontSize (integer expected, got: 12px)",
      "ERROR: A button's style can be only one of the following \"Exit\", \"Iconize\" or \"Back\"",
      "WARNING: Button tag with no specified coordinates",
      "WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: Options)",
      "WARNING: Unrecognized trigger evaluation: Bogus (Parent dlg name: Options)",
      "WARNING: Unrecognized trigger type = Weird (Parent dlg name: Options)",
      "WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: Options)",
  };
  // Just the tail of the log is compared. The size check comes first because stepping back eight
  // entries from the end of a shorter vector would leave its range.
  std::vector<std::string> lines = log.lines();
  // init writes its own progress lines first.
  ASSERT_GE(lines.size(), expected.size());
  // The last eight lines must match exactly, so an additional complaint between or after the
  // expected ones fails the test as well.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);
}

TEST_F(PackedDialogs, DefaultControlsOfPagesWithoutButtons) {
  // shift is the number of pages the button moves by: 1 forward, -1 back and 0 for staying, as
  // Cancel does, which works through its action instead. License has the same first two buttons as
  // Welcome, with Back added behind them. Next and Back share alignment 23: Next at 100 with width
  // 80 ends at 180, and Back starts at 190, which leaves a gap of 10.
  struct ButtonRow {
    const char *label;
    int shift, flags, x, hAlign;
    const char *action;
  } welcome[] = {{"&Next", 1, 1, 100, 23, ""}, {"&Cancel", 0, 2, 20, 20, "Cancel"}},
    license[] = {{"&Next", 1, 1, 100, 23, ""}, {"&Cancel", 0, 2, 20, 20, "Cancel"}, {"&Back", -1, 1, 190, 23, ""}};
  struct Page {
    int dialog;
    const ButtonRow *rows;
    int count;
  } pages[] = {{0, welcome, 2}, {1, license, 3}};
  for (const Page &page : pages) {
    const DialogDesc &dialog = installer.getRecords().dialogs().items[page.dialog];
    SCOPED_TRACE(dialog.name);
    // The count must match before the rows are walked, because the inner loop indexes the dialog's
    // buttons by the table's length.
    ASSERT_EQ(dialog.buttons.count, page.count);
    for (int b = 0; b < page.count; ++b) {
      const ButtonRow &row = page.rows[b];
      SCOPED_TRACE(row.label);
      const ButtonDesc &button = dialog.buttons.items[b];
      EXPECT_STREQ(button.label, row.label);
      EXPECT_EQ(button.dialogShift, row.shift);
      EXPECT_EQ(button.flags, row.flags);
      EXPECT_STREQ(button.action, row.action);
      EXPECT_STREQ(button.condition, "");
      EXPECT_EQ(button.layout.x, row.x);
      EXPECT_EQ(button.layout.y, 50);
      EXPECT_EQ(button.layout.width, 80);
      EXPECT_EQ(button.layout.height, 30);
      EXPECT_EQ(button.layout.hAlign, row.hAlign);
      EXPECT_EQ(button.layout.vAlign, 24);
      // -1 stands for a font size that was not given, as the unset colours below do for colours.
      // Zero would not do as a marker everywhere, since other layout values use it as a plain
      // default.
      EXPECT_EQ(button.layout.fontSize, -1);
      EXPECT_EQ(button.layout.style, 0);
      for (const ColourPair &pair : button.layout.colours)
        expectUnset(pair);
    }
    // Pages that get the default buttons also get one horizontal line, which is the single element
    // counted for Welcome and License in the first test.
    ASSERT_EQ(dialog.elements.count, 1);
    const DialogElementDesc &line = dialog.elements.items[0];
    EXPECT_EQ(line.kind, kElementHLine);
    // An element without words holds an empty string and not null, so the pointer is checked
    // before the text.
    ASSERT_NE(line.text, nullptr);
    EXPECT_STREQ(line.text, "");
    EXPECT_EQ(line.layout.x, 1);
    EXPECT_EQ(line.layout.y, 70);
    EXPECT_EQ(line.layout.width, -1);
    EXPECT_EQ(line.layout.height, 1);
    EXPECT_EQ(line.layout.hAlign, 20);
    EXPECT_EQ(line.layout.vAlign, 24);
  }
}

// Missing coordinates of a page element become 0, unlike those of a field, which become -1. The
// first element has its values given, the second one shows the defaults.
TEST_F(PackedDialogs, ElementsDefaultToZeroAndKeepLengthAcrossLineBreaks) {
  const DialogDesc &options = installer.getRecords().dialogs().items[2];
  const DialogElementDesc &text = options.elements.items[0];
  EXPECT_EQ(text.kind, kElementText);
  EXPECT_STREQ(text.name, "Intro");
  EXPECT_STREQ(text.condition, "[SHOW]");
  // The details are kept as one string, separators included. The font weight is a value of its
  // own: the 3 expected below is what parseFontWeight gives for "Bold".
  EXPECT_STREQ(text.details, "Bold;Wrap");
  ASSERT_NE(text.text, nullptr);
  // The line break is stored as carriage return and line feed, and the text after it must survive.
  EXPECT_STREQ(text.text, "First\r\nSecond");
  EXPECT_EQ(text.layout.x, 5);
  EXPECT_EQ(text.layout.y, 6);
  EXPECT_EQ(text.layout.width, 100);
  EXPECT_EQ(text.layout.height, 20);
  EXPECT_EQ(text.layout.hAlign, 22);
  EXPECT_EQ(text.layout.vAlign, 24);
  EXPECT_EQ(text.layout.fontSize, 12);
  EXPECT_EQ(text.layout.fontWeight, 3);
  EXPECT_EQ(text.layout.extra, 0);

  const DialogElementDesc &image = options.elements.items[1];
  EXPECT_EQ(image.kind, kElementImage);
  EXPECT_STREQ(image.text, "logo.png");
  EXPECT_EQ(image.layout.x, 0);
  EXPECT_EQ(image.layout.y, 0);
  EXPECT_EQ(image.layout.width, 0);
  // The font size is the exception to the zero default: -1 marks it as not given, while the
  // missing weight is 0.
  EXPECT_EQ(image.layout.fontSize, -1);
  EXPECT_EQ(image.layout.fontWeight, 0);
  for (const ColourPair &pair : image.layout.colours)
    expectUnset(pair);
}

// A field's missing position and size are -1, so that they can be told from a real 0. The
// directory field gives x as 10 and keeps it.
TEST_F(PackedDialogs, FieldsDefaultToMinusOneAndTrackedOnesGetATrigger) {
  const DialogDesc &options = installer.getRecords().dialogs().items[2];
  const DialogFieldDesc &check = options.fields.items[0];
  EXPECT_EQ(check.kind, kFieldCheckBox);
  EXPECT_STREQ(check.label, "Desktop icon");
  EXPECT_STREQ(check.variable, "DESKTOP");
  EXPECT_STREQ(check.enable, "[X]");
  EXPECT_STREQ(check.tooltip.c_str(), "tip");
  // Optional texts held as SharedString stay null when absent, while the tooltip that was given is
  // kept. The directory field below shows styleText filled.
  EXPECT_TRUE(check.styleText.isNull());
  EXPECT_EQ(check.layout.x, -1);
  EXPECT_EQ(check.layout.y, -1);
  EXPECT_EQ(check.layout.width, -1);
  EXPECT_EQ(check.layout.height, -1);
  EXPECT_EQ(check.layout.fontSize, 9);
  EXPECT_EQ(check.layout.fontWeight, 2);
  EXPECT_EQ(check.layout.extra, 7);
  EXPECT_EQ(check.layout.hAlign, 22);

  const DialogFieldDesc &directory = options.fields.items[1];
  EXPECT_EQ(directory.kind, kFieldDirectory);
  EXPECT_EQ(directory.layout.x, 10);
  EXPECT_STREQ(directory.styleText.c_str(), "browse");
  EXPECT_STREQ(directory.validationVariable, "DIR_OK");

  const DialogFieldDesc &bare = options.fields.items[2];
  // A field without a kind is still stored, with kind 0 and empty texts. Code that walks the
  // fields has to expect it.
  EXPECT_EQ(bare.kind, 0);
  EXPECT_STREQ(bare.variable, "");

  // The tracked directory's trigger stands before the dialog's own.
  const TriggerDesc &disk = options.triggers.items[0];
  // The generated trigger takes the variable's name and, as its value, the same name in brackets:
  // INSTALLDIR gives [INSTALLDIR]. The moments are a bit set, and 7 is 4 + 2 + 1, so it is
  // evaluated at more than one moment. It has no condition and its replacement text is null, not
  // empty.
  EXPECT_EQ(disk.type, TriggerDesc::kDiskSpaceUpdate);
  EXPECT_EQ(disk.evaluateOn, 7);
  EXPECT_STREQ(disk.variable, "INSTALLDIR");
  EXPECT_STREQ(disk.value, "[INSTALLDIR]");
  EXPECT_STREQ(disk.condition, "");
  EXPECT_TRUE(disk.text.isNull());
  EXPECT_EQ(disk.updateMask, 0);
}

TEST_F(PackedDialogs, ButtonsTakeNamesActionsStylesAndFlags) {
  // The rows follow the order of the buttons on the Options page. Width 80, height 30 and font
  // size -1 are the values a button gets when it gives none, the same as for the default controls.
  struct Row {
    const char *label;
    // flags is a bit set: 17 is 16 + 1 and 15 is 8 + 4 + 2 + 1. shift may skip pages, as Jump does
    // with -2.
    int flags, shift;
    const char *action;
    // style is a bit set too. Return has 10, which is 8 + 2: both of its title-bar styles stay set
    // although the log reports that a button can have one.
    int width, style, hAlign, vAlign, fontSize, fontWeight;
  } rows[] = {
      {"Next", 17, 1, "", 80, 0, 0, 0, -1, 0},
      // A built-in action replaces "Action".
      {"Cancel", 2, 0, "Cancel", 90, 0, 0, 0, -1, 0},
      // No centred buttons; several title-bar styles are reported and all kept.
      {"Return", 3, 0, "ReturnFromExit", 80, 10, 0, 24, -1, 0},
      // Styles compare with their case.
      {"Custom", 15, 1, "[CUSTOMIZE]='1'", 80, 0, 0, 0, -1, 0},
      {"Jump", 17, -2, "", 80, 4, 0, 0, 11, 1},
  };
  const DialogDesc &options = installer.getRecords().dialogs().items[2];
  ASSERT_EQ(options.buttons.count, 5);
  for (int i = 0; i < 5; ++i) {
    const Row &row = rows[i];
    SCOPED_TRACE(row.label);
    const ButtonDesc &button = options.buttons.items[i];
    EXPECT_STREQ(button.label, row.label);
    EXPECT_EQ(button.flags, row.flags);
    EXPECT_EQ(button.dialogShift, row.shift);
    EXPECT_STREQ(button.action, row.action);
    EXPECT_EQ(button.layout.width, row.width);
    EXPECT_EQ(button.layout.height, 30);
    EXPECT_EQ(button.layout.style, row.style);
    EXPECT_EQ(button.layout.hAlign, row.hAlign);
    EXPECT_EQ(button.layout.vAlign, row.vAlign);
    EXPECT_EQ(button.layout.fontSize, row.fontSize);
    EXPECT_EQ(button.layout.fontWeight, row.fontWeight);
  }
  // The two conditions are separate texts, and neither may end up in the other's place.
  EXPECT_STREQ(options.buttons.items[3].condition, "[C]");
  EXPECT_STREQ(options.buttons.items[3].enableCondition, "[E]");
  EXPECT_EQ(options.buttons.items[1].layout.x, 3);
  EXPECT_EQ(options.buttons.items[1].layout.y, 4);
}

TEST_F(PackedDialogs, TriggersNeedAMomentAndTheirValue) {
  const DialogDesc &options = installer.getRecords().dialogs().items[2];
  // The count covers the generated disk-space trigger at index 0, so the two checked here start at
  // index 1.
  ASSERT_EQ(options.triggers.count, 3);
  const TriggerDesc &reset = options.triggers.items[1];
  EXPECT_EQ(reset.type, TriggerDesc::kVarReset);
  EXPECT_EQ(reset.evaluateOn, TriggerDesc::kOnStart);
  EXPECT_STREQ(reset.variable, "A");
  // A reset trigger is kept although its value is empty. Its text is an empty string here, while
  // the generated disk-space trigger has a null one.
  EXPECT_STREQ(reset.value, "");
  EXPECT_STREQ(reset.text.c_str(), "");
  const TriggerDesc &weird = options.triggers.items[2];
  EXPECT_EQ(weird.type, TriggerDesc::kVarChange);
  // The moments can be combined, so this trigger carries two of them in one value. updateMask
  // below is a number taken as it stands.
  EXPECT_EQ(weird.evaluateOn, TriggerDesc::kOnEnd | TriggerDesc::kOnButton);
  EXPECT_STREQ(weird.variable, "B");
  EXPECT_STREQ(weird.value, "v");
  EXPECT_STREQ(weird.condition, "[B]");
  EXPECT_STREQ(weird.text.c_str(), "replacement");
  EXPECT_EQ(weird.updateMask, 10);
}

// Progress has three tasks but two pages, because the task Missing has no sub-dialog. A position
// in subDialogs is therefore not a task index.
TEST_F(PackedDialogs, SubDialogsFollowTasksAndKeepTheirOwnEntry) {
  const DialogDesc &progress = installer.getRecords().dialogs().items[3];
  ASSERT_EQ(progress.tasks.count, 3);
  const char *taskNames[] = {"Prepare", "Missing", "Copy"};
  for (int t = 0; t < 3; ++t) {
    EXPECT_STREQ(progress.tasks.items[t].name, taskNames[t]);
    EXPECT_EQ(progress.tasks.items[t].state, 0);
  }
  EXPECT_STREQ(progress.tasks.items[0].currentLabel, "Preparing");
  EXPECT_STREQ(progress.tasks.items[0].unreachedLabel, "Later");
  EXPECT_EQ(strlen(progress.tasks.items[0].showCondition), 199u);
  EXPECT_STREQ(progress.tasks.items[2].finishLabel, "Copied");
  EXPECT_STREQ(progress.tasks.items[2].enableCondition, "[E]");

  // Task order, not the order under SubDialogs; the task without a page has none.
  ASSERT_EQ(progress.subDialogs.count, 2);
  const DialogDesc &prepare = progress.subDialogs.items[0];
  const DialogDesc &copy = progress.subDialogs.items[1];
  EXPECT_STREQ(prepare.name, "Prepare");
  // taskIndex connects a page with its task. Prepare is page 0 of task 0, but Copy is page 1 of
  // task 2, so code that goes from a page to its task must use this field and not the position.
  EXPECT_EQ(prepare.taskIndex, 0);
  EXPECT_STREQ(prepare.condition, "1");
  EXPECT_EQ(prepare.buttons.count, 0);
  EXPECT_STREQ(copy.name, "Copy");
  EXPECT_EQ(copy.taskIndex, 2);
  // A sub-dialog has flags of its own and does not take over those of the page around it, which
  // has 0x02 here.
  EXPECT_EQ(copy.specialFlags, DialogDesc::kFinish);
  EXPECT_EQ(copy.buttons.count, 1);
}

TEST_F(PackedDialogs, ExitConfirmationIsTheFirstAndReadsOnlyElementsAndButtons) {
  ASSERT_NE(installer.getExitConfirmationDialog(), nullptr);
  const DialogDesc &exit = installer.getRecords().exitDialog();
  // The dialog must come from the first such element, which is what the search from -1 finds.
  EXPECT_EQ(exit.tagIndex, installer.getDescription().FindTag("ExitConfirmation", -1));
  EXPECT_EQ(exit.width, 760);
  EXPECT_EQ(exit.specialFlags, 0);
  // Unlike the pages, the exit confirmation does not take its tag as a name; the name stays empty.
  EXPECT_STREQ(exit.name, "");
  ASSERT_EQ(exit.elements.count, 1);
  EXPECT_STREQ(exit.elements.items[0].text, "Leave?");
  ASSERT_EQ(exit.buttons.count, 1);
  EXPECT_EQ(exit.buttons.items[0].flags, 1);
  EXPECT_EQ(exit.buttons.items[0].dialogShift, -1);
}

// The style comes from the UI configuration, so readUIConfiguration has to run before readDialogs;
// in the other order the reader would not know of it yet.
TEST(Dialogs, FramelessMarksEveryDialogButNotTheExitConfirmation) {
  TestInstaller installer;
  parse(installer, "<QuirnGroupInstallation><UIConfiguration><DialogsStyle>Frameless</DialogsStyle></UIConfiguration>"
                   "<Dialogs><Welcome Special='Busy'/><Tasks Special='HasSubDialogs'><SubDialogs><One/></SubDialogs>"
                   "</Tasks></Dialogs><ExitConfirmation/></QuirnGroupInstallation>");
  ASSERT_EQ(installer.readUIConfiguration(), 0);
  ASSERT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
  ASSERT_EQ(installer.getRecords().dialogs().count, 2);
  // The style is added to the dialog's own flags: Busy 0x20 with 0x80 gives 0xa0, HasSubDialogs
  // 0x02 with 0x80 gives 0x82, and the sub-dialog One, which has no flags of its own, gets 0x80
  // alone.
  EXPECT_EQ(installer.getRecords().dialogs().items[0].specialFlags, 0xa0);
  EXPECT_EQ(installer.getRecords().dialogs().items[1].specialFlags, 0x82);
  // Without a TaskList the SubDialogs children are the tasks.
  ASSERT_EQ(installer.getRecords().dialogs().items[1].tasks.count, 1);
  EXPECT_STREQ(installer.getRecords().dialogs().items[1].tasks.items[0].name, "One");
  ASSERT_EQ(installer.getRecords().dialogs().items[1].subDialogs.count, 1);
  EXPECT_EQ(installer.getRecords().dialogs().items[1].subDialogs.items[0].specialFlags, 0x80);
  EXPECT_EQ(installer.getRecords().exitDialog().specialFlags, 0);
}

// A failing dialog is itself still stored, and those after it are not read: with A, B and C where
// B is bad, the list ends as A, B. After a result of -1 the records are therefore filled in part.
TEST(Dialogs, ReadFailuresStopAfterTheBadDialog) {
  struct Row {
    const char *name;
    const char *dialogs;
    bool uninstallation;
    int result;
    std::vector<std::string> stored;
    // The whole log is compared here. The first two rows expect -1 with an empty log, so
    // readDialogs does not report a missing list itself; initFromDescription does that, as a later
    // test shows.
    std::vector<std::string> log;
  } rows[] = {
      {"no dialog list", "<Other/>", false, -1, {}, {}},
      {"uninstallation reads only its own list", "<Dialogs><A/></Dialogs>", true, -1, {}, {}},
      {"uninstall dialogs", "<Dialogs><A/></Dialogs><UninstallDialogs><U/></UninstallDialogs>", true, 0, {"U"}, {}},
      {"no task list nor sub-dialogs",
       "<Dialogs><A/><B Special='HasSubDialogs'/><C/></Dialogs>",
       false,
       -1,
       {"A", "B"},
       {"ERROR: Could NOT find <TaskList> nor <SubDialogs> tag! (parent: B)"}},
      {"task list without sub-dialogs",
       "<Dialogs><B Special='HasSubDialogs'><TaskList><T/></TaskList></B><C/></Dialogs>",
       false,
       -1,
       {"B"},
       {"ERROR: Could NOT find <SubDialogs> tag! (parent: B)"}},
      // Sub-dialogs promised but none matches a task: the dialog could not be shown.
      {"no task has a page",
       "<Dialogs><B Special='HasSubDialogs'><TaskList><T/></TaskList><SubDialogs><X/></SubDialogs></B><C/></Dialogs>",
       false,
       -1,
       {"B"},
       {"ERROR: No sub-dialog found for the task list! (parent: B)"}},
      {"empty sub-dialog list",
       "<Dialogs><B Special='HasSubDialogs'><SubDialogs/></B></Dialogs>",
       false,
       -1,
       {"B"},
       {"ERROR: No sub-dialog found for the task list! (parent: B)"}},
  };
  // Each row gets a new installer and log, so that dialogs and lines of one case cannot appear in
  // the next.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TestInstaller installer;
    RecordingLog log;
    installer.setLogConsole(&log, 1);
    parse(installer, std::string("<QuirnGroupInstallation>") + row.dialogs + "</QuirnGroupInstallation>");
    EXPECT_EQ(installer.readDialogs(row.uninstallation ? RunMode::kUninstallation : RunMode::kInstallation),
              row.result);
    std::vector<std::string> stored;
    for (int i = 0; i < installer.getRecords().dialogs().count; ++i)
      stored.push_back(installer.getRecords().dialogs().items[i].name);
    EXPECT_EQ(stored, row.stored);
    EXPECT_EQ(log.lines(), row.log);
  }
}

// A description with another root element still parses, and the failure comes when the product
// description is looked for. The message names both, since the wrong root is the likely reason for
// the missing element.
TEST(Dialogs, InitialisationNamesTheMissingProductDescriptionAndTheWrongRoot) {
  TestInstaller installer;
  RecordingLog log;
  installer.setLogConsole(&log, 1);
  parse(installer, "<Setup><Dialogs><A/></Dialogs></Setup>");
  RecordingUI ui(installer.calls);
  EXPECT_EQ(installer.initFromDescription(&ui), -1);
  const char *reason = "The installation description has no <ProductDesc> element (its root element is <Setup>, not "
                       "<QuirnGroupInstallation>).";
  EXPECT_EQ(log.lines().back(), std::string("ERROR: ") + reason);
  // descriptionFailure builds an error with the caller's place and message and hangs the reason
  // remembered by initFromDescription below it as the cause.
  ErrorRef error = installer.descriptionFailure("fullInstallerInitialization", -1, "Installation UI run failed.");
  // The error and its cause are both required before the next line follows the pointers.
  ASSERT_TRUE(error && error.get()->cause);
  EXPECT_STREQ(error.get()->cause->message, reason);
}

// An uninstallation list does not stand in for the missing Dialogs. The error text puts the outer
// message first and the cause after a bar, each with its place in brackets.
TEST(Dialogs, InitialisationFailsWithoutItsDialogList) {
  TestInstaller installer;
  RecordingLog log;
  installer.setLogConsole(&log, 1);
  parse(installer, "<QuirnGroupInstallation><ProductDesc/><UninstallDialogs><U/></UninstallDialogs>"
                   "</QuirnGroupInstallation>");
  RecordingUI ui(installer.calls);
  EXPECT_EQ(installer.initFromDescription(&ui), -1);
  EXPECT_EQ(log.lines().back(), "ERROR: The installation description has no usable <Dialogs> element.");
  ErrorRef error = installer.descriptionFailure("fullInstallerInitialization", -1, "Installation UI run failed.");
  EXPECT_STREQ(errorChainToString(error).c_str(),
               "[fullInstallerInitialization] Installation UI run failed. | [Installer::initFromDescription] The "
               "installation description has no usable <Dialogs> element.");
}

// A Type that no field kind has is an error of the description that keeps its name, on a page
// or a sub-dialog; a known Type in any case and a field without a Type are none.
TEST(Dialogs, InitialisationNamesAnUnknownFieldKind) {
  struct Row {
    const char *name;
    const char *pages;
    // A null problem marks the case in which the initialisation has to succeed.
    const char *problem;
  } rows[] = {
      {"on a page", "<Options><Field Type='EditBox'>NAME</Field><Field Type='Slider'>LEVEL</Field></Options>",
       "Unknown field kind 'Slider' (the field LEVEL on the page Options)."},
      {"the first of two", "<A><Field Type='Info'>X</Field></A><B><Field Type='Knob'>Y</Field></B>",
       "Unknown field kind 'Info' (the field X on the page A)."},
      {"on a sub-dialog",
       "<Copy Special='HasSubDialogs'><TaskList><T/></TaskList><SubDialogs><T><Field Type='Dial'>Z</Field></T>"
       "</SubDialogs></Copy>",
       "Unknown field kind 'Dial' (the field Z on the page T)."},
      {"known kinds in any case and no Type", "<A><Field Type='checkbox'>X</Field><Field>Y</Field></A>", nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TestInstaller installer;
    RecordingLog log;
    installer.setLogConsole(&log, 1);
    parse(installer, (std::string("<QuirnGroupInstallation><ProductDesc/><Dialogs>") + row.pages +
                      "</Dialogs><DefValues/></QuirnGroupInstallation>")
                         .c_str());
    RecordingUI ui(installer.calls);
    // The good row ends here, because there is no failure to ask for; descriptionFailure is called
    // below for the bad ones.
    if (!row.problem) {
      EXPECT_EQ(installer.initFromDescription(&ui), 0) << log.text;
      continue;
    }
    EXPECT_EQ(installer.initFromDescription(&ui), -1);
    EXPECT_TRUE(log.has(std::string("ERROR: ") + row.problem)) << log.text;
    ErrorRef error = installer.descriptionFailure("fullInstallerInitialization", -1, "Installation UI run failed.");
    // Comparing the whole chain shows that just the first unknown kind becomes the cause. In the
    // second row that is Info on page A, and Knob on page B is not mentioned. For a sub-dialog the
    // message names the sub-dialog T and not the page Copy around it.
    EXPECT_EQ(
        std::string(errorChainToString(error).c_str()),
        std::string("[fullInstallerInitialization] Installation UI run failed. | [Installer::initFromDescription] ") +
            row.problem);
  }
}

// The copy has to be independent where texts are owned and shared where a reference is counted.
// The test tells these apart by comparing addresses as well as contents.
TEST(DialogRecords, CopiesOwnTheirTextsAndShareTheCondition) {
  DialogDesc dialog;
  // A null condition is stored as an empty string, which the copy below shows.
  dialog.setTexts("Welcome", nullptr);
  dialog.autoCondition = SharedString("[A]");
  DialogElementDesc element;
  element.setTexts("n", "c", "d", "text");
  dialog.elements.append(element);
  DialogFieldDesc field;
  field.setTexts("l", "V", nullptr, nullptr, nullptr, nullptr, nullptr, "tip", nullptr);
  dialog.fields.append(field);
  dialog.waitCondition.reset(new ExternalInstallationCondition());
  DialogDesc sub;
  sub.setTexts("Sub", "1");
  dialog.subDialogs.append(sub);

  DialogDesc copy(dialog);
  EXPECT_STREQ(copy.name, "Welcome");
  EXPECT_STREQ(copy.condition, "");
  EXPECT_EQ(copy.waitCondition.get(), dialog.waitCondition.get());
  // Two owners are counted, the original and the copy, so copying a dialog does not duplicate its
  // wait condition.
  EXPECT_EQ(dialog.waitCondition.useCount(), 2);
  // EXPECT_EQ on two char pointers compares addresses, so this asks for the same buffer: the
  // dialog's autoCondition is shared. The element text and the field's tooltip below must be at
  // different addresses with equal contents.
  EXPECT_EQ(copy.autoCondition.c_str(), dialog.autoCondition.c_str());
  ASSERT_EQ(copy.elements.count, 1);
  EXPECT_NE(copy.elements.items[0].text, dialog.elements.items[0].text);
  EXPECT_STREQ(copy.elements.items[0].text, "text");
  EXPECT_NE(copy.fields.items[0].tooltip.c_str(), dialog.fields.items[0].tooltip.c_str());
  EXPECT_STREQ(copy.fields.items[0].tooltip.c_str(), "tip");
  EXPECT_TRUE(copy.fields.items[0].styleText.isNull());
  ASSERT_EQ(copy.subDialogs.count, 1);
  EXPECT_STREQ(copy.subDialogs.items[0].condition, "1");
  // Assigning an empty dialog has to let go of what the copy held before. The count falls from 2
  // to 1, and the original keeps its condition.
  copy = DialogDesc();
  EXPECT_EQ(dialog.waitCondition.useCount(), 1);

  // 3000 characters exceed each limit checked below. Longer texts are cut without an error, and
  // the lengths are one below 200, 512, 1024 and 2048, which leaves room for the terminating zero.
  std::string longText(3000, 'x');
  ButtonDesc button;
  button.setTexts(longText.c_str(), longText.c_str(), nullptr, longText.c_str());
  EXPECT_EQ(strlen(button.label), 199u);
  EXPECT_EQ(strlen(button.condition), 511u);
  EXPECT_STREQ(button.enableCondition, "");
  EXPECT_EQ(strlen(button.action), 2047u);
  TriggerDesc trigger;
  trigger.setTexts(longText.c_str(), longText.c_str(), longText.c_str());
  EXPECT_EQ(strlen(trigger.variable), 1023u);
  EXPECT_EQ(strlen(trigger.value), 1023u);
  EXPECT_EQ(strlen(trigger.condition), 511u);
}

// The comparison respects case, so "bold" gives 0 just as an empty text, and a null pointer is
// accepted with the same result.
TEST(DialogRecords, FontWeightsAreExact) {
  struct Row {
    const char *text;
    int weight;
  } rows[] = {{"Normal", 1}, {"Light", 2}, {"Bold", 3}, {"bold", 0}, {"", 0}, {nullptr, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text ? row.text : "<null>");
    EXPECT_EQ(parseFontWeight(row.text), row.weight);
  }
}

// Each attribute has a colour of its own, so a value that lands in the wrong slot cannot pass by
// chance. Slot 0 holds the normal colours, and a button's slot 1 the active ones. A field uses
// slot 0 for its label, 1 for the input, 2 for its button and 3 for invalid input.
TEST(Dialogs, ColourAttributesGoToTheirSlots) {
  TestInstaller installer;
  parse(installer,
        "<QuirnGroupInstallation><Dialogs><A BkgColour='010101' FgColour='020202'>"
        "<Text BkgColour='030303' FgColour='040404'>t</Text>"
        "<Field LabelColour='050505' InputBkgColour='060606' InputFgColour='070707' ButtonBkgColour='080808'"
        " ButtonFgColour='090909' InvalidBkgColour='0a0a0a' InvalidFgColour='0b0b0b'>V</Field>"
        "<Button x='1' y='1' BkgColour='0c0c0c' FgColour='0d0d0d' ActiveBkgColour='0e0e0e' ActiveFgColour='0f0f0f'>b"
        "</Button></A></Dialogs></QuirnGroupInstallation>");
  ASSERT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
  // The expected value goes through the installer's own theme, so the test does not depend on how
  // a colour is packed into a number. A null text gives the expectation for a slot without an
  // attribute.
  auto colour = [&](const char *text) { return installer.getColourTheme().resolveColour(text, nullptr); };
  const DialogDesc &dialog = installer.getRecords().dialogs().items[0];
  const ItemLayout &element = dialog.elements.items[0].layout;
  const ItemLayout &field = dialog.fields.items[0].layout;
  const ItemLayout &button = dialog.buttons.items[0].layout;
  struct Row {
    const char *name;
    int actual;
    const char *text;
  } rows[] = {
      {"dialog background", dialog.colours.background, "010101"},
      {"dialog foreground", dialog.colours.foreground, "020202"},
      {"element background", element.colours[0].background, "030303"},
      {"element foreground", element.colours[0].foreground, "040404"},
      {"field background has no attribute", field.colours[0].background, nullptr},
      {"field label", field.colours[0].foreground, "050505"},
      {"field input background", field.colours[1].background, "060606"},
      {"field input foreground", field.colours[1].foreground, "070707"},
      {"field button background", field.colours[2].background, "080808"},
      {"field button foreground", field.colours[2].foreground, "090909"},
      {"field invalid background", field.colours[3].background, "0a0a0a"},
      {"field invalid foreground", field.colours[3].foreground, "0b0b0b"},
      {"button background", button.colours[0].background, "0c0c0c"},
      {"button foreground", button.colours[0].foreground, "0d0d0d"},
      {"button active background", button.colours[1].background, "0e0e0e"},
      {"button active foreground", button.colours[1].foreground, "0f0f0f"},
      {"button slot 2", button.colours[2].background, nullptr},
      {"element slot 1", element.colours[1].foreground, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual, colour(row.text));
    // Without this check a reader and a theme that both returned the unset marker would agree, and
    // the row would pass although no colour was read.
    if (row.text) {
      EXPECT_NE(static_cast<unsigned>(row.actual), kUnsetColour);
    }
  }
}
