/*
 * Drives the engine's dialog entry with small inline XML pages and compares what happens with an
 * exact, ordered list of calls. The installer and the front end of a test append to one shared
 * call list, so a single comparison covers the order of operations, control updates and detail
 * lines together. Operations that would change Windows are replaced by fakes that note the
 * engine's state and return a chosen number. A test builds a page, sets the fakes, clears the
 * calls left by the set-up, enters a dialog by index and then checks calls, error count, state and
 * log. Later tests add real files in scratch folders for the answer file and the clean-up log.
 */
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFileTrust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using dialogtest::Calls;

namespace {

// Records every Windows-layer operation of the specials with the state seen during it.
class SpecialsInstaller : public dialogtest::TestInstaller {
public:
  // The returned number becomes the engine's error count: a test that sets installResult to 3
  // later expects hasErrors() to be 3.
  int performInstallation(InstallerUI *) override { return record("performInstallation", installResult); }
  // The text tells the installer's own action log from another FILE and shows a null backup path,
  // so a replay of the wrong log fails the comparison. The fixed 7 is a count that no other fake
  // returns, which lets a test trace it to this call.
  int uninstallFromActionLog(InstallerUI *, FILE *logFile, const char *backupPath) override {
    return record(std::string("uninstallFromActionLog ") + (backupPath ? backupPath : "<null>") +
                      (logFile && logFile == ownActionLog() ? " of the own log" : " of another log"),
                  7);
  }
  int uninstallPreviousInstallations(InstallerUI *) override {
    return record("uninstallPreviousInstallations", failedRemovals);
  }
  int revertUninstallation(InstallerUI *) override { return record("revertUninstallation", 2); }
  int runInstallationCleanup(InstallerUI *) override { return record("runInstallationCleanup", 4); }
  // The suffix appears only when the log differs from the installer's own one. With neither log
  // open both pointers are null and compare equal, so the plain name is expected on a page without
  // an action log.
  int PrepareUninstall(InstallerUI *, FILE *logFile, const char *) override {
    return record(std::string("PrepareUninstall") + (logFile == ownActionLog() ? "" : " of another log"), 6);
  }
  bool unregisterApplication(const char *name) override {
    record(std::string("unregisterApplication ") + name, 0);
    return true;
  }
  // The call is recorded before the failure is made, so a failing registration still shows in the
  // call list. The error is left untouched on success, and that is how the caller tells the two
  // apart.
  void registerApplication(ErrorRef &error) override {
    record("registerApplication", 0);
    if (registerFails)
      error = makeError("Wini::registerApplication", -3, "no key");
  }
  int RunFiles(InstallerUI *, const char *tag) override { return record(std::string("RunFiles ") + tag, 0); }
  ErrorRef updateActionLogVariables() override {
    record("updateActionLogVariables", 0);
    // The message goes in as an argument of "%s" and not as the format itself, so a percent sign
    // in it would be kept as text.
    if (!updateFailure.empty())
      return makeError("Wini::updateActionLogVariables", -1, "%s", updateFailure.c_str());
    return {};
  }
  // Whatever the pattern is, two names are appended and 2 is returned. List and count have to
  // agree, and two hits show that one pattern can lead to several uninstaller runs.
  int countUninstallEntries(DynArray<SharedString> &list, const char *pattern, const char *publisher,
                            int flags) override {
    record(std::string("countUninstallEntries ") + pattern + " " + (publisher ? publisher : "<null>") + " " +
               std::to_string(flags),
           0);
    list.append(SharedString("Tool 1"));
    list.append(SharedString("Tool 2"));
    return 2;
  }
  bool runApplicationUninstaller(const char *name, int flags, InstallerUI *, const char *arguments) override {
    record(std::string("runApplicationUninstaller ") + name + " " + std::to_string(flags) + " " +
               (arguments ? arguments : "<null>"),
           0);
    return true;
  }
  bool terminateApp(const char *program, bool service, const char *directory) override {
    record(std::string("terminateApp ") + program + " " + (service ? "1" : "0") + " " +
               (directory ? directory : "<null>"),
           0);
    return true;
  }

  // A run given an answer file writes none; the answer-file tests clear it.
  bool getConfigFilePath(char *buffer, int size) override {
    // The call reports success whatever the path holds, so the text in the buffer is all the
    // engine has to decide by. snprintf cuts a path that is too long and still ends it with a
    // zero.
    snprintf(buffer, static_cast<size_t>(size), "%s", configFile.c_str());
    return true;
  }

