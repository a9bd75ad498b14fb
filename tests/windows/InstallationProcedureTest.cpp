#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/Paths.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFileTrust.h"
#include "tests/windows/InstallationTestSupport.h"
#include "windows/BackupFile.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using installtest::Calls;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

std::string fixture(const char *name) {
  return readWholeFile(testsupport::windowsPath(std::string(QUIRN_FIXTURES_DIR) + "/install/" + name));
}

std::vector<std::string> fileLines(const std::string &path) {
  std::string text = readWholeFile(path);
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return out;
}

// The records after the variable block; the working-file records that come before each written
// file only when asked for.
std::vector<std::string> records(const std::vector<std::string> &lines, bool workingFiles = false) {
  std::vector<std::string> out;
  size_t i = 2;
  if (lines.size() > 2 && lines[2].rfind("NUMVARS\t", 0) == 0)
    i = 3 + static_cast<size_t>(std::stoi(lines[2].substr(8)));
  for (; i < lines.size(); ++i)
    if (workingFiles || lines[i].rfind("TEMPFILE\t", 0) != 0)
      out.push_back(lines[i]);
  return out;
}

// Holds a file open as another program would: others may read it, nobody may write or delete it.
class FileLock {
public:
  explicit FileLock(const std::string &path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  bool held() const { return handle_.valid(); }

private:
  UniqueFileHandle handle_;
};

// A Wini whose temporary names and additional programs a test can make fail.
class TestWini : public Wini {
public:
  TestWini() : Wini(0, 0, 0) {}
  int getTempFileName(char *buffer, int size) override {
    if (++tempNames == failTempName)
      return -1;
    return Wini::getTempFileName(buffer, size);
  }
  using Wini::RunFiles;
  int RunFiles(InstallerUI *ui, const char *tag, Journal *run) override {
    runTags.push_back(tag ? tag : "<null>");
    if (failRunFiles && !holdOnFailure.empty())
      held.reset(CreateFileA(holdOnFailure.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return failRunFiles ? 1 : Wini::RunFiles(ui, tag, run);
  }
  int tempNames = 0;
  int failTempName = 0;
  bool failRunFiles = false;
  // A file that another program holds from the failure on, so that the undo cannot delete it.
  std::string holdOnFailure;
  UniqueFileHandle held;
  std::vector<std::string> runTags;
};

// Loads a packed test product into `installer`, installing into `target`, logging to `sink`.
void loadProduct(TestWini &installer, enginetest::RecordingLog &sink, const std::string &target,
                 const char *product = "install-files.bin") {
  installer.setLogConsole(&sink, 1);
  ErrorRef error;
  installer.init(error, testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR "/") + product).c_str(), 0,
                 Installer::kInitLoadFiles);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_EQ(installer.readFileSets(), 0);
  ASSERT_EQ(installer.readControlVariables(), 0);
  installer.setVariable("INSTALLDIR", target.c_str());
  // No previous installation to remove here: the removal before the copy is done.
  ASSERT_EQ(installer.uninstallPreviousInstallations(noFrontEnd()), 0);
}

// Replays the action log at the path with the installer; its result.
int uninstallFrom(TestWini &installer, const std::string &logPath) {
  UniqueFile logFile(fopen(logPath.c_str(), "rb"));
  EXPECT_TRUE(logFile) << logPath;
  if (!logFile)
    return -2;
  installer.resetUninstallPreparation();
  installtest::RecordingUI ui;
  return installer.uninstallFromActionLog(&ui, logFile.get(), nullptr);
}

// The installer over the packed test product, installing into <scratch>\app.
class InstallationProcedure : public ::testing::Test {
protected:
  void SetUp() override {
    loadProduct(installer, log, app);
    log.text.clear();
  }
  FileDesc &record(const char *name) {
    for (int i = 0; i < installer.getRecords().files().count; ++i)
      if (installer.getRecords().files().items[i].name == name)
        return installer.getRecords().files().items[i];
    ADD_FAILURE() << "no record " << name;
    return installer.getRecords().files().items[0];
  }
  std::string variable(const char *name) {
    char value[kPathBufferSize] = "";
    installer.resolveVariableReference(name, value, sizeof value);
    return value;
  }
  bool logHas(const std::string &line) const {
    auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Replays the installed action log as the uninstaller does; its result, -2 without a log.
  int uninstallFromOwnLog() {
    UniqueFile logFile(fopen((app + "\\uninstall.log").c_str(), "rb"));
    if (!logFile)
      return -2;
    installtest::RecordingUI uninstallUI;
    return installer.uninstallFromActionLog(&uninstallUI, logFile.get(), nullptr);
  }
  bool logHasPrefix(const std::string &prefix) const {
    for (const std::string &line : log.lines())
      if (line.rfind(prefix, 0) == 0)
        return true;
    return false;
  }

  ScratchFolder folder;
  std::string app = folder.file("app");
  TestWini installer;
  enginetest::RecordingLog log;
  installtest::RecordingUI ui;
};

TEST_F(InstallationProcedure, FreshInstallationCopiesTheFilesAndWritesTheLog) {
  ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;

  EXPECT_EQ(readWholeFile(app + "\\readme.txt"), fixture("readme.txt"));
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), fixture("config.ini"));
  EXPECT_EQ(readWholeFile(app + "\\data\\settings.txt"), "dir=" + app + "\r\n");
  std::string blob = readWholeFile(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/install-blob.bin"));
  ASSERT_EQ(blob.size(), 70001u);
  EXPECT_EQ(readWholeFile(app + "\\blob.bin"), blob);
  EXPECT_EQ(readWholeFile(app + "\\cleanup.txt"), fixture("readme.txt"));
  // An empty payload file is installed as an empty file.
  EXPECT_TRUE(fileExists((app + "\\empty.txt").c_str()));
  EXPECT_EQ(readWholeFile(app + "\\empty.txt"), "");
  for (const char *absent : {"absent.txt", "never.txt", "optional.txt"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(fileExists((app + "\\" + absent).c_str()));
  }

  std::vector<std::string> lines = fileLines(app + "\\uninstall.log");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], app + "\\uninstall.xml");
  EXPECT_EQ(lines[1], app + "\\uninstall.bak");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "VAR\tINSTALLDIR\t" + app), lines.end());
  // In the order of the installer's file list.
  EXPECT_EQ(records(lines),
            (std::vector<std::string>{
                "DIR\t1\t" + app + "\\", "FILE\tCREATE\t" + app + "\\empty.txt", "FILE\tCREATE\t" + app + "\\blob.bin",
                "DIR\t1\t" + app + "\\data\\", "FILE\tCREATE\t" + app + "\\data\\settings.txt",
                "FILE\tCREATE\t" + app + "\\data\\config.ini", "FILE\tCREATE\t" + app + "\\readme.txt"}));
  // Nothing was replaced: the backup holds only its header and end marker.
  EXPECT_EQ(readWholeFile(app + "\\uninstall.bak").size(), 42u);
  EXPECT_TRUE(BackupFile::isBackupFile((app + "\\uninstall.bak").c_str()));

  const DynArray<SharedString> &cleanup = installer.getCleanupLog().getList(InstallsCleanupLog::kFiles);
  ASSERT_EQ(cleanup.count, 1);
  EXPECT_EQ(std::string(cleanup.items[0].c_str()), app + "\\cleanup.txt");

  EXPECT_EQ(ui.matching("details "),
            (Calls{"details Create " + app + "\\cleanup.txt", "details Create " + app + "\\empty.txt",
                   "details Create " + app + "\\blob.bin", "details Create " + app + "\\data\\settings.txt",
                   "details Create " + app + "\\data\\config.ini", "details Create " + app + "\\readme.txt",
                   "details <null> +flush", "details <null> +flush"}));
  // Nine records (the optional set's included): progress is taken from the 0-based index of the
  // record, so the ninth would report 89.
  ASSERT_EQ(installer.getRecords().files().count, 9);
  EXPECT_EQ(ui.matching("progress "), (Calls{"progress 12", "progress 34", "progress 45", "progress 56", "progress 67",
                                             "progress 78", "progress 100"}));
  // A status line per record that reached the payload (the empty and the missing entries too).
  Calls status = ui.matching("status ");
  ASSERT_EQ(status.size(), 14u);
  EXPECT_EQ(status[0], "status " + app + "\\cleanup.txt");
  EXPECT_EQ(std::vector<std::string>(status.begin() + 7, status.end()),
            (Calls{"status Updating environment variables", "status Updating .ini files", "status Modifying files",
                   "status Creating shortcuts", "status Updating Firewall", "status Running additional installations",
                   "status The installation was successful."}));
  EXPECT_EQ(ui.calls.front(), "beginProgress");
  EXPECT_TRUE(ui.has("endProgress"));
  EXPECT_EQ(installer.runTags, (std::vector<std::string>{"AdditionalInstall"}));

  EXPECT_TRUE(logHas("Installer UI implementation is RecordingUI"));
  EXPECT_FALSE(logHasPrefix("WARNING: Skipping 0-size file (alias: empty"));
  EXPECT_TRUE(logHas("Main installation complete, error=0"));
  EXPECT_TRUE(logHas("error=0, additionalErrors=0"));
  EXPECT_TRUE(logHas("No errors occurred."));
  EXPECT_FALSE(logHasPrefix("ERROR: ")) << log.text;
  EXPECT_NE(variable("INSTALL_ERROR"), "1");
}

