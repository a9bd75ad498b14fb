/*
 * Starts real child programs through the installer and checks what came of them: the error chain,
 * the exit code and the report files. Most tests go through the `run` helper into
 * `Wini::runProgram`, ask the child program to write down what it received, such as its command
 * line, folder or environment, and read that file back from a scratch folder. Targets opened by
 * the shell may act after the call has returned, so those tests wait for a marker file to appear
 * or to stay away. Several tests change state of the whole test process, namely environment
 * variables, error mode and current folder, and put it back for the tests that follow.
 */
#include "windows/ProgramRuns.h"

#include "engine/InstallerUI.h"
#include "engine/files/RunProgramExParams.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/ActionTestSupport.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using actiontest::fileLines;
using Lines = std::vector<std::string>;
using testsupport::childProgramPath;
using testsupport::readWholeFile;
using testsupport::writeWholeFile;

// A null error gives the empty string, which the tables use as the expected text of a success. The
// text is copied into the returned string within this one expression, while a temporary behind
// `c_str()` is still alive.
std::string chainText(const ErrorRef &error) { return error ? errorChainToString(error).c_str() : ""; }

// A text shorter than `start` compares unequal rather than throwing, since position 0 is valid
// even for an empty string.
bool startsWith(const std::string &text, const std::string &start) { return text.compare(0, start.size(), start) == 0; }

// Keeps the error so that one run can be checked for its presence, its code and its full text. A
// run without an error has code 0 and text "".
struct RunOutcome {
  ErrorRef error;
  int code() const { return getErrorCode(error); }
  std::string text() const { return chainText(error); }
};

// The defaults describe a plain run: no extra parameters, no directory, no front end and a poll
// interval of 1. The error starts out null for every call, so one installer can serve many rows
// without an earlier failure showing up in a later outcome.
RunOutcome run(Wini &installer, const std::string &program, const char *arguments, int flags,
               RunProgramExParams *params = nullptr, const char *directory = nullptr, InstallerUI *ui = noFrontEnd(),
               int pollInterval = 1) {
  RunOutcome out;
  installer.runProgram(out.error, program.c_str(), arguments, flags, directory, ui, pollInterval, nullptr, params);
  return out;
}

void addArgument(RunProgramExParams &params, const std::string &argument) {
  params.arguments.append(SharedString(argument.c_str()));
}

// `value` may be null, as it is for variables that are to keep the installer's current value.
void addEnvironment(RunProgramExParams &params, const char *name, const char *value, int flags) {
  EnvironmentSetting setting;
  setting.name = SharedString(name);
  setting.value = SharedString(value);
  setting.flags = flags;
  params.environment.append(setting);
}

void addPipe(RunProgramExParams &params, int stream, int destination, const std::string &file) {
  PipeSetting pipe;
  pipe.stream = stream;
  pipe.destination = destination;
  pipe.file = SharedString(file.c_str());
  params.pipes.append(pipe);
}

// The installation's one folder, as the description's destination.
void installInto(Wini &installer, const std::string &folder, const std::string &productDesc = "") {
  // Both strings go into the markup as they are. That lets `productDesc` carry elements of its
  // own, as the help page check does with its InstallHelpURL.
  dialogtest::parse(installer, "<QuirnGroupInstallation><Desc><ProductDesc>" + productDesc +
                                   "</ProductDesc></Desc><Files Dest=\"" + folder + "\"/></QuirnGroupInstallation>");
}

// A batch file that writes "ran" into `marker` when something runs it.
std::string batchWriting(const testsupport::ScratchFolder &folder, const std::string &name, const std::string &marker) {
  std::string path = folder.file(name);
  // There is no blank before the redirection because echo would write that blank into the file
  // too. The quotes keep a marker path with blanks in one piece.
  writeWholeFile(path, "@echo ran> \"" + marker + "\"\r\n");
  return path;
}

