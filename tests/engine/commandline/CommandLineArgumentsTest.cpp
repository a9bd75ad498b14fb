/*
 * Checks how command line options become settings and what a user sees of them. The tests up to
 * the debug level limits work in process: parse() turns plain strings into an option list, which
 * is then handed to a CommandLineArguments object or its init methods. The later tests start the
 * installer executable and judge its exit code, its output streams and the log it leaves. Those
 * that look for a log point TMP and TEMP at a folder of their own first, so that filesIn() finds
 * just what that run wrote.
 */
#include "engine/commandline/CommandLineArguments.h"

#include "foundation/UniqueResource.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace payloadtest;
using testsupport::installerPath;
using testsupport::runProcess;

namespace {

using Texts = std::vector<std::string>;

// Returns void because ASSERT_EQ needs it. A failed assertion leaves just this helper, so the
// calling test goes on with whatever the list holds by then.
void parse(CommandLineOptionList &list, const Texts &arguments) {
  DynArray<SharedString> items;
  for (const std::string &a : arguments)
    items.append(SharedString(a.c_str()));
  ASSERT_EQ(list.parse(items), 0);
}

// Text-mode standard output writes each "\n" as CR LF.
std::string asConsoleOutput(const std::string &text) {
  // One closing line end is added to the text before the conversion, so "a\n\tb" becomes
  // "a\r\n\tb\r\n". Callers pass the text without its last newline.
  std::string out;
  for (char c : text + "\n") {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Gives bare names without the folder, in the order the system lists them. A folder that cannot be
// searched gives an empty list, just as an empty one does.
std::vector<std::string> filesIn(const std::string &folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  UniqueFindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!search)
    return names;
  // FindFirstFileA has already filled in the first entry, so the body must run before
  // FindNextFileA overwrites it.
  do {
    // Skipping directories also drops the "." and ".." entries that the "\\*" pattern returns.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(found.cFileName);
  } while (FindNextFileA(search.get(), &found));
  return names;
}

// The usage texts carry their own CR LF line ends and are compared byte for byte, so a changed
// space or line break in the installer's help has to be repeated here.
const char *kUsageHead =
    "Usage:\r\n    <installation_file> {<option>}\r\nwhere option (case-insensitive) is one of the "
    "following:\r\n\r\n";
// Help level 1 prints the head and this part. Level 2 adds kUsageSecond directly behind it, which
// is why both parts end with an empty line.
const char *kUsageFirst = "    -help - prints this help and exit.\r\n\r\n"
                          "    -configFile - specifies path to a installation configuration file.\r\n\r\n"
                          "    -gui=0/1 - specifies if a Graphic User Interface will be used or a command\r\n"
                          "         line one. (default is 1 - use GUI)\r\n\r\n"
                          "    -debug=<level> - specifies level of debug logging by installer. (defaults\r\n"
                          "         to 0, and assumes value of 1 if argument is provided with no value\r\n\r\n"
                          "    -auto - specifies if the installation will be automatic and forces -quiet\r\n\r\n"
                          "    -quiet=0/1 - specifies whether the automatic installation will be quiet.\r\n"
                          "         (defaults to 1, when -auto is present, 0 otherwise)\r\n\r\n"
                          "    -backup=0/1 - specifies whether the installer will perform backup on\r\n"
                          "         previous installations (defaults to 1)\r\n\r\n";
const char *kUsageSecond = "    -bin=<filename> - binary image containing compressed installation data\r\n"
                           "         to be used for the current installation run.\r\n\r\n"
                           "    -binaryOffset=<offset> - offset in bytes of the binary image - to be\r\n"
                           "         used with packed installation executables.\r\n\r\n"
                           "    -log=<filename> or -uninstall=<filename> - filename of an install log\r\n"
                           "         to be used for performing uninstallation - no uninstallApp required\r\n\r\n"
                           "    -uninstallApp=<name_of_application> - name of an application to be\r\n"
                           "         uninstalled by the installer\r\n\r\n"
                           "    -ignoreErrors=0/1 - a file that cannot be written or a step that fails\r\n"
                           "         does not stop the installation: it goes on without it, says what\r\n"
                           "         failed and why, registers the product and ends with 1603\r\n\r\n";

} // namespace

// Each row sends a single option through setOption and looks at the return value and at the field
// it should change. Names the parser does not know are accepted with 1. A 0 is expected just for a
// known option whose value is missing or is not a number where one is needed.
TEST(CommandLineArguments, SetOptionTable) {
  using Check = std::function<void(const CommandLineArguments &)>;
  struct Row {
    const char *name;
    Texts arguments;
    int accepted;
    // Runs for refused options too, since a refusal still leaves a defined state. "-gui=yes"
    // returns 0 but gui ends as 1, and "-backup" without a value returns 0 with backup at 1.
    Check check;
  } rows[] = {
      {"bin path",
       {"-bin=Z:\\p.bin"},
       1,
       [](auto &a) {
         EXPECT_STREQ(a.binPath, "Z:\\p.bin");
         // The flag is separate from the path because the path alone cannot tell an option given
         // without a value from one that was not given at all. The next row relies on this: its
         // path is empty and the flag is still set.
         EXPECT_TRUE(a.binSet);
       }},
      {"bin empty still set",
       {"-bin"},
       1,
       [](auto &a) {
         EXPECT_STREQ(a.binPath, "");
         EXPECT_TRUE(a.binSet);
       }},
      {"configFile",
       {"--CONFIGFILE", "c.xml"},
       1,
       [](auto &a) {
         // Two dashes, capitals and a value in the following argument still make one option, so
         // the count of 1 asserted below holds for this row as well.
         EXPECT_STREQ(a.configFilePath, "c.xml");
         EXPECT_TRUE(a.configFileSet);
       }},
      {"uninstallApp",
       {"-uninstallApp=Prod"},
       1,
       [](auto &a) {
         EXPECT_STREQ(a.uninstallAppName, "Prod");
         EXPECT_TRUE(a.uninstallAppSet);
       }},
      {"Log is the action log",
       {"-Log=a.log"},
       1,
       [](auto &a) {
         // "-Log" and "-uninstall" write the same field, so the next row expects its file name in
         // actionLogPath too.
         EXPECT_STREQ(a.actionLogPath, "a.log");
         EXPECT_TRUE(a.actionLogSet);
       }},
      {"uninstall is the action log", {"-uninstall=b.log"}, 1, [](auto &a) { EXPECT_STREQ(a.actionLogPath, "b.log"); }},
      {"gui without value", {"-gui"}, 1, [](auto &a) { EXPECT_EQ(a.gui, 1); }},
      {"gui 0", {"-gui=0"}, 1, [](auto &a) { EXPECT_EQ(a.gui, 0); }},
      {"gui not a number", {"-gui=yes"}, 0, [](auto &a) { EXPECT_EQ(a.gui, 1); }},
      {"auto ignores its value", {"-auto=0"}, 1, [](auto &a) { EXPECT_EQ(a.autoMode, 1); }},
      {"quiet 0", {"-quiet=0"}, 1, [](auto &a) { EXPECT_EQ(a.quiet, 0); }},
      {"quiet not a number", {"-quiet=x"}, 0, [](auto &) {}},
      {"child", {"-child"}, 1, [](auto &a) { EXPECT_EQ(a.child, 1); }},
      {"testRun", {"-testRun=7"}, 1, [](auto &a) { EXPECT_EQ(a.testRun, 1); }},
      {"h", {"-h"}, 1, [](auto &a) { EXPECT_EQ(a.helpLevel, 1); }},
      {"help 2", {"-help=2"}, 1, [](auto &a) { EXPECT_EQ(a.helpLevel, 2); }},
      {"binaryOffset", {"-binaryOffset=4096"}, 1, [](auto &a) { EXPECT_EQ(a.binaryOffset, 4096); }},
      {"binaryOffset empty", {"-binaryOffset"}, 0, [](auto &a) { EXPECT_EQ(a.binaryOffset, 0); }},
      {"backup 0", {"-backup=0"}, 1, [](auto &a) { EXPECT_EQ(a.backup, 0); }},
      {"backup empty", {"-backup"}, 0, [](auto &a) { EXPECT_EQ(a.backup, 1); }},
      {"ignoreErrors", {"-ignoreErrors"}, 1, [](auto &a) { EXPECT_EQ(a.ignoreErrors, 1); }},
      {"debug has no effect here", {"-debug=x"}, 1, [](auto &a) { EXPECT_EQ(a.debugLevel, 0); }},
      {"unknown with value", {"-VARIABLE_X=1"}, 1, [](auto &) {}},
      {"unknown without value", {"-whatever"}, 1, [](auto &) {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CommandLineOptionList options;
    parse(options, row.arguments);
    // Guards item(0), and shows that a name and a separate value were joined into one option.
    ASSERT_EQ(options.count(), 1);
    // A new object for each row keeps a flag set by one option from satisfying the check of
    // another.
    CommandLineArguments arguments;
    EXPECT_EQ(arguments.setOption(*options.item(0)), row.accepted);
    row.check(arguments);
  }
}

// An overlong path is shortened without an error: setOption still returns 1. Of the 3000
// characters given, the first 1559 stay and 1441 are dropped.
TEST(CommandLineArguments, LongPathsAreCutAt1559Bytes) {
  CommandLineOptionList options;
  std::string longPath(3000, 'p');
  parse(options, {"-configFile=" + longPath});
  CommandLineArguments arguments;
  ASSERT_EQ(arguments.setOption(*options.item(0)), 1);
  // Building a std::string from the field stops at the first NUL, so equality also proves that the
  // cut path is terminated right after its last kept byte.
  EXPECT_EQ(std::string(arguments.configFilePath), longPath.substr(0, 1559));
}

// The error code is the option's position on the command line, counted from 1. Unknown options are
// no errors but still take a position: with "-x" second and "-y" fourth, "-backup" is reported as
// 3 and "-quiet=no" as 5.
TEST(CommandLineArguments, InitArgumentsChainsEveryInvalidArgumentNewestFirst) {
  CommandLineOptionList options;
  parse(options, {"-gui=0", "-x", "-backup", "-y", "-quiet=no", "-auto"});
  CommandLineArguments arguments;
  ErrorRef error;
  arguments.initArguments(error, options, nullptr);
  ASSERT_TRUE(error);
  EXPECT_STREQ(errorChainToString(error).c_str(),
               "[CommandLineArguments::initArguments] Invalid value set to parameter 5 (quiet) | "
               "[CommandLineArguments::initArguments] Invalid value set to parameter 3 (backup)");
  // Index 0 is the error added last, so the later argument comes first.
  EXPECT_EQ(getErrorCode(error, 0), 5);
  EXPECT_EQ(getErrorCode(error, 1), 3);
  EXPECT_EQ(arguments.autoMode, 1); // parsing went on after the invalid ones
}

// The debug level is checked by initDebug and not by setOption, which accepts "-debug=x" and
// leaves debugLevel at 0. The code is again the position, here 2.
TEST(CommandLineArguments, InitDebugRejectsNonNumericLevel) {
  CommandLineOptionList options;
  parse(options, {"-gui=0", "-debug=abc"});
  CommandLineArguments arguments;
  ErrorRef error;
  arguments.initDebug(error, options, nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error, 0), 2);
  EXPECT_STREQ(error.get()->where, "CommandLineArguments::initDebug");
  EXPECT_STREQ(error.get()->message, "Invalid value set to argument -debug parameter");
}

// The return value is the level in force after limiting it to 0 through 4, so 9 gives 4 and -3
// gives 0. A number in the environment variable outranks the argument: with "3" set, an argument
// of 1 yields 3.
TEST(CommandLineArguments, OpenDebugLogLimitsTheLevel) {
  // The variable is cleared first, as a value inherited from the machine would override the levels
  // passed below. Each later object replaces the value set before it and needs its own name,
  // because all of them live until the test ends.
  ScopedEnvironment clear("QUIRN_INSTALLER_DEBUG", nullptr);
  EXPECT_EQ(openDebugLog(nullptr, 9), 4);
  EXPECT_EQ(openDebugLog(nullptr, 2), 2);
  EXPECT_EQ(openDebugLog(nullptr, -3), 0);
  ScopedEnvironment set("QUIRN_INSTALLER_DEBUG", "3");
  EXPECT_EQ(openDebugLog(nullptr, 1), 3);
  ScopedEnvironment text("QUIRN_INSTALLER_DEBUG", "TrUe");
  EXPECT_EQ(openDebugLog(nullptr, 0), 1);
  ScopedEnvironment junk("QUIRN_INSTALLER_DEBUG", "lots");
  EXPECT_EQ(openDebugLog(nullptr, 0), 0);
}

TEST(CommandLineArguments, UsageTextsAtHelpLevels) {
  struct Row {
    const char *name;
    Texts arguments;
    std::string text;
  } rows[] = {
      {"help", {"-gui=0", "-help"}, std::string(kUsageHead) + kUsageFirst},
      {"h=1", {"-gui=0", "-h=1"}, std::string(kUsageHead) + kUsageFirst},
      {"help=2", {"-gui=0", "-help=2"}, std::string(kUsageHead) + kUsageFirst + kUsageSecond},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    auto result = runProcess(installerPath(), row.arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    // The console prints the usage as an information message under its default caption.
    EXPECT_EQ(result.out, "[Quirn Group Installer Information]\n" + row.text + "\n");
  }
}

// The level decides the form of the log's name: level 1 expects a single number, higher levels
// several groups of digits before it. The rows also settle which source wins, as environment 3
// with option 2 must give the name of level 3.
TEST(CommandLineArguments, DebugLogNamesAndContents) {
  struct Row {
    const char *name;
    const char *environment; // QUIRN_INSTALLER_DEBUG, null for unset
    Texts arguments;
    const char *pattern; // file name, empty: no log
    // Each must appear in the log followed by CR LF. Their order is not checked, and other lines
    // may stand between them.
    Texts lines;
  } rows[] = {
      {"environment TRUE",
       "TRUE",
       {"-gui=0", "-help"},
       "installer_debug_\\d+\\.log",
       {"Parsing command line arguments", "Installation command line arguments (2):", "  [ARG 00] -gui=0",
        "  [ARG 01] -help"}},
      {"level 2 from the option",
       nullptr,
       {"-gui=0", "-debug=2", "-help=1"},
       "installer_debug_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d+\\.log",
       {"  [ARG 02] -help=1"}},
      {"environment 3 beats option 2",
       "3",
       {"-gui=0", "-debug=2", "-help"},
       "installer_debug_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d+\\.log",
       {"  [ARG 01] -debug=2"}},
      {"option 9",
       nullptr,
       {"-gui=0", "-debug=9", "-help"},
       "installer_debug_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d+\\.log",
       {"Running commonMain()"}},
      {"a variable's value is left for the installer to report, masked when it is a password",
       nullptr,
       {"-gui=0", "-debug=1", "-VARIABLE_PW=s3cr3t", "-help"},
       "installer_debug_\\d+\\.log",
       {"  [ARG 02] -VARIABLE_PW=<reported with the variables>"}},
      {"environment not a number", "yes", {"-gui=0", "-help"}, "", {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh folder for each row makes the log its sole file. The environment objects live inside
    // the loop body, so no setting reaches the next row.
    TempFolder temp("debuglog");
    ScopedEnvironment tmp("TMP", temp.path().c_str());
    ScopedEnvironment tempVar("TEMP", temp.path().c_str());
    ScopedEnvironment debug("QUIRN_INSTALLER_DEBUG", row.environment);
    auto result = runProcess(installerPath(), row.arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> files = filesIn(temp.path());
    // With no log expected, the folder must stay empty and the output must not announce a file.
    // The row ends here because the code below reads files[0].
    if (!row.pattern[0]) {
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(result.out.find("Installer debug log file:"), std::string::npos);
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    // regex_match has to cover the whole name, so a level 1 pattern does not accept the longer
    // name of a higher level.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(row.pattern))) << files[0];
    std::string path = temp.path() + "\\" + files[0];
    // rfind with position 0 can match only at the start of the text. This makes it a prefix test:
    // the announcement must come before all other output.
    EXPECT_EQ(result.out.rfind(asConsoleOutput("Installer debug log file:\n\t" + path), 0), 0u) << result.out;
    Bytes log = readFile(path);
    std::string text(log.begin(), log.end());
    for (const std::string &line : row.lines)
      EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << "\n" << text;
    // Checked for every row, though one alone passes this value. Its log must show the placeholder
    // in place of the password.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  }
}

// The exit code equals the position of the bad option: "-backup" after "-auto" ends with 2,
// "-quiet=q" in third place with 3. Standard error must hold the message and nothing else.
TEST(CommandLineArguments, UnattendedArgumentErrorsGoToStandardError) {
  // Without the fix these runs would wait on a message box.
  struct Row {
    const char *name;
    Texts arguments;
    long exitCode;
    const char *err;
  } rows[] = {
      {"auto", {"-auto", "-backup"}, 2, "Invalid value set to parameter 2 (backup)\r\n"},
      {"configFile", {"-configFile=Z:\\none.xml", "-x", "-quiet=q"}, 3, "Invalid value set to parameter 3 (quiet)\r\n"},
      {"invalid debug value", {"-x", "-debug=high"}, 2, "Invalid value set to argument -debug parameter\r\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    auto result = runProcess(installerPath(), row.arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.err, row.err);
  }
}

TEST(CommandLineArguments, ImpliedOptionsAreLoggedByDebugLevel) {
  struct Row {
    const char *name;
    const char *level;
    // Whether the log must name the implied option itself. The line with the count of rules is
    // expected at both levels.
    bool overrideLine;
  } rows[] = {{"level 1", "-debug=1", false}, {"level 2", "-debug=2", true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder temp("override_log");
    ScopedEnvironment tmp("TMP", temp.path().c_str());
    ScopedEnvironment tempVar("TEMP", temp.path().c_str());
    // The packer filled this installer's block with one rule: no conditions, implies -auto.
    auto result = runProcess(payloadPath("setup-auto.exe"), {row.level});
    ASSERT_TRUE(result.started);
    std::vector<std::string> files = filesIn(temp.path());
    // Guards files[0] and shows that the run wrote one log and left nothing else in the folder.
    ASSERT_EQ(files.size(), 1u);
    Bytes log = readFile(temp.file(files[0].c_str()));
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("Evaluating command line overrides (count: 1)\r\n"), std::string::npos) << text;
    // Comparing the search result with the flag tests both directions: at level 1 the line must be
    // absent, at level 2 it must be there.
    EXPECT_EQ(text.find("  [Override]: -auto\r\n") != std::string::npos, row.overrideLine) << text;
  }
}
