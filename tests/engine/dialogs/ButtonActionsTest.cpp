/*
 * Runs triggers, button action strings and task-state changes against an installer whose outward
 * operations are replaced by recorders, and compares variables, log lines and recorded calls with
 * the expected ones. The first part runs triggers without a front end. The second part builds
 * pages from XML through ActionRun, where installer and front end append to one shared list, so
 * the order of calls across both can be checked. Reading that list with take() also empties it, so
 * each expectation covers only the steps since the previous take(). Tests that move between pages
 * call startDialogs before shiftDialog.
 */
#include "engine/Installer.h"

#include "tests/engine/VariableTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Replaces RunFiles by a recorder, so a RunActions trigger leaves only its tag in runs; the result
// 0 reports success.
class TriggerInstaller : public VariableTestInstaller {
public:
  int RunFiles(InstallerUI *, const char *tag) override {
    // A std::string must not be built from a null pointer, so a null tag is stored as a visible
    // placeholder.
    runs.push_back(tag ? tag : "<null>");
    return 0;
  }
  std::vector<std::string> runs;
};

// Builds a trigger with defaults that let it run: an empty condition and moment 1, the moment
// these tests pass to runTriggers. A row that passes 4 as the moment therefore expects nothing to
// happen.
TriggerDesc trigger(int type, const char *variable, const char *value, const char *condition = "", int on = 1,
                    const char *text = nullptr) {
  TriggerDesc made;
  made.type = type;
  made.evaluateOn = on;
  made.setTexts(variable, value, condition);
  // Only StringReplace rows pass a text; without one the member keeps the value TriggerDesc gives
  // it.
  if (text)
    made.text = SharedString(text);
  return made;
}

