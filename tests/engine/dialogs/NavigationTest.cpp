// Dialog navigation: the front-end call order, Next and Back walks, waiting conditions,
// cancel confirmation, the waiting-condition poll and the variable usage of a page.
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/dialogs/DialogConditions.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dialogtest;

namespace {

// An installer over inline dialogs with a recording front end.
struct Walk {
  // Binding ui to installer.calls relies on installer being declared above ui. The dialogs are
  // parsed and read here, but no page is entered until a test calls startDialogs or setDialog.
  explicit Walk(const std::string &dialogs) : ui(installer.calls) {
    installer.setLogConsole(&log, 1);
    parse(installer, "<QuirnGroupInstallation><Dialogs>" + dialogs + "</Dialogs></QuirnGroupInstallation>");
    EXPECT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
  }
  // Hands over the calls made since the last take and leaves the list empty, so each step of a
  // test can be compared on its own.
  Calls take() {
    Calls out;
    out.swap(installer.calls);
    return out;
  }
  // Empties the whole list and not only the task lines: the other calls of the same step are lost
  // after this. The rfind with position 0 is a test for the prefix.
  Calls taskCalls() {
    Calls out;
    for (const std::string &call : take())
      if (call.rfind("task ", 0) == 0)
        out.push_back(call);
    return out;
  }
  // A condition that holds while the program is not running.
  void waitOnProgram(int dialog, int subDialog, const char *program) {
    // The dialog's waitCondition owns the new object from the reset on and drops a condition it
    // held before. The dialog must exist, since the returned pointer is used unchecked.
    auto *condition = new RunningAppsCondition();
    condition->add(program, nullptr);
    installer.getDialog(dialog, subDialog)->waitCondition.reset(condition);
  }
  // A second value of -1 means that the dialog itself is current and none of its sub-dialogs.
  std::pair<int, int> position() { return {installer.getCurrentDialog(), installer.getCurrentSubDialog()}; }

  TestInstaller installer;
  RecordingLog log;
  RecordingUI ui;
};

// Retain on the dialog and on S0 but not on S1, so the tests can see on which moves a "keep" call
// is made and on which it is absent.
const char *kSubDialogs = "<W Special='HasSubDialogs' Retain='R'><SubDialogs><S0 Retain='K'/><S1/></SubDialogs></W>"
                          "<N/><F Special='Finish'/>";

} // namespace

