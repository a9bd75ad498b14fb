/*
 * Exercises how an installer finds products installed earlier, lists their logs, removes them
 * before its own copy and brings them back if asked. Two fixtures carry the tests: Detection
 * parses a description into an installer that merely notes its removals, while OtherProduct puts a
 * real file, directory and action log on the disk for a removal to replay. The phases share state
 * inside the installer: detection fills findings and a list, removal reads them and closes
 * detection, and a revert needs both findings and kept backups. Much of the checking compares the
 * exact sequence of recorded calls, so the order of queries and removals is part of what is
 * tested.
 */
#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "tests/support/TestFileTrust.h"
#include "tests/windows/UninstallTestSupport.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;
using uninstalltest::actionLog;
using uninstalltest::exists;
using uninstalltest::logged;

// Each element gives the name of the variable through which one result or decision passes. The
// tests read PREVIOUS, LEGACY, EXTERNAL and UNINSTALL_ERROR as results and set SHOULD_UNINSTALL
// themselves as the decision to remove.
const char kControlVariables[] =
    "<InstallerControlVariables><PreviousInstallation>PREVIOUS</PreviousInstallation>"
    "<LegacyInstallation>LEGACY</LegacyInstallation><ShouldUninstall>SHOULD_UNINSTALL</ShouldUninstall>"
    "<UninstallError>UNINSTALL_ERROR</UninstallError>"
    "<ExternalLegacyInstallation>EXTERNAL</ExternalLegacyInstallation></InstallerControlVariables>";

// An installer whose integrated uninstallations and action lists are only recorded.
class PlanningInstaller : public uninstalltest::RecordingInstaller {
public:
  // Stands in for a real removal and offers two ways to fail: a name in `erring` returns an error,
  // a name in `failing` returns no error but a result of -1. The call is noted before either, so a
  // failed attempt still shows up in `calls`.
  ErrorRef runIntegratedUninstall(InstallerUI *, const char *applicationName, const char *actionLogPath,
                                  bool productItself, int &result) override {
    // With a null log path and the product's own flag the note reads "integrated My Product <null>
    // itself"; with a path and no flag it reads "integrated Old Log <path>". The tests compare
    // these strings literally.
    note("integrated " + std::string(applicationName ? applicationName : "<null>") + " " +
         (actionLogPath ? actionLogPath : "<null>") + (productItself ? " itself" : ""));
    // Set ahead of the error return, so a caller that looks at the result beside the error does
    // not find a stale success there.
    result = -1;
    if (erring.count(applicationName ? applicationName : ""))
      return makeError("test", -1, "ERROR: Unable to obtain temporary file for uninstall log of %s", applicationName);
    result = failing.count(applicationName ? applicationName : "") ? -1 : 0;
    return {};
  }
  // Manual uninstallations arrive here by their label, as in "RunFiles RemoveManual", and succeed
  // without starting anything.
  int RunFiles(InstallerUI *, const char *tag) override {
    note("RunFiles " + std::string(tag ? tag : "<null>"));
    return 0;
  }
  // Product names whose removal ends with result -1 and no error.
  std::set<std::string> failing;
  // Product names whose removal returns an error; this set is asked first, so a name in both sets
  // errs.
  std::set<std::string> erring;
};

// An installer for "My Product" with two legacy products, two external ones, an own log, three
// legacy log entries and two manual uninstallations. Nothing is registered at the start; a test
// adds names to `installer.registered` to choose what the machine seems to have.
struct Detection {
  ScratchFolder folder;
  PlanningInstaller installer;
  enginetest::RecordingLog log;