  // The state is read at the moment of the call. "performInstallation state=1" therefore proves
  // that the engine had switched to state 1 before it started the work, which a check after the
  // entry could not show.
  int record(const std::string &call, int result) {
    calls.push_back(call + " state=" + std::to_string(state));
    return result;
  }
  int installResult = 0;
  int failedRemovals = 0;
  bool registerFails = false;
  std::string updateFailure; // the message of a failing update of the action log's variables
  std::string configFile = "C:\\answers.xml";
};

// Shares the installer's call list, so front-end calls and engine operations are interleaved in
// the order in which they really happened.
class SpecialsUI : public dialogtest::RecordingUI {
public:
  explicit SpecialsUI(Calls &calls, Installer &installer) : RecordingUI(calls), installer(installer) {}
  void showPageControls(int, int, bool) override { calls.push_back("showPageControls"); }
  // Both arguments are ignored. The line shows the installer's state at the time of the
  // notification, so a state changed only after the front end was told would appear with its old
  // number.
  void updateControlsState(int, int) override { calls.push_back("state " + std::to_string(installer.getState())); }
  Installer &installer;
};

// One installer with its front end, log and details list, loaded with the dialogs of a test. Each
// row of a table builds a new one, so errors, state and variables do not carry over from row to
// row.
struct Page {
  SpecialsInstaller installer;
  // Members are initialised in the order of their declaration, so installer must stay above ui:
  // this initialiser binds a reference to installer.calls.
  SpecialsUI ui{installer.calls, installer};
  dialogtest::RecordingLog log;
  DetailsLog details;

  // Names the control variables DLG and UNERR so that tests can look up what the engine writes to
  // them. The control variables are read before the dialogs. The log is emptied at the end, which
  // makes the first line seen by a test the first line of the entry itself; the call list is left
  // for the test to clear.
  explicit Page(const std::string &dialogs, const std::string &installation = "") {
    installer.setLogConsole(&log, 1);
    installer.setDetailsLog(&details);
    dialogtest::parse(installer, "<QuirnGroupInstallation>" + installation +
                                     "<InstallerControlVariables><DlgCondition>DLG</DlgCondition>"
                                     "<UninstallError>UNERR</UninstallError></InstallerControlVariables><Dialogs>" +
                                     dialogs + "</Dialogs></QuirnGroupInstallation>");
    EXPECT_EQ(installer.readControlVariables(), 0);
    EXPECT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
    log.text.clear();
  }
  // The qualified name switches off virtual dispatch, so the engine's own body runs even if a test
  // class overrides enterDialog. The -1 means the dialog itself and not one of its sub-dialogs.
  // The index is not checked and has to be one of the parsed dialogs.
  int enter(int dialog) {
    return installer.Installer::enterDialog(dialog, -1, &ui, installer.getRecords().dialogs().items[dialog]);
  }
  std::string variable(const char *name) {
    int index = installer.findVariableIndex(name);
    return index < 0 ? "<none>" : std::string(installer.getVariables().at(index).value);
  }
};

} // namespace

