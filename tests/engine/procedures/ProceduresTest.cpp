/*
 * Checks the command line built for the uninstaller's child process, then runs the sample setup
 * program to watch real uninstallations. The first tests call buildUninstallerCommandLine directly
 * and parse or compare its text. The later ones judge the processes from outside, by exit code,
 * error output, two named events, debug logs and the private folders under the system's temporary
 * folder. The event handles must be open before a process starts, and each pass clears the events
 * for the next.
 */
#include "engine/procedures/Procedures.h"

#include "engine/commandline/CommandLineArguments.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

// The run settings of one row and the text expected after kPrefix. A quiet of -1 means that it was
// not set.
struct CommandLineCase {
  const char *name;
  int gui;
  int quiet;
  int autoMode;
  int debugLevel;
  const char *options; // blank-separated option names on the command line
  const char *expectedOptions;
};

// Both paths and the name are quoted even without a blank in the paths.
const char kPrefix[] = "\"C:\\t\\keshuninst_abcdefg.dll\" -uninstall=\"C:\\t\\keshuninst_hijklmn.log\""
                       " -uninstallApp=\"Sample App\"";

} // namespace

// The order is child, gui, quiet, auto, debug. A gui of 1 and a debug level of 0 are left out,
// while a quiet of 0 is written. With quiet at -1 the option list decides: naming quiet gives
// -quiet=1, otherwise nothing is written. Naming auto there adds no -auto while autoMode is 0.
TEST(UninstallerCommandLine, OptionsFollowTheRunSettingsInOrder) {
  const CommandLineCase cases[] = {
      {"console auto debug 3", 0, 1, 1, 3, "", " -child -gui=0 -quiet=1 -auto -debug=3"},
      {"graphical without gui option", 1, 0, 0, 0, "", " -child -quiet=0"},
      {"quiet unset but named", 1, -1, 0, 0, "quiet", " -child -quiet=1"},
      {"quiet unset and not named", 1, -1, 0, 0, "auto", " -child"},
      {"console quiet 0 debug 1", 0, 0, 0, 1, "", " -child -gui=0 -quiet=0 -debug=1"},
  };
  for (const CommandLineCase &row : cases) {
    SCOPED_TRACE(row.name);
    CommandLineArguments arguments;
    strcpy(arguments.uninstallAppName, "Sample App");
    arguments.gui = row.gui;
    arguments.quiet = row.quiet;
    arguments.autoMode = row.autoMode;
    arguments.debugLevel = row.debugLevel;
    CommandLineOptionList options;
    DynArray<SharedString> words;
    std::string optionText = row.options;
    // A row without options passes an empty list, not a word that is a lone dash.
    if (!optionText.empty())
      words.append(SharedString(("-" + optionText).c_str()));
    options.parse(words);
    SharedString line;
    ErrorRef error = buildUninstallerCommandLine(arguments, &options, "C:\\t\\keshuninst_abcdefg.dll",
                                                 "C:\\t\\keshuninst_hijklmn.log", line);
    EXPECT_FALSE(error);
    ASSERT_NE(line.c_str(), nullptr);
    EXPECT_EQ(std::string(line.c_str()), std::string(kPrefix) + row.expectedOptions);
  }
}

// A product name with a double quote (and backslashes before it) goes whole: CommandLineToArgvW
// gives back the option with the name as it is, and nothing of it becomes an option of its own.
TEST(UninstallerCommandLine, EscapesTheProductNameSoThatItComesBackWhole) {
  // Backslashes matter because CommandLineToArgvW halves those that stand before a double quote.
  // The third name has one backslash before its quote, so the line needs three there: two for the
  // backslash and one to keep the quote literal.
  const char *names[] = {"Quirn 12\" Display Tool", "App\" -debug=4 \"", "Tool \\\" end", "Ends with \"", "\"Quoted\""};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    CommandLineArguments arguments;
    strcpy(arguments.uninstallAppName, name);
    SharedString line;
    ErrorRef error = buildUninstallerCommandLine(arguments, nullptr, "C:\\t\\a.dll", "C:\\t\\b.log", line, "12-ab");
    ASSERT_FALSE(error);
    int count = 0;
    // CommandLineToArgvW exists for wide text alone, so the line is converted here and each word
    // is converted back below.
    WideNarrowString wideLine(line.c_str());
    // The array and its strings are one block that the caller must free with LocalFree.
    UniqueLocalMemory<wchar_t *> words(CommandLineToArgvW(wideLine.wide(), &count));
    ASSERT_TRUE(words);
    std::vector<std::string> argv;
    for (int i = 0; i < count; ++i) {
      WideNarrowString word(words.get()[i]);
      argv.push_back(word.narrow());
    }
    // The five are the program, -uninstall, -uninstallApp, -child and -handOver; a wrongly escaped
    // name could split into more. Stopping here also keeps the indexes below in range.
    ASSERT_EQ(argv.size(), 5u) << line.c_str();
    EXPECT_EQ(argv[2], std::string("-uninstallApp=") + name);
    EXPECT_EQ(argv[3], "-child");
    EXPECT_EQ(argv[4], "-handOver=12-ab");
  }
}