  Detection() {
    installer.setLogConsole(&log, 0);
    // The entries differ on purpose: "//" in one path shows the cleaning of paths, absent.log has
    // no file, the last legacy log lacks an AppName and names the same file as "Old Log", and the
    // two manual entries have a true and a false condition.
    dialogtest::parse(
        installer,
        std::string("<QuirnGroupInstallation><Desc><ProductDesc><Fullname>My Product</Fullname></ProductDesc></Desc>"
                    "<ProductDesc><LegacyApplication>Old One</LegacyApplication>"
                    "<LegacyApplication>Old Two</LegacyApplication>"
                    "<ExternalLegacyApplication Details=\"substring;x86\" Publisher=\"Other "
                    "Inc\">Tool</ExternalLegacyApplication>"
                    "<ExternalLegacyApplication>Exact Tool</ExternalLegacyApplication></ProductDesc>"
                    "<Installation><Uninstall><InstallLogFile>[LOGDIR]\\own.log</InstallLogFile>"
                    "<LegacyInstallLogFile AppName=\"Old Log\">[LOGDIR]//legacy.log</LegacyInstallLogFile>"
                    "<LegacyInstallLogFile AppName=\"Absent\">[LOGDIR]\\absent.log</LegacyInstallLogFile>"
                    "<LegacyInstallLogFile>[LOGDIR]\\legacy.log</LegacyInstallLogFile>"
                    "<ManualUninstall AppName=\"Manual\" Condition=\"1\">RemoveManual</ManualUninstall>"
                    "<ManualUninstall AppName=\"Never\" Condition=\"0\">RemoveNever</ManualUninstall>"
                    "</Uninstall></Installation>") +
            kControlVariables + "</QuirnGroupInstallation>");
    // Comes after the parse because the variable names stand in the description.
    installer.readControlVariables();
    // LOGDIR gets its value after the parse, so the log paths are expanded when the logs are
    // looked for, not when the description is read.
    installer.setVariable("LOGDIR", folder.path().c_str());
    // Empty files are enough, since detection in these tests depends on whether a log exists.
    // absent.log is deliberately left unwritten.
    writeWholeFile(folder.file("own.log"), "");
    writeWholeFile(folder.file("legacy.log"), "");
  }
  // A variable that was not set reads as "", which the tests use to show that a result was not
  // published. The buffer holds 63 characters, ample for the "1" expected here.
  std::string variable(const char *name) {
    char value[64] = "";
    installer.resolveVariableReference(name, value, sizeof value);
    return value;
  }
  // Renders an entry as "product | path | flags". Flags are 0 for an entry with a log and 1 for a
  // manual uninstallation, whose path field holds the label to run instead of a file.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (int i = 0; i < installer.getPreviousInstallations().count; ++i) {
      const PreviousInstallation &entry = installer.getPreviousInstallations().items[i];
      out.push_back(std::string(entry.productName.c_str() ? entry.productName.c_str() : "<null>") + " | " +
                    entry.actionLogPath.c_str() + " | " + std::to_string(entry.flags));
    }
    return out;
  }
};

// The return value speaks of the product itself, not of legacy products: with just "Old Two"
// registered it is 0 while the legacy count is 1.
TEST(PreviousInstallations, RegisteredLegacyApplicationsAreCountedAndFlagged) {
  Detection d;
  d.installer.registered = {"Old Two"};
  EXPECT_EQ(d.installer.checkLegacyApplications(noFrontEnd(), false), 0);
  EXPECT_EQ(d.installer.getPreviousFindings().legacyApplications, 1);
  EXPECT_EQ(d.installer.getPreviousFindings().state, 0);
  EXPECT_TRUE(logged(d.log, "Found installed legacy app: \"Old Two\""));
  EXPECT_EQ(d.variable("LEGACY"), "1");
  EXPECT_EQ(d.variable("PREVIOUS"), "");

  // Registering the product itself turns the return value and the state to 1 and publishes
  // PREVIOUS.
  d.installer.registered.insert("My Product");
  EXPECT_EQ(d.installer.checkLegacyApplications(noFrontEnd(), false), 1);
  EXPECT_EQ(d.installer.getPreviousFindings().state, 1);
  EXPECT_EQ(d.variable("PREVIOUS"), "1");

  // Cleared so that the final check proves that none of the three calls below asks the registry.
  // SHOULD_UNINSTALL is unset, so the removal does nothing, yet it still ends detection and the
  // next check answers -1.
  d.installer.calls.clear();
  EXPECT_EQ(d.installer.checkLegacyApplications(noFrontEnd(), true), 0) << "skipped as an uninstaller";
  EXPECT_EQ(d.installer.uninstallPreviousInstallations(noFrontEnd()), 0);
  EXPECT_EQ(d.installer.checkLegacyApplications(noFrontEnd(), false), -1) << "detection is over once they are removed";
  EXPECT_TRUE(d.installer.calls.empty());
}