// Each row gives a page, the expected calls, the error count and the result, where 1 means that
// the walk may pass on and 0 that the page stays. The counts come from the fakes:
// revertUninstallation returns 2 and the RevertUninstallation row expects 2. The
// RevertInstallation row, entered without an action log, expects 3, one more than the same fake
// returns.
TEST(DialogEntry, EachSpecialCallsItsOperationOnceWithItsStates) {
  struct Row {
    const char *name;
    const char *page;
    Calls calls;
    int errors;
    int result;
  } rows[] = {
      {"CopyProgress installs while working",
       "<CopyProgress/>",
       {"showPageControls", "state 1", "performInstallation state=1", "state 0"},
       0,
       0},
      {"Uninstall removes previous installations",
       "<Uninstall/>",
       {"showPageControls", "state 1", "uninstallPreviousInstallations state=1", "state 0"},
       0,
       0},
      {"RevertUninstallation",
       "<RevertUninstallation/>",
       {"showPageControls", "state 1", "revertUninstallation state=1", "state 0"},
       2,
       0},
      {"InstallationCleanup",
       "<InstallationCleanup/>",
       {"showPageControls", "state 1", "runInstallationCleanup state=1", "state 0"},
       4,
       0},
      {"PreUninstall keeps the state", "<PreUninstall/>", {"showPageControls", "PrepareUninstall state=0"}, 6, 0},
      {"RegisterApplication shows no controls", "<RegisterApplication/>", {"registerApplication state=0"}, 0, 0},
      {"UnregisterApplication outside an uninstallation does nothing", "<UnregisterApplication/>", {}, 0, 0},
      {"PostInstall passes through",
       "<PostInstall/>",
       {"RunFiles PostInstall state=0", "updateActionLogVariables state=0", "showPageControls"},
       0,
       1},
      {"a name in other letter case runs nothing", "<copyprogress/>", {"showPageControls"}, 0, 0},
      {"RevertInstallation without an action log",
       "<RevertInstallation/>",
       {"showPageControls", "state 1", "revertUninstallation state=1", "state 0"},
       3,
       0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Page page(row.page);
    // Parsing and reading the page may already have recorded calls, and the comparison below is
    // for the entry alone.
    page.installer.calls.clear();
    EXPECT_EQ(page.enter(0), row.result);
    EXPECT_EQ(page.installer.calls, row.calls);
    EXPECT_EQ(page.installer.hasErrors(), row.errors);
    // Work done in state 1 has to end in state 0 again, and rows that never change the state must
    // leave it at 0 as well.
    EXPECT_EQ(page.installer.getState(), 0);
    EXPECT_EQ(page.variable("DLG"), "0");
    // ASSERT and not EXPECT, because the next statement reads element 0, which does not exist in
    // an empty list.
    ASSERT_FALSE(page.log.lines().empty());
    EXPECT_EQ(page.log.lines()[0],
              "Setting dialog \"" + std::string(page.installer.getRecords().dialogs().items[0].name) + "\" (0, -1)");
  }
}

// The same page installs in the table above. An adopted action log turns the run into an
// uninstallation, so performInstallation must not appear and the log is replayed instead. The 7
// returned by the fake ends up as the error count.
TEST(DialogEntry, CopyProgressDuringAnUninstallationReplaysTheActionLog) {
  Page page("<CopyProgress/>");
  // The installer takes over the temporary file. The call text compares against ownActionLog(), so
  // the replay has to be given this very FILE to read "of the own log".
  page.installer.adoptActionLog(UniqueFile(tmpfile()));
  ASSERT_TRUE(page.installer.hasOwnActionLog());
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.calls,
            (Calls{"showPageControls", "state 1", "uninstallFromActionLog <null> of the own log state=1", "state 0"}));
  EXPECT_EQ(page.installer.hasErrors(), 7);
  page.installer.closeActionLog();
}

// The two results differ in kind: hasErrors() carries the number of failed removals, here 2, while
// the UNERR variable is only a mark and becomes "1". The state still returns to 0 and the page
// reports 0.
TEST(DialogEntry, FailedRemovalOfPreviousInstallationsIsCountedAndMarked) {
  Page page("<Uninstall/>");
  page.installer.failedRemovals = 2;
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.calls,
            (Calls{"showPageControls", "state 1", "uninstallPreviousInstallations state=1", "state 0"}));
  EXPECT_EQ(page.installer.hasErrors(), 2);
  EXPECT_EQ(page.variable("UNERR"), "1");
}

// Two runs in which the product ends up without a registration. One tries and fails, and the other
// must not try at all because it is uninstalling. Both count one error.
TEST(DialogEntry, RegisterApplicationFailureAndUninstallationRefusal) {
  {
    SCOPED_TRACE("a failed registration");
    Page page("<RegisterApplication/>");
    page.installer.registerFails = true;
    page.enter(0);
    // A failed registration counts as 1, not as the error's own code of -3.
    EXPECT_EQ(page.installer.hasErrors(), 1);
    std::vector<std::string> lines = page.log.lines();
    // The first line is the usual "Setting dialog" line of the entry, so the error has to be the
    // second and last one. The size is asserted before lines[1] is read.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ERROR: RegisterApplication failed: [Wini::registerApplication] no key");
    // The user is told why, and no later page says that the product is installed.
    const std::string told = "The files are installed, but the product's Uninstall entry could not be written, so "
                             "Windows cannot remove it: [Wini::registerApplication] no key";
    // The text is expected in two places: stored in the details log, and sent to the front end
    // with a flush so that it shows at once.
    ASSERT_EQ(page.details.count(), 1);
    EXPECT_EQ(page.details.line(0), told);
    EXPECT_NE(std::find(page.installer.calls.begin(), page.installer.calls.end(), "details " + told + " +flush"),
              page.installer.calls.end());
    EXPECT_EQ(page.installer.isFinished(), 1);
  }
  {
    SCOPED_TRACE("during an uninstallation");
    Page page("<RegisterApplication/>");
    // Adopting an action log is what makes this run an uninstallation; the page is the same as in
    // the first block.
    page.installer.adoptActionLog(UniqueFile(tmpfile()));
    page.installer.calls.clear();
    page.enter(0);
    // The refusal comes before registerApplication and before any front-end call, so the warning
    // in the log and the error count are its only traces here.
    EXPECT_TRUE(page.installer.calls.empty());
    EXPECT_EQ(page.installer.hasErrors(), 1);
    EXPECT_EQ(page.log.lines().back(), "WARNING: Tried to register application during uninstallation");
    page.installer.closeActionLog();
  }
}