// Each row runs one trigger on a freshly prepared installer, then checks one variable, the whole
// log and the action lists that ran. Rows whose trigger must not touch a variable look at OUT and
// expect its initial "start".
TEST(Triggers, TypeTable) {
  testsupport::ScratchFolder folder;
  std::string present = folder.file("present.txt");
  // The existing-file row needs this file on disk, because FileCheck stores the path only when the
  // file is found and otherwise resets the variable.
  ASSERT_TRUE(testsupport::writeWholeFile(present, "x"));
  struct Row {
    const char *name;
    TriggerDesc trigger;
    // The variable read afterwards, which need not be the one the trigger names: the
    // VarRecalculation row names BASE but checks LIVE, whose expression refers to BASE.
    const char *variable;
    std::string value;
    std::vector<std::string> logLines;
    std::vector<std::string> runs;
  } rows[] = {
      {"VarChange substitutes", trigger(TriggerDesc::kVarChange, "OUT", "[BASE]-x"), "OUT", "base-x", {}, {}},
      {"condition false", trigger(TriggerDesc::kVarChange, "OUT", "y", "0"), "OUT", "start", {}, {}},
      {"other moment", trigger(TriggerDesc::kVarChange, "OUT", "y", "", 4), "OUT", "start", {}, {}},
      {"RunActions", trigger(TriggerDesc::kRunActions, "", "AfterCopy"), "OUT", "start", {}, {"AfterCopy"}},
      {"VarReset recalculates", trigger(TriggerDesc::kVarReset, "COMPUTED", ""), "COMPUTED", "base/c", {}, {}},
      {"VarRecalculation recomputes what refers to it",
       trigger(TriggerDesc::kVarRecalculation, "BASE", ""),
       "LIVE",
       "base/l",
       {},
       {}},
      {"VarReset unknown",
       trigger(TriggerDesc::kVarReset, "NOPE", ""),
       "NOPE",
       "<none>",
       {"WARNING: Trying to reset non-existent variable: NOPE"},
       {}},
      {"StringReplace", trigger(TriggerDesc::kStringReplace, "PHRASE", "a", "", 1, "o"), "PHRASE", "bonono", {}, {}},
      {"StringReplace empty source",
       trigger(TriggerDesc::kStringReplace, "PHRASE", ""),
       "PHRASE",
       "banana",
       {"ERROR: Empty source string is invalid for StringReplace triggers! (Variable PHRASE)"},
       {}},
      {"StringReplace unknown",
       trigger(TriggerDesc::kStringReplace, "NOPE", "a"),
       "NOPE",
       "<none>",
       {"WARNING: Unknown or predefined variable used for StringReplace trigger: NOPE"},
       {}},
      {"FileCheck existing", trigger(TriggerDesc::kFileCheck, "FOUND", present.c_str()), "FOUND", present, {}, {}},
      {"FileCheck missing resets",
       trigger(TriggerDesc::kFileCheck, "FOUND", "C:\\no\\such.txt"),
       "FOUND",
       "dflt",
       {},
       {}},
      {"UI without ui",
       trigger(TriggerDesc::kUI, "", "hide"),
       "OUT",
       "start",
       {"WARNING: Attempting UI Action when no UI handle is available"},
       {}},
      {"DebugExpression",
       trigger(TriggerDesc::kDebugExpression, "", "[BASE]"),
       "OUT",
       "start",
       {"DEBUG: Dlg (-1, -1) trigger expanded value: base"},
       {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new installer and log for each row keep one trigger's effects out of the next row.
    TriggerInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    installer.setVariable("BASE", "base");
    installer.setVariable("OUT", "start");
    // Three occurrences of "a" show that StringReplace changes them all: with "o" as the text,
    // "banana" becomes "bonono".
    installer.setVariable("PHRASE", "banana");
    // The value "before" differs from both the default "dflt" and the file's path, so a FileCheck
    // that did nothing would fail either row.
    installer.setVariableByPath("FOUND", "before", nullptr, 0, "dflt");
    // The stored "old" disagrees with the expression on purpose: VarReset has to evaluate $BASE/c
    // and arrive at "base/c".
    installer.setVariableByPath("COMPUTED", "old", "$BASE/c", 0, nullptr);
    // LIVE carries kRecalculate and starts out of date, so "base/l" can only come from recomputing
    // it after the trigger on BASE.
    installer.setVariableByPath("LIVE", "stale", "$BASE/l", InstallerVariable::kRecalculate, nullptr);
    DynArray<TriggerDesc> list;
    list.append(row.trigger);
    // No page has been started, which is why the DebugExpression row expects (-1, -1) as its
    // position, and without a front end the UI trigger can only log a warning.
    installer.runTriggers(noFrontEnd(), 1, list);
    EXPECT_EQ(installer.value(row.variable), row.value);
    // Compared for every row, so an unexpected warning fails a row whose variable is right.
    EXPECT_EQ(log.lines(), row.logLines);
    EXPECT_EQ(installer.runs, row.runs);
  }
}

} // namespace

// ---- Button actions, triggers at the page moments and task states ----

#include "engine/InstallerUI.h"
#include "tests/engine/DialogTestSupport.h"

namespace {

using dialogtest::Calls;

// Records the Windows-layer operations that actions and triggers reach, into the same list as
// the front end's calls; each RunFiles also shows the value of [FLAG] at that moment.
class ActionInstaller : public enginetest::MachinelessInstaller {
public:
  // Reads FLAG at the moment of the call, which lets a test prove that an earlier assignment had
  // already taken effect: "[FLAG]='1';Run:Extras" records "RunFiles Extras FLAG=1".
  int RunFiles(InstallerUI *, const char *tag) override {
    // The index is negative while FLAG does not exist; the suffix is then left out instead of
    // indexing the variable list.
    int index = findVariableIndex("FLAG");
    calls.push_back(std::string("RunFiles ") + (tag ? tag : "<null>") +
                    (index >= 0 ? std::string(" FLAG=") + getVariables().at(index).value : std::string()));
    // Returns 2 for the tag held in failingTag and 0 for others; a null tag is compared as an
    // empty string.
    return failingTag == (tag ? tag : "") ? 2 : 0;
  }
  void runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags, const char *directory,
                  InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                  RunProgramExParams *params) override {
    calls.push_back(std::string("runProgram ") + (program ? program : "<null>") + " " +
                    (arguments ? arguments : "<null>") + " " + std::to_string(runFlags) + " " +
                    (directory ? directory : "<null>") + " " + (hasFrontEnd(ui) ? "ui" : "<no ui>") + " " +
                    std::to_string(pollInterval) + " " + (procedure ? "procedure" : "<none>") + " " +
                    (params ? "params" : "<none>"));
    // The call is recorded before the failure is set, so a failing start still appears in the
    // list.
    if (programFails)
      error = makeError("Wini::runProgram", -5, "no handler");
  }
  int openHelpUrl(InstallerUI *) override {
    calls.push_back("openHelpUrl");
    return 0;
  }

  // ActionUI is given a reference to this list, so it has to outlive the front end.
  Calls calls;
  std::string failingTag;
  bool programFails = false;
};

// Adds the operations that button actions and task states reach to the recording front end, with a
// switch that makes both exit-page calls fail.
class ActionUI : public dialogtest::RecordingUI {
public:
  explicit ActionUI(Calls &calls) : RecordingUI(calls) {}
  void setWindowState(int state) override { calls.push_back("setWindowState " + std::to_string(state)); }
  void setExitConfirmationDialog(ErrorRef &error) override {
    calls.push_back("setExitConfirmationDialog");
    if (exitDialogFails)
      error = makeError("WxGUI::setExitConfirmationDialog", -1, "no exit page");
  }
  void returnFromExitConfirmationDialog(ErrorRef &error) override {
    calls.push_back("returnFromExitConfirmationDialog");
    if (exitDialogFails)
      error = makeError("WxGUI::returnFromExitConfirmationDialog", -1, "not on the exit page");
  }
  int setTaskStatus(const char *task, const char *label, int state) override {
    // The quotes make an empty label visible as ''. Both task and label are joined as C strings
    // and must not be null.
    calls.push_back(std::string("taskStatus ") + task + " '" + label + "' " + std::to_string(state));
    return 0;
  }
  // Leaves no entry, so the expected lists do not have to mention page controls.
  void showPageControls(int, int, bool) override {}
  bool exitDialogFails = false;
};

// Holds an installer with parsed pages, its front end and its log, ready for one test.
struct ActionRun {
  ActionInstaller installer;
  // Members are constructed in declaration order, so installer must stay above ui, which binds to
  // its list.
  ActionUI ui{installer.calls};
  enginetest::RecordingLog log;

  // The default gives one empty page, enough for button actions that do not depend on navigation.
  explicit ActionRun(const std::string &dialogs = "<D/>") {
    installer.setLogConsole(&log, 1);
    dialogtest::parse(installer, "<QuirnGroupInstallation><Dialogs>" + dialogs + "</Dialogs></QuirnGroupInstallation>");
    EXPECT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
    // FLAG exists from here on, so each later RunFiles entry carries its value.
    installer.setVariable("FLAG", "0");
    // Drops what the set-up logged, so log comparisons cover only the test's own steps.
    log.text.clear();
  }
  // Hands over the recorded calls and leaves the shared list empty for the next step.
  Calls take() {
    Calls out;
    out.swap(installer.calls);
    return out;
  }
  std::string value(const char *name) {
    int index = installer.findVariableIndex(name);
    return index < 0 ? "<none>" : std::string(installer.getVariables().at(index).value);
  }
};

} // namespace