// Starts with one registered legacy product and an unregistered product whose log is on the disk.
// The log alone makes the state 2, where a registry entry would make it 1.
TEST(PreviousInstallations, LogsAndManualUninstallationsAreListed) {
  Detection d;
  d.installer.registered = {"Old Two"};
  ASSERT_EQ(d.installer.checkLegacyApplications(noFrontEnd(), false), 0);
  EXPECT_EQ(d.installer.findPreviousInstallationLogs(false), 1);
  EXPECT_EQ(d.installer.getPreviousFindings().state, 2);
  EXPECT_EQ(d.listed(), (std::vector<std::string>{"My Product | " + d.folder.file("own.log") + " | 0",
                                                  "Old Log | " + d.folder.file("legacy.log") + " | 0",
                                                  "Manual | RemoveManual | 1"}))
      << "missing logs and false conditions are not listed; paths are cleaned";
  // Two legacy logs stand against one registered legacy product, "Old Two", hence the "2 > 1"
  // warning. The entry without an AppName draws its own warning and adds no line to the list.
  EXPECT_EQ(d.installer.getPreviousFindings().legacyLogs, 2);
  EXPECT_TRUE(logged(d.log, "WARNING: Previous installation log detected with no previous installation in registry (" +
                                d.folder.file("own.log") + ")"));
  EXPECT_TRUE(logged(d.log, "WARNING: No Application name specified to a legacy application!"));
  EXPECT_TRUE(
      logged(d.log, "WARNING: Count of legacy installation log files is more than detected from registry (2 > 1)"));

  // A fresh fixture, because the first one already holds findings and a filled list. The two
  // remaining entries are the legacy log and the manual uninstallation.
  Detection registered;
  registered.installer.registered = {"My Product"};
  ASSERT_EQ(registered.installer.checkLegacyApplications(noFrontEnd(), false), 1);
  EXPECT_EQ(registered.installer.findPreviousInstallationLogs(false), 0);
  EXPECT_EQ(registered.listed().size(), 2u) << "a registered product's own log is not listed";
  EXPECT_EQ(registered.installer.findPreviousInstallationLogs(true), 0);
}

// The entry with "substring" in its Details counts matching Uninstall entries, the plain one asks
// for its exact name. The total adds both: 2 counted for "Tool" plus 1 for "Exact Tool" gives 3.
TEST(PreviousInstallations, ExternalLegacyInstallationsByNamePartAndByName) {
  Detection d;
  d.installer.uninstallEntryCount = 2;
  d.installer.registered = {"Exact Tool"};
  EXPECT_EQ(d.installer.findExternalLegacyInstallations(), 3);
  EXPECT_EQ(d.installer.calls,
            (uninstalltest::Calls{"countUninstallEntries Tool Other Inc 3", "isApplicationRegistered Exact Tool 2"}));
  EXPECT_EQ(d.variable("EXTERNAL"), "1");
  EXPECT_TRUE(logged(d.log, "Found 3 external legacy installations."));
}

// Covers the variable set to "0" and not set at all. Registered products are present in both rows,
// so the empty call list comes from the decision and not from a lack of things to remove.
TEST(PreviousInstallations, NothingIsRemovedUnlessShouldUninstallHolds) {
  for (const char *value : {"0", ""}) {
    SCOPED_TRACE(value);
    Detection d;
    d.installer.registered = {"Old One", "My Product"};
    // The empty row leaves the variable unset instead of giving it an empty value.
    if (*value)
      d.installer.setVariable("SHOULD_UNINSTALL", value);
    EXPECT_EQ(d.installer.uninstallPreviousInstallations(noFrontEnd()), 0);
    EXPECT_TRUE(d.installer.calls.empty());
    EXPECT_EQ(d.installer.checkLegacyApplications(noFrontEnd(), false), -1) << "the removal counts as done";
  }
}