// A failed copy stays a failure through later specials that work, and gets no Uninstall entry.
TEST(DialogEntry, AFailedCopyKeepsItsErrorAndIsNotRegistered) {
  // Three pages share one installer, because the test is about what one page leaves behind for the
  // next. The count of 3 from page 0 has to survive page 1, whose fake returns 0, and then keep
  // page 2 from registering.
  Page page("<CopyProgress/><Uninstall/><RegisterApplication/>");
  page.installer.installResult = 3;
  page.enter(0);
  EXPECT_EQ(page.installer.hasErrors(), 3);
  page.enter(1);
  EXPECT_EQ(page.installer.hasErrors(), 3) << "a later special that works does not clear the failure";
  // Cleared here so that the emptiness check covers page 2 alone.
  page.installer.calls.clear();
  page.enter(2);
  EXPECT_TRUE(page.installer.calls.empty()) << "registerApplication must not run";
  EXPECT_EQ(page.installer.hasErrors(), 3);
  EXPECT_EQ(page.log.lines().back(), "ERROR: RegisterApplication skipped: the installation of the files failed");
}

// The confirmed exit is checked ahead of everything a page does, including its controls.
// PostInstall, which otherwise returns 1, gives 0 here too, so a walk does not pass on. The error
// count stays 0 because a refused entry is no failure.
TEST(DialogEntry, NoSpecialRunsOnceTheExitIsConfirmed) {
  for (const char *name : {"CopyProgress", "Uninstall", "RegisterApplication", "PostInstall", "InstallationCleanup"}) {
    SCOPED_TRACE(name);
    Page page(std::string("<") + name + "/>");
    page.installer.confirmExit();
    page.installer.calls.clear();
    EXPECT_EQ(page.enter(0), 0);
    EXPECT_TRUE(page.installer.calls.empty());
    EXPECT_EQ(page.installer.hasErrors(), 0);
  }
}

// A failed installation must never end as a success because PostInstall ran after it.
TEST(DialogEntry, PostInstallKeepsTheErrorsOfAFailedCopyProgress) {
  // Finish is the third page because the outcome is shown there. The two detail lines stand for
  // what the copy would have written, since performInstallation is a fake that adds none.
  Page page("<CopyProgress/><PostInstall/><Finish/>");
  page.installer.installResult = 3;
  page.details.addLine("ERROR: copying readme.txt");
  page.details.addLine("ERROR: copying config.ini");
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.hasErrors(), 3);
  // The result 1 lets the walk move on even though errors are counted, so passing through must not
  // be read as success; the count of 3 is what carries the failure.
  EXPECT_EQ(page.enter(1), 1);
  EXPECT_EQ(page.installer.hasErrors(), 3);
  EXPECT_EQ(page.enter(1), 1) << "a second entry passes through too";
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(2), 0);
  EXPECT_EQ(page.installer.hasErrors(), 3);
  // The summary comes after the page controls: a heading, then the stored lines in their order.
  // The null line at the end carries the last flush, without which "config.ini", added without
  // one, could stay unseen.
  EXPECT_EQ(
      page.installer.calls,
      (Calls{"showPageControls", "details Installation errors summary:", "details ERROR: copying readme.txt +flush",
             "details ERROR: copying config.ini", "details <null> +flush"}));
}

// The counterpart of the summary above: with no error counted and no detail line stored, the
// controls are the only call.
TEST(DialogEntry, FinishWithoutFailuresShowsNoSummary) {
  Page page("<Finish/>");
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.calls, (Calls{"showPageControls"}));
}