// The exact call order matters to a front end: a page has to be ended before the next one begins,
// with the leaving triggers (4) before the entering ones (1), and the engine's own entry comes
// last.
TEST(Navigation, StartNextAndBackCallTheFrontEndInOrder) {
  Walk walk(kSubDialogs);
  EXPECT_EQ(walk.installer.startDialogs(&walk.ui), 0);
  Calls start = {// Dialog 0 is already current: it is left before it is entered.
                 "keep R", "endDialog 0", "clearTaskList", "clearPage", "triggers 4 0 -1", "triggers 1 0 -1",
                 "beginDialog 0", "showDialog 0", "enter 0 -1 W",
                 // Then sub-dialog 0, again left first.
                 "keep K", "endSubDialog 0 0", "triggers 4 0 0", "triggers 1 0 0", "task 0 0 1", "beginSubDialog 0 0",
                 "showSubDialog 0 0", "enter 0 0 S0"};
  EXPECT_EQ(walk.take(), start);
  EXPECT_EQ(walk.position(), std::make_pair(0, 0));

  // Going forward, the task that is left is set to 2 before anything else, and the new one to 1
  // before its sub-dialog begins. "keep K" appears because S0 has a Retain attribute.
  EXPECT_EQ(walk.installer.shiftDialog(&walk.ui, 1), 0);
  Calls next = {"task 0 0 2",     "keep K",     "endSubDialog 0 0",   "triggers 4 0 0",
                "triggers 1 0 1", "task 0 1 1", "beginSubDialog 0 1", "showSubDialog 0 1",
                "enter 0 1 S1"};
  EXPECT_EQ(walk.take(), next);
  EXPECT_EQ(walk.position(), std::make_pair(0, 1));

  // Going back, the task that is left is reset to 0 instead of 2. There is no "keep" call, as S1
  // retains nothing.
  EXPECT_EQ(walk.installer.shiftDialog(&walk.ui, -1), 0);
  Calls back = {"task 0 1 0", "endSubDialog 0 1",   "triggers 4 0 1",    "triggers 1 0 0",
                "task 0 0 1", "beginSubDialog 0 0", "showSubDialog 0 0", "enter 0 0 S0"};
  EXPECT_EQ(walk.take(), back);
  EXPECT_EQ(walk.position(), std::make_pair(0, 0));

  walk.installer.shiftDialog(&walk.ui, 1);
  walk.take();
  // S1 is the last sub-dialog, so this step leaves the dialog as a whole: endDialog stands in for
  // endSubDialog, while "triggers 4 0 1" still names the sub-dialog that was left.
  EXPECT_EQ(walk.installer.shiftDialog(&walk.ui, 1), 0);
  Calls leaveDialog = {"endDialog 0",     "clearTaskList", "clearPage",    "triggers 4 0 1",
                       "triggers 1 1 -1", "beginDialog 1", "showDialog 1", "enter 1 -1 N"};
  EXPECT_EQ(walk.take(), leaveDialog);
  // Zero steps must be harmless: success is returned and the front end hears nothing.
  EXPECT_EQ(walk.installer.shiftDialog(&walk.ui, 0), 0);
  EXPECT_TRUE(walk.take().empty());
}