// Legacy products go in the order of the description and the product itself comes last. The return
// value counts failed removals, so one failure among two attempts gives 1, and the failure does
// not keep the later removal from running.
TEST(PreviousInstallations, LegacyProductsGoFirstAndAreUnregisteredThenTheProductItself) {
  Detection d;
  d.installer.registered = {"Old One", "My Product"};
  d.installer.failing = {"Old One"};
  d.installer.setVariable("SHOULD_UNINSTALL", "1");
  EXPECT_EQ(d.installer.uninstallPreviousInstallations(noFrontEnd()), 1);
  // A legacy product whose uninstallation failed keeps its Uninstall entry.
  EXPECT_EQ(d.installer.calls,
            (uninstalltest::Calls{"isApplicationRegistered Old One 0", "integrated Old One <null>",
                                  "isApplicationRegistered Old Two 0", "isApplicationRegistered My Product 0",
                                  "integrated My Product <null> itself"}));
  EXPECT_EQ(d.variable("UNINSTALL_ERROR"), "1");
  EXPECT_EQ(d.installer.previousUninstallFailures, std::vector<std::string>{"Old One"});

  // An integrated uninstallation that fails with an error is counted too, and the product's own
  // still runs.
  Detection thrown;
  // The error does not travel out of the removal: its message becomes a line of the details log
  // and the product's name joins the failures, just as for a plain result of -1.
  thrown.installer.registered = {"Old One", "My Product"};
  thrown.installer.erring = {"Old One"};
  thrown.installer.setVariable("SHOULD_UNINSTALL", "1");
  EXPECT_EQ(thrown.installer.uninstallPreviousInstallations(noFrontEnd()), 1);
  EXPECT_EQ(thrown.installer.calls.back(), "integrated My Product <null> itself");
  ASSERT_GE(thrown.installer.getDetailsLog()->count(), 1);
  EXPECT_STREQ(thrown.installer.getDetailsLog()->line(0),
               "ERROR: Unable to obtain temporary file for uninstall log of Old One");
  EXPECT_EQ(thrown.installer.previousUninstallFailures, std::vector<std::string>{"Old One"});

  // The successful counterpart: "unregister Old One" follows directly on its removal, before the
  // next legacy product is looked at.
  Detection removed;
  removed.installer.registered = {"Old One"};
  removed.installer.setVariable("SHOULD_UNINSTALL", "1");
  EXPECT_EQ(removed.installer.uninstallPreviousInstallations(noFrontEnd()), 0);
  EXPECT_EQ(
      removed.installer.calls,
      (uninstalltest::Calls{"isApplicationRegistered Old One 0", "integrated Old One <null>", "unregister Old One",
                            "isApplicationRegistered Old Two 0", "isApplicationRegistered My Product 0"}));
  EXPECT_TRUE(removed.installer.previousUninstallFailures.empty());
}

// A previous installation whose uninstallation failed is not installed over: the installation
// stops before its copy with the product's name and -1, whether its copy page removes the previous
// installations itself or an Uninstall page before it did.
TEST(PreviousInstallations, FailedRemovalStopsTheInstallationBeforeItsCopy) {
  // With an earlier page the removal has already run and counted 2 failures, so the installation
  // must stop on the remembered names. Without it, the installation runs the removal itself and
  // meets the same failures.
  for (bool pageBefore : {false, true}) {
    SCOPED_TRACE(pageBefore ? "an Uninstall page before the copy" : "the copy page itself");
    Detection d;
    d.installer.registered = {"Old One", "Old Two", "My Product"};
    d.installer.failing = {"Old One", "My Product"};
    d.installer.setVariable("SHOULD_UNINSTALL", "1");
    if (pageBefore) {
      EXPECT_EQ(d.installer.uninstallPreviousInstallations(noFrontEnd()), 2);
    }
    EXPECT_EQ(d.installer.performInstallation(noFrontEnd()), -1);
    EXPECT_TRUE(logged(d.log, "ERROR: Could not uninstall the previous installations \"Old One\", \"My Product\"; "
                              "the installation stops, nothing more was changed"))
        << d.log.text;
    EXPECT_EQ(d.installer.calls.back(), "integrated My Product <null> itself") << "every removal was tried";
    // One attempt in both rows: the installation does not repeat a removal that an earlier page
    // already tried.
    EXPECT_EQ(std::count(d.installer.calls.begin(), d.installer.calls.end(), "integrated Old One <null>"), 1);
    EXPECT_EQ(d.log.text.find("Main installation complete"), std::string::npos) << d.log.text;
    // No pending log was begun beside own.log, and own.log still has the empty content the fixture
    // gave it.
    EXPECT_FALSE(exists(d.folder.file("own.log.pending")));
    EXPECT_EQ(readWholeFile(d.folder.file("own.log")), "") << "the previous installation's log is kept";
  }
}