TEST_F(InstallationProcedure, ReplacedFileIsBackedUpAndRestoresFromTheBackup) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=old\r\n"));
  // Written with its variables expanded: its backup must still be recognised on the restore.
  ASSERT_TRUE(writeWholeFile(app + "\\data\\settings.txt", "user settings"));
  record("settings.txt").backupExisting = 1;
  // Identical to the payload and held open: writing it would fail, so it must be left alone.
  ASSERT_TRUE(writeWholeFile(app + "\\readme.txt", fixture("readme.txt")));
  record("readme.txt").backupExisting = 1;
  {
    FileLock lock(app + "\\readme.txt");
    ASSERT_TRUE(lock.held());
    ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;
  }
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), fixture("config.ini"));
  EXPECT_EQ(readWholeFile(app + "\\data\\settings.txt"), "dir=" + app + "\r\n");
  Calls details = ui.matching("details ");
  ASSERT_GE(details.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(details.begin() + 3, details.begin() + 5),
      (Calls{"details Back up " + app + "\\data\\settings.txt", "details Overwrite " + app + "\\data\\settings.txt"}));
  EXPECT_EQ(std::vector<std::string>(details.begin() + 5, details.begin() + 8),
            (Calls{"details Back up " + app + "\\data\\config.ini", "details Overwrite " + app + "\\data\\config.ini",
                   "details Create " + app + "\\readme.txt"}));
  std::vector<std::string> written = records(fileLines(app + "\\uninstall.log"));
  // No DIR records: both folders existed.
  EXPECT_EQ(written, (std::vector<std::string>{
                         "FILE\tCREATE\t" + app + "\\empty.txt", "FILE\tCREATE\t" + app + "\\blob.bin",
                         "FILE\tOVER\t" + app + "\\data\\settings.txt", "FILE\tOVER\t" + app + "\\data\\config.ini",
                         "FILE\tOVER\t" + app + "\\readme.txt"}));

  BackupFile backup;
  ASSERT_EQ(backup.open((app + "\\uninstall.bak").c_str()), 0);
  EXPECT_EQ(backup.restoreFiles(nullptr, noFrontEnd()), 0);
  backup.close();
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), "[main]\r\nkey=old\r\n");
  EXPECT_EQ(readWholeFile(app + "\\readme.txt"), fixture("readme.txt"));
  EXPECT_EQ(readWholeFile(app + "\\data\\settings.txt"), "user settings");
}

TEST_F(InstallationProcedure, FailedCopyFailsTheRunAndIsReported) {
  struct Row {
    const char *name;
    bool directory; // else a file with other bytes that another program holds open
    const char *verb;
  } rows[] = {
      {"destination is a directory", true, "Create "},
      {"destination is held open by another program", false, "Overwrite "},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder scratch;
    std::string target = scratch.file("app");
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    std::string readme = target + "\\readme.txt";
    if (row.directory)
      ASSERT_TRUE(CreateDirectoryA(readme.c_str(), nullptr));
    else
      ASSERT_TRUE(writeWholeFile(readme, "locally changed"));
    FileLock lock(readme);
    ASSERT_EQ(lock.held(), !row.directory);
    TestWini run;
    enginetest::RecordingLog runLog;
    loadProduct(run, runLog, target);
    installtest::RecordingUI front;

    EXPECT_EQ(run.performInstallation(&front), -1);
    std::string failed = std::string("FAILED to ") + row.verb + readme;
    EXPECT_TRUE(front.has("details " + failed)) << failed;
    // The failed copy is undone at once: the files copied before it are gone again, and no log
    // or backup stays.
    for (const char *gone : {"data\\config.ini", "data", "uninstall.log", "uninstall.bak", "uninstall.log.pending"})
      EXPECT_FALSE(fileExists((target + "\\" + gone).c_str())) << gone;
    EXPECT_NE(runLog.text.find("Installation failed: undoing the files copied so far"), std::string::npos);
    EXPECT_TRUE(front.has("status There were errors during the installation."));
    ASSERT_GE(run.getDetailsLog()->count(), 1);
    EXPECT_EQ(std::string(run.getDetailsLog()->line(0)), failed);
    char value[16] = "";
    run.resolveVariableReference("INSTALL_ERROR", value, sizeof value);
    std::string lines = runLog.text;
    EXPECT_STREQ(value, "1");
    EXPECT_NE(lines.find("WARNING: An error ocurred during installation"), std::string::npos);
    EXPECT_TRUE(front.has("details Encountered errors during installation:"));
    EXPECT_TRUE(front.has("details " + failed + " +flush")) << "the error list repeats the failed line";
    EXPECT_NE(lines.find("Main installation complete, error=1"), std::string::npos);
  }
}

// Told to ignore errors, a copy goes on without the file that the system would not write (a
// folder of the user's has its name): it says which and why, as a failure, places its log and
// backup and ends failed but placed, so that the product is registered; its uninstallation
// leaves the user's folder with what it holds.
TEST_F(InstallationProcedure, IgnoredFailedFileIsLeftOutToldAndTheRunIsPlaced) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  const std::string readme = app + "\\readme.txt";
  ASSERT_TRUE(CreateDirectoryA(readme.c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(readme + "\\mine.txt", "the user's"));
  ui.ignoreErrors = 1;

  EXPECT_EQ(installer.performInstallation(&ui), 0) << log.text;
  EXPECT_EQ(installer.hasErrors(), 1) << "the run ends as failed";
  EXPECT_TRUE(ui.has("details FAILED to Create " + readme));
  // Told as it happened, and again in the list of errors.
  const Calls told = ui.matching("details Could not write " + readme + ": ");
  ASSERT_EQ(told.size(), 2u) << log.text;
  EXPECT_NE(told[0].find("; the installation goes on without it, as -ignoreErrors=1 asks"), std::string::npos)
      << told[0];
  EXPECT_TRUE(ui.has("status There were errors during the installation."));
  EXPECT_FALSE(ui.has("status The installation was successful."));
  EXPECT_EQ(variable("INSTALL_ERROR"), "1");
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), fixture("config.ini")) << "the other files are installed";
  EXPECT_TRUE(fileExists((app + "\\uninstall.log").c_str()));
  EXPECT_TRUE(fileExists((app + "\\uninstall.bak").c_str()));

  EXPECT_EQ(uninstallFromOwnLog(), 0) << log.text;
  EXPECT_EQ(readWholeFile(readme + "\\mine.txt"), "the user's");
  EXPECT_FALSE(fileExists((app + "\\data\\config.ini").c_str()));
}