// AutoNext decides only the result, so its three rows have the same calls. A Busy page enters
// state 5 before its controls show, runs its triggers and returns to 0. When it also has work to
// do, state 1 follows 5 directly and there is a single return to 0 at the very end.
TEST(DialogEntry, AutoNextAndBusyPages) {
  struct Row {
    const char *name;
    const char *page;
    int result;
    Calls calls;
  } rows[] = {
      {"AutoNext without condition passes", "<A Special='AutoNext'/>", 1, {"showPageControls"}},
      {"AutoNext with a false condition holds", "<A Special='AutoNext' AutoCondition='0'/>", 0, {"showPageControls"}},
      {"AutoNext with a true condition passes", "<A Special='AutoNext' AutoCondition='1'/>", 1, {"showPageControls"}},
      {"Busy page runs its triggers in state 5",
       "<A Special='Busy'/>",
       0,
       {"state 5", "showPageControls", "triggers 8 0 -1", "state 0"}},
      {"Busy CopyProgress goes 5, 1, 0",
       "<CopyProgress Special='Busy'/>",
       0,
       {"state 5", "showPageControls", "triggers 8 0 -1", "state 1", "performInstallation state=1", "state 0"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Page page(row.page);
    page.installer.calls.clear();
    EXPECT_EQ(page.enter(0), row.result);
    EXPECT_EQ(page.installer.calls, row.calls);
    EXPECT_EQ(page.installer.getState(), 0);
  }
}

// A page without its required attribute still goes through states 1 and 0, so the controls do not
// stay locked in state 1. Nothing is run in between, and the error count becomes -1: callers
// cannot assume that it is positive after a failure.
TEST(DialogEntry, EmbeddedInstallWithoutAliasIsAnAlert) {
  Page page("<EmbeddedInstall/>");
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.calls, (Calls{"showPageControls", "state 1", "state 0"}));
  EXPECT_EQ(page.installer.hasErrors(), -1);
  EXPECT_EQ(page.log.lines().back(), "A \"EmbeddedInstall\" dialog without specified \"InstallerAlias\" attribute");
}

// Programs are ended and the sequence is run before the test for running programs, so only those
// that survived hold up the page. The TestApp with Condition='0' is never asked about. The False
// or True of Service arrives as 0 or 1 in the recorded call.
TEST(DialogEntry, RunningAppsTerminatesListsAndWaitsOnTheSharedCondition) {
  Page page("<RunningApps><TerminateApp Service='True' Directory='C:\\x'>old.exe</TerminateApp>"
            "<TerminateSequence>Stop</TerminateSequence><TestApp>app.exe</TestApp>"
            "<TestApp Condition='0'>skip.exe</TestApp></RunningApps><RunningApps/>");
  // The program counts as running for the whole test, because the fake terminateApp only records
  // its call and removes nothing.
  page.installer.running.insert("app.exe");
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.calls,
            (Calls{"terminateApp old.exe 1 C:\\x state=0", "RunFiles Stop state=0", "isAppRunning app.exe <null>",
                   "clearDetails", "details app.exe", "details <null> +flush",
                   "details The installation can not continue, because the processes listed above are running. +flush",
                   "showPageControls", "state 3"}));
  // The page stays in state 3, the waiting state, instead of returning to 0, and a wait condition
  // is attached to the dialog.
  EXPECT_EQ(page.installer.getState(), 3);
  EXPECT_EQ(page.log.lines().back(), "Running applications found");
  // Asserted first, because the comparison of the two pointers below would also succeed if both
  // were null.
  ASSERT_TRUE(page.installer.getRecords().dialogs().items[0].waitCondition);
  {
    SCOPED_TRACE("a second RunningApps page shares the condition with its list rebuilt");
    page.installer.calls.clear();
    EXPECT_EQ(page.enter(1), 0);
    EXPECT_EQ(page.installer.getRecords().dialogs().items[1].waitCondition.get(),
              page.installer.getRecords().dialogs().items[0].waitCondition.get());
    // app.exe is still in the set of running programs, but the second page names no TestApp. The
    // empty call list shows that the entries of the first page are gone from the shared condition.
    EXPECT_TRUE(page.installer.calls.empty()) << "nothing runs, so nothing is listed or waited on";
  }
}