TEST(Navigation, NextAndBackWalks) {
  // Each walk starts at dialog "from" and takes a signed number of steps. The expected position is
  // where it ends, and after a failed walk that is the page it started from. Take "past the end":
  // from page 1 of two, the next index would be 2, so the position stays (1, -1) and both finished
  // and errors become 1.
  struct Row {
    const char *name;
    const char *dialogs;
    int from;
    int steps;
    std::pair<int, int> position;
    int finished, errors;
    std::vector<std::string> log;
  } rows[] = {
      {"next moves one page", "<A/><B/><C/>", 0, 1, {1, -1}, 0, 0, {}},
      {"next moves two pages", "<A/><B/><C/>", 0, 2, {2, -1}, 0, 0, {}},
      {"a false page is skipped forward", "<A/><B Condition='0'/><C/>", 0, 1, {2, -1}, 0, 0, {}},
      {"a false page is skipped back", "<A/><B Condition='0'/><C/>", 2, -1, {0, -1}, 0, 0, {}},
      {"AutoNext passes forward", "<A/><B Special='AutoNext' AutoCondition='1'/><C/>", 0, 1, {2, -1}, 0, 0, {}},
      {"AutoNext holds backward", "<A/><B Special='AutoNext'/><C/>", 2, -1, {1, -1}, 0, 0, {}},
      {"AutoNext with a false condition holds",
       "<A/><B Special='AutoNext' AutoCondition='0'/><C/>",
       0,
       1,
       {1, -1},
       0,
       0,
       {}},
      {"next on a finish page finishes", "<A Special='Finish'/><B/>", 0, 1, {0, -1}, 1, 0, {}},
      {"a finish page passed through finishes", "<A/><B Special='AutoNext;Finish'/><C/>", 0, 1, {1, -1}, 1, 0, {}},
      {"past the end",
       "<A/><B/>",
       1,
       1,
       {1, -1},
       1,
       1,
       {"ERROR: Bad dialog next shifting. Current dialogs: (1, -1) - Next dialogs: (2, 0)"}},
      {"only false pages ahead",
       "<A/><B Condition='0'/>",
       0,
       1,
       {0, -1},
       1,
       1,
       {"ERROR: Bad dialog next shifting. Current dialogs: (0, -1) - Next dialogs: (2, 0)"}},
      {"before the start",
       "<A/><B/>",
       0,
       -1,
       {0, -1},
       1,
       1,
       {"ERROR: Bad dialog back shifting. Current dialog: 0, current subdialog: -1"}},
      {"the first sub-dialog is entered whatever its condition",
       "<A/><T Special='HasSubDialogs'><SubDialogs><S0 Condition='0'/><S1/></SubDialogs></T>",
       0,
       1,
       {1, 0},
       0,
       0,
       {}},
      {"back into a dialog enters its last sub-dialog",
       "<T Special='HasSubDialogs'><SubDialogs><S0/><S1/><S2/></SubDialogs></T><Z/>",
       1,
       -1,
       {0, 2},
       0,
       0,
       {}},
      {"back past a false last sub-dialog",
       "<T Special='HasSubDialogs'><SubDialogs><S0/><S1/><S2 Condition='0'/></SubDialogs></T><Z/>",
       1,
       -1,
       {0, 1},
       0,
       0,
       {}},
      {"back over a false dialog skips its sub-dialogs too",
       "<A/><T Special='HasSubDialogs' Condition='0'><SubDialogs><S0/><S1/></SubDialogs></T><Z/>",
       2,
       -1,
       {0, -1},
       0,
       0,
       {}},
      {"next over a false dialog skips its sub-dialogs",
       "<A/><T Special='HasSubDialogs' Condition='0'><SubDialogs><S0/><S1/></SubDialogs></T><Z/>",
       0,
       1,
       {2, -1},
       0,
       0,
       {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Walk walk(row.dialogs);
    walk.installer.startDialogs(&walk.ui);
    // startDialogs has already entered dialog 0, so only the other starting points need a jump.
    if (row.from != 0)
      walk.installer.setDialog(row.from, &walk.ui);
    walk.log.text.clear();
    // The result is 0 even for the walks that run out of pages. Their failure shows only in
    // isFinished(), hasErrors() and the log, which is why each of them is checked.
    EXPECT_EQ(walk.installer.shiftDialog(&walk.ui, row.steps), 0);
    EXPECT_EQ(walk.position(), row.position);
    EXPECT_EQ(walk.installer.isFinished(), row.finished);
    EXPECT_EQ(walk.installer.hasErrors(), row.errors);
    // The page entries' own lines are the dialog-entry tests' concern.
    std::vector<std::string> navigation;
    for (const std::string &line : walk.log.lines())
      if (line.rfind("Setting dialog ", 0) != 0)
        navigation.push_back(line);
    EXPECT_EQ(navigation, row.log);
    // A walk past the last page says so where the user looks, naming the page it left.
    Calls messages;
    for (const std::string &call : walk.take())
      if (call.rfind("message ", 0) == 0)
        messages.push_back(call);
    // Only a forward walk that runs out of pages gives a message. The walk back before the first
    // page is logged and counted as an error, but the front end is not told.
    if (row.errors && row.steps > 0) {
      ASSERT_EQ(messages.size(), 1u);
      const std::string page = walk.installer.getDialog(row.position.first, -1)->name;
      EXPECT_EQ(messages[0], "message 2 No page follows \"" + page +
                                 "\" and no Finish page was reached (the pages end without one, or their conditions "
                                 "leave it out), so the installation ends as failed.");
    } else {
      // The streamed text is evaluated only when the check fails, and then messages has an
      // element, so reading messages[0] is valid here.
      EXPECT_TRUE(messages.empty()) << messages[0];
    }
  }
}

// The uninstaller's walk past its last page says that the uninstallation ends as failed: the
// navigation is handed the mode that init gave the run.
TEST(Navigation, AWalkPastTheUninstallersLastPageNamesTheUninstallation) {
  testsupport::ScratchFolder folder;
  const std::string logPath = folder.file("product.log");
  // The action log has to exist before init opens it for an uninstallation. One line is enough for
  // init to succeed.
  ASSERT_TRUE(testsupport::writeWholeFile(logPath, "product.xml\r\n"));
  Walk walk("<A/><B/>");
  ErrorRef error;
  // The dialogs were already parsed by Walk, so init is called for the mode it sets. The assertion
  // that follows stops the test if the log is refused, as the message would then prove nothing.
  walk.installer.init(error, logPath.c_str(), 0, Installer::kInitUninstall);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  walk.installer.startDialogs(&walk.ui);
  // Jumps to the last page, so that one step forward is enough to run out of pages.
  walk.installer.setDialog(1, &walk.ui);
  walk.take();
  EXPECT_EQ(walk.installer.shiftDialog(&walk.ui, 1), 0);
  EXPECT_EQ(walk.installer.hasErrors(), 1);
  Calls messages;
  for (const std::string &call : walk.take())
    if (call.rfind("message ", 0) == 0)
      messages.push_back(call);
  // Same wording as for an installation apart from the last clause, which names the
  // uninstallation.
  EXPECT_EQ(messages, (Calls{"message 2 No page follows \"B\" and no Finish page was reached (the pages end without "
                             "one, or their conditions leave it out), so the uninstallation ends as failed."}));
}

// Whether Next from the current page starts work on the machine: false pages and pages that pass
// by themselves are walked over, a dialog enters its first sub-dialog with it, and Next on a
// finish page ends the run instead. Nothing is entered to find out.
TEST(Navigation, NextPageChangesTheMachine) {
  // The expected value concerns the page that Next would stop on or work through.
  // RegisterApplication with AutoNext gives true, so the work of a page counts even when the page
  // then passes by itself. CopyProgress behind the plain page B gives false, because the walk
  // stops at B first.
  struct Row {
    const char *name;
    const char *dialogs;
    int from;
    bool changes;
  } rows[] = {
      {"a page that only shows", "<A/><B/>", 0, false},
      {"the copy", "<A/><CopyProgress/>", 0, true},
      {"the removal of the earlier installation", "<A/><Uninstall/><CopyProgress/>", 0, true},
      {"the registration", "<A/><RegisterApplication Special='AutoNext'/>", 0, true},
      {"the check of running programs, which ends them", "<A/><RunningApps/>", 0, true},
      {"a false copy page is walked over", "<A/><CopyProgress Condition='0'/><B/>", 0, false},
      {"the copy behind a page that passes", "<A/><B Special='AutoNext'/><CopyProgress/>", 0, true},
      {"the copy behind a page that stays", "<A/><B/><CopyProgress/>", 0, false},
      {"the finish page only shows", "<A/><Finish Special='Finish'/>", 0, false},
      {"the details of the clean-up only show", "<A/><CleanupDetails/>", 0, false},
      {"Next on a finish page ends the run", "<A Special='Finish'/><CopyProgress/>", 0, false},
      {"the last page", "<A/>", 0, false},
      {"the first sub-dialog of the next dialog",
       "<A/><T Special='HasSubDialogs'><SubDialogs><CopyProgress/></SubDialogs></T>", 0, true},
      {"the next sub-dialog", "<T Special='HasSubDialogs'><SubDialogs><S0/><CopyProgress/></SubDialogs></T>", 0, true},
      {"a sub-dialog before the copy",
       "<T Special='HasSubDialogs'><SubDialogs><S0/><S1/><CopyProgress/></SubDialogs></T>", 0, false},
      {"the copy after the last sub-dialog",
       "<A/><T Special='HasSubDialogs'><SubDialogs><S0/></SubDialogs></T><CopyProgress/>", 1, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Walk walk(row.dialogs);
    walk.installer.startDialogs(&walk.ui);
    // setDialog alone leaves the sub-dialog at -1, so the first sub-dialog is entered as well. The
    // one row with another start than 0 needs this, since it asks for the step after the last
    // sub-dialog.
    if (row.from != 0) {
      walk.installer.setDialog(row.from, &walk.ui);
      walk.installer.setSubDialog(row.from, 0, &walk.ui);
    }
    // Taken before the question, so that the last check can show that the position did not move.
    const std::pair<int, int> at = walk.position();
    walk.take();
    EXPECT_EQ(walk.installer.nextPageChangesMachine(), row.changes);
    EXPECT_TRUE(walk.take().empty()) << "the question enters no page";
    EXPECT_EQ(walk.position(), at);
  }
}

// S2 is false, so the walk settles on S1. It reaches S2 first all the same, and that is why "task
// 0 2 0" leads the list before page 1 has even ended. After the dialog itself is entered the
// current sub-dialog is -1, hence "endSubDialog 0 -1" before sub-dialog 1 begins.
TEST(Navigation, BackIntoADialogEntersItBeforeItsSubDialog) {
  Walk walk("<T Special='HasSubDialogs'><SubDialogs><S0/><S1/><S2 Condition='0'/></SubDialogs></T><Z/>");
  walk.installer.startDialogs(&walk.ui);
  walk.installer.setDialog(1, &walk.ui);
  walk.take();
  walk.installer.shiftDialogBack(&walk.ui, 1);
  Calls expected = {"task 0 2 0",      "endDialog 1",        "clearTaskList",     "clearPage",
                    "triggers 4 1 -1", "triggers 1 0 -1",    "beginDialog 0",     "showDialog 0",
                    "enter 0 -1 T",    "endSubDialog 0 -1",  "triggers 4 0 -1",   "triggers 1 0 1",
                    "task 0 1 1",      "beginSubDialog 0 1", "showSubDialog 0 1", "enter 0 1 S1"};
  EXPECT_EQ(walk.take(), expected);
}

// The numbers in a task line are dialog, task and new state: 0 for not reached, 1 for current, 2
// for done, 3 for left with errors.
TEST(Navigation, TaskStatesFollowEachSubDialogsOwnEntry) {
  // The task "Missing" has no page: sub-dialog 1 belongs to task 2.
  Walk walk("<A/><T Special='HasSubDialogs'><TaskList><P/><Missing/><C/></TaskList>"
            "<SubDialogs><P/><C/></SubDialogs></T>");
  walk.installer.startDialogs(&walk.ui);
  walk.take();
  walk.installer.shiftDialogNext(&walk.ui, 1);
  EXPECT_EQ(walk.taskCalls(), (Calls{"task 1 0 1"}));
  // Sub-dialog 0 is done and sub-dialog 1 becomes current, but the second line names task 2 and
  // not 1. Using the sub-dialog's index would light up "Missing".
  walk.installer.shiftDialogNext(&walk.ui, 1);
  EXPECT_EQ(walk.taskCalls(), (Calls{"task 1 0 2", "task 1 2 1"}));
  walk.installer.shiftDialogBack(&walk.ui, 1);
  EXPECT_EQ(walk.taskCalls(), (Calls{"task 1 2 0", "task 1 0 1"}));
  // With an error counted, the task left by the next forward move gets 3 instead of 2. The task
  // that is entered is still set to 1.
  walk.installer.markErrors(1);
  walk.installer.shiftDialogNext(&walk.ui, 1);
  EXPECT_EQ(walk.taskCalls(), (Calls{"task 1 0 3", "task 1 2 1"}));
  // Back from the first sub-dialog leaves its task alone.
  walk.installer.shiftDialogBack(&walk.ui, 1);
  walk.installer.shiftDialogBack(&walk.ui, 1);
  EXPECT_EQ(walk.taskCalls(), (Calls{"task 1 2 0", "task 1 0 1"}));
  EXPECT_EQ(walk.position(), std::make_pair(0, -1));
}

TEST(Navigation, SubDialogsPromisedButMissingAreNeverRead) {
  Walk walk("<A/><B/>");
  // Sets the flag by hand on a dialog that has no sub-dialogs. Navigation must therefore go by the
  // sub-dialogs that exist and not by the flag alone.
  walk.installer.getRecords().dialogs().items[1].specialFlags |= DialogDesc::kHasSubDialogs;
  walk.installer.startDialogs(&walk.ui);
  // The request for sub-dialog 0 is refused with -1 instead of reading an entry that is not there.
  EXPECT_EQ(walk.installer.setSubDialog(1, 0, &walk.ui), -1);
  EXPECT_EQ(walk.installer.shiftDialogNext(&walk.ui, 1), 0);
  EXPECT_EQ(walk.position(), std::make_pair(1, -1));
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 0);
  walk.log.text.clear();
  // The next step treats the dialog as a plain last page: it runs out of pages with the usual
  // error, and the log names position (1, -1).
  EXPECT_EQ(walk.installer.shiftDialogNext(&walk.ui, 1), 0);
  EXPECT_EQ(walk.log.lines(), (std::vector<std::string>{
                                  "ERROR: Bad dialog next shifting. Current dialogs: (1, -1) - Next dialogs: (2, 0)"}));
  EXPECT_EQ(walk.installer.isFinished(), 1);
  EXPECT_EQ(walk.installer.hasErrors(), 1);
}

// Page 1 of four waits for app.exe to end, and each row makes two forward steps from page 0. If
// nothing runs, the first step goes straight through to page 2. If it runs, the walk stops on page
// 1, and the second step is refused with -1 until the program has ended or the condition is weak.
TEST(Navigation, WaitingConditionsHoldTheForwardMove) {
  struct Row {
    const char *name;
    const char *weak;
    bool runningBefore;
    bool runningAfter;
    std::pair<int, int> afterFirst;
    int secondResult;
    std::pair<int, int> afterSecond;
  } rows[] = {
      {"not running: the page is transparent", "", false, false, {2, -1}, 0, {3, -1}},
      {"running: the walk stops and Next is refused", "", true, true, {1, -1}, -1, {1, -1}},
      {"ended: Next leaves the page", "", true, false, {1, -1}, 0, {2, -1}},
      {"weak: Next leaves the page anyway", " Special='WeakCondition'", true, true, {1, -1}, 0, {2, -1}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Walk walk(std::string("<A/><R") + row.weak + "/><C/><D/>");
    walk.waitOnProgram(1, -1, "app.exe");
    // The program has to be running before the first step, because the condition is tested while
    // the walk passes page 1.
    if (row.runningBefore)
      walk.installer.running.insert("app.exe");
    walk.installer.startDialogs(&walk.ui);
    EXPECT_EQ(walk.installer.shiftDialogNext(&walk.ui, 1), 0);
    EXPECT_EQ(walk.position(), row.afterFirst);
    if (!row.runningAfter)
      walk.installer.running.clear();
    // Drops the calls of the first step; otherwise the entry count below would include the first
    // arrival on the page.
    walk.take();
    EXPECT_EQ(walk.installer.shiftDialogNext(&walk.ui, 1), row.secondResult);
    EXPECT_EQ(walk.position(), row.afterSecond);
    EXPECT_EQ(walk.installer.isFinished(), 0);
    if (row.secondResult == -1) {
      // The page was entered once more before the second check.
      Calls calls = walk.take();
      int entries = 0;
      // The comparison gives 0 or 1, so the sum is the number of entries of page 1 during the
      // refused step.
      for (const std::string &call : calls)
        entries += call == "enter 1 -1 R";
      EXPECT_EQ(entries, 1);
    }
  }
}

// Calls without a front end and dialog indexes outside the range, here 2 and -1 with two pages,
// are refused with -1. The last two checks show that a refusal has no side effect: nothing was
// called, and the position is still the (-1, -1) of a run that has not started.
TEST(Navigation, NullFrontEndIsRefused) {
  Walk walk("<A/><B/>");
  EXPECT_EQ(walk.installer.setDialog(0, noFrontEnd()), -1);
  EXPECT_EQ(walk.installer.setSubDialog(0, 0, noFrontEnd()), -1);
  EXPECT_EQ(walk.installer.shiftDialogNext(noFrontEnd(), 1), -1);
  EXPECT_EQ(walk.installer.shiftDialogBack(noFrontEnd(), 1), -1);
  EXPECT_EQ(walk.installer.confirmCancel(noFrontEnd()), -1);
  EXPECT_EQ(walk.installer.setDialog(2, &walk.ui), -1);
  EXPECT_EQ(walk.installer.setDialog(-1, &walk.ui), -1);
  EXPECT_TRUE(walk.take().empty());
  EXPECT_EQ(walk.position(), std::make_pair(-1, -1));
}

// The return value 0 says only that the question was put; the answer is kept in isExitConfirmed().
// Once given, a yes stays: the later answer 0 does not take it back. The front end is asked each
// time, even after the yes.
TEST(Navigation, ConfirmCancelRecordsOnlyAYes) {
  Walk walk("<A/>");
  EXPECT_EQ(walk.installer.confirmCancel(&walk.ui), 0);
  EXPECT_EQ(walk.installer.isExitConfirmed(), 0);
  walk.ui.cancelAnswer = 1;
  EXPECT_EQ(walk.installer.confirmCancel(&walk.ui), 0);
  EXPECT_EQ(walk.installer.isExitConfirmed(), 1);
  walk.ui.cancelAnswer = 0;
  walk.installer.confirmCancel(&walk.ui);
  EXPECT_EQ(walk.installer.isExitConfirmed(), 1);
  EXPECT_EQ(walk.take(), (Calls{"confirmCancel", "confirmCancel", "confirmCancel"}));
}

TEST(Navigation, NoPageIsEnteredOnceTheExitIsConfirmed) {
  Walk walk("<A/><B Special='AutoNext'/><C/>");
  walk.installer.startDialogs(&walk.ui);
  walk.take();
  walk.installer.confirmExit();
  EXPECT_EQ(walk.installer.shiftDialog(&walk.ui, 1), 0);
  // Only page entries are ruled out. Other front-end calls may still occur, so the list is not
  // required to be empty.
  for (const std::string &call : walk.take())
    EXPECT_NE(call.rfind("enter ", 0), 0u) << call;
  EXPECT_EQ(walk.position(), std::make_pair(0, -1));
}

TEST(Navigation, CheckDialogConditionWritesTheDlgConditionVariable) {
  Walk walk("<A/><T Special='HasSubDialogs'><SubDialogs><S0/></SubDialogs></T>");
  // These dialogs come without a block of control variables, so the name is set directly. The
  // engine then writes the result of the check to DLG_OK.
  walk.installer.getVariablesForUpdate().setControlVariableName(kControlDlgCondition, "DLG_OK");
  // Looks the variable up anew on each call, because it may be created only after the lambda was
  // made.
  auto value = [&]() -> std::string {
    int index = walk.installer.findVariableIndex("DLG_OK");
    return index < 0 ? "<none>" : walk.installer.getVariables().at(index).value;
  };
  // Before the start there is no current page, and the answer is 0. After it the results are 2 for
  // a page without a condition, 1 for a condition that holds and 0 for one that does not.
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 0);
  walk.installer.startDialogs(&walk.ui);
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 2);
  EXPECT_EQ(value(), "0") << "entering a page resets the variable";
  // The condition is attached to the page that is already current, so no new entry is needed: the
  // next check sees it and the variable follows the program, "0" while it runs and "1" after it
  // ended.
  walk.waitOnProgram(0, -1, "app.exe");
  walk.installer.running.insert("app.exe");
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 0);
  EXPECT_EQ(value(), "0");
  walk.installer.running.clear();
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 1);
  EXPECT_EQ(value(), "1");
  // On a dialog with sub-dialogs the sub-dialog's condition counts.
  walk.installer.setDialog(1, &walk.ui);
  // Dialog 1 has sub-dialogs but none is current yet, so there is no page to judge and the result
  // is 0.
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 0);
  walk.installer.setSubDialog(1, 0, &walk.ui);
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 2);
  // other.exe was never in the set of running programs, so the condition holds from the beginning.
  walk.waitOnProgram(1, 0, "other.exe");
  EXPECT_EQ(walk.installer.checkDialogCondition(&walk.ui), 1);
}