// Whether the file is there within the time: a program the shell starts may take long to come
// under load, so a file that is to appear is waited for up to a minute; one that must not is
// looked for ten seconds.
bool appears(const std::string &path, int milliseconds = 60000) {
  // The file is looked for before the time is compared, so the path is checked once more at the
  // limit: 10000 ms gives 200 sleeps and 201 looks. `waited` adds up only the sleeps, so the real
  // time can be longer, never shorter.
  for (int waited = 0;; waited += 50) {
    if (GetFileAttributesW(wideString(path.c_str()).c_str()) != INVALID_FILE_ATTRIBUTES)
      return true;
    if (waited >= milliseconds)
      return false;
    Sleep(50);
  }
}

// A passing check costs the full ten seconds, while a file that does appear ends the wait at once.
// Tests therefore call it once after a group of runs rather than after each.
bool staysAway(const std::string &path) { return !appears(path, 10000); }

// The process's current folder for the scope.
class CurrentFolder {
public:
  // The old folder has to be saved before the new one is set, or the destructor would have nothing
  // to return to. The current folder belongs to the whole process, so relative paths in other code
  // are affected for the scope as well.
  explicit CurrentFolder(const std::string &folder) {
    GetCurrentDirectoryW(MAX_PATH, saved_);
    SetCurrentDirectoryW(wideString(folder.c_str()).c_str());
  }
  ~CurrentFolder() { SetCurrentDirectoryW(saved_); }

private:
  wchar_t saved_[MAX_PATH] = L"";
};

// Shows which flags make the exit code count. With flag 2 or 8 a code of 3 or 5 comes back as the
// error's code; with flags 0 the same `--exit=3` gives no error, because nobody waits for the
// child.
TEST(ProgramRuns, WaitTurnsTheExitCodeIntoAnError) {
  Wini installer(0, 0, 0);
  struct Row {
    const char *name;
    const char *arguments;
    int flags;
    int code;
    const char *text;
  } rows[] = {
      {"waited exit code 3", "--exit=3", 2, 3, "[Wini::createProcess] Created process exit code: 3"},
      {"waited exit code 0", "--exit=0", 2, 0, ""},
      {"not waited", "--exit=3", 0, 0, ""},
      {"AsRoot and ErrorOutput change nothing", "--exit=4", 2 | 4 | 0x20, 4,
       "[Wini::createProcess] Created process exit code: 4"},
      {"asynchronous runs always wait", "--exit=5", 8, 5, "[Wini::createProcess] Created process exit code: 5"},
      {"asynchronous exit code 0", "--exit=0", 8 | 2, 0, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunOutcome result = run(installer, childProgramPath(), row.arguments, row.flags);
    // The error must be null exactly when the code is 0. Comparing the code alone would let
    // through an error object that carries code 0.
    EXPECT_EQ(static_cast<bool>(result.error), row.code != 0);
    EXPECT_EQ(result.code(), row.code);
    EXPECT_EQ(result.text(), row.text);
  }
}

// The system's own message for the code, as FormatMessage gives it, without its line end.
std::string systemMessage(DWORD code) {
  // The buffer starts empty and a failed call returns length 0, so a code without a message gives
  // "" instead of stray characters.
  wchar_t text[512] = L"";
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 1033, text,
                                sizeof text / sizeof text[0], nullptr);
  // The returned length does not count the terminator. The test against the array size keeps the
  // index inside the buffer's 512 elements.
  text[length < sizeof text / sizeof text[0] ? length : 0] = L'\0';
  WideNarrowString converted(text);
  std::string message = converted.narrow() ? converted.narrow() : "";
  // System messages end in a carriage return and a line feed, which the installer's error text is
  // expected to lack. The cast is needed because `isspace` is undefined for negative values, which
  // bytes above 0x7F can be in a signed `char`.
  while (!message.empty() && isspace(static_cast<unsigned char>(message.back())))
    message.pop_back();
  return message;
}