// The first entry runs in three steps: Old App by its exact name, then the pattern "Tool" expanded
// to Tool 1 and Tool 2, then a check of all three names. Flags are 2 for the entry without Details
// and 3 for 'substring;x86', and the names that were found keep the 3 of their pattern. The entry
// with Condition='0' leaves no call.
TEST(DialogEntry, ExternalUninstallSearchesOnceAndRechecksTheStoredNames) {
  Page page("<ExternalUninstall><ExternalLegacyApplication>Old App</ExternalLegacyApplication>"
            "<ExternalLegacyApplication Details='substring;x86' Publisher='P'>Tool</ExternalLegacyApplication>"
            "<ExternalLegacyApplication Condition='0'>Skipped</ExternalLegacyApplication></ExternalUninstall>");
  // The fake uninstaller does not take the name out of this set. Old App therefore still counts as
  // registered after its uninstaller ran, and that is what keeps the page waiting.
  page.installer.registered.insert("Old App");
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.calls,
            (Calls{"isApplicationRegistered Old App 2", "showPageControls", "state 3",
                   "details Uninstalling \"Old App\" ... +flush", "runApplicationUninstaller Old App 2 <null> state=3",
                   "countUninstallEntries Tool P 3 state=3", "showPageControls", "state 3",
                   "details Uninstalling \"Tool 1\" ... +flush", "runApplicationUninstaller Tool 1 3 <null> state=3",
                   "details Uninstalling \"Tool 2\" ... +flush", "runApplicationUninstaller Tool 2 3 <null> state=3",
                   "isApplicationRegistered Old App 2", "isApplicationRegistered Tool 1 3",
                   "isApplicationRegistered Tool 2 3"}));
  EXPECT_EQ(page.installer.getState(), 3);
  {
    SCOPED_TRACE("the second entry only re-checks, and waits while one is still registered");
    page.installer.calls.clear();
    page.enter(0);
    // No uninstaller and no countUninstallEntries appears, since the names come from the first
    // entry. Repeating the search could start the same uninstallers again.
    EXPECT_EQ(page.installer.calls, (Calls{"isApplicationRegistered Old App 2", "isApplicationRegistered Tool 1 3",
                                           "isApplicationRegistered Tool 2 3", "showPageControls", "state 3"}));
  }
  {
    SCOPED_TRACE("all gone: the state is left as it is");
    page.installer.registered.clear();
    // The state is still 3 from the wait, so it is set to 0 by hand. The entry must then neither
    // show controls nor raise the state again.
    page.installer.setState(0);
    page.installer.calls.clear();
    page.enter(0);
    EXPECT_EQ(page.installer.calls, (Calls{"isApplicationRegistered Old App 2", "isApplicationRegistered Tool 1 3",
                                           "isApplicationRegistered Tool 2 3"}));
    EXPECT_EQ(page.installer.getState(), 0);
  }
}

// The rows differ in front end, given answer file and the CreateConfigFile setting, whose text
// [WRITE] is expanded from a variable. With WRITE at "0" the setting is false and no file is made.
// All rows return 1, so the answer file never holds up the walk.
TEST(DialogEntry, PostInstallWritesTheAnswerFileOnlyForAConsoleRunWithoutOne) {
  const std::string allowed = "<Installation><GlobalSettings><CreateConfigFile>[WRITE]</CreateConfigFile>"
                              "</GlobalSettings></Installation>";
  struct Row {
    const char *name;
    int graphical;
    const char *configFile;
    std::string installation;
    const char *write;
    bool written;
  } rows[] = {
      {"console without answer file and without setting", 0, "", "", "", true},
      {"setting that holds", 0, "", allowed, "1", true},
      {"setting that is false", 0, "", allowed, "0", false},
      {"graphical front end", 1, "", "", "", false},
      {"the run had an answer file", 0, "C:\\given.xml", "", "", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row: a config.xml left by the row before would not be overwritten and
    // would change the reported text.
    testsupport::ScratchFolder folder;
    Page page("<PostInstall/>", row.installation);
    page.installer.setGraphicalRun(row.graphical);
    page.installer.configFile = row.configFile;
    page.installer.setInstallerDir((folder.path() + "\\").c_str());
    page.installer.setVariable("WRITE", row.write);
    // The ampersand is there to check the escaping: the file must hold "C:\Product &amp; Co", or
    // it would not be valid XML when it is read back.
    page.installer.setVariable("INSTALLDIR", "C:\\Product & Co");
    page.installer.calls.clear();
    EXPECT_EQ(page.enter(0), 1);
    std::string path = folder.file("config.xml");
    // The two calls made in each row come first and showPageControls last; the three lines about
    // the file are inserted between them only when it is written.
    Calls expected = {"RunFiles PostInstall state=0", "updateActionLogVariables state=0"};
    if (row.written) {
      expected.push_back("details Successfully created configuration file:\n\t\"" + path + "\"");
      expected.push_back("details You can use the file to automatically install the same product on different "
                         "machine with the same settings, by running the installer with the following arguments:");
      expected.push_back("details  -configFile=\"" + path + "\" {-ignoreErrors=1} +flush");
    }
    expected.push_back("showPageControls");
    EXPECT_EQ(page.installer.calls, expected);
    std::string content = testsupport::readWholeFile(path);
    if (row.written) {
      EXPECT_NE(content.find("<Value Name=\"INSTALLDIR\" DataType=\"value\">C:\\Product &amp; Co</Value>"),
                std::string::npos)
          << content;
    } else {
      // Reading a file that was not written gives an empty text, so this stands for "no file".
      EXPECT_EQ(content, "");
    }
  }
}

// An answer file written where ordinary users can change it (the folder of the installer, by the
// tests' trust decision) says where it is, but is not offered for another installation.
TEST(DialogEntry, PostInstallOffersNoAnswerFileThatOrdinaryUsersCanChange) {
  testsupport::ScratchFolder folder;
  // Declared after the folder and kept to the end of the test, so the folder counts as unprotected
  // during the whole entry.
  testsupport::UnprotectedFile unprotected(folder.path());
  Page page("<PostInstall/>");
  page.installer.configFile = "";
  page.installer.setInstallerDir((folder.path() + "\\").c_str());
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 1);
  std::string path = folder.file("config.xml");
  EXPECT_EQ(page.installer.calls,
            (Calls{"RunFiles PostInstall state=0", "updateActionLogVariables state=0",
                   "details Successfully created configuration file:\n\t\"" + path + "\"",
                   "details It lies where ordinary users can change it: it is not offered for another installation. "
                   "+flush",
                   "showPageControls"}));
  // The file is still written in full. Only the line with the -configFile argument is replaced by
  // the explanation.
  EXPECT_NE(testsupport::readWholeFile(path).find("<DefValues>"), std::string::npos);
}