// A double quote in a path would end the quoted argument early and let the rest become options.
TEST(UninstallerCommandLine, RejectsDoubleQuoteInEitherPath) {
  // Windows file names cannot hold a double quote, so a path with one is refused, where a product
  // name is escaped.
  struct Row {
    const char *name;
    const char *executable;
    const char *actionLog;
    const char *application;
    const char *bad;
  } rows[] = {
      {"executable", "C:\\t\\a\" -x.dll", "C:\\t\\b.log", "App", "C:\\t\\a\" -x.dll"},
      {"action log", "C:\\t\\a.dll", "C:\\t\\b\".log", "App", "C:\\t\\b\".log"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CommandLineArguments arguments;
    strcpy(arguments.uninstallAppName, row.application);
    // Filled beforehand to show that a failure leaves the output as it was.
    SharedString line("untouched");
    ErrorRef error = buildUninstallerCommandLine(arguments, nullptr, row.executable, row.actionLog, line);
    ASSERT_TRUE(error);
    EXPECT_EQ(getErrorCode(error, 0), -6);
    EXPECT_EQ(std::string(errorChainToString(error).c_str()),
              "[uninstallationMain] A double quote is not allowed in an uninstaller argument (" + std::string(row.bad) +
                  ").");
    EXPECT_STREQ(line.c_str(), "untouched");
  }
}

namespace {

std::string samplePath() { return testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"); }
// The tests write this path as the first line of their action logs.
std::string sampleDescription() { return testsupport::windowsPath(QUIRN_FIXTURES_DIR "/sample/install.xml"); }

// The folders "keshuninst_*" directly in `folder`.
std::vector<std::string> privateFolders(const std::string &folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  // The search fails when nothing matches, so no match and an unreadable folder both give an empty
  // list.
  UniqueFindHandle find(FindFirstFileA((folder + "\\keshuninst_*").c_str(), &data));
  if (!find)
    return found;
  // FindFirstFileA has already delivered the first match, so it is handled before the next is
  // asked for.
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      found.push_back(folder + "\\" + data.cFileName);
  } while (FindNextFileA(find.get(), &data));
  return found;
}

// Gives bare names without the folder, and does not filter out directories that match the pattern.
std::vector<std::string> filesIn(const std::string &folder, const char *pattern) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  UniqueFindHandle find(FindFirstFileA((folder + "\\" + pattern).c_str(), &data));
  if (!find)
    return found;
  do
    found.push_back(data.cFileName);
  while (FindNextFileA(find.get(), &data));
  return found;
}

// The system's temporary folder, where the uninstaller keeps its private copies.
std::string systemTemp() {
  // The runs below point TMP and TEMP at a scratch folder, which the private copies do not follow,
  // so the place is derived from the Windows folder instead.
  char windows[MAX_PATH] = "";
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\Temp";
}

// The private folder that a message "(LOG -> FOLDER\keshuninst_NAME.log)" names.
std::string folderNamed(const std::string &text) {
  // The arrow with its blanks is four characters long, and the cut at the last backslash drops the
  // file name. "a.log -> C:\W\Temp\keshuninst_x\keshuninst_y.log)" gives "C:\W\Temp\keshuninst_x".
  // No backslash may follow that path in the text.
  size_t arrow = text.find(" -> ");
  if (arrow == std::string::npos)
    return std::string();
  std::string copy = text.substr(arrow + 4);
  return copy.substr(0, copy.rfind('\\'));
}

} // namespace