// Covers failures before a program exists: an empty name, a missing program started synchronously
// and asynchronously, and a missing document given to the shell. All but the empty name, which has
// code -1, must carry ERROR_FILE_NOT_FOUND.
TEST(ProgramRuns, FailuresToStartCarryTheSystemCode) {
  Wini installer(0, 0, 0);
  testsupport::ScratchFolder folder;
  RunOutcome empty = run(installer, "", nullptr, 2);
  EXPECT_EQ(empty.code(), -1);
  EXPECT_EQ(empty.text(), "[Wini::runProgram] No file to run was supplied!");
  RunOutcome missingAsync = run(installer, folder.file("missing.exe"), nullptr, 8);
  EXPECT_EQ(missingAsync.code(), ERROR_FILE_NOT_FOUND);
  // The missing document must lie inside an installation folder. Otherwise the shell start would
  // be refused with ERROR_ACCESS_DENIED before the missing file could be noticed.
  installInto(installer, folder.path());
  // Each text shows the code once, then the system's message on the same line.
  const std::string reason = "(2) " + systemMessage(ERROR_FILE_NOT_FOUND);
  // Makes sure the system really supplied a message. With an empty one the expected texts would
  // end after "(2) " and prove nothing about the reason.
  ASSERT_GT(reason.size(), std::string("(2) ").size());
  struct Row {
    const char *name;
    std::string program;
    int flags;
    std::string text;
  } rows[] = {
      {"a program that is not there", folder.file("missing.exe"), 2,
       "[Wini::createProcess] CreateProcess(..) failed: " + reason},
      {"a document that is not there", folder.file("missing.document"), 1 | 2,
       "[Wini::runProgram] Could not start ShellExecute: " + reason},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunOutcome outcome = run(installer, row.program, nullptr, row.flags);
    EXPECT_EQ(outcome.code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(outcome.text(), row.text);
  }
  // Called directly, past the check in `runProgram`, so the empty command line is caught by
  // `createProcess` itself and gives a different text.
  ErrorRef direct = Wini::createProcess("", nullptr, 0, nullptr);
  EXPECT_EQ(chainText(direct), "[Wini::createProcess] Empty command line!");
}

// The child reports its raw command line, so blanks and quotes are compared exactly. Synchronous
// runs add a blank and the arguments even when these are "", then another blank and the extra
// arguments, hence two blanks in the first row. A null pointer adds nothing, and neither does ""
// in an asynchronous run.
TEST(ProgramRuns, CommandLineQuotesTheProgramAndJoinsExtraArguments) {
  Wini installer(0, 0, 0);
  testsupport::ScratchFolder folder;
  std::string report = folder.file("args.txt");
  std::string program = childProgramPath();
  struct Row {
    const char *name;
    const char *arguments;
    int flags;
    std::string commandLine;
  } rows[] = {
      {"empty arguments keep their blank when synchronous", "", 2, "\"" + program + "\"  --args-to=" + report},
      {"empty arguments add nothing when asynchronous", "", 8, "\"" + program + "\" --args-to=" + report},
      {"no arguments", nullptr, 2, "\"" + program + "\" --args-to=" + report},
      {"arguments then extra arguments", "a \"b c\"", 2, "\"" + program + "\" a \"b c\" --args-to=" + report},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Removes the previous row's report, so a child that failed to write one cannot pass on old
    // content.
    DeleteFileA(report.c_str());
    RunProgramExParams params;
    addArgument(params, "--args-to=" + report);
    RunOutcome result = run(installer, program, row.arguments, row.flags, &params);
    EXPECT_FALSE(result.error) << result.text();
    Lines lines = fileLines(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], row.commandLine);
  }
  DeleteFileA(report.c_str());
  RunProgramExParams params;
  addArgument(params, "--args-to=" + report);
  addArgument(params, "one");
  // An empty extra argument is not dropped: it adds its separating blank and no quotes, which
  // leaves the two blanks in "one  two".
  addArgument(params, "");
  addArgument(params, "two");
  EXPECT_FALSE(run(installer, program, "x", 2, &params).error);
  Lines lines = fileLines(report);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "\"" + program + "\" x --args-to=" + report + " one  two");
}