// A program that runs from the file being replaced keeps it locked; it is stopped and the file
// written.
TEST_F(InstallationProcedure, LockedExecutableIsReplacedAfterItsProgramStops) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  std::string tool = app + "\\tool.exe";
  ASSERT_TRUE(CopyFileA(testsupport::childProgramPath().c_str(), tool.c_str(), FALSE));
  std::string command = "\"" + tool + "\" --sleep=30000";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  UniqueProcessInformation process;
  ASSERT_TRUE(
      CreateProcessA(tool.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, process.put()));
  Sleep(300);
  UniqueFileHandle probe(CreateFileA(tool.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (probe) {
    probe.reset();
    TerminateProcess(process.process(), 1);
    WaitForSingleObject(process.process(), 5000);
    process.reset();
    GTEST_SKIP() << "Wine lets the file of a running program be written, so nothing is locked here";
  }
  record("blob.bin").name = "tool.exe";

  EXPECT_EQ(installer.performInstallation(&ui), 0) << log.text;
  EXPECT_EQ(WaitForSingleObject(process.process(), 5000), WAIT_OBJECT_0) << "the program was stopped";
  TerminateProcess(process.process(), 1);
  process.reset();
  EXPECT_EQ(readWholeFile(tool), readWholeFile(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/install-blob.bin")));
  EXPECT_TRUE(ui.has("details Overwrite " + tool));
}

// The uninstallation replays the log and restores the backup that the installation left: the
// files it created go, the file it replaced comes back, the folders it made and emptied go.
TEST_F(InstallationProcedure, InstallationIsUndoneFromItsOwnLogAndBackup) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  std::string oldNotes = "kept by the user";
  ASSERT_TRUE(writeWholeFile(app + "\\notes.txt", oldNotes));
  // Installed over an existing file: replaced with a backup.
  ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=old\r\n"));
  record("settings.txt").destination = "[INSTALLDIR]\\new\\deeper";
  record("settings.txt").backupExisting = 1; // nothing there yet: recorded as created
  ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;
  ASSERT_TRUE(fileExists((app + "\\new\\deeper\\settings.txt").c_str()));

  EXPECT_EQ(uninstallFromOwnLog(), 0) << log.text;

  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), "[main]\r\nkey=old\r\n");
  EXPECT_EQ(readWholeFile(app + "\\notes.txt"), oldNotes);
  for (const char *gone : {"readme.txt", "blob.bin", "new\\deeper\\settings.txt", "new\\deeper", "new"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(fileExists((app + "\\" + gone).c_str()));
  }
}

// A file that was there before the run is left to the user, whether or not its record asks for a
// backup: one with the payload's bytes is never recorded as created; any other is saved before it
// is replaced, and the uninstallation puts it back.
TEST_F(InstallationProcedure, AFileThatWasThereComesBackAfterTheUninstallationWhetherOrNotItsRecordAsks) {
  for (bool asItIs : {true, false})
    for (unsigned char backupExisting : {0, 1}) {
      SCOPED_TRACE(std::string(asItIs ? "there as it is" : "the user's own") + ", " +
                   (backupExisting ? "BackupExisting" : "no BackupExisting"));
      ScratchFolder scratch;
      std::string target = scratch.file("app");
      ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
      std::string readme = target + "\\readme.txt";
      const std::string before = asItIs ? fixture("readme.txt") : "the user's own readme";
      ASSERT_TRUE(writeWholeFile(readme, before));
      installer.setVariable("INSTALLDIR", target.c_str());
      record("readme.txt").backupExisting = backupExisting;
      ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;
      EXPECT_EQ(readWholeFile(readme), fixture("readme.txt"));
      EXPECT_EQ(ui.has("details Back up " + readme), !asItIs);
      std::vector<std::string> written = records(fileLines(target + "\\uninstall.log"));
      EXPECT_EQ(std::find(written.begin(), written.end(), "FILE\tCREATE\t" + readme), written.end());
      if (!asItIs) {
        EXPECT_NE(std::find(written.begin(), written.end(), "FILE\tOVER\t" + readme), written.end());
      }

      EXPECT_EQ(uninstallFrom(installer, target + "\\uninstall.log"), 0) << log.text;
      EXPECT_EQ(readWholeFile(readme), before);
      EXPECT_FALSE(fileExists((target + "\\blob.bin").c_str()));
    }
}

// Two records of one run that name one file in a folder that was there: the second replaces
// what the first wrote, which is no one's to keep, so the uninstallation leaves nothing.
TEST_F(InstallationProcedure, AFileThatOneRunWritesTwiceIsGoneAfterTheUninstallation) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  std::string readme = app + "\\readme.txt";
  record("blob.bin").name = "readme.txt";
  ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;
  ASSERT_TRUE(fileExists(readme.c_str()));
  EXPECT_FALSE(ui.has("details Back up " + readme));

  EXPECT_EQ(uninstallFromOwnLog(), 0) << log.text;
  EXPECT_FALSE(fileExists(readme.c_str()));
}

// The existing folders that the installation writes into, as it finds them before its first
// change: the product's folder and its folders (a user's file in them), or the folder it makes the
// product's in. The trust decision is the tests' own (Wine keeps no access lists, and its own
// stand-in takes over nothing): which folder ordinary users can change, which the system owns,
// which take-over fails.
struct FolderRow {
  const char *name;
  bool inUsersPlace;             // under the temporary folder, not where only administrators write
  bool productFolderThere;       // vendor\app and vendor\app\data exist, with the user's notes.txt
  std::vector<std::string> open; // relative folders ordinary users can change
  std::vector<std::string> machineOwned;
  std::vector<std::string> stuck;
  std::vector<std::string> takenOver; // what the run makes the administrators' own
  const char *logged;                 // a line of the log, "{}" standing for the first open folder
};

void PrintTo(const FolderRow &row, std::ostream *out) { *out << row.name; }

const FolderRow kFolderRows[] = {
    {"a user's product folder where only administrators write is taken over",
     false,
     true,
     {"vendor\\app"},
     {},
     {},
     {"vendor\\app"},
     "The folder {} could be changed by ordinary users: it is the administrators' own now"},
    {"one that cannot be taken over is refused",
     false,
     true,
     {"vendor\\app"},
     {},
     {"vendor\\app"},
     {},
     "ERROR: The folder {} can be changed by ordinary users and could not be made the administrators' own; the "
     "installation does not use it"},
    {"a product's folder from before that a user owns is taken over",
     false,
     true,
     {"vendor\\app\\data"},
     {},
     {},
     {"vendor\\app\\data"},
     "The folder {} could be changed by ordinary users: it is the administrators' own now"},
    {"the folder the product's folder is made in is taken over",
     false,
     false,
     {"vendor"},
     {},
     {},
     {"vendor"},
     "The folder {} could be changed by ordinary users: it is the administrators' own now"},
    {"a user's folder above the product's is taken over with it",
     false,
     true,
     {"vendor\\app", "vendor"},
     {},
     {},
     {"vendor", "vendor\\app"},
     "The folder {} could be changed by ordinary users: it is the administrators' own now"},
    {"the system's folder that users may change is used as it is",
     false,
     true,
     {"vendor\\app"},
     {"vendor\\app"},
     {},
     {},
     "WARNING: The folder {} can be changed by ordinary users by the leave of its owner, the system or the "
     "administrators; it is used as it is"},
    {"one in the user's own place is used with a warning",
     true,
     true,
     {"vendor\\app"},
     {},
     {},
     {},
     "WARNING: The folder {} lies where ordinary users can change it"},
};

class InstallFolderAdmission : public ::testing::TestWithParam<FolderRow> {};

TEST_P(InstallFolderAdmission, ExistingFoldersAreCheckedBeforeTheFirstChange) {
  const FolderRow &row = GetParam();
  ScratchFolder place(row.inUsersPlace ? ScratchFolder::Place::Temp : ScratchFolder::Place::OutsideProfile);
  auto path = [&](const std::string &relative) { return place.file(relative); };
  std::string app = path("vendor\\app");
  ASSERT_TRUE(CreateDirectoryA(path("vendor").c_str(), nullptr));
  std::string notes = app + "\\notes.txt";
  if (row.productFolderThere) {
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(notes, "the user's notes"));
  }
  testsupport::AcceptingFileTrust &trust = testsupport::testFileTrust();
  std::vector<std::unique_ptr<testsupport::UnprotectedFile>> open;
  for (const std::string &relative : row.open)
    open.push_back(std::make_unique<testsupport::UnprotectedFile>(path(relative)));
  for (const std::string &relative : row.machineOwned)
    trust.machineOwned.insert(path(relative));
  for (const std::string &relative : row.stuck)
    trust.stuck.insert(path(relative));
  std::set<std::string> expected;
  for (const std::string &relative : row.takenOver)
    expected.insert(path(relative));
  TestWini installer;
  enginetest::RecordingLog log;
  installtest::RecordingUI ui;
  loadProduct(installer, log, app);
  int result = installer.performInstallation(&ui);
  std::set<std::string> takenOver = trust.takenOver;
  trust.takenOver.clear();
  trust.machineOwned.clear();
  trust.stuck.clear();
  std::string logged = row.logged;
  logged.replace(logged.find("{}"), 2, path(row.open.front()));
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), logged), lines.end()) << log.text;
  EXPECT_EQ(takenOver, expected);
  if (!row.stuck.empty()) {
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(fileExists((app + "\\readme.txt").c_str())) << "nothing is installed";
    EXPECT_FALSE(fileExists((app + "\\uninstall.log").c_str()));
    EXPECT_EQ(readWholeFile(notes), "the user's notes");
    return;
  }
  ASSERT_EQ(result, 0) << log.text;
  EXPECT_EQ(readWholeFile(app + "\\readme.txt"), fixture("readme.txt"));
  EXPECT_EQ(uninstallFrom(installer, app + "\\uninstall.log"), 0) << log.text;
  EXPECT_FALSE(fileExists((app + "\\readme.txt").c_str()));
  if (row.productFolderThere) {
    EXPECT_EQ(readWholeFile(notes), "the user's notes") << "the user's file stays";
  }
}

