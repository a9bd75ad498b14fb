/*
 * Runs named action lists from a packed payload through Wini::RunFiles and checks the files,
 * result variables, log lines and front-end calls they leave behind. The fixture loads the payload
 * and points the variables used by the actions at a scratch folder; the tests name a list by its
 * tag, and the actions themselves are in the payload. For recorded changes, RecordingRun opens a
 * working log and a backup and passes RunFiles a journal over both. That run has to be closed
 * before its log is read or replayed by undoRun, which restores the folder from the two files.
 */
#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/FileFaults.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/WinApi.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/ActionTestSupport.h"
#include "windows/BackupFile.h"
#include "windows/Journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

using actiontest::fileLines;
using Lines = std::vector<std::string>;
using testsupport::readWholeFile;
using testsupport::writeWholeFile;

// compare() clips the range to the text's length, so a text shorter than the prefix simply
// compares unequal.
bool startsWith(const std::string &text, const std::string &start) { return text.compare(0, start.size(), start) == 0; }
// The size check comes first because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool endsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string text) {
  for (char &c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// False for a plain file and for a path that does not exist. The first test matters:
// INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would report a missing path
// as a folder.
bool isDirectoryPath(const std::string &path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The Windows installer over the packed RunFiles description, with its product files indexed
// and the variables the actions use pointing at a folder of the test's own.
class RunFilesPayload : public ::testing::Test {
protected:
  // The log is attached before init so that messages from loading the payload are caught too. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    installer.setLogConsole(&log, 0);
    ErrorRef error;
    std::string payload = testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/runfiles-install.bin");
    installer.init(error, payload.c_str(), 0, Installer::kInitLoadFiles);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    installer.setVariable("CHILD", testsupport::childProgramPath().c_str());
    installer.setVariable("DIR", folder.path().c_str());
    installer.setVariable("NAME", "World");
    installer.setVariable("LOGFILE", folder.file("install.log").c_str());
  }

  // The variable's value, or "<unset>".
  std::string variable(const char *name) {
    // The buffer starts empty, so it is a valid string even if the call writes nothing to it.
    char buffer[kPathBufferSize] = "";
    // Besides results of zero and above, -3 also counts as having a value in the buffer; other
    // negative results become "<unset>".
    int found = installer.resolveVariableReference(name, buffer, sizeof buffer);
    return found >= 0 || found == -3 ? std::string(buffer) : std::string("<unset>");
  }
  bool logged(const std::string &line) const { return log.has(line); }
  // The first log line that begins with `start`, or "".
  std::string loggedStarting(const std::string &start) const {
    for (const std::string &line : log.lines())
      if (startsWith(line, start))
        return line;
    return "";
  }
  std::string dir(const std::string &name) const { return folder.file(name); }

  // Members are destroyed in reverse order, so the folder outlives the installer that works in it.
  testsupport::ScratchFolder folder;
  Wini installer{0, 0, 0};
  actiontest::RecordingLog log;
  actiontest::RecordingUI ui;
};

TEST_F(RunFilesPayload, RunProgramExGivesTheChildItsEnvironmentArgumentsAndOutputFile) {
  // Both variables are set in this process, so a child would normally inherit them. The test shows
  // that the action passes one on and withholds the other.
  SetEnvironmentVariableW(L"RUNFILES_KEPT", L"kept value");
  SetEnvironmentVariableW(L"RUNFILES_HIDDEN", L"not passed");
  installer.setVariable("EXITCODE", "0");
  EXPECT_EQ(installer.RunFiles(&ui, "RunEx"), 0);
  // The environment belongs to the whole test process; without this reset both variables would
  // still be set for later tests.
  SetEnvironmentVariableW(L"RUNFILES_KEPT", nullptr);
  SetEnvironmentVariableW(L"RUNFILES_HIDDEN", nullptr);

  // The child writes a bare name for a variable it does not have, so the last line proves that
  // RUNFILES_HIDDEN was withheld although the parent had set it.
  EXPECT_EQ(fileLines(dir("env.txt")),
            (Lines{"RUNFILES_GREETING=hello World", "RUNFILES_KEPT=kept value", "RUNFILES_HIDDEN"}));
  // Each --stdout option prints one line, in the order of the command line: first the expanded
  // NAME, then "printed".
  EXPECT_EQ(readWholeFile(dir("out.txt")), "World\nprinted\n") << log.text;
  std::string child = testsupport::childProgramPath();
  std::string command = "--stdout=World --env-to=" + dir("env.txt") +
                        ";RUNFILES_GREETING;RUNFILES_KEPT;RUNFILES_HIDDEN --args-to=" + dir("args.txt") +
                        " --stdout=printed --exit=0";
  Lines arguments = fileLines(dir("args.txt"));
  ASSERT_FALSE(arguments.empty());
  // The real command line quotes only the program's path. The log message below puts one pair of
  // quotes around path and arguments together.
  EXPECT_EQ(arguments[0], "\"" + child + "\" " + command);
  EXPECT_EQ(variable("EXCODE"), "0");
  EXPECT_TRUE(logged("Running Files for installation tag: <RunEx>")) << log.text;
  EXPECT_TRUE(logged("RunProgramEx was started: (0) \"" + child + " " + command + "\"")) << log.text;
  EXPECT_EQ(ui.details, (Lines{"Starting World +flush", "<null> +flush"}));
}

// A program that ends with a nonzero code is logged as an error and its code is stored in the
// result variable, yet RunFiles itself still returns 0.
TEST_F(RunFilesPayload, NonZeroExitCodesReachTheResultVariableAndTheLog) {
  installer.setVariable("EXITCODE", "3");
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "RunEx"), 0);
  EXPECT_EQ(variable("EXCODE"), "3");
  // RunEx logs the code together with the error chain, while RunExShort below logs the code alone.
  // The rest of this line is the command, so only the start is compared.
  EXPECT_TRUE(
      startsWith(loggedStarting("ERROR: RunProgramEx was NOT started:"),
                 "ERROR: RunProgramEx was NOT started: (3 | [Wini::createProcess] Created process exit code: 3) \""))
      << log.text;

  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "RunExShort"), 0);
  EXPECT_EQ(variable("EXCODE"), "7");
  EXPECT_TRUE(logged("ERROR: RunProgramEx was NOT started: (7)")) << log.text;
}