// With nothing registered, the removal falls back on the list that the log search made. Registry
// queries for the three names come first, then the listed entries in their order, each log passed
// by path and the manual entry by its label.
TEST(PreviousInstallations, UnregisteredLogsAndManualEntriesUseTheFallback) {
  Detection d;
  d.installer.setVariable("SHOULD_UNINSTALL", "1");
  ASSERT_EQ(d.installer.findPreviousInstallationLogs(false), 1);
  // Drops whatever the search recorded, so the comparison below covers the removal alone.
  d.installer.calls.clear();
  EXPECT_EQ(d.installer.uninstallPreviousInstallations(noFrontEnd()), 0);
  std::string own = d.folder.file("own.log");
  std::string legacy = d.folder.file("legacy.log");
  EXPECT_EQ(d.installer.calls,
            (uninstalltest::Calls{"isApplicationRegistered Old One 0", "isApplicationRegistered Old Two 0",
                                  "isApplicationRegistered My Product 0", "integrated My Product " + own,
                                  "integrated Old Log " + legacy, "RunFiles RemoveManual"}));
  EXPECT_TRUE(logged(d.log, "Manual uninstallation with label: Manual"));
  EXPECT_TRUE(
      logged(d.log, "WARNING: Uninstalling previous installation using fallback logic : Old Log (" + legacy + ")"));
  EXPECT_EQ(d.variable("UNINSTALL_ERROR"), "");
}

// Another product installed into the scratch folder: its description, its action log and one
// file and directory it made.
struct OtherProduct {
  // Must stay the first member: the initializers of the paths below call it, and members are
  // initialized in the order of their declaration.
  ScratchFolder folder;
  std::string descriptionPath = folder.file("other.xml");
  std::string logPath = folder.file("other.log");
  std::string dir = folder.file("Other");
  std::string file = folder.file("Other\\data.txt");

  OtherProduct() {
    // The Fullname "Other" ties the log to its product; a removal asked for under another name is
    // refused because of it.
    writeWholeFile(descriptionPath,
                   "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Other</Fullname></ProductDesc></Desc>"
                   "<Files Dest=\"" +
                       folder.path() + "\"/></QuirnGroupInstallation>");
    CreateDirectoryA(dir.c_str(), nullptr);
    writeWholeFile(file, "installed data");
    // The directory is logged before the file, in the order of their making. A removal has to take
    // the file first, as Windows removes a directory only when it is empty.
    writeWholeFile(logPath, actionLog(descriptionPath, folder.file("none.bak"),
                                      {"DIR\t1\t" + dir + "\\", "FILE\tCREATE\t" + file}, {"X\tv"}));
  }
};