TEST(ProgramRuns, WorkingDirectoryIsTheGivenOneOrTheInstallers) {
  Wini installer(0, 0, 0);
  testsupport::ScratchFolder folder;
  std::string report = folder.file("cwd.txt");
  // The path is quoted because the scratch folder may contain blanks, which would split the option
  // in two.
  std::string arguments = "--cwd-to=\"" + report + "\"";
  EXPECT_FALSE(run(installer, childProgramPath(), arguments.c_str(), 2, nullptr, folder.path().c_str()).error);
  EXPECT_EQ(readWholeFile(report), folder.path() + "\n");
  wchar_t own[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, own);
  // One UTF-16 unit takes at most three bytes in UTF-8, so three times MAX_PATH holds any path
  // that fits in `own`. The length -1 converts the terminator too, which the string built below
  // relies on.
  char ownText[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, own, -1, ownText, sizeof ownText, nullptr, nullptr);
  // Without a directory the child inherits the installer's current folder. This run is
  // asynchronous, while the one with a given folder was synchronous, so both ways of starting are
  // touched.
  EXPECT_FALSE(run(installer, childProgramPath(), arguments.c_str(), 8).error);
  EXPECT_EQ(readWholeFile(report), std::string(ownText) + "\n");
}

// Once settings are given, the child sees those variables and not the installer's others.
// Appending turns "base" and ";more" into "base;more", prepending turns "head;" and "tail" into
// "head;tail", and appending to an unset variable gives just the new text.
TEST(ProgramRuns, EnvironmentBlockHoldsOnlyTheGivenVariables) {
  Wini installer(0, 0, 0);
  testsupport::ScratchFolder folder;
  std::string report = folder.file("env.txt");
  std::string all = folder.file("all.txt");
  SetEnvironmentVariableW(L"QUIRN_RUN_KEEP", L"kept");
  SetEnvironmentVariableW(L"QUIRN_RUN_APPEND", L"base");
  SetEnvironmentVariableW(L"QUIRN_RUN_PREPEND", L"tail");
  // A null value deletes the variable, so the append below has no current value to build on even
  // if the test process inherited one.
  SetEnvironmentVariableW(L"QUIRN_RUN_UNSET", nullptr);
  SetEnvironmentVariableW(L"QUIRN_RUN_NOT_PASSED", L"installer only");
  RunProgramExParams params;
  addEnvironment(params, "QUIRN_RUN_SET", "plain", 0);
  addEnvironment(params, "QUIRN_RUN_KEEP", nullptr, EnvironmentSetting::kKeepCurrent);
  addEnvironment(params, "QUIRN_RUN_APPEND", ";more", EnvironmentSetting::kAppend);
  addEnvironment(params, "QUIRN_RUN_PREPEND", "head;", EnvironmentSetting::kPrepend);
  addEnvironment(params, "QUIRN_RUN_UNSET", "only", EnvironmentSetting::kAppend);
  addEnvironment(params, "QUIRN_RUN_KEEP_UNSET", nullptr,
                 EnvironmentSetting::kKeepCurrent | EnvironmentSetting::kAppend);
  // The option takes the report's path first and then the names, separated by semicolons. The
  // child answers in the same order, with "NAME=value" for a variable it has and the bare name for
  // one it lacks. So "QUIRN_RUN_KEEP_UNSET=" means present but empty, while a bare "PATH" means it
  // was not passed on.
  addArgument(params, "--env-to=" + report +
                          ";QUIRN_RUN_SET;QUIRN_RUN_KEEP;QUIRN_RUN_APPEND;QUIRN_RUN_PREPEND;QUIRN_RUN_UNSET;"
                          "QUIRN_RUN_KEEP_UNSET;QUIRN_RUN_NOT_PASSED;PATH");
  addArgument(params, "--all-env-to=" + all);
  RunOutcome result = run(installer, childProgramPath(), nullptr, 2, &params);
  ASSERT_FALSE(result.error) << result.text();
  EXPECT_EQ(fileLines(report), (Lines{"QUIRN_RUN_SET=plain", "QUIRN_RUN_KEEP=kept", "QUIRN_RUN_APPEND=base;more",
                                      "QUIRN_RUN_PREPEND=head;tail", "QUIRN_RUN_UNSET=only",
                                      "QUIRN_RUN_KEEP_UNSET=", "QUIRN_RUN_NOT_PASSED", "PATH"}));
  // Looks through the child's whole environment as well, so a leaked variable is found even where
  // it turns up inside another one's value.
  for (const std::string &line : fileLines(all))
    EXPECT_EQ(line.find("QUIRN_RUN_NOT_PASSED"), std::string::npos) << line;
  // These variables would otherwise stay set in the test process and be inherited by children of
  // later tests. QUIRN_RUN_UNSET is left out because it was already deleted above.
  for (const wchar_t *name : {L"QUIRN_RUN_KEEP", L"QUIRN_RUN_APPEND", L"QUIRN_RUN_PREPEND", L"QUIRN_RUN_NOT_PASSED"})
    SetEnvironmentVariableW(name, nullptr);
}