// The mask says which parts of a page have to be refreshed when a variable changes: 1 for
// elements, 2 for fields, 4 for tasks and 8 for buttons. A trigger adds the parts in its
// UpdateList, so 'Controls;Tasks' makes TRIG give 1 + 4 = 5.
TEST(Navigation, VariableUsageOfAPage) {
  Walk walk("<P><Field Enable='[OPT]==1'>X</Field><Field Condition='[SHOWN]'>Y</Field>"
            "<Image Condition='[PIC]'>i</Image><Text>always</Text>"
            "<Button x='1' y='1' EnableCondition='[GO]'>Go</Button>"
            "<Trigger EvaluateOn='Start' Type='VarReset' Condition='[TRIG]' UpdateList='Controls;Tasks'/></P>"
            "<V><Field ValidationVariable='VALID'>Z</Field><Text Condition='[VALID]'>t</Text></V>"
            "<T Special='HasSubDialogs'><TaskList><S EnableCondition='[TASKED]'/></TaskList>"
            "<SubDialogs><S><Field>Q</Field></S></SubDialogs></T>");
  // An index out of range for the dialog or a null name gives 0. An out-of-range sub-dialog is
  // treated as the dialog itself, so its task list still counts and TASKED gives 4.
  struct Row {
    const char *name;
    const char *variable;
    int dialog, subDialog;
    int mask;
  } rows[] = {
      {"field enable text", "OPT", 0, -1, 2},
      {"field condition", "SHOWN", 0, -1, 2},
      {"element condition", "PIC", 0, -1, 1},
      {"button enable condition", "GO", 0, -1, 8},
      {"trigger condition adds its update list", "TRIG", 0, -1, 5},
      {"unused", "NOTHING", 0, -1, 0},
      {"matching is case-sensitive", "opt", 0, -1, 0},
      {"elements on a field's validity follow every variable", "ANY", 1, -1, 1},
      {"tasks of the dialog for a sub-dialog page", "TASKED", 2, 0, 4},
      {"a sub-dialog out of range means the dialog", "TASKED", 2, 5, 4},
      {"null name", nullptr, 0, -1, 0},
      {"dialog out of range", "OPT", 3, -1, 0},
      {"a field's recalculated variable follows the names it refers to", "SIZE", 2, 0, 2},
  };
  // The field Q does not name SIZE anywhere in its page. The link exists only through this value,
  // which refers to $SIZE and is marked for recalculation, so it must be set before the last row
  // is checked.
  walk.installer.setVariableByPath("Q", "", "$SIZE/q", InstallerVariable::kRecalculate, nullptr);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walk.installer.getVariableUsage(row.variable, row.dialog, row.subDialog), row.mask);
  }
}

TEST(Navigation, DiskSpaceTriggerMarksTheFieldsOfItsPage) {
  TestInstaller installer;
  // The variable is tracked before the dialogs are read. Walk reads them in its constructor, which
  // would be too early for this, so the test uses a plain TestInstaller.
  installer.getDiskSpaceEvaluator()->trackVariable("Q");
  parse(installer, "<QuirnGroupInstallation><Dialogs><T Special='HasSubDialogs'><SubDialogs><S><Field>Q</Field></S>"
                   "</SubDialogs></T></Dialogs></QuirnGroupInstallation>");
  ASSERT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
  // The field lies in sub-dialog 0, so the bit for fields (2) is set for that page only. The same
  // question for the dialog itself, with -1, gives 0, and so does the name in the other letter
  // case.
  EXPECT_EQ(installer.getVariableUsage("Q", 0, 0), 2);
  EXPECT_EQ(installer.getVariableUsage("q", 0, 0), 0);
  EXPECT_EQ(installer.getVariableUsage("Q", 0, -1), 0);
}