// An action string is a list of items separated by semicolons and handled from left to right.
// Cancel ends the list whatever the user answers, while an empty Run: or URL: only logs a warning
// and lets the next item run.
TEST(ButtonActions, CommandTable) {
  struct Row {
    const char *name;
    const char *action;
    // The answer the front end gives to confirmCancel; with 1 the exit counts as confirmed, with 0
    // it does not.
    int cancelAnswer;
    Calls calls;
    std::vector<std::string> logLines;
    int exitConfirmed;
    // The final value of FLAG. In the Cancel rows it stays "0", which proves that the assignment
    // after Cancel was not reached.
    const char *flag;
  } rows[] = {
      {"assignment first, then the action list", "[FLAG]='1';Run:Extras", 0, {"RunFiles Extras FLAG=1"}, {}, 0, "1"},
      {"Cancel refused ends the list", "Cancel;ExitConfirmed;[FLAG]='2'", 0, {"confirmCancel"}, {}, 0, "0"},
      {"Cancel confirmed ends the list too", "Cancel;[FLAG]='2'", 1, {"confirmCancel"}, {}, 1, "0"},
      {"a longer word in any case is Cancel", "cANCELLATION;ExitConfirmed", 0, {"confirmCancel"}, {}, 0, "0"},
      {"empty Run: warns and goes on",
       "Run:;Run:Next",
       0,
       {"RunFiles Next FLAG=0"},
       {"WARNING: Empty action tag in a button!"},
       0,
       "0"},
      {"a failing action list is reported",
       "Run:Broken",
       0,
       {"RunFiles Broken FLAG=0"},
       {"ERROR: Failed performing RunFiles(..) for Broken (error: 2)"},
       0,
       "0"},
      {"URL opens through the shell without ui",
       "url:https://example.test/help",
       0,
       {"runProgram https://example.test/help <null> 1 <null> <no ui> 100 <none> <none>"},
       {},
       0,
       "0"},
      {"empty URL warns and goes on", "URL:;ExitConfirmed", 0, {}, {"WARNING: Empty URL in a button"}, 1, "0"},
      {"Help", "Help", 0, {"openHelpUrl"}, {}, 0, "0"},
      {"Iconize", "Iconize", 0, {"setWindowState 3"}, {}, 0, "0"},
      {"exit confirmation page and back",
       "ConfirmExit;ReturnFromExit",
       0,
       {"setExitConfirmationDialog", "returnFromExitConfirmationDialog"},
       {},
       0,
       "0"},
      {"ExitConfirmed", "ExitConfirmed", 0, {}, {}, 1, "0"},
      {"blanks around the items are dropped",
       "[FLAG]='1'; ExitConfirmed ;\tRun:Extras",
       0,
       {"RunFiles Extras FLAG=1"},
       {},
       1,
       "1"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ActionRun run;
    // Set for all rows but matters only to the one that runs "Broken", whose result 2 must show up
    // in the log line.
    run.installer.failingTag = "Broken";
    run.ui.cancelAnswer = row.cancelAnswer;
    run.installer.performButtonAction(&run.ui, row.action);
    EXPECT_EQ(run.take(), row.calls);
    EXPECT_EQ(run.log.lines(), row.logLines);
    EXPECT_EQ(run.installer.isExitConfirmed(), row.exitConfirmed);
    EXPECT_EQ(run.value("FLAG"), row.flag);
  }
}

// All three items fail in a single action string, and three log lines are expected, so a failure
// must not stop the items after it.
TEST(ButtonActions, FailuresOfTheFrontEndAndTheShellAreLogged) {
  ActionRun run;
  run.installer.programFails = true;
  run.ui.exitDialogFails = true;
  run.installer.performButtonAction(&run.ui, "URL:https://example.test;ConfirmExit;ReturnFromExit");
  EXPECT_EQ(run.log.lines(),
            (std::vector<std::string>{
                "ERROR: Failed opening URL: https://example.test (error: [Wini::runProgram] no handler)",
                "ERROR: Failed opening exit confirmation dialog: [WxGUI::setExitConfirmationDialog] no exit page",
                "ERROR: Failed to return from exit confirmation dialog: [WxGUI::returnFromExitConfirmationDialog] not "
                "on the exit page"}));
  // Discards the calls of the failing items, so the check below sees only what the null action
  // does.
  run.take();
  // A null action string is accepted and reaches neither the installer's operations nor the front
  // end.
  run.installer.performButtonAction(&run.ui, nullptr);
  EXPECT_TRUE(run.take().empty());
}

namespace {

// Every page has one trigger per moment, each running the action list "<page> <moment>".
std::string page(const std::string &name, const std::string &attributes = "", const std::string &inner = "") {
  // For example, page("P0") contains a trigger with EvaluateOn='Start' and Value='P0 Start', so a
  // recorded tag tells both the page and the moment.
  std::string out = "<" + name + " " + attributes + ">";
  for (const char *moment : {"Start", "End", "Dynamic", "DlgEval", "Button"})
    out += std::string("<Trigger EvaluateOn='") + moment + "' Type='RunActions' Value='" + name + " " + moment + "'/>";
  // The inner XML follows the triggers inside the same element; P2 uses it for its SubDialogs.
  return out + inner + "</" + name + ">";
}

} // namespace

TEST(PageTriggers, EachMomentRunsThePageOwnTriggersInTheCallOrder) {
  ActionRun run(page("P0") + page("P1", "Special='Busy'") +
                page("P2", "Special='HasSubDialogs'", "<SubDialogs>" + page("S0") + page("S1") + "</SubDialogs>") +
                "<F Special='Finish'/>");
  // Starting goes through the same leaving steps as a page change, so P0's End triggers run once
  // before its Start triggers.
  run.installer.startDialogs(&run.ui);
  EXPECT_EQ(run.take(), (Calls{"endDialog 0", "clearTaskList", "clearPage", "RunFiles P0 End FLAG=0",
                               "RunFiles P0 Start FLAG=0", "beginDialog 0", "showDialog 0"}));

  run.installer.executeTriggers(&run.ui, TriggerDesc::kOnDynamic, run.installer.getCurrentDialog(),
                                run.installer.getCurrentSubDialog());
  // EvalTriggers runs the triggers of the Button moment for the current page.
  run.installer.performButtonAction(&run.ui, "EvalTriggers");
  EXPECT_EQ(run.take(), (Calls{"RunFiles P0 Dynamic FLAG=0", "RunFiles P0 Button FLAG=0"}));

  SCOPED_TRACE("a Busy page runs its DlgEval triggers after its Start triggers");
  // The DlgEval triggers come after showDialog, so the Busy page is already shown when they run.
  run.installer.shiftDialog(&run.ui, 1);
  EXPECT_EQ(run.take(),
            (Calls{"endDialog 0", "clearTaskList", "clearPage", "RunFiles P0 End FLAG=0", "RunFiles P1 Start FLAG=0",
                   "beginDialog 1", "showDialog 1", "RunFiles P1 DlgEval FLAG=0"}));

  SCOPED_TRACE("a sub-dialog runs its own triggers, not its dialog's");
  // The dialog is begun and shown first, then left again with sub-dialog index -1 and its End
  // triggers, before S0 starts. P2 has no TaskList, yet its sub-dialogs report task states with
  // empty labels.
  run.installer.shiftDialog(&run.ui, 1);
  EXPECT_EQ(run.take(),
            (Calls{"endDialog 1", "clearTaskList", "clearPage", "RunFiles P1 End FLAG=0", "RunFiles P2 Start FLAG=0",
                   "beginDialog 2", "showDialog 2", "endSubDialog 2 -1", "RunFiles P2 End FLAG=0",
                   "RunFiles S0 Start FLAG=0", "taskStatus S0 '' 1", "beginSubDialog 2 0", "showSubDialog 2 0"}));
  run.installer.performButtonAction(&run.ui, "EvalTriggers");
  run.installer.executeTriggers(&run.ui, TriggerDesc::kOnDynamic, 2, 0);
  EXPECT_EQ(run.take(), (Calls{"RunFiles S0 Button FLAG=0", "RunFiles S0 Dynamic FLAG=0"}));
  // With a sub-dialog current, a shift by 1 stays in dialog 2 and moves to S1. S0 is marked 2
  // before it is left, and S1 is marked 1 only after its Start triggers.
  run.installer.shiftDialog(&run.ui, 1);
  EXPECT_EQ(run.take(),
            (Calls{"taskStatus S0 '' 2", "endSubDialog 2 0", "RunFiles S0 End FLAG=0", "RunFiles S1 Start FLAG=0",
                   "taskStatus S1 '' 1", "beginSubDialog 2 1", "showSubDialog 2 1"}));

  SCOPED_TRACE("a page that does not exist runs nothing");
  // The set-up has four pages, so index 9 is out of range; the next call names an existing dialog
  // but a sub-dialog beyond its two.
  run.installer.executeTriggers(&run.ui, TriggerDesc::kOnStart, 9, -1);
  run.installer.executeTriggers(&run.ui, TriggerDesc::kOnStart, 2, 5);
  EXPECT_TRUE(run.take().empty());
}

TEST(Triggers, DiskSpaceUpdateAndUnknownTypes) {
  ActionRun run;
  // The variable is tracked before the trigger runs, so there is an entry whose directory the
  // trigger can update.
  run.installer.getDiskSpaceEvaluator()->trackVariable("INSTALLDIR");
  run.installer.setVariable("BASE", "C:\\Programs");
  DynArray<TriggerDesc> list;
  // The value is expanded before it is stored: [BASE] gives C:\Programs, and the tracked directory
  // becomes C:\Programs\Quirn\App.
  list.append(trigger(TriggerDesc::kDiskSpaceUpdate, "INSTALLDIR", "[BASE]\\Quirn\\App"));
  list.append(trigger(42, "X", "y"));
  run.installer.runTriggers(noFrontEnd(), 1, list);
  const TrackedDestination *tracked = run.installer.getDiskSpaceEvaluator()->trackedVariables.lookup("INSTALLDIR");
  // Stops the test here, since the next check dereferences the pointer.
  ASSERT_NE(tracked, nullptr);
  EXPECT_STREQ(tracked->directory.c_str(), "C:\\Programs\\Quirn\\App");
  EXPECT_EQ(run.log.lines(), (std::vector<std::string>{"WARNING: Unrecognized trigger type (42)"}));
}

namespace {

// The entries differ in labels and conditions: T0 has all three labels and no condition, T1 only a
// current label, T2 all labels and a condition, T3 no finish label and no condition. Their names
// match the sub-dialogs.
const char *kTaskPages = "<W Special='HasSubDialogs'><TaskList>"
                         "<T0 CurrentLabel='Doing 0' FinishLabel='Done 0' UnreachedLabel='Later 0'/>"
                         "<T1 CurrentLabel='Doing 1' EnableCondition='[ENABLE1]'/>"
                         "<T2 CurrentLabel='Doing 2' FinishLabel='Done 2' UnreachedLabel='Later 2' "
                         "EnableCondition='[ENABLE2]'/>"
                         "<T3 CurrentLabel='Doing 3' UnreachedLabel='Later 3'/>"
                         "</TaskList><SubDialogs><T0/><T1/><T2/><T3/></SubDialogs></W><F Special='Finish'/>";

} // namespace

// Separates the state shown from the state stored. An unreached task with a false condition is
// shown as 4 but stored as 0, and a missing finish or unreached label falls back to the current
// label.
TEST(TaskStates, LabelsShownStatesAndStoredStates) {
  struct Row {
    const char *name;
    int task;
    int state;
    const char *enable1;
    Calls calls;
    // The state expected in the records afterwards; -1 skips the check, because that row's index
    // names no task.
    int stored;
  } rows[] = {
      {"current", 0, 1, "1", {"taskStatus T0 'Doing 0' 1"}, 1},
      {"done", 0, 2, "1", {"taskStatus T0 'Done 0' 2"}, 2},
      {"done after errors", 0, 3, "1", {"taskStatus T0 'Done 0' 3"}, 3},
      {"unreached", 0, 0, "1", {"taskStatus T0 'Later 0' 0"}, 0},
      {"done without a finish label shows the current label", 1, 2, "1", {"taskStatus T1 'Doing 1' 2"}, 2},
      {"unreached and disabled shows 4 and stores 0", 2, 0, "1", {"taskStatus T2 'Later 2' 4"}, 0},
      {"unreached with a false enable condition", 1, 0, "0", {"taskStatus T1 'Doing 1' 4"}, 0},
      {"4 is shown, never stored", 3, 4, "1", {"taskStatus T3 'Later 3' 4"}, 1},
      {"an unknown state has no label", 3, 7, "1", {"taskStatus T3 '' 7"}, 7},
      {"a task index out of range does nothing", 4, 1, "1", {}, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ActionRun run(kTaskPages);
    run.installer.setVariable("ENABLE1", row.enable1);
    // Keeps T2 disabled in every row, so its unreached state 0 is shown as 4.
    run.installer.setVariable("ENABLE2", "0");
    DynArray<TaskDesc> &tasks = run.installer.getRecords().dialogs().items[0].tasks;
    // The lines below index up to entry 3, so a wrong count has to end the test.
    ASSERT_EQ(tasks.count, 4);
    // A stored state other than the usual 0 shows that displaying 4 leaves the old value alone: T3
    // must still hold 1.
    tasks.items[3].state = 1;
    // The result is 0 even for the task index out of range; only the empty call list shows that
    // nothing was done.
    EXPECT_EQ(run.installer.setTaskState(&run.ui, 0, row.task, row.state), 0);
    EXPECT_EQ(run.take(), row.calls);
    if (row.stored >= 0) {
      EXPECT_EQ(tasks.items[row.task].state, row.stored);
    }
  }
  ActionRun run(kTaskPages);
  // A missing front end or a dialog index outside the two pages gives -1. The checks after these
  // calls confirm that nothing was shown and that T0 kept its state 0.
  EXPECT_EQ(run.installer.setTaskState(noFrontEnd(), 0, 0, 1), -1);
  EXPECT_EQ(run.installer.setTaskState(&run.ui, 2, 0, 1), -1);
  EXPECT_EQ(run.installer.setTaskState(&run.ui, -1, 0, 1), -1);
  EXPECT_TRUE(run.take().empty());
  EXPECT_EQ(run.installer.getRecords().dialogs().items[0].tasks.items[0].state, 0);
}

TEST(TaskStates, NavigationShowsEachTaskAndRefreshTouchesOnlyLaterConditionalEntries) {
  ActionRun run(kTaskPages);
  run.installer.setVariable("ENABLE1", "1");
  run.installer.setVariable("ENABLE2", "1");
  run.installer.startDialogs(&run.ui);
  run.take();
  // T0 is shown as done before its page ends, and T1 as current before its page begins.
  run.installer.shiftDialog(&run.ui, 1);
  EXPECT_EQ(run.take(), (Calls{"taskStatus T0 'Done 0' 2", "endSubDialog 0 0", "taskStatus T1 'Doing 1' 1",
                               "beginSubDialog 0 1", "showSubDialog 0 1"}));

  SCOPED_TRACE("refresh: T0 and T1 are not touched, T3 has no condition, T2 follows its condition");
  // Set by hand, since navigation has not reached T2; the refresh then has a finished state to
  // show.
  run.installer.getRecords().dialogs().items[0].tasks.items[2].state = 2;
  // T1 is the current task, so its condition turning false must not produce an entry in the
  // refresh.
  run.installer.setVariable("ENABLE1", "0");
  EXPECT_EQ(run.installer.refreshTaskStates(&run.ui), 0);
  EXPECT_EQ(run.take(), (Calls{"taskStatus T2 'Done 2' 2"}));
  // With its condition false, T2 is shown as 4 with the unreached label, although the stored state
  // is still 2.
  run.installer.setVariable("ENABLE2", "0");
  EXPECT_EQ(run.installer.refreshTaskStates(&run.ui), 0);
  EXPECT_EQ(run.take(), (Calls{"taskStatus T2 'Later 2' 4"}));
  EXPECT_EQ(run.installer.getRecords().dialogs().items[0].tasks.items[2].state, 2)
      << "the disabled state is only shown";

  SCOPED_TRACE("back from T1: T1 becomes unreached, T0 current again");
  // Without this T1's condition would be false, and going back would show it as 4 instead of 0.
  run.installer.setVariable("ENABLE1", "1");
  run.installer.shiftDialog(&run.ui, -1);
  EXPECT_EQ(run.take(), (Calls{"taskStatus T1 'Doing 1' 0", "endSubDialog 0 1", "taskStatus T0 'Doing 0' 1",
                               "beginSubDialog 0 0", "showSubDialog 0 0"}));
}

// A task entry without a page shifts the entries against the sub-dialogs: the refresh starts
// after the current sub-dialog's own entry, not after the entry at its index.
TEST(TaskStates, RefreshStartsAfterTheCurrentSubDialogOwnEntry) {
  // The entries are T0, Note, T1, T2 but the sub-dialogs are T0, T1, T2, so sub-dialog 1 belongs
  // to entry 2. Starting after entry 1 would wrongly report T1 as well.
  ActionRun run(
      "<W Special='HasSubDialogs'><TaskList><T0/><Note EnableCondition='[ON]'/>"
      "<T1 CurrentLabel='Doing 1' EnableCondition='[ON]'/><T2 UnreachedLabel='Later 2' EnableCondition='[ON]'/>"
      "</TaskList><SubDialogs><T0/><T1/><T2/></SubDialogs></W>");
  // With the shared condition false, any conditional entry the refresh touches shows up as
  // disabled.
  run.installer.setVariable("ON", "0");
  run.installer.startDialogs(&run.ui);
  run.installer.shiftDialog(&run.ui, 1);
  ASSERT_EQ(run.installer.getCurrentSubDialog(), 1);
  run.take();
  run.installer.refreshTaskStates(&run.ui);
  EXPECT_EQ(run.take(), (Calls{"taskStatus T2 'Later 2' 4"}));
}