// The child writes "hello" and "oops" in every row, and the files show which stream was
// redirected. When a stream is set twice the first setting counts, and a file that cannot be
// opened neither fails the run nor disturbs the other streams.
TEST(ProgramRuns, PipesRedirectStreamsToFiles) {
  Wini installer(0, 0, 0);
  testsupport::ScratchFolder folder;
  std::string input = folder.file("in.txt");
  testsupport::writeWholeFile(input, "line one\nline two\n");
  struct Pipe {
    int stream;
    int destination;
    const char *file; // below the row's own prefix; the input file for stdin
  };
  struct Row {
    const char *name;
    std::vector<Pipe> pipes;
    // An expected "" covers both an empty file and one that was never created, such as o.txt in
    // the row with the void pipe.
    const char *out;
    const char *err;
    const char *copied; // what --stdin-to received; null: not checked
  } rows[] = {
      {"stdout and stderr to files", {{1, 1, "o.txt"}, {2, 1, "e.txt"}}, "hello\n", "oops\n", nullptr},
      {"first setting of a stream wins", {{1, 1, "o.txt"}, {1, 1, "e.txt"}}, "hello\n", "", nullptr},
      {"a file that cannot be opened is ignored", {{1, 1, "no\\such\\o.txt"}, {2, 1, "e.txt"}}, "", "oops\n", nullptr},
      {"stdin from a file", {{3, 1, nullptr}, {1, 1, "o.txt"}}, "hello\n", "", "line one\nline two\n"},
      {"a void pipe leaves the stream alone", {{1, 0, nullptr}, {2, 1, "e.txt"}}, "", "oops\n", nullptr},
  };
  int index = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row has files of its own: Wine's console host of a finished child may still hold
    // the inherited handles of the previous row's files for a moment.
    std::string prefix = folder.file("row" + std::to_string(index++) + "-");
    RunProgramExParams params;
    // The input path is shared by the rows and takes no prefix. Output files get the row's prefix,
    // and a void pipe, which names no file, gets an empty path.
    for (const Pipe &pipe : row.pipes)
      addPipe(params, pipe.stream, pipe.destination,
              pipe.stream == PipeSetting::kStdin ? input
              : pipe.file                        ? prefix + pipe.file
                                                 : std::string());
    std::string arguments = "--stdout=hello --stderr=oops";
    // The child is asked to copy its input only where the row redirects it; in the other rows
    // standard input is whatever the child was started with.
    if (row.copied)
      arguments += " \"--stdin-to=" + prefix + "copy.txt\"";
    RunOutcome result = run(installer, childProgramPath(), arguments.c_str(), 2, &params);
    EXPECT_FALSE(result.error) << result.text();
    EXPECT_EQ(readWholeFile(prefix + "o.txt"), row.out);
    EXPECT_EQ(readWholeFile(prefix + "e.txt"), row.err);
    if (row.copied) {
      EXPECT_EQ(readWholeFile(prefix + "copy.txt"), row.copied);
    }
  }
}

TEST(ProgramRuns, ErrorModeIsSetForTheStartAndRestored) {
  Wini installer(0, 0, 0);
  testsupport::ScratchFolder folder;
  std::string report = folder.file("mode.txt");
  // Starting from 0 makes the check after the run exact: a mode left over from the start would
  // show as a value other than 0. The mode the test process had before is kept and put back once
  // that check is done.
  UINT before = SetErrorMode(0);
  RunProgramExParams params;
  params.systemErrorMode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;
  params.systemErrorModeSet = 1;
  addArgument(params, "--error-mode-to=" + report);
  EXPECT_FALSE(run(installer, childProgramPath(), nullptr, 2, &params).error);
  EXPECT_EQ(GetErrorMode(), 0u);
  SetErrorMode(before);
  std::string childMode = readWholeFile(report);
  // The child reports the mode as a decimal number and a line feed, here 1 | 2 = "3\n". The check
  // that the installer's own mode was restored has already been made, so it counts even when the
  // child's half is skipped.
  if (childMode != std::to_string(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX) + "\n")
    GTEST_SKIP() << "this Wine does not pass the error mode to a child process (child reported " << childMode << ")";
}