INSTANTIATE_TEST_SUITE_P(InstallationProcedure, InstallFolderAdmission, ::testing::ValuesIn(kFolderRows),
                         [](const ::testing::TestParamInfo<FolderRow> &info) {
                           std::string name;
                           for (const char *c = info.param.name; *c; ++c)
                             if (isalnum(static_cast<unsigned char>(*c)))
                               name += !name.empty() && c[-1] != ' ' ? *c : static_cast<char>(toupper(*c));
                           return name;
                         });

// Registry changes made before the copy (a dialog's registry action) are listed in the final log
// that the installation writes, and the uninstallation gives the values their state from before
// both, also where the installation set a value a second time.
TEST(InstallationProcedureRecords, RegistryChangesBeforeTheCopyAreKeptAndUndone) {
  ScratchFolder folder;
  std::string app = folder.file("app");
  std::string key = "Software\\QuirnTests\\BeforeCopy\\" + std::to_string(GetCurrentProcessId());
  RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
  ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Setting", REG_SZ, "old", 4), ERROR_SUCCESS);
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  TestWini installer;
  enginetest::RecordingLog log;
  ASSERT_NO_FATAL_FAILURE(loadProduct(installer, log, app, "install-actions.bin"));
  installer.setVariable("KEY", key.c_str());
  installer.setVariable("WITH_ENVIRONMENT", "0");

  int registry = installer.getDescription().FindTag("Registry", -1);
  ASSERT_GE(registry, 0);
  ASSERT_EQ(installer.applyRegistryAction(noFrontEnd(), registry), 0) << log.text;
  ASSERT_EQ(installer.performInstallation(noFrontEnd()), 0) << log.text;
  std::string written = readWholeFile(app + "\\uninstall.log");
  EXPECT_NE(written.find("REGVAL\tHKEY_CURRENT_USER\t" + key + "\tSetting\t1\t6f006c0064000000\r\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find("REGKEY\t1\tHKEY_CURRENT_USER\t" + key + "\\Sub\r\n"), std::string::npos) << written;

  EXPECT_EQ(uninstallFrom(installer, app + "\\uninstall.log"), 0) << log.text;
  char value[64] = "";
  DWORD size = sizeof value;
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "Setting", RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "old");
  UniqueKey sub;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (key + "\\Sub").c_str(), 0, KEY_READ, sub.put()), ERROR_FILE_NOT_FOUND);
  RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

// Many files into folders that the run makes, one folder again after others and one path written
// twice: each file has its last content, the second write finds the first, every record is in
// the log, and the uninstallation leaves none of the files and none of the folders.
TEST_F(InstallationProcedure, ManyFilesInNewNestedFoldersAreInstalledAndUninstalledCompletely) {
  // The install folder is there already: the log and the backup stay in it.
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  const FileDesc readme = record("readme.txt");
  const FileDesc config = record("config.ini");
  installer.getRecordsForUpdate().files().clear();
  const char *const kFolders[] = {"one", "one\\two", "three", "one"};
  auto pathOf = [&](int i) { return app + "\\" + kFolders[i % 4] + "\\f" + std::to_string(i) + ".txt"; };
  for (int i = 0; i < 40; ++i) {
    FileDesc file = readme;
    file.destination = std::string("[INSTALLDIR]\\") + kFolders[i % 4];
    file.name = "f" + std::to_string(i) + ".txt";
    installer.getRecordsForUpdate().files().append(file);
  }
  FileDesc again = config;
  again.backupExisting = 0;
  again.destination = "[INSTALLDIR]\\ONE";
  again.name = "F0.TXT";
  installer.getRecordsForUpdate().files().append(again);
  ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;

  EXPECT_EQ(readWholeFile(pathOf(0)), fixture("config.ini"));
  for (int i = 1; i < 40; ++i)
    EXPECT_EQ(readWholeFile(pathOf(i)), fixture("readme.txt")) << i;
  EXPECT_TRUE(ui.has("details Overwrite " + app + "\\ONE\\F0.TXT"));
  std::vector<std::string> lines = fileLines(app + "\\uninstall.log");
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string &line) { return line.rfind("FILE\t", 0) == 0; }),
      41);
  EXPECT_EQ(lines.back(), "FILE\tCREATE\t" + app + "\\ONE\\F0.TXT");

  EXPECT_EQ(uninstallFromOwnLog(), 0) << log.text;
  for (const char *gone : {"one", "three"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(fileExists((app + "\\" + gone).c_str()));
  }
}

// A step after the copy that fails is named, and the whole run is undone: no product stays half
// installed, without the entry that would remove it.
TEST_F(InstallationProcedure, FailedStepIsNamedInTheReportAndTheRunIsUndone) {
  installer.failRunFiles = true;
  EXPECT_EQ(installer.performInstallation(&ui), -1);
  EXPECT_TRUE(logHas("ERROR: The installation failed in its step Running additional installations; it is undone"));
  EXPECT_TRUE(logHas("ERROR: Encountered an error during Running additional installations"));
  ASSERT_GE(installer.getDetailsLog()->count(), 1);
  EXPECT_EQ(std::string(installer.getDetailsLog()->line(installer.getDetailsLog()->count() - 1)),
            "Error during: Running additional installations");
  EXPECT_TRUE(ui.has("details Encountered errors during installation:"));
  EXPECT_EQ(variable("INSTALL_ERROR"), "1");
  EXPECT_FALSE(fileExists((app + "\\readme.txt").c_str()));
  EXPECT_FALSE(fileExists((app + "\\uninstall.log").c_str()));
  EXPECT_FALSE(fileExists((app + "\\uninstall.log.pending").c_str()));
}

// A failed run whose undo cannot take everything back says so where the user looks, not only in
// the debug log: its working log stays for the next run, which reverts the rest.
TEST_F(InstallationProcedure, IncompleteUndoOfAFailedRunIsToldWhereTheUserLooks) {
  installer.failRunFiles = true;
  installer.holdOnFailure = app + "\\readme.txt";
  EXPECT_EQ(installer.performInstallation(&ui), -1);
  ASSERT_TRUE(installer.held.valid());
  const std::string told = "The failed installation could not be undone completely; " + app +
                           "\\uninstall.log.pending stays for the next run";
  EXPECT_TRUE(logHas("ERROR: " + told)) << log.text;
  EXPECT_TRUE(ui.has("details " + told + " +flush")) << "the front end's message says the same";
  EXPECT_TRUE(fileExists((app + "\\uninstall.log.pending").c_str()));
  installer.held.reset();
}

// The failure of a step says what failed in it and why, where the user looks (the message and
// the details), not only in the debug log: here an INI file that cannot be read.
TEST_F(InstallationProcedure, FailedStepSaysWhichFileFailedAndWhy) {
  ScratchFolder elsewhere;
  const std::string ini = elsewhere.file("user.ini");
  const std::string bytes("[Main]\r\nColour=r\0d\r\n", 20);
  ASSERT_TRUE(writeWholeFile(ini, bytes));
  int root = installer.getDescription().FindTag("QuirnGroupInstallation", -1);
  ASSERT_GE(root, 0);
  int add = installer.getDescriptionForUpdate().CreatePath(root, "Installation/IniFiles/Add", "green", 1);
  ASSERT_GE(add, 0);
  installer.getDescriptionForUpdate().SetAttribute(add, "FileName", ini.c_str());
  installer.getDescriptionForUpdate().SetAttribute(add, "Section", "Main");
  installer.getDescriptionForUpdate().SetAttribute(add, "Key", "Colour");
  EXPECT_EQ(installer.performInstallation(&ui), -1);
  const std::string failure = "The installation failed in its step Updating .ini files (FAILED to read [Main]/Colour "
                              "in " +
                              ini + ": it holds NUL bytes and no UTF-16 mark; Updating INI: \"" + ini +
                              "\"); it is undone";
  EXPECT_TRUE(logHas("ERROR: " + failure)) << log.text;
  EXPECT_TRUE(ui.has("details " + failure + " +flush")) << "the front end's message says the same";
  EXPECT_EQ(readWholeFile(ini), bytes);
  EXPECT_FALSE(fileExists((app + "\\readme.txt").c_str()));
  EXPECT_TRUE(logHas("ERROR: FAILED to read [Main]/Colour in " + ini + ": it holds NUL bytes and no UTF-16 mark"))
      << "the step's own lines reach the log as they did";
}