// One test owns the two named events, so no other run signals them meanwhile; the lock keeps
// the sample product's own uninstallations out of that time.
TEST(Uninstaller, ParentStartsTheChildFromPrivateCopiesAndEndsWithItsCode) {
  // Declared first, so it is released after the event handles are closed.
  sampleproduct::MachineLock lock;
  // Auto-reset, as the installer makes them, so that a test opening them later finds that kind.
  UniqueHandle started(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerStart"));
  // A named event lives as long as a handle to it is open, so a signal set by a process that has
  // since ended can still be read here.
  UniqueHandle ended(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerEnd"));
  ASSERT_TRUE(started.valid());
  ASSERT_TRUE(ended.valid());
  std::vector<std::string> environment;
  {
    SCOPED_TRACE("a missing action log fails before any child exists");
    ScratchFolder temp;
    auto result = runProcess(samplePath(), {"-uninstall=" + temp.file("missing.log"), "-uninstallApp=Sample", "-auto"},
                             {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_NE(result.err.find("Unable to copy uninstaller log file (" + temp.file("missing.log") + " -> " +
                              systemTemp() + "\\keshuninst_"),
              std::string::npos)
        << result.err;
    // A wait of zero just polls: no child signalled a start, yet the failing parent still signals
    // the end.
    EXPECT_EQ(WaitForSingleObject(started.get(), 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(ended.get(), 0), WAIT_OBJECT_0);
    std::string folder = folderNamed(result.err);
    ASSERT_FALSE(folder.empty()) << result.err;
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "the failed parent removes " << folder;
    // The successful wait has already taken the signal; this also clears a second one, so that the
    // next block starts from unsignalled events.
    ResetEvent(ended.get());
  }
  {
    SCOPED_TRACE("a log of another product fails before any child exists");
    ScratchFolder temp;
    ScratchFolder product(ScratchFolder::Place::OutsideProfile);
    // The text holds no product name, only the path of the sample's description and a backup path.
    // The name in the expected message therefore comes from the description.
    std::string actionLog = sampleDescription() + "\r\n" + temp.file("backup.bak") + "\r\n";
    ASSERT_TRUE(testsupport::writeWholeFile(product.file("uninstall.log"), actionLog));
    auto result = runProcess(samplePath(),
                             {"-uninstall=" + product.file("uninstall.log"), "-uninstallApp=Other Product", "-auto"},
                             {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_NE(result.err.find("names another product (Quirn Sample Product, not Other Product)"), std::string::npos)
        << result.err;
    EXPECT_EQ(WaitForSingleObject(started.get(), 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(ended.get(), 0), WAIT_OBJECT_0);
    std::string folder = folderNamed(result.err);
    ASSERT_FALSE(folder.empty()) << result.err;
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "the refused parent removes " << folder;
    EXPECT_EQ(testsupport::readWholeFile(product.file("uninstall.log")), actionLog) << "the log is untouched";
    ResetEvent(ended.get());
  }
  std::vector<std::string> tokens;
  // With debug on, the logs show the child's command line and folder. Without it there is no such
  // trace, and the folder has to be found by comparing the temporary folder before and after.
  for (int debug : {1, 0}) {
    SCOPED_TRACE(debug ? "the child logs its run from the copy" : "the child deletes its action-log copy");
    ScratchFolder temp;
    // The log lies where only administrators may write, as an installed product's does.
    ScratchFolder product(ScratchFolder::Place::OutsideProfile);
    std::string actionLog = sampleDescription() + "\r\n" + temp.file("backup.bak") + "\r\n";
    ASSERT_TRUE(testsupport::writeWholeFile(product.file("uninstall.log"), actionLog));
    std::vector<std::string> arguments = {"-uninstall=" + product.file("uninstall.log"),
                                          "-uninstallApp=Quirn Sample Product", "-auto"};
    if (debug)
      arguments.push_back("-debug=1");
    // Folders left by earlier runs must not be taken for this run's.
    std::vector<std::string> before = privateFolders(systemTemp());
    auto result = runProcess(samplePath(), arguments, {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    ASSERT_TRUE(result.started);
    // Bounds only, so that a child that never starts fails the test instead of hanging it.
    ASSERT_EQ(WaitForSingleObject(started.get(), 50000), WAIT_OBJECT_0) << "the child signals its start";
    ASSERT_EQ(WaitForSingleObject(ended.get(), 50000), WAIT_OBJECT_0) << "the first process signals the end";
    EXPECT_EQ(WaitForSingleObject(ended.get(), 0), (DWORD)WAIT_TIMEOUT) << "the end is signalled once";
    // Clears what a repeated signal may have left, since a stale one would satisfy the next pass's
    // waits too early.
    ResetEvent(started.get());
    ResetEvent(ended.get());
    if (debug) {
      std::string log = testsupport::readDebugLogs(temp.path());
      // The first process ends with the child's code.
      EXPECT_NE(log.find("(Un)Installation finished (res=" + std::to_string(result.exitCode) + ")"), std::string::npos)
          << log;
      // The marker ends with the opening quote, so the text after it begins with the program's
      // path.
      const std::string marker = "Calling uninstaller process. Command line: \"";
      size_t at = log.find(marker);
      ASSERT_NE(at, std::string::npos) << log;
      std::string program = log.substr(at + marker.size());
      // " -handOver=" is 11 characters long. The token is read before the text is cut at the
      // path's closing quote, because it stands further along the same line.
      std::string handOver = program.substr(program.find(" -handOver=") + 11);
      handOver = handOver.substr(0, handOver.find_first_of(" \r\n"));
      tokens.push_back(handOver);
      program = program.substr(0, program.find('"'));
      std::string folder = program.substr(0, program.rfind('\\'));
      // Searching backwards from position 0 can match at the start alone, so this is a test for a
      // prefix.
      EXPECT_EQ(folder.rfind(systemTemp() + "\\keshuninst_", 0), 0u) << folder;
      // The child writes its own debug log beside the first process's.
      std::vector<std::string> steps = {"Running uninstallationMain()",
                                        "Uninstalling. Uninstall file: " + folder + "\\keshuninst_", ".log",
                                        "Running uninstallation UI."};
      size_t from = at;
      // The log file's name has a part that is not known here, so its path is looked for in two
      // pieces, the start and ".log".
      for (const std::string &step : steps) {
        SCOPED_TRACE(step);
        size_t found = log.find(step, from);
        // Each step is looked for after the one before. The child's log may stand ahead of the
        // first process's in the joined text, so a miss is searched for again from the beginning.
        if (found == std::string::npos)
          found = log.find(step);
        ASSERT_NE(found, std::string::npos) << log;
        from = found + step.size();
      }
    } else {
      // A folder counts when it is new since the snapshot and holds a DLL, the copy that the child
      // runs from.
      std::vector<std::string> made;
      for (const std::string &folder : privateFolders(systemTemp()))
        if (std::find(before.begin(), before.end(), folder) == before.end() && !filesIn(folder, "*.dll").empty())
          made.push_back(folder);
      ASSERT_FALSE(made.empty()) << "the child's copy lies in a private folder of " << systemTemp();
      // One such folder without a log copy is enough.
      bool deleted = false;
      for (const std::string &folder : made)
        deleted = deleted || filesIn(folder, "keshuninst_*.log").empty();
      EXPECT_TRUE(deleted) << "the child deletes its action-log copy";
    }
    EXPECT_EQ(testsupport::readWholeFile(product.file("uninstall.log")), actionLog) << "the original is untouched";
  }
  // The objects of each hand-over are named by the first process's id and a random part of its own.
  ASSERT_EQ(tokens.size(), 1u);
  // The token is the process id, a hyphen and the random part, so "12-ab" would give "ab". The 32
  // hexadecimal digits make 128 bits.
  std::string random = tokens[0].substr(tokens[0].find('-') + 1);
  EXPECT_EQ(random.size(), 32u) << tokens[0];
  EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos) << tokens[0];
}

// The application name is missing here and the log file does not exist either. The exit code is -1
// and not the -2 of a failed copy, so the arguments are checked before the log is touched.
TEST(Uninstaller, RequiresActionLogAndApplicationName) {
  ScratchFolder temp;
  auto result = runProcess(samplePath(), {"-uninstall=" + temp.file("x.log"), "-auto"}, {"TMP=" + temp.path()});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_NE(result.err.find("Action log and uninstall app name are required, but were not specified."),
            std::string::npos)
      << result.err;
}