// Counts the polls of an asynchronous run without keeping every value.
class PollingUI : public actiontest::RecordingUI {
public:
  // The comparison must come before `last` is overwritten. As `last` starts at -1, a first value
  // of 0 does not count as a decrease.
  int setProgress(int percent) override {
    if (calls == 0)
      first = percent;
    if (percent < last)
      decreased = true;
    last = percent;
    ++calls;
    return 0;
  }
  int first = -1;
  int last = -1;
  long calls = 0;
  bool decreased = false;
};

// A poll interval of 0 packs many polls into the child's 700 ms. Going from 0 to 100 one step per
// poll takes 101 calls, so more than 101 calls with a last value of 100 show that the progress
// stays at its cap.
TEST(ProgramRuns, AsynchronousRunPollsTheInterfaceAndCapsTheProgressAt100) {
  Wini installer(0, 0, 0);
  PollingUI progressUI;
  RunOutcome withProgress =
      run(installer, childProgramPath(), "--sleep=700", 8 | 0x10, nullptr, nullptr, &progressUI, 0);
  EXPECT_FALSE(withProgress.error) << withProgress.text();
  EXPECT_GT(progressUI.calls, 101);
  EXPECT_EQ(progressUI.first, 0);
  EXPECT_EQ(progressUI.last, 100);
  EXPECT_FALSE(progressUI.decreased);
  // Each progress call is matched by one handling of pending events, so the interface stays
  // responsive for as long as the child runs.
  EXPECT_EQ(progressUI.pendingEvents, progressUI.calls);
  KUtils::WinThreadManager *manager = installer.threadManager;
  ASSERT_NE(manager, nullptr);

  PollingUI quietUI;
  // Without flag 0x10 no progress is reported, yet events are still handled. The thread manager of
  // the first run must be used again, not replaced.
  RunOutcome withoutProgress = run(installer, childProgramPath(), "--sleep=100", 8, nullptr, nullptr, &quietUI, 0);
  EXPECT_FALSE(withoutProgress.error);
  EXPECT_EQ(quietUI.calls, 0);
  EXPECT_GT(quietUI.pendingEvents, 0);
  EXPECT_EQ(installer.threadManager, manager);
}