// A text modification whose source holds no modification (the lines to add without their
// counts) is refused before anything is kept or recorded: the run fails saying which file and
// why, and its undo leaves nothing behind for the next run to trip over.
TEST_F(InstallationProcedure, ModificationWithoutPairsFailsSayingWhyAndIsUndoneCompletely) {
  ScratchFolder elsewhere;
  const std::string hosts = elsewhere.file("hosts.txt");
  const std::string source = elsewhere.file("hosts.add");
  ASSERT_TRUE(writeWholeFile(hosts, "# user hosts\r\nmyhost 10.0.0.1\r\n"));
  ASSERT_TRUE(writeWholeFile(source, "heron-host 127.0.0.1\r\n"));
  int root = installer.getDescription().FindTag("QuirnGroupInstallation", -1);
  ASSERT_GE(root, 0);
  int file = installer.getDescriptionForUpdate().CreatePath(root, "Installation/ModifyFiles/File", source.c_str(), 1);
  ASSERT_GE(file, 0);
  installer.getDescriptionForUpdate().SetAttribute(file, "Path", hosts.c_str());
  installer.getDescriptionForUpdate().SetAttribute(file, "Command", "AddAfter");
  EXPECT_EQ(installer.performInstallation(&ui), -1);
  const std::string why = ": its source " + source +
                          " holds no modification (a count and that many lines to find, then "
                          "a count and that many lines to add after them)";
  EXPECT_TRUE(logHas("ERROR: The installation failed in its step Modifying files (FAILED to modify " + hosts + why +
                     "); it is undone"))
      << log.text;
  EXPECT_TRUE(ui.has("details FAILED to modify " + hosts + why));
  EXPECT_FALSE(logHasPrefix("ERROR: The failed installation could not be undone completely")) << log.text;
  EXPECT_EQ(readWholeFile(hosts), "# user hosts\r\nmyhost 10.0.0.1\r\n");
  for (const char *left :
       {"uninstall.log", "uninstall.log.pending", "uninstall.bak.pending", "uninstall.log.modify1"}) {
    SCOPED_TRACE(left);
    EXPECT_FALSE(fileExists((app + "\\" + left).c_str()));
  }
}

TEST_F(InstallationProcedure, PayloadEntryProblems) {
  struct Row {
    const char *name;
    const char *alias;
    unsigned char okIfMissing;
    int result;
    const char *logLine;
  } rows[] = {
      {"missing entry", "nothere", 0, -1, "ERROR: File missing from the compressed cabinet! (alias: nothere, error: "},
      {"missing entry that may be missing", "nothere", 1, 0, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder scratch;
    std::string target = scratch.file("app");
    installer.setVariable("INSTALLDIR", target.c_str());
    FileDesc &readme = record("readme.txt");
    readme.alias = row.alias;
    readme.okIfMissing = row.okIfMissing;
    log.text.clear();
    ui.calls.clear();
    EXPECT_EQ(installer.performInstallation(&ui), row.result);
    EXPECT_FALSE(fileExists((target + "\\readme.txt").c_str()));
    EXPECT_FALSE(ui.has("details Create " + target + "\\readme.txt"));
    EXPECT_EQ(logHasPrefix("ERROR: File missing from the compressed cabinet!"), row.logLine != nullptr);
    if (row.logLine) {
      EXPECT_TRUE(logHasPrefix(row.logLine)) << log.text;
    }
    std::string lines = readWholeFile(target + "\\uninstall.log");
    EXPECT_EQ(lines.find("readme.txt"), std::string::npos) << "no record for a file that was not installed";
  }
}

// An entry that shares the data of another entry (also through another duplicate) installs that
// data, with the backup and the record that any file gets.
TEST_F(InstallationProcedure, DuplicateEntriesInstallTheDataTheyShare) {
  struct Row {
    const char *name;
    const char *record;
    const char *alias;
    bool original; // a file of the user's is there and is backed up
    std::string content;
  } rows[] = {
      {"a duplicate", "readme.txt", "readme-copy", false, fixture("readme.txt")},
      {"a duplicate of a duplicate", "readme.txt", "copy-of-copy", false, fixture("readme.txt")},
      {"a duplicate over a file it backs up", "readme.txt", "readme-copy", true, fixture("readme.txt")},
      {"a duplicate of the empty file", "empty.txt", "empty-copy", false, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder scratch;
    std::string target = scratch.file("app");
    std::string path = target + "\\" + row.record;
    installer.setVariable("INSTALLDIR", target.c_str());
    FileDesc &file = record(row.record);
    std::string alias = file.alias;
    file.alias = row.alias;
    file.backupExisting = row.original ? 1 : 0;
    if (row.original) {
      ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
      ASSERT_TRUE(writeWholeFile(path, "the user's file"));
    }
    log.text.clear();
    EXPECT_EQ(installer.performInstallation(&ui), 0) << log.text;
    file.alias = alias;
    file.backupExisting = 0;
    EXPECT_TRUE(fileExists(path.c_str()));
    EXPECT_EQ(readWholeFile(path), row.content);
    std::vector<std::string> written = records(fileLines(target + "\\uninstall.log"));
    std::string wanted = std::string("FILE\t") + (row.original ? "OVER" : "CREATE") + "\t" + path;
    EXPECT_NE(std::find(written.begin(), written.end(), wanted), written.end()) << log.text;
    if (row.original) {
      BackupFile backup;
      ASSERT_EQ(backup.open((target + "\\uninstall.bak").c_str()), 0);
      EXPECT_EQ(backup.restoreFiles(nullptr, noFrontEnd()), 0);
      backup.close();
      EXPECT_EQ(readWholeFile(path), "the user's file");
    }
  }
}

// A destination whose variable is not defined would name a folder relative to the current
// directory, and a path cut to its buffer another file; such a record is refused.
TEST_F(InstallationProcedure, UnresolvableDestinationIsNotInstalled) {
  installer.setVariable("LONG", std::string(1500, 'a').c_str());
  struct Row {
    const char *name;
    const char *destination;
  } rows[] = {
      {"undefined variable", "[NOT_DEFINED_DIR]\\sub"},
      {"path longer than its buffer", "[INSTALLDIR]\\[LONG]"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FileDesc &readme = record("readme.txt");
    readme.destination = row.destination;
    log.text.clear();
    ui.calls.clear();
    EXPECT_EQ(installer.performInstallation(&ui), -1);
    EXPECT_TRUE(
        logHas(std::string("ERROR: Expanding full destination of a file: ") + row.destination + " (alias: readme)"))
        << log.text;
    EXPECT_TRUE(ui.has(std::string("details FAILED to Create ") + row.destination + "\\readme.txt"));
    // The run is undone at once: nothing of it stays.
    EXPECT_FALSE(fileExists((app + "\\data\\config.ini").c_str()));
    EXPECT_FALSE(fileExists((app + "\\uninstall.log").c_str()));
  }
  EXPECT_FALSE(fileExists("[NOT_DEFINED_DIR]"));
  EXPECT_FALSE(fileExists("\\sub\\readme.txt"));
}

TEST_F(InstallationProcedure, LargeTemplateIsCopiedWithoutExpansion) {
  record("settings.txt").size = 8192;
  ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;
  EXPECT_EQ(readWholeFile(app + "\\data\\settings.txt"), fixture("settings.txt"));
}

TEST_F(InstallationProcedure, WithoutFileRecordsOnlyTheLogIsWritten) {
  installer.getRecordsForUpdate().files().resize(0);
  ASSERT_EQ(installer.performInstallation(noFrontEnd()), 0) << log.text;
  EXPECT_TRUE(logHas("No installer UI specified"));
  std::vector<std::string> lines = fileLines(app + "\\uninstall.log");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], app + "\\uninstall.xml");
  // The folder made for the log is recorded with it.
  EXPECT_EQ(records(lines), (std::vector<std::string>{"DIR\t1\t" + app + "\\"}));
  EXPECT_EQ(readWholeFile(app + "\\uninstall.bak").size(), 42u);

  // Into a folder of its own: a run over this one would first undo it, with progress of its own.
  installer.setVariable("INSTALLDIR", folder.file("other").c_str());
  ASSERT_EQ(installer.performInstallation(&ui), 0);
  EXPECT_EQ(ui.matching("progress "), (Calls{"progress 100"}));
}

// The action log and the backup are made before the first change; a run that cannot make
// either changes nothing, and a file planted at either name is never opened.
TEST_F(InstallationProcedure, WithoutActionLogOrBackupNothingIsTouched) {
  struct Row {
    const char *name;
    const char *blocked;
    const char *logLine;
  } rows[] = {
      {"action log", "uninstall.log.pending", "ERROR: Could not create the action log "},
      {"backup", "uninstall.bak.pending", "ERROR: Could not create the backup file "},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder scratch;
    std::string target = scratch.file("app");
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    // A directory at the working name: it can be neither created nor opened as a file.
    ASSERT_TRUE(CreateDirectoryA((target + "\\" + row.blocked).c_str(), nullptr));
    installer.setVariable("INSTALLDIR", target.c_str());
    log.text.clear();
    ui.calls.clear();
    EXPECT_EQ(installer.performInstallation(&ui), -1);
    EXPECT_TRUE(logHasPrefix(row.logLine)) << log.text;
    EXPECT_FALSE(fileExists((target + "\\readme.txt").c_str()));
    EXPECT_FALSE(fileExists((target + "\\data").c_str()));
    EXPECT_FALSE(fileExists((target + "\\uninstall.log").c_str()));
    EXPECT_FALSE(fileExists((target + "\\uninstall.log.pending").c_str()) && std::string(row.name) == "backup");
    // The user is told which file could not be made, and that the run failed.
    const std::string told = std::string("details ") + (row.logLine + 7) + target + "\\" + row.blocked;
    EXPECT_TRUE(std::any_of(ui.calls.begin(), ui.calls.end(), [&](const std::string &call) {
      return call.rfind(told, 0) == 0;
    })) << told;
    EXPECT_TRUE(ui.has("status There were errors during the installation."));
  }
}

// The bytes of a backup file: its header, one entry per (path, content) and the end marker.
std::string backupBytes(const std::vector<std::pair<std::string, std::string>> &entries, bool endMarker = true) {
  std::string out("Quirn Software installer backup file.\n", 39);
  for (const auto &entry : entries) {
    uint16_t nameSize = static_cast<uint16_t>(entry.first.size() + 1);
    out.append(reinterpret_cast<const char *>(&nameSize), 2);
    out.append(entry.first.c_str(), nameSize);
    uint64_t size = entry.second.size();
    out.append(reinterpret_cast<const char *>(&size), 8);
    uint32_t checksum = BackupFile::computeChecksum(entry.second.data(), static_cast<int64_t>(size));
    out.append(reinterpret_cast<const char *>(&checksum), 4);
    out += entry.second;
  }
  if (endMarker)
    out.append("\x01\0\0", 3);
  return out;
}

// A run killed before its first record leaves a working log that holds none (empty, or cut
// inside its head), and a working backup that holds no saved file, or neither: the next run
// removes them, says so in its log, and installs.
TEST_F(InstallationProcedure, WorkingFilesThatHoldNoRecordAreRemovedAndTheRunGoesOn) {
  const std::string head =
      "C:\\nowhere\\uninstall.xml\r\n" + app + "\\uninstall.bak\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\t" + app + "\r\n";
  const std::string header = backupBytes({}, false);
  struct Row {
    const char *name;
    const char *log; // null: no working log
    std::string logText;
    const char *backup; // null: no working backup
    std::string backupText;
    const char *says;
  } rows[] = {
      {"an empty log", "", "", nullptr, "", "changed nothing (its log holds no record): its working log was removed"},
      {"an empty log and an empty backup", "", "", "", "",
       "changed nothing (its log holds no record): its working log and backup were removed"},
      {"a log cut inside its head and a backup cut inside its header", "cut", head.substr(0, head.size() - 5), "cut",
       header.substr(0, 20), "its working log and backup were removed"},
      {"a whole head and a backup without entries", "head", head, "whole", backupBytes({}),
       "its working log and backup were removed"},
      {"a backup without entries and no log", nullptr, "", "header", header, "holds no saved file and has no log"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TestWini next;
    enginetest::RecordingLog nextLog;
    ScratchFolder scratch;
    std::string target = scratch.file("app");
    loadProduct(next, nextLog, target);
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    std::string pendingLog = target + "\\uninstall.log.pending", pendingBackup = target + "\\uninstall.bak.pending";
    std::string logText = row.logText, backupText = row.backupText;
    for (std::string *text : {&logText, &backupText})
      for (size_t at = 0; (at = text->find(app, at)) != std::string::npos; at += target.size())
        text->replace(at, app.size(), target);
    if (row.log) {
      ASSERT_TRUE(writeWholeFile(pendingLog, logText));
    }
    if (row.backup) {
      ASSERT_TRUE(writeWholeFile(pendingBackup, backupText));
    }
    installtest::RecordingUI nextUI;
    EXPECT_EQ(next.performInstallation(&nextUI), 0) << nextLog.text;
    EXPECT_NE(nextLog.text.find(row.says), std::string::npos) << nextLog.text;
    EXPECT_FALSE(fileExists(pendingLog.c_str()));
    EXPECT_FALSE(fileExists(pendingBackup.c_str()));
    EXPECT_TRUE(fileExists((target + "\\uninstall.log").c_str()));
    EXPECT_EQ(uninstallFrom(next, target + "\\uninstall.log"), 0) << nextLog.text;
    EXPECT_FALSE(fileExists((target + "\\readme.txt").c_str()));
  }
}

// A working log that holds no record beside a backup that saved a file is no trace of a run
// that changed nothing: both stay, and the run stops before any change, naming the backup.
TEST_F(InstallationProcedure, RecordlessLogBesideABackupWithSavedFilesStopsTheRun) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  std::string pendingLog = app + "\\uninstall.log.pending", pendingBackup = app + "\\uninstall.bak.pending";
  std::string backup = backupBytes({{app + "\\readme.txt", "the user's readme"}});
  ASSERT_TRUE(writeWholeFile(pendingLog, ""));
  ASSERT_TRUE(writeWholeFile(pendingBackup, backup));
  ui.ignoreErrors = 1;
  EXPECT_EQ(installer.performInstallation(&ui), -1);
  EXPECT_TRUE(logHasPrefix("ERROR: The interrupted installation recorded in " + pendingLog +
                           " is not reverted: its log holds no record, but its backup " + pendingBackup +
                           " holds saved files; the installation stops"))
      << log.text;
  EXPECT_TRUE(ui.has("details The interrupted installation recorded in " + pendingLog +
                     " is not reverted: its log holds no record, but its backup " + pendingBackup +
                     " holds saved files; the installation stops, nothing more was changed +flush"));
  EXPECT_EQ(readWholeFile(pendingLog), "");
  EXPECT_EQ(readWholeFile(pendingBackup), backup);
  EXPECT_FALSE(fileExists((app + "\\readme.txt").c_str()));
}

} // namespace