// ASYNC already holds the exit code 4 when RunFiles returns, so the call waited for the program.
// Meanwhile the front end received progress, starting at 0, and was asked to handle pending
// events.
TEST_F(RunFilesPayload, AsynchronousRunKeepsTheInterfaceAliveAndWaits) {
  EXPECT_EQ(installer.RunFiles(&ui, "RunAsync"), 0);
  EXPECT_EQ(variable("ASYNC"), "4");
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_EQ(ui.progress.front(), 0);
  EXPECT_GT(ui.pendingEvents, 0);
  EXPECT_NE(installer.threadManager, nullptr);
}

TEST_F(RunFilesPayload, MissingProgramsFailWithTheirErrors) {
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "RunMissing"), 0);
  // ERROR_FILE_NOT_FOUND is 2, the same number that the log line below shows in parentheses.
  EXPECT_EQ(variable("MISSING"), std::to_string(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(logged("ERROR: RunProgram was NOT started: (2)")) << log.text;
  // A file name that cannot be expanded fails before any program is started and gives 3, while
  // NOTEXT is never assigned.
  EXPECT_EQ(variable("BADNAME"), "3");
  EXPECT_TRUE(logged("ERROR: Failed to extract extended run program params: [RunProgramEx] Could not expand the "
                     "FileName tag data (missing variables?)"))
      << log.text;
  EXPECT_EQ(variable("NOTEXT"), "<unset>");
}

// One list covers succeeding, failing and skipped file actions. Failures show in each action's own
// variable and in the log; the list goes on and RunFiles returns 0.
TEST_F(RunFilesPayload, FileActionsCopyCreateAndRemove) {
  ASSERT_TRUE(writeWholeFile(dir("source.txt"), "source bytes"));
  ASSERT_TRUE(writeWholeFile(dir("doomed.txt"), "x"));
  // Parents come before their children, because CreateDirectoryA makes only the last level of a
  // path.
  for (const char *sub : {"emptydir", "fulldir", "tree", "tree\\a", "sub", "raw"})
    ASSERT_TRUE(CreateDirectoryA(dir(sub).c_str(), nullptr)) << sub;
  ASSERT_TRUE(writeWholeFile(dir("fulldir\\keep.txt"), "k"));
  ASSERT_TRUE(writeWholeFile(dir("tree\\a\\b.txt"), "b"));
  ASSERT_TRUE(writeWholeFile(dir("tree\\c.txt"), "c"));

  EXPECT_EQ(installer.RunFiles(&ui, "Files"), 0);

  EXPECT_EQ(readWholeFile(dir("copy.txt")), "source bytes");
  EXPECT_EQ(variable("COPY1"), "0");
  EXPECT_TRUE(logged("Additional copy : \"" + dir("copy.txt") + "\"")) << log.text;
  // A copy into a folder that does not exist fails with 1; the folder is not created for it.
  EXPECT_EQ(variable("COPY2"), "1");
  EXPECT_TRUE(logged("ERROR: Additional copy FAILED : \"" + dir("nowhere\\copy.txt") + "\"")) << log.text;
  EXPECT_EQ(variable("COPY3"), "1");
  EXPECT_TRUE(logged("ERROR: Copy file without Dest attribute!"));
  EXPECT_EQ(GetFileAttributesA(dir("skipped.txt").c_str()), INVALID_FILE_ATTRIBUTES);

  // This copy has its variables replaced, while the one in "raw" keeps "[NAME]" as it is.
  EXPECT_EQ(readWholeFile(dir("note.txt")), "Hello World!\n");
  EXPECT_TRUE(logged("Created a file from alias(note) : \"" + folder.path() + "\" (0444)")) << log.text;
  EXPECT_EQ(readWholeFile(dir("raw\\note.txt")), "Hello [NAME]!\n");
  EXPECT_TRUE(logged("WARNING: Failed to parse file modification - provided string: abc"));
  EXPECT_EQ(readWholeFile(dir("sub\\tool")), "tool bytes\n");
  // The file gets exactly the name "tool"; no .exe is added on Windows.
  EXPECT_EQ(GetFileAttributesA(dir("sub\\tool.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(logged("Created a file from alias(tool) : \"" + dir("sub") + "\" (0755)")) << log.text;
  EXPECT_TRUE(logged("ERROR: Create file without Dest attribute (alias: \"note\")!"));

  EXPECT_EQ(GetFileAttributesA(dir("doomed.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(variable("RM1"), "0");
  EXPECT_TRUE(logged("Additionally removed file : \"" + dir("doomed.txt") + "\""));
  // Removing a file that is not there counts as success, with a warning. The same holds for a
  // missing directory, RD4 below.
  EXPECT_EQ(variable("RM2"), "0");
  EXPECT_TRUE(logged("WARNING: Tried to remove a file that doesn't exist \"" + dir("never.txt") + "\"."));
  EXPECT_EQ(variable("RM3"), "<unset>");

  EXPECT_FALSE(isDirectoryPath(dir("emptydir")));
  EXPECT_EQ(variable("RD1"), "0");
  EXPECT_TRUE(logged("Additionally removed dir : \"" + dir("emptydir") + "\""));
  // A directory that still has content can be refused: "fulldir" stays with its file untouched and
  // gives 1, whereas "tree" below is removed with everything in it.
  EXPECT_TRUE(isDirectoryPath(dir("fulldir")));
  EXPECT_EQ(readWholeFile(dir("fulldir\\keep.txt")), "k");
  EXPECT_EQ(variable("RD2"), "1");
  EXPECT_TRUE(logged("ERROR: Remove dir could not remove directories \"" + dir("fulldir") + "\"!"));
  EXPECT_FALSE(isDirectoryPath(dir("tree")));
  EXPECT_EQ(variable("RD3"), "0");
  EXPECT_EQ(variable("RD4"), "0");
  EXPECT_TRUE(logged("WARNING: Tried to remove a directory that doesn't exist \"" + dir("nodir") + "\"."));
  EXPECT_TRUE(isDirectoryPath(folder.path()));

  // Changing the owner is unsupported on Windows, so it gives 1 but logs only a warning.
  EXPECT_EQ(variable("OWNER"), "1");
  EXPECT_TRUE(logged("WARNING: Change file owner is NOT implemented on Windows!"));
  EXPECT_TRUE(logged("WARNING: Unknown action (skipped): Frobnicate"));
  // front() and back() need at least one entry, hence ASSERT.
  ASSERT_FALSE(ui.details.empty());
  EXPECT_EQ(ui.details.front(), "Copying World +flush");
  EXPECT_EQ(ui.details.back(), "<null> +flush");
}

// The user's files that the Recorded children copy over, create beside, remove and take away
// with their folders.
void prepareRecordedFiles(const testsupport::ScratchFolder &folder) {
  auto dir = [&](const char *name) { return folder.file(name); };
  // A failing ASSERT returns from this helper only; the test that called it carries on.
  ASSERT_TRUE(writeWholeFile(dir("source.txt"), "source bytes"));
  ASSERT_TRUE(writeWholeFile(dir("over.txt"), "the user's own"));
  ASSERT_TRUE(writeWholeFile(dir("doomed.txt"), "the user's doomed file"));
  // "tree\empty" gives the recursive removal a nested folder without files, which needs an RMDIR
  // record of its own.
  for (const char *sub : {"emptydir", "sub", "tree", "tree\\a", "tree\\empty"})
    ASSERT_TRUE(CreateDirectoryA(dir(sub).c_str(), nullptr)) << sub;
  ASSERT_TRUE(writeWholeFile(dir("tree\\a\\b.txt"), "b"));
  ASSERT_TRUE(writeWholeFile(dir("tree\\c.txt"), "c"));
}

// An installation run's steps as the copy leaves them: the working log, with its head, and the
// backup are open.
struct RecordingRun {
  RecordingRun(Wini &installer, const std::string &log, const std::string &backup) : installer(installer) {
    EXPECT_FALSE(installer.actionLogWriter.Open(log.c_str(), kStreamWriteThrough));
    // A test can start several runs on one installer, so a write failure left by an earlier run
    // must not carry over into this one.
    installer.actionLogWriter.ClearWriteFailed();
    installer.actionLogWriter.prefixFlags = 0;
    // The head is three lines: an empty one, the backup's path and the variable count. recordsOf
    // skips exactly three lines, so the two have to change together.
    installer.actionLogWriter.Print("%s", "");
    installer.actionLogWriter.Print("%s", backup.c_str());
    installer.actionLogWriter.Print("NUMVARS\t0");
    EXPECT_EQ(saved.create(backup.c_str()), 0);
  }
  // Leaving the scope closes both files, which lets a test read or replay them afterwards.
  ~RecordingRun() { finish(); }
  void finish() {
    (void)installer.actionLogWriter.Close(); // always no error
    // The backup is closed only while its mode is nonzero.
    if (saved.mode != 0)
      saved.close();
  }
  // A reference, because the log writer used by the run is the installer's own.
  Wini &installer;
  // Has to stay above the journal, which is built from it; members are initialised in the order
  // they are declared.
  BackupFile saved;
  // The run's journal, which the steps hand RunFiles.
  Journal journal{installer.actionLogWriter, saved};
};

// The records after the head, in order, each working file's number cut off.
Lines recordsOf(const std::string &log) {
  Lines lines = fileLines(log);
  // The minimum keeps the range valid when the log has fewer lines than the head.
  Lines records(lines.begin() + std::min<size_t>(3, lines.size()), lines.end());
  for (std::string &line : records) {
    // The number after ".~qi" varies, so "copy.txt.~qi12" is cut to "copy.txt.~qi": the marker's
    // four characters stay. Searching from the end finds the file's own marker even if a folder
    // name contains the same text.
    size_t working = line.rfind(".~qi");
    if (startsWith(line, "TEMPFILE\t") && working != std::string::npos)
      line.resize(working + 4);
  }
  return records;
}

// Covers the whole cycle: the Recorded list changes the folder under a journal, the log is checked
// record by record, and a second installer undoes everything from the log and backup.
TEST_F(RunFilesPayload, FileChangesAreRecordedAndSavedBeforeTheyAreMadeAndTheReplayUndoesThem) {
  prepareRecordedFiles(folder);
  const std::string logPath = dir("work.log"), backupPath = dir("work.bak");
  // Taken before the log and the backup exist, so the final comparison also requires the undo to
  // have removed both files.
  std::map<std::string, std::string> before = testsupport::folderContents(folder.path());
  {
    // The inner scope ends the run, closing the log and the backup before they are read below.
    RecordingRun run(installer, logPath, backupPath);
    EXPECT_EQ(installer.RunFiles(&ui, "Recorded", &run.journal), 0);
    // The backup holds originals of files that were overwritten and of files that were removed,
    // including those deep inside a removed folder.
    EXPECT_TRUE(run.saved.holds(dir("over.txt").c_str()));
    EXPECT_TRUE(run.saved.holds(dir("tree\\a\\b.txt").c_str()));
    EXPECT_FALSE(run.saved.holds(dir("copy.txt").c_str())) << "a created file has no original to save";
  }
  EXPECT_EQ(readWholeFile(dir("copy.txt")), "source bytes");
  EXPECT_EQ(readWholeFile(dir("over.txt")), "source bytes");
  EXPECT_EQ(readWholeFile(dir("sub\\note.txt")), "Hello [NAME]!\n");
  EXPECT_FALSE(isDirectoryPath(dir("emptydir")));
  EXPECT_FALSE(isDirectoryPath(dir("tree")));
  EXPECT_EQ(GetFileAttributesA(dir("doomed.txt").c_str()), INVALID_FILE_ATTRIBUTES);

  Lines records = recordsOf(logPath);
  // The records of one folder's tree come in the order its search finds them.
  Lines tree(records.begin() + std::min<size_t>(8, records.size()), records.end());
  std::sort(tree.begin(), tree.end());
  records.resize(std::min<size_t>(8, records.size()));
  // A file that gets written has a TEMPFILE record for its working file, then a FILE record. A
  // removal has no working file and is recorded as FILE OVER, like an overwrite, since both need
  // the saved original. These eight records have a fixed order; the remaining five belong to
  // "tree".
  EXPECT_EQ(records, (Lines{"TEMPFILE\t" + dir("copy.txt") + ".~qi", "FILE\tCREATE\t" + dir("copy.txt"),
                            "TEMPFILE\t" + dir("over.txt") + ".~qi", "FILE\tOVER\t" + dir("over.txt"),
                            "TEMPFILE\t" + dir("sub\\note.txt") + ".~qi", "FILE\tCREATE\t" + dir("sub\\note.txt"),
                            "FILE\tOVER\t" + dir("doomed.txt"), "RMDIR\t" + dir("emptydir")}))
      << "a removal of a file that is not there records nothing";
  // This is the sorted order, not the order of removal: FILE sorts before RMDIR.
  EXPECT_EQ(tree, (Lines{"FILE\tOVER\t" + dir("tree\\a\\b.txt"), "FILE\tOVER\t" + dir("tree\\c.txt"),
                         "RMDIR\t" + dir("tree"), "RMDIR\t" + dir("tree\\a"), "RMDIR\t" + dir("tree\\empty")}));

  // A new installer of the product replays the log and its backup.
  Wini remover{0, 0, 0};
  actiontest::RecordingLog removerLog;
  remover.setLogConsole(&removerLog, 0);
  ErrorRef error;
  remover.init(error, testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/runfiles-install.bin").c_str(), 0,
               Installer::kInitLoadFiles);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  // Only DIR and LOGFILE are set; the other variables of the fixture are not given to this
  // installer.
  remover.setVariable("DIR", folder.path().c_str());
  remover.setVariable("LOGFILE", dir("install.log").c_str());
  actiontest::RecordingUI removerUI;
  // The last argument lists the log and the backup themselves, and the comparison below shows that
  // both are gone afterwards.
  EXPECT_EQ(remover.undoRun(&removerUI, logPath.c_str(), backupPath.c_str(), {logPath, backupPath}), 0)
      << removerLog.text;
  std::map<std::string, std::string> after = testsupport::folderContents(folder.path());
  EXPECT_EQ(after, before) << removerLog.text;
}

// A change whose record or saved original could not be written is not made.
TEST_F(RunFilesPayload, FileChangesWhoseRecordCouldNotBeWrittenAreNotMade) {
  struct Row {
    const char *name;
    const char *failing;     // the file whose writes fail
    bool unsavedChangesMade; // a created file or a removed empty folder needs no saved original
  } rows[] = {{"the log", "work.log", false}, {"the backup", "work.bak", true}};
  // The hook lambda captures nothing, so the path it looks for is kept in a static, which it can
  // still read.
  static std::string failing;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row works on a fresh folder, so changes made in one row cannot affect the next; DIR is
    // pointed at it below.
    testsupport::ScratchFolder own;
    prepareRecordedFiles(own);
    installer.setVariable("DIR", own.path().c_str());
    failing = own.file(row.failing);
    std::map<std::string, std::string> before = testsupport::folderContents(own.path());
    {
      RecordingRun run(installer, own.file("work.log"), own.file("work.bak"));
      // Armed only after RecordingRun has written the log's head and created the backup, so the
      // fault hits the writes made by the actions.
      FileFaults::Hook previous = FileFaults::arm([](FileFaults::Operation operation, const char *path) {
        return operation == FileFaults::Operation::Write && path && _stricmp(path, failing.c_str()) == 0
                   ? FileFaults::Fault::DiskFull
                   : FileFaults::Fault::None;
      });
      // The result is ignored on purpose; what counts is the state of the folder afterwards.
      installer.RunFiles(noFrontEnd(), "Recorded", &run.journal);
      // Restored before the scope ends, so closing the log and the backup is not subject to the
      // fault.
      FileFaults::arm(previous);
    }
    std::map<std::string, std::string> after = testsupport::folderContents(own.path());
    // The run created these two files after the snapshot, so they are left out of the comparison.
    after.erase("work.log");
    after.erase("work.bak");
    // Changes that save no original are made once their record is written.
    std::map<std::string, std::string> expected = before;
    // With the backup failing, the two created files appear and "emptydir" goes, while over.txt,
    // doomed.txt and the whole of "tree" stay. With the log failing, nothing changes at all.
    // Folders are keyed with a trailing backslash.
    if (row.unsavedChangesMade) {
      expected["copy.txt"] = "source bytes";
      expected["sub\\note.txt"] = "Hello [NAME]!\n";
      expected.erase("emptydir\\");
    }
    EXPECT_EQ(after, expected);
  }
}

// Unlike the failing copies in the Files list, a failed file creation makes RunFiles return 1. The
// two causes are an unknown alias and a destination folder that does not exist.
TEST_F(RunFilesPayload, FailedCreateFileIsTheListsResult) {
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "CreateMissing"), 1);
  EXPECT_EQ(variable("CREATED"), "1");
  EXPECT_EQ(variable("CREATED2"), "1");
  EXPECT_TRUE(startsWith(loggedStarting("ERROR: Could not decompress alias:"),
                         "ERROR: Could not decompress alias: nosuchalias ("))
      << log.text;
  EXPECT_TRUE(logged("ERROR: Destination directory does NOT exist (" + dir("absent") + ")!")) << log.text;
}

TEST_F(RunFilesPayload, RegistryChildAppendsItsRecordsToTheActionLog) {
  actiontest::TestRegistryKey key("RunFilesRegistry");
  // The base key has to exist first, so that "fromrunfiles" is the only level created and the
  // REGKEY record counts 1.
  key.create("");
  installer.setVariable("REGKEY", key.path.c_str());
  // The log that this run's copy placed.
  ASSERT_TRUE(writeWholeFile(dir("install.log"), "existing\r\n"));
  // Marks the copy as done, so the registry records are appended to the log at its final place,
  // after the line already there.
  installer.installationPlaced = true;
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "Reg"), 0);
  EXPECT_EQ(key.text("fromrunfiles", "V"), "World");
  EXPECT_EQ(fileLines(dir("install.log")),
            (Lines{"existing", "REGKEY\t1\tHKEY_CURRENT_USER\t" + key.path + "\\fromrunfiles",
                   "REGVAL\tHKEY_CURRENT_USER\t" + key.path + "\\fromrunfiles\tV"}));
}