// With `true` the file must already exist; with `false` it is opened for new content and its old
// text is dropped. On failure the slot changes from null to INVALID_HANDLE_VALUE, so callers must
// compare against that value and not against null.
TEST(ProgramRuns, FilePipeReportsFilesItCannotOpen) {
  testsupport::ScratchFolder folder;
  void *slot = nullptr;
  ErrorRef error = FilePipe::init(slot, folder.file("absent.txt").c_str(), true);
  EXPECT_EQ(slot, INVALID_HANDLE_VALUE);
  EXPECT_EQ(getErrorCode(error), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(chainText(error), "[FilePipe::init] Failed to open file pipe");
  testsupport::writeWholeFile(folder.file("old.txt"), "old content");
  error = FilePipe::init(slot, folder.file("old.txt").c_str(), false);
  ASSERT_FALSE(error);
  // The successful call leaves an open handle in `slot`. The temporary owner closes it before the
  // file is read back.
  UniqueFileHandle(slot).reset();
  EXPECT_EQ(readWholeFile(folder.file("old.txt")), "");
}

// A bare name must be looked up in the system folder, never in the current one, where a file of
// the same name may lie. The planted files are working copies of the child program, so one started
// by mistake would really run and give itself away by its exit code or by the marker.
TEST(ProgramRuns, BareProgramNamesRunFromTheSystemFolderOnly) {
  Wini installer(0, 0, 0);
  testsupport::ScratchFolder folder;
  std::string marker = folder.file("planted-ran.txt");
  // Programs planted in the current folder: a "cmd.exe" and one of a name the system lacks.
  std::string planted = "quirn_planted_" + std::to_string(GetCurrentProcessId()) + ".exe";
  ASSERT_TRUE(CopyFileW(wideString(childProgramPath().c_str()).c_str(),
                        wideString(folder.file("cmd.exe").c_str()).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(wideString(childProgramPath().c_str()).c_str(),
                        wideString(folder.file(planted).c_str()).c_str(), FALSE));
  // Declared after `folder`, so it is destroyed first: the process leaves the scratch folder
  // before that object's destructor runs. Windows does not remove a folder that is some process's
  // current one.
  CurrentFolder here(folder.path());
  struct Row {
    const char *name;
    std::string program;
    int flags;
    int code;
  } rows[] = {
      // The planted copies ignore "/c" and would end with 0.
      {"bare name", "cmd.exe", 2, 7},
      {"bare name without extension", "cmd", 2, 7},
      {"bare name on a worker", "CMD.EXE", 8, 7},
  };
  // The real command interpreter obeys "/c exit 7" and ends with 7. The rows also show that the
  // extension may be left out and that upper case makes no difference.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunOutcome result = run(installer, row.program, "/c exit 7", row.flags);
    EXPECT_EQ(result.code(), row.code) << result.text();
  }
  EXPECT_EQ(getErrorCode(Wini::createProcess("cmd.exe /c exit 6", nullptr, 2, nullptr)), 6)
      << "an unquoted program of a command line is resolved the same way";

  std::string arguments = "--args-to=\"" + marker + "\"";
  RunOutcome bare = run(installer, planted, arguments.c_str(), 2);
  // The two refusals differ: a bare name that the system folder lacks is simply not found, while a
  // name with a relative folder part is rejected as a bad path, whether the run is synchronous or
  // not.
  EXPECT_EQ(bare.code(), ERROR_FILE_NOT_FOUND) << "not in the system folder: " << bare.text();
  RunOutcome relative = run(installer, ".\\" + planted, arguments.c_str(), 2);
  EXPECT_EQ(relative.code(), ERROR_BAD_PATHNAME);
  EXPECT_EQ(relative.text(), "[Wini::createProcess] Refused to start \".\\" + planted +
                                 "\": neither an absolute path nor a program of the system folder");
  EXPECT_EQ(run(installer, "sub\\" + planted, arguments.c_str(), 8).code(), ERROR_BAD_PATHNAME);
  // One wait covers all three attempts above, since each would have written the same marker.
  EXPECT_TRUE(staysAway(marker)) << "a planted program ran";
  EXPECT_EQ(resolveProgramPath("C:\\Tools\\x.exe"), "C:\\Tools\\x.exe");
  EXPECT_EQ(resolveProgramPath("\\\\server\\share\\x.exe"), "\\\\server\\share\\x.exe");
  // "C:x.exe" has a drive but no root, so it depends on that drive's current folder. It counts as
  // relative and gives the empty result, whereas full drive and share paths come back unchanged.
  EXPECT_EQ(resolveProgramPath("C:x.exe"), "");
  EXPECT_EQ(resolveProgramPath(""), "");
}

// Flag 1 sends the target to the shell, which would run whatever is registered for it. A refusal
// must give ERROR_ACCESS_DENIED and a warning in the log, and must leave the outside batch file
// unstarted.
TEST(ProgramRuns, ShellOpensOnlyWebAddressesAndFilesOfTheInstallation) {
  testsupport::ScratchFolder product, elsewhere;
  std::string marker = elsewhere.file("opened.txt");
  std::string outside = batchWriting(elsewhere, "run.bat", marker);
  std::string inside = batchWriting(product, "run.bat", product.file("opened.txt"));
  // The last part of the path, used to build "<product>\..\<elsewhere>\run.bat". That text begins
  // with the installation's folder but leads out of it, so comparing the beginning alone would not
  // be enough to refuse it.
  std::string elsewhereName = elsewhere.path().substr(elsewhere.path().find_last_of('\\') + 1);
  Wini installer(0, 0, 0);
  enginetest::RecordingLog log;
  installer.setLogConsole(&log, 1);
  installInto(installer, product.path());
  struct Row {
    const char *name;
    std::string target;
  } refused[] = {
      {"a file outside the installation", outside},
      {"a file URL", "file:///" + outside},
      {"another scheme", "ms-settings:privacy"},
      {"a script address", "javascript:alert(1)"},
      {"a relative file", "run.bat"},
      {"parent steps out of the installation", product.path() + "\\..\\" + elsewhereName + "\\run.bat"},
      {"a stream of an installed file", inside + ":hidden"},
      {"a blank before the scheme", " http://example.invalid"},
  };
  for (const Row &row : refused) {
    SCOPED_TRACE(row.name);
    // Without this the first log line would still be an earlier row's warning.
    log.text.clear();
    RunOutcome result = run(installer, row.target, nullptr, 1);
    EXPECT_EQ(result.code(), ERROR_ACCESS_DENIED);
    // Only the beginning is compared, because the reason after the colon differs from row to row.
    EXPECT_TRUE(startsWith(result.text(), "[Wini::runProgram] Refused to open \"" + row.target + "\": "))
        << result.text();
    ASSERT_FALSE(log.lines().empty());
    EXPECT_TRUE(startsWith(log.lines()[0], "WARNING: Refused to open \"" + row.target + "\": ")) << log.text;
  }
  // Run on the same installer after all the refusals, which shows that the rule still lets an
  // installed file through. It also proves that the shell can start a batch file here, so the
  // marker's absence checked next means something.
  RunOutcome opened = run(installer, inside, nullptr, 1);
  EXPECT_FALSE(opened.error) << opened.text();
  EXPECT_TRUE(appears(product.file("opened.txt"))) << "a file of the installation opens";
  EXPECT_TRUE(staysAway(marker));

  // The scheme is matched without regard to case. The web schemes need both slashes, as "https:/x"
  // is turned down, and a longer word such as "httpx" does not pass as "http".
  for (const char *address : {"http://example.invalid/", "HTTPS://example.invalid/", "mailto:a@example.invalid"})
    EXPECT_TRUE(isWebAddress(address)) << address;
  // A leading blank is not trimmed: such an address is refused, as by the window's links and help.
  for (const char *address :
       {"file://C:/x", "https:/x", "mailto", "ftp://example.invalid", "", "  https://example.invalid",
        "\thttp://example.invalid", "javascript:alert(1)", "httpx://example.invalid"})
    EXPECT_FALSE(isWebAddress(address)) << address;
  EXPECT_FALSE(isWebAddress(nullptr));

  // The help page follows the same rules.
  Wini help(0, 0, 0);
  enginetest::RecordingLog helpLog;
  help.setLogConsole(&helpLog, 1);
  installInto(help, product.path(), "<InstallHelpURL>" + outside + "</InstallHelpURL>");
  // The return value is 0 even though the page is refused, so the refusal shows only in the log
  // and in the marker that never appears.
  EXPECT_EQ(help.openHelpUrl(noFrontEnd()), 0);
  EXPECT_TRUE(helpLog.has("WARNING: Refused to open \"" + outside + "\": a file outside the installation's folders"))
      << helpLog.text;
  EXPECT_TRUE(staysAway(marker));
}

// An elevated installer hands documents to the desktop's shell, which opens them as the signed-in
// user.
TEST(ProgramRuns, DesktopShellOpensTheTargetOutsideTheInstaller) {
  testsupport::ScratchFolder folder;
  std::string marker = folder.file("opened.txt");
  std::string batch = batchWriting(folder, "run.bat", marker);
  long result = openThroughDesktopShell(wideString(batch.c_str()).c_str());
  // These codes mean that no desktop shell could be reached, which depends on the system the test
  // runs on, so the test is skipped. Other failures go on to the check for S_OK.
  if (result == REGDB_E_CLASSNOTREG || result == E_FAIL || result == CO_E_SERVER_EXEC_FAILURE)
    GTEST_SKIP() << "this Wine has no desktop shell window (ShellWindows gives 0x" << std::hex << result
                 << "), so no unelevated start is possible and the installer opens the target itself";
  EXPECT_EQ(result, S_OK);
  // S_OK says only that the shell accepted the request. The marker proves that the batch file ran,
  // and waiting for it keeps the scratch folder in place until then.
  EXPECT_TRUE(appears(marker));
}

} // namespace