TEST_F(InstallationProcedure, CancelStopsTheCopyAtAFileAndUndoesIt) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=old\r\n"));
  // Cancelled while the fifth file is being written: the files before it stay written until
  // the undo, which takes them and that file away and restores the replaced one.
  installtest::CancellingUI cancelling(installer, 5);
  EXPECT_EQ(installer.performInstallation(&cancelling), 0) << log.text;
  EXPECT_TRUE(logHas("Installation cancelled: undoing the files copied so far")) << log.text;
  EXPECT_FALSE(logHas("Main installation complete, error=0"));
  EXPECT_EQ(std::find(installer.runTags.begin(), installer.runTags.end(), "AdditionalInstall"), installer.runTags.end())
      << "no installation step after the cancel";
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), "[main]\r\nkey=old\r\n");
  // (cleanup.txt has no action-log record, only one in the clean-up log.)
  for (const char *gone : {"readme.txt", "blob.bin", "data\\settings.txt", "uninstall.log", "uninstall.bak"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(fileExists((app + "\\" + gone).c_str()));
  }
  // The run ends cancelled: nothing of it is kept.
  EXPECT_EQ(installer.finishRun(&cancelling, 1602), 1602);
}

// A cancelled run whose undo cannot take everything back says so where the user looks.
TEST_F(InstallationProcedure, IncompleteUndoOfACancelledRunIsToldWhereTheUserLooks) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  // Cancelled at the fifth file; once the copy has stopped and its undo begins, a product file it
  // wrote (not one of its working files) is held by another program.
  struct HoldingCancel : installtest::CancellingUI {
    using CancellingUI::CancellingUI;
    int setStatusText(const char *text) override {
      if (text && strcmp(text, "The installation was cancelled; undoing it.") == 0)
        for (const auto &file : testsupport::folderContents(folder))
          if (!held && file.first.rfind("uninstall.", 0) != 0 && file.first.back() != '\\')
            held.reset(CreateFileA((folder + "\\" + file.first).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
      return CancellingUI::setStatusText(text);
    }
    std::string folder;
    UniqueFileHandle held;
  } cancelling(installer, 5);
  cancelling.folder = app;
  EXPECT_NE(installer.performInstallation(&cancelling), 0) << log.text;
  ASSERT_TRUE(cancelling.held.valid()) << "a product file is written when the undo begins";
  const std::string told = "The cancelled installation could not be undone completely; " + app +
                           "\\uninstall.log.pending stays for the next run";
  EXPECT_TRUE(logHas("ERROR: " + told)) << log.text;
  EXPECT_TRUE(cancelling.has("details " + told + " +flush")) << "the front end's message says the same";
  EXPECT_TRUE(fileExists((app + "\\uninstall.log.pending").c_str()));
}

// A run closed once its copy and its steps succeeded keeps what it installed and ends as the
// success it is, not as cancelled.
TEST_F(InstallationProcedure, ClosedAfterItsInstallationTheRunEndsAsASuccess) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  ASSERT_EQ(installer.performInstallation(&ui), 0) << log.text;
  installer.confirmExit();
  EXPECT_EQ(installer.finishRun(&ui, 1602), 0) << log.text;
  EXPECT_TRUE(logHas("The run was closed after its installation: the installation is finished")) << log.text;
  EXPECT_EQ(readWholeFile(app + "\\readme.txt"), fixture("readme.txt"));
  EXPECT_TRUE(fileExists((app + "\\uninstall.log").c_str()));
}