// One installer finds the log by product name and copies it into the temporary folder, while the
// second one passed in replays the copy. The product's files go, but its own log stays byte for
// byte as it was.
TEST(PreviousInstallations, IntegratedUninstallReplaysACopyOfTheLog) {
  OtherProduct other;
  uninstalltest::RecordingInstaller installer;
  uninstalltest::RecordingInstaller temporary;
  enginetest::RecordingLog log;
  installer.setLogConsole(&log, 0);
  installer.tempFolder = &other.folder;
  installer.actionLogs["Other"] = other.logPath;
  std::string originalLog = readWholeFile(other.logPath);

  // Starts at 1 so that the 0 below must have been written by the call.
  int result = 1;
  EXPECT_FALSE(installer.uninstallIntegrated(temporary, noFrontEnd(), "Other", nullptr, false, result));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(exists(other.file));
  EXPECT_FALSE(exists(other.dir));
  EXPECT_EQ(readWholeFile(other.logPath), originalLog);
  EXPECT_FALSE(exists(other.folder.file("temp1.tmp"))) << "the temporary copy is deleted";
  EXPECT_FALSE(temporary.hasOwnActionLog());
  EXPECT_TRUE(logged(log, "Uninstalling \"Other\""));
  EXPECT_TRUE(logged(log, "Skipping creation of uninstall backup file for \"Other\""));
  EXPECT_EQ(installer.getUninstallBackups().count, 0);
  // A null product name is no error, but the result is -1.
  EXPECT_FALSE(installer.uninstallIntegrated(temporary, noFrontEnd(), nullptr, nullptr, false, result));
  EXPECT_EQ(result, -1);
}

// Walks through the preparations in their order, removing one obstacle at a time: first no log
// path is known, then no temporary file can be had, then the log to copy does not exist.
TEST(PreviousInstallations, IntegratedUninstallFailsForMissingPathsAndNames) {
  OtherProduct other;
  uninstalltest::RecordingInstaller installer;
  uninstalltest::RecordingInstaller temporary;
  // Turns the outcome into text: the error's message, or "<nothing>" when the call returned no
  // error.
  auto thrown = [&](const char *name) {
    int result = 0;
    if (ErrorRef error = installer.uninstallIntegrated(temporary, noFrontEnd(), name, nullptr, false, result))
      return std::string(error.get()->message);
    return std::string("<nothing>");
  };
  EXPECT_EQ(thrown("Other"), "ERROR: Obtaining actionlog filename for \"Other\"");
  installer.actionLogs["Other"] = other.logPath;
  EXPECT_EQ(thrown("Other"), "ERROR: Unable to obtain temporary file for uninstall log of Other");
  installer.tempFolder = &other.folder;
  installer.actionLogs["Other"] = other.folder.file("missing.log");
  EXPECT_EQ(thrown("Other"), "ERROR: Unable to copy temporary log file for uninstallation of Other");
  // None of the three failures got as far as touching the installed file.
  EXPECT_TRUE(exists(other.file));
}

// The integrated uninstallation replays the previous log with roots from its variables: a log or
// description that ordinary users could have changed, or a log of another product, is never
// replayed.
TEST(PreviousInstallations, IntegratedUninstallRefusesALogItCannotTrust) {
  struct Row {
    const char *name;
    const char *applicationName;
    bool logUnprotected;
    bool descriptionUnprotected;
  } rows[] = {
      {"log that ordinary users can change", "Other", true, false},
      {"description that ordinary users can change", "Other", false, true},
      {"log of another product", "Victim", false, false},
  };
  // In the last row nothing is unprotected: the log is simply found under "Victim" while its
  // description names "Other".
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    OtherProduct other;
    uninstalltest::RecordingInstaller installer;
    uninstalltest::RecordingInstaller temporary;
    installer.tempFolder = &other.folder;
    installer.actionLogs[row.applicationName] = other.logPath;
    testsupport::UnprotectedFile logRefused(row.logUnprotected ? other.logPath : std::string("<none>"));
    testsupport::UnprotectedFile descriptionRefused(row.descriptionUnprotected ? other.descriptionPath
                                                                               : std::string("<none>"));
    std::string message = "<nothing>";
    int result = 0;
    if (ErrorRef error =
            installer.uninstallIntegrated(temporary, noFrontEnd(), row.applicationName, nullptr, true, result))
      message = error.get()->message;
    // Position 0 means the message must begin with this text; the reason that follows may differ
    // between rows.
    EXPECT_EQ(message.find(std::string("ERROR: The installation log of \"") + row.applicationName + "\" is not used"),
              0u)
        << message;
    EXPECT_TRUE(exists(other.file));
    EXPECT_TRUE(exists(other.dir));
    EXPECT_EQ(installer.getUninstallBackups().count, 0);
  }
}