// A variable block that could not be rewritten is logged with its own message, and PostInstall
// still writes the answer file and moves on.
TEST(DialogEntry, PostInstallLogsAFailedUpdateOfTheActionLogsVariables) {
  testsupport::ScratchFolder folder;
  Page page("<PostInstall/>");
  page.installer.configFile = "";
  page.installer.setInstallerDir((folder.path() + "\\").c_str());
  page.installer.updateFailure = "ERROR: No variables in action file";
  page.installer.calls.clear();
  page.log.text.clear();
  EXPECT_EQ(page.enter(0), 1);
  std::vector<std::string> lines = page.log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: No variables in action file"), lines.end()) << page.log.text;
  // Guards the two index reads below. Call 1 is the failed update and call 2 the answer file,
  // which shows that the failure does not end the page early.
  ASSERT_GE(page.installer.calls.size(), 3u);
  EXPECT_EQ(page.installer.calls[1], "updateActionLogVariables state=0");
  EXPECT_EQ(page.installer.calls[2],
            "details Successfully created configuration file:\n\t\"" + folder.file("config.xml") + "\"");
}

TEST(DialogEntry, PostInstallReportsAnAnswerFileThatCannotBeWrittenOrExists) {
  testsupport::ScratchFolder folder;
  std::string existing = folder.file("config.xml");
  // Content that the engine would not write itself, so the comparison after the loop notices any
  // overwriting.
  ASSERT_TRUE(testsupport::writeWholeFile(existing, "someone else's"));
  struct Row {
    const char *name;
    std::string installerDir;
    std::string details;
  } rows[] = {
      {"a folder that does not exist", folder.path() + "\\missing\\",
       "details The installer could not create configuration file! +flush"},
      {"an answer file that exists", folder.path() + "\\",
       "details The installer did not overwrite the existing configuration file:\n\t\"" + existing + "\" +flush"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Page page("<PostInstall/>");
    page.installer.configFile = "";
    page.installer.setInstallerDir(row.installerDir.c_str());
    page.installer.calls.clear();
    EXPECT_EQ(page.enter(0), 1);
    EXPECT_EQ(page.installer.calls, (Calls{"RunFiles PostInstall state=0", "updateActionLogVariables state=0",
                                           row.details, "showPageControls"}));
    // Failing to write the answer file is told to the user only. It must not turn a good
    // installation into a failed one.
    EXPECT_EQ(page.installer.hasErrors(), 0);
  }
  EXPECT_EQ(testsupport::readWholeFile(existing), "someone else's");
}

namespace {

// A clean-up log at a path of the test's own, written through the log's own writer.
struct CleanupLogFile {
  // Has to stay above entries and outlive the test body, since the log and the files it lists lie
  // in this folder.
  testsupport::ScratchFolder folder;
  InstallsCleanupLog entries;
  CleanupLogFile() { entries.setPath(folder.file("cleanup.log").c_str()); }
  // The clean-up page lists only what is still on disk, so a file that shall appear in the
  // expected calls has to be created first.
  std::string existingFile(const std::string &name) {
    std::string path = folder.file(name);
    EXPECT_TRUE(testsupport::writeWholeFile(path, "x"));
    return path;
  }
  // Call it after the last entry was added: the entries are saved here, and later additions would
  // not reach the file that the page reads. A failing ASSERT leaves only this function, so the
  // test goes on without a log path.
  void attach(Page &page) {
    ASSERT_EQ(entries.write(), 0);
    page.installer.setCleanupLogPath(entries.filePath().c_str());
  }
};

} // namespace

// Of the two entries only kept.txt exists. The directory "deleted" was never created, so its group
// has to vanish together with its heading. A group ends with an empty flushed line.
TEST(DialogEntry, CleanupDetailsShowsOnlyGroupsWithRemainingEntries) {
  CleanupLogFile file;
  std::string kept = file.existingFile("kept.txt");
  file.entries.addFile(kept.c_str());
  file.entries.addDirectory(file.folder.file("deleted").c_str());
  Page page("<CleanupDetails/>");
  file.attach(page);
  page.installer.calls.clear();
  EXPECT_EQ(page.enter(0), 0);
  EXPECT_EQ(page.installer.calls,
            (Calls{"details Files: +flush", "details " + kept, "details  +flush", "showPageControls"}));
}

TEST(DialogEntry, CleanupDetailsListsEnvironmentUnknownLinesAndFlushesEvery32ndEntry) {
  CleanupLogFile file;
  std::vector<std::string> paths;
  // 33 files are one more than a batch of 32. The 32nd has index 31 and carries the flush, and the
  // 33rd shows that listing goes on after it without a flush of its own.
  for (int i = 0; i < 33; ++i) {
    char name[32];
    snprintf(name, sizeof name, "f%02d.txt", i);
    paths.push_back(file.existingFile(name));
    file.entries.addFile(paths.back().c_str());
  }
  // An environment entry counts as remaining while the variable is set in this process. Both names
  // are logged but only this one is set, so only this one may be listed.
  ASSERT_EQ(_putenv_s("QUIRN_CLEANUP_DETAILS_SET", "1"), 0);
  file.entries.addEnvironmentVariable("QUIRN_CLEANUP_DETAILS_SET");
  file.entries.addEnvironmentVariable("QUIRN_CLEANUP_DETAILS_UNSET");
  // A line of no known kind is kept and shown word for word, tab included, under the heading for
  // manual clean-up.
  file.entries.addOtherLine("REG\tHKLM\\Software\\Left");
  Page page("<CleanupDetails/>");
  file.attach(page);
  page.installer.calls.clear();
  page.enter(0);
  Calls expected = {"details Files: +flush"};
  for (int i = 0; i < 33; ++i)
    expected.push_back("details " + paths[i] + (i == 31 ? " +flush" : ""));
  for (const char *line :
       {"details  +flush", "details Environment variables: +flush", "details QUIRN_CLEANUP_DETAILS_SET",
        "details  +flush", "details Unknown items (manual cleanup required): +flush",
        "details REG\tHKLM\\Software\\Left", "details  +flush", "showPageControls"})
    expected.push_back(line);
  EXPECT_EQ(page.installer.calls, expected);
  // The environment belongs to the whole process, so the change is undone for tests that run later
  // in it.
  _putenv_s("QUIRN_CLEANUP_DETAILS_SET", "");
}

// A log that cannot be read gives one error line and the page still shows its controls.
TEST(DialogEntry, CleanupDetailsWithoutReadableLog) {
  testsupport::ScratchFolder folder;
  Page page("<CleanupDetails/>");
  page.installer.setCleanupLogPath(folder.file("none.log").c_str());
  page.installer.calls.clear();
  page.enter(0);
  EXPECT_EQ(page.installer.calls, (Calls{"details ERROR: Could not read cleanup log +flush", "showPageControls"}));
  page.installer.calls.clear();
  // Called directly, because the point is the missing front end: the function has to return
  // without a call, even though the log is unreadable as well.
  page.installer.showCleanupDetails(noFrontEnd());
  EXPECT_TRUE(page.installer.calls.empty());
}

// The Arguments attribute reaches the uninstaller with its variable references expanded.
TEST(DialogEntry, ExternalUninstallExpandsTheUninstallerArguments) {
  Page page("<ExternalUninstall><ExternalLegacyApplication Arguments='/S /D=[TARGET]'>Old App"
            "</ExternalLegacyApplication></ExternalUninstall>");
  page.installer.setVariable("TARGET", "C:\\Old");
  page.installer.registered.insert("Old App");
  page.installer.calls.clear();
  page.enter(0);
  // The fifth call is the uninstaller run, after the registration check, the controls, the state
  // and the "Uninstalling" line. The size is asserted so that index 4 exists.
  ASSERT_GE(page.installer.calls.size(), 5u);
  EXPECT_EQ(page.installer.calls[4], "runApplicationUninstaller Old App 2 /S /D=C:\\Old state=3");
}