#include "foundation/FileFaults.h"

namespace {

// Fails every move onto the final action log, as a full or locked disk would.
FileFaults::Fault failLogPlacement(FileFaults::Operation operation, const char *path) {
  std::string target = path ? path : "";
  bool log = target.size() >= 13 && target.compare(target.size() - 13, 13, "uninstall.log") == 0;
  return operation == FileFaults::Operation::Rename && log ? FileFaults::Fault::RenameFailure : FileFaults::Fault::None;
}

// A run whose log could not be placed keeps it under its working name and fails; the next run
// finds it, reverts what it lists (the replaced original comes back) and installs anew.
TEST_F(InstallationProcedure, UnplacedLogIsKeptAndTheNextRunRevertsIt) {
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=old\r\n"));
  FileFaults::arm(&failLogPlacement);
  int result = installer.performInstallation(&ui);
  FileFaults::arm(nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(fileExists((app + "\\uninstall.log").c_str()));
  std::string pending = app + "\\uninstall.log.pending";
  ASSERT_TRUE(fileExists(pending.c_str()));
  EXPECT_TRUE(
      logHasPrefix("ERROR: FAILED to move the action log to " + app + "\\uninstall.log; it stays at " + pending))
      << log.text;
  EXPECT_NE(readWholeFile(pending).find("FILE\tOVER\t" + app + "\\data\\config.ini"), std::string::npos);

  TestWini next;
  enginetest::RecordingLog nextLog;
  loadProduct(next, nextLog, app);
  // Held open, the original would make the revert fail: the run then stops before any change.
  {
    FileLock lock(app + "\\readme.txt");
    ASSERT_TRUE(lock.held());
    installtest::RecordingUI nextUI;
    EXPECT_EQ(next.performInstallation(&nextUI), -1);
    EXPECT_NE(nextLog.text.find("could not be reverted completely"), std::string::npos) << nextLog.text;
    EXPECT_TRUE(fileExists(pending.c_str()));
  }
  nextLog.text.clear();
  next.resetUninstallPreparation();
  installtest::RecordingUI nextUI;
  EXPECT_EQ(next.performInstallation(&nextUI), 0) << nextLog.text;
  EXPECT_NE(nextLog.text.find("Reverting the interrupted installation recorded in " + pending), std::string::npos);
  EXPECT_FALSE(fileExists(pending.c_str()));
  EXPECT_FALSE(fileExists((app + "\\uninstall.bak.pending").c_str()));
  // The new run saved the original again, not the first run's file.
  UniqueFile nextLogFile(fopen((app + "\\uninstall.log").c_str(), "rb"));
  ASSERT_TRUE(nextLogFile);
  next.resetUninstallPreparation();
  installtest::RecordingUI removeUI;
  EXPECT_EQ(next.uninstallFromActionLog(&removeUI, nextLogFile.get(), nullptr), 0) << nextLog.text;
  nextLogFile.reset();
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), "[main]\r\nkey=old\r\n");
  EXPECT_FALSE(fileExists((app + "\\readme.txt").c_str()));
}

// What the log held on the disk as each product file took its final name.
struct PlacementWatch {
  std::string pendingLog;
  std::mutex lock;
  std::vector<std::string> placed, unlisted;
} watch;

FileFaults::Fault checkLogAtPlacement(FileFaults::Operation operation, const char *path) {
  std::string target = path ? path : "";
  // A file takes its name by a move, or is made at it (a new file of a folder the run made).
  const std::string folder = watch.pendingLog.substr(0, watch.pendingLog.find_last_of('\\') + 1);
  const bool made = operation == FileFaults::Operation::Open && target.rfind(folder, 0) == 0 &&
                    target.find(".~qi") == std::string::npos;
  if ((operation != FileFaults::Operation::Rename && !made) || target.find("uninstall.") != std::string::npos)
    return FileFaults::Fault::None;
  std::string records = readWholeFile(watch.pendingLog);
  std::lock_guard<std::mutex> guard(watch.lock);
  watch.placed.push_back(target);
  if (records.find("FILE\tCREATE\t" + target + "\r\n") == std::string::npos)
    watch.unlisted.push_back(target);
  return FileFaults::Fault::None;
}

// New files are put in place on worker threads while the copy goes on, or in turn; either way
// each is listed in the log on the disk before it takes its name, so that a run killed at any
// point leaves nothing unlisted.
TEST_F(InstallationProcedure, NewFilesAreListedBeforeTheyTakeTheirNames) {
  const FileDesc readme = record("readme.txt");
  for (int64_t queued : {int64_t(1) << 20, int64_t(0)}) {
    SCOPED_TRACE(queued ? "through the queue" : "in turn");
    std::string target = folder.file(queued ? "queued" : "in-turn");
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    TestWini run;
    enginetest::RecordingLog runLog;
    loadProduct(run, runLog, target);
    run.queuedFileBytes = queued;
    run.getRecordsForUpdate().files().clear();
    for (int i = 0; i < 60; ++i) {
      FileDesc file = readme;
      file.destination = "[INSTALLDIR]\\d" + std::to_string(i % 3);
      file.name = "f" + std::to_string(i) + ".txt";
      run.getRecordsForUpdate().files().append(file);
    }
    watch.pendingLog = target + "\\uninstall.log.pending";
    watch.placed.clear();
    watch.unlisted.clear();
    installtest::RecordingUI runUI;
    FileFaults::arm(&checkLogAtPlacement);
    int result = run.performInstallation(&runUI);
    FileFaults::arm(nullptr);
    ASSERT_EQ(result, 0) << runLog.text;
    EXPECT_EQ(watch.placed.size(), 60u);
    EXPECT_TRUE(watch.unlisted.empty()) << watch.unlisted.front();
    // The outcome of each file is told in the order of the files.
    std::vector<std::string> created;
    for (std::string line : runUI.matching("details Create ")) {
      if (line.size() > 7 && line.compare(line.size() - 7, 7, " +flush") == 0)
        line.resize(line.size() - 7);
      created.push_back(line.substr(15));
    }
    ASSERT_EQ(created.size(), 60u);
    for (int i = 0; i < 60; ++i) {
      std::string path = target + "\\d" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".txt";
      EXPECT_EQ(created[static_cast<size_t>(i)], path);
      EXPECT_EQ(readWholeFile(path), fixture("readme.txt")) << path;
    }
    EXPECT_EQ(uninstallFrom(run, target + "\\uninstall.log"), 0) << runLog.text;
    EXPECT_FALSE(fileExists((target + "\\d0").c_str()));
  }
}

// The threads on which the product's files took their final names.
struct PlacingThreads {
  std::mutex lock;
  std::vector<unsigned long> ids;
} placing;

FileFaults::Fault notePlacingThread(FileFaults::Operation operation, const char *path) {
  std::string target = path ? path : "";
  if (operation == FileFaults::Operation::Rename && target.find("uninstall.") == std::string::npos) {
    std::lock_guard<std::mutex> guard(placing.lock);
    placing.ids.push_back(GetCurrentThreadId());
  }
  return FileFaults::Fault::None;
}

// A copy of a few small new files puts them in place in turn, on its own thread, without
// starting the placement workers; a copy of many gives them to the workers. Either way every
// file arrives and is listed.
TEST_F(InstallationProcedure, AFewSmallFilesArePlacedInTurnAndManyOnTheWorkers) {
  const FileDesc readme = record("readme.txt");
  for (int count : {3, 40}) {
    SCOPED_TRACE(std::to_string(count) + " files");
    std::string target = folder.file("placed-" + std::to_string(count));
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    TestWini run;
    enginetest::RecordingLog runLog;
    loadProduct(run, runLog, target);
    ASSERT_GT(run.queuedFilesLeast, 3);
    ASSERT_LE(run.queuedFilesLeast, 40);
    run.getRecordsForUpdate().files().clear();
    for (int i = 0; i < count; ++i) {
      FileDesc file = readme;
      file.name = "f" + std::to_string(i) + ".txt";
      run.getRecordsForUpdate().files().append(file);
    }
    placing.ids.clear();
    installtest::RecordingUI runUI;
    FileFaults::arm(&notePlacingThread);
    int result = run.performInstallation(&runUI);
    FileFaults::arm(nullptr);
    ASSERT_EQ(result, 0) << runLog.text;
    ASSERT_EQ(placing.ids.size(), static_cast<size_t>(count));
    const unsigned long own = GetCurrentThreadId();
    const auto onOwn = std::count(placing.ids.begin(), placing.ids.end(), own);
    if (count == 3)
      EXPECT_EQ(onOwn, count) << "a few files start no worker";
    else
      EXPECT_EQ(onOwn, 0) << "many files go to the workers";
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(readWholeFile(target + "\\f" + std::to_string(i) + ".txt"), fixture("readme.txt")) << i;
    EXPECT_EQ(uninstallFrom(run, target + "\\uninstall.log"), 0) << runLog.text;
    EXPECT_FALSE(fileExists((target + "\\f0.txt").c_str()));
  }
}