// Goes the whole round: remove with a backup, unpack it again, then delete the backup's files. The
// installer is made with kInitBackup, unlike the one whose removal logs that it skips the backup.
TEST(PreviousInstallations, BackedUpUninstallationIsRevertedAndItsFilesRemovedAtTheEnd) {
  OtherProduct other;
  uninstalltest::RecordingInstaller installer(Installer::kInitBackup);
  uninstalltest::RecordingInstaller temporary;
  enginetest::RecordingLog log;
  installer.setLogConsole(&log, 0);
  installer.tempFolder = &other.folder;
  installer.actionLogs["Other"] = other.logPath;

  int result = 1;
  EXPECT_FALSE(installer.uninstallIntegrated(temporary, noFrontEnd(), "Other", nullptr, true, result));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(exists(other.file));
  ASSERT_EQ(installer.getUninstallBackups().count, 1);
  const StringTriple &saved = installer.getUninstallBackups().items[0];
  EXPECT_STREQ(saved.productName.c_str(), "Other");
  EXPECT_TRUE(BackupFile::isBackupFile(saved.backupFile.c_str()));
  // Copied out because `saved` refers into the installer's list, which removeTemporaryFiles()
  // empties before the paths are checked.
  std::string backupPath = saved.backupFile.c_str();
  std::string dirsPath = saved.directoriesFile.c_str();

  // The revert acts only when something was found to be removed, and this removal was called
  // directly without a detection, so the findings are arranged by hand.
  installer.arrangeFindings(1, 0, 0);
  EXPECT_EQ(installer.revertUninstallation(noFrontEnd()), 0);
  EXPECT_EQ(readWholeFile(other.file), "installed data");
  EXPECT_TRUE(logged(log, "Unpacking backup of previous installation and legacy applications"));

  // Has to follow the revert, since it deletes the very files the revert unpacks.
  EXPECT_EQ(installer.removeTemporaryFiles(), 0);
  EXPECT_FALSE(exists(backupPath));
  EXPECT_FALSE(exists(dirsPath));
  EXPECT_EQ(installer.getUninstallBackups().count, 0);
}

// Needs both halves: findings without a backup give 0, and so does a backup without findings.
TEST(PreviousInstallations, RevertWithoutSavedBackupsDoesNothing) {
  uninstalltest::RecordingInstaller installer;
  installer.arrangeFindings(1, 0, 0);
  EXPECT_EQ(installer.revertUninstallation(noFrontEnd()), 0);

  ScratchFolder folder;
  StringTriple broken;
  broken.productName = SharedString("Broken");
  broken.backupFile = SharedString(folder.file("missing.bak").c_str());
  broken.directoriesFile = SharedString(folder.file("missing.dirs").c_str());
  // The same unusable backup serves both calls below; the answer changes from 0 to 1 through the
  // findings alone, because only then is the unpacking tried.
  installer.keepUninstallBackup(broken);
  installer.arrangeFindings(0, 0, 0);
  EXPECT_EQ(installer.revertUninstallation(noFrontEnd()), 0) << "nothing was found to be removed";
  installer.arrangeFindings(0, 0, 1);
  EXPECT_EQ(installer.revertUninstallation(noFrontEnd()), 1) << "a failed unpack is reported";
}

// Here the real Wini provides the second installer itself, where the tests above pass one in.
// Since the log path is given by the caller, a warning with that path is logged.
TEST(PreviousInstallations, WiniRunsTheIntegratedUninstallInATemporaryInstaller) {
  OtherProduct other;
  Wini installer(0, 0, 0);
  enginetest::RecordingLog log;
  installer.setLogConsole(&log, 0);
  int result = 1;
  EXPECT_FALSE(installer.runIntegratedUninstall(noFrontEnd(), "Other", other.logPath.c_str(), false, result));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(exists(other.file));
  EXPECT_TRUE(logged(log, "WARNING: Running integrated uninstallation with custom install log file: \"" +
                              other.logPath + "\""));
}

} // namespace