TEST_F(RunFilesPayload, DetailsFlagsShapeTheTarget) {
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "Case"), 0);
  EXPECT_TRUE(logged("WARNING: Unrecognized details flag (Bogus) for tag OpenDocument")) << log.text;
  std::string document = loggedStarting("ERROR: Document was NOT opened: (");
  // The whole path is lowered, folder included, and not just the file name.
  EXPECT_TRUE(endsWith(document, "\"" + lower(dir("missing.doc")) + "\"")) << document;
  // The code stored in DOC has to be the same one that the message quotes, so the expected text is
  // built from the variable.
  EXPECT_NE(variable("DOC"), "0");
  EXPECT_TRUE(startsWith(document, "ERROR: Document was NOT opened: (" + variable("DOC") +
                                       " | [Wini::runProgram] Could not start ShellExecute: ("))
      << document;
  EXPECT_TRUE(logged("WARNING: Encountered Details attribute containing both Lowercase and Uppercase (tag: Case, "
                     "child: OpenDocument)!"));
  bool both = false, url = false;
  for (const std::string &line : log.lines()) {
    // With both case flags given, the path keeps its mixed case and its forward slash.
    both = both || endsWith(line, "\"" + folder.path() + "/Both.doc\"");
    // Only "URL was " and the ending are matched, so the test passes whether or not the system
    // could open the address. The slashes and "[NAME]" have to arrive unchanged.
    url = url || (line.find("URL was ") != std::string::npos && endsWith(line, "\"qx-none:/Host//[NAME]\""));
  }
  EXPECT_TRUE(both) << log.text;
  EXPECT_TRUE(url) << log.text;
}

TEST_F(RunFilesPayload, ElementsAreFoundAtAnyDepthAndSkippedByTheirCondition) {
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "Skipped"), 0);
  EXPECT_EQ(variable("SKIPPED"), "<unset>");
  // The element exists and was skipped by its condition, which has to be told apart from a tag
  // that is not there: that one is warned about below.
  EXPECT_FALSE(logged("WARNING: No <Skipped> tag found in installation."));
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "Nested"), 0);
  EXPECT_EQ(variable("OUTER"), "1");
  EXPECT_EQ(variable("INNER"), "1");
  // Group is reported as an unknown action, and INNER is set all the same.
  EXPECT_TRUE(logged("WARNING: Unknown action (skipped): Group"));
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), "Absent"), 0);
  EXPECT_TRUE(logged("WARNING: No <Absent> tag found in installation."));
  // A null tag is the caller's error and gives -1, whereas a tag that is merely absent gives 0 and
  // a warning.
  EXPECT_EQ(installer.RunFiles(noFrontEnd(), nullptr), -1);
}

} // namespace