// A file too large for the workers, new in a folder that the run makes, is written on the copy's
// thread while the small files before it are still being placed: the outcomes still come in the
// order of the files, the progress never goes back, and every file arrives.
TEST_F(InstallationProcedure, ALargeNewFileAmongQueuedOnesIsToldInTheOrderOfTheFiles) {
  const FileDesc small = record("config.ini");
  const FileDesc large = record("readme.txt");
  const std::string target = folder.file("beside") + "\\made";
  TestWini run;
  enginetest::RecordingLog runLog;
  loadProduct(run, runLog, target);
  run.queuedFileBytes = static_cast<int64_t>(fixture("config.ini").size());
  ASSERT_LT(run.queuedFileBytes, static_cast<int64_t>(fixture("readme.txt").size()));
  run.getRecordsForUpdate().files().clear();
  std::vector<std::string> names;
  for (int i = 0; i < 81; ++i) {
    FileDesc file = i == 40 ? large : small;
    file.destination = large.destination;
    file.name = "f" + std::to_string(i) + (i == 40 ? ".txt" : ".ini");
    names.push_back(file.name);
    run.getRecordsForUpdate().files().append(file);
  }
  installtest::RecordingUI runUI;
  ASSERT_EQ(run.performInstallation(&runUI), 0) << runLog.text;
  std::vector<std::string> told;
  for (std::string call : runUI.matching("details Create ")) {
    if (call.size() > 7 && call.compare(call.size() - 7, 7, " +flush") == 0)
      call.resize(call.size() - 7);
    if (call.find(target + "\\f") != std::string::npos)
      told.push_back(call.substr(call.find_last_of('\\') + 1));
  }
  EXPECT_EQ(told, names);
  int last = -1;
  for (const std::string &call : runUI.matching("progress ")) {
    const int percent = std::stoi(call.substr(9));
    EXPECT_GE(percent, last) << "after " << last;
    last = percent;
  }
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(readWholeFile(target + "\\" + names[i]), fixture(i == 40 ? "readme.txt" : "config.ini")) << names[i];
  EXPECT_EQ(uninstallFrom(run, target + "\\uninstall.log"), 0) << runLog.text;
  EXPECT_FALSE(fileExists((target + "\\f40.txt").c_str()));
  EXPECT_FALSE(fileExists((target + "\\f0.ini").c_str()));
}

// Whether a name of the folder's tree holds a working name (a working file or a staging folder).
bool holdsWorkingName(const std::map<std::string, std::string> &contents) {
  return std::any_of(contents.begin(), contents.end(),
                     [](const auto &item) { return item.first.find(".~qi") != std::string::npos; });
}

FileFaults::Fault failOneStagedFile(FileFaults::Operation operation, const char *path) {
  std::string target = path ? path : "";
  return operation == FileFaults::Operation::Rename && target.size() > 12 &&
                 target.compare(target.size() - 12, 12, "\\many\\f5.txt") == 0
             ? FileFaults::Fault::RenameFailure
             : FileFaults::Fault::None;
}

// A folder that gets many files has their working files made in a staging folder inside it
// (under Wine a new name costs a read of its whole folder, so each file pays for one name in the
// big folder, not two); a folder with few keeps them beside. The staging folder is listed before
// it is made and before the first working file in it, it is gone once the copy is done, and a
// replaced file in it comes back from the backup. A staged file that fails undoes the copy, the
// staging folder with it.
TEST_F(InstallationProcedure, WorkingFilesOfAFolderWithManyFilesAreMadeInAStagingFolderInsideIt) {
  const FileDesc readme = record("readme.txt");
  for (int64_t queued : {int64_t(1) << 20, int64_t(0)}) {
    for (bool fails : {false, true}) {
      SCOPED_TRACE(std::string(queued ? "through the queue" : "in turn") + (fails ? ", one file fails" : ""));
      ScratchFolder scratch;
      std::string target = scratch.file("app");
      ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryA((target + "\\many").c_str(), nullptr));
      // Both folders are there before: a new file of a folder the run made needs no working file.
      ASSERT_TRUE(CreateDirectoryA((target + "\\few").c_str(), nullptr));
      ASSERT_TRUE(writeWholeFile(target + "\\many\\f3.txt", "the user's own f3"));
      const std::map<std::string, std::string> before = testsupport::folderContents(target);
      TestWini run;
      enginetest::RecordingLog runLog;
      loadProduct(run, runLog, target);
      run.queuedFileBytes = queued;
      run.queuedFilesLeast = 1; // its few files go through the queue too
      run.stagedFolderFiles = 6;
      run.getRecordsForUpdate().files().clear();
      for (int i = 0; i < 12; ++i) {
        FileDesc file = readme;
        file.destination = i < 10 ? "[INSTALLDIR]\\many" : "[INSTALLDIR]\\few";
        file.name = "f" + std::to_string(i) + ".txt";
        file.backupExisting = 1;
        run.getRecordsForUpdate().files().append(file);
      }
      installtest::RecordingUI runUI;
      if (fails)
        FileFaults::arm(&failOneStagedFile);
      int result = run.performInstallation(&runUI);
      FileFaults::arm(nullptr);
      if (fails) {
        EXPECT_EQ(result, -1) << runLog.text;
        EXPECT_TRUE(runUI.has("details FAILED to Create " + target + "\\many\\f5.txt"));
        EXPECT_EQ(testsupport::folderContents(target), before) << runLog.text;
        continue;
      }
      ASSERT_EQ(result, 0) << runLog.text;
      for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readWholeFile(target + (i < 10 ? "\\many" : "\\few") + "\\f" + std::to_string(i) + ".txt"),
                  fixture("readme.txt"))
            << i;
      EXPECT_FALSE(holdsWorkingName(testsupport::folderContents(target))) << "the staging folder is gone";

      std::vector<std::string> written = records(fileLines(target + "\\uninstall.log"), true);
      const std::string many = target + "\\many\\";
      auto at = [&](const std::string &prefix) {
        return std::find_if(written.begin(), written.end(),
                            [&](const std::string &line) { return line.rfind(prefix, 0) == 0; });
      };
      auto staging = at("DIR\t1\t" + many + ".~qi");
      ASSERT_NE(staging, written.end());
      const std::string folderName = staging->substr(6, staging->size() - 7);
      EXPECT_EQ(staging->back(), '\\');
      EXPECT_EQ(folderName.find('\\', many.size()), std::string::npos) << "one level inside the folder";
      EXPECT_LT(staging, at("TEMPFILE\t")) << "listed before the first working file";
      int staged = 0, beside = 0;
      for (const std::string &line : written) {
        if (line.rfind("TEMPFILE\t", 0) != 0)
          continue;
        std::string working = line.substr(9);
        if (working.rfind(folderName + "\\f", 0) == 0 && working.find(".txt.~qi") != std::string::npos)
          ++staged;
        else if (working.rfind(target + "\\few\\f", 0) == 0 && working.find(".txt.~qi") != std::string::npos)
          ++beside;
        else
          ADD_FAILURE() << "a working file elsewhere: " << working;
      }
      EXPECT_EQ(staged, 10);
      EXPECT_EQ(beside, 2);
      EXPECT_EQ(std::count_if(written.begin(), written.end(),
                              [&](const std::string &line) {
                                return line.find(".~qi") != std::string::npos && line.rfind("DIR\t", 0) == 0;
                              }),
                1)
          << "one staging folder, for the folder with many files";

      EXPECT_EQ(uninstallFrom(run, target + "\\uninstall.log"), 0) << runLog.text;
      std::map<std::string, std::string> after = testsupport::folderContents(target);
      after.erase("uninstall.log");
      after.erase("uninstall.bak");
      EXPECT_EQ(after, before) << "the user's f3 is back and nothing else is left";
    }
  }
}

} // namespace
