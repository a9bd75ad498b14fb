/*
 * Tests the installer at its process boundary. One group starts the built program with a command
 * line and checks its exit code and what it wrote; error formatting and the console control
 * handler are called directly inside the test process; the last test reads the program file's
 * headers without running it. The tests share no state, so they can run in any order.
 */
#include "app/ProcessEntry.h"

#include "console/ConsoleUI.h"
#include "engine/Installer.h"
#include "engine/commandline/CommandLineArguments.h"
#include "foundation/WinApi.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testsupport::installerPath;
using testsupport::runProcess;

namespace {
// Standard error is a text-mode stream: each "\n" reaches the pipe as CR LF.
std::string withoutCr(std::string text) {
  // Removes every CR, so expected texts can be written with plain "\n".
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}
} // namespace

TEST(ProcessEntry, TestRunEndsWithZeroAndWritesNothing) {
  auto result = runProcess(installerPath(), {"-gui=0", "-testRun", "-debug=3"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// The phase marks of the benchmark's breakdown: the tests' build appends them, in the order of
// the run, to the file its environment names; the shipped installer writes nothing there.
TEST(ProcessEntry, OnlyTheTestsBuildTracesItsPhases) {
  testsupport::ScratchFolder scratch;
  const std::string trace = scratch.file("phases.txt");
  auto tests = runProcess(testsupport::testInstallerPath(), {"-gui=0", "-testRun"}, {"QUIRN_PHASE_TRACE=" + trace});
  ASSERT_TRUE(tests.started);
  EXPECT_EQ(tests.exitCode, 0);
  std::istringstream lines(testsupport::readWholeFile(trace));
  std::vector<std::string> names;
  long long last = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    unsigned long process = 0;
    long long counter = 0;
    std::string name;
    ASSERT_TRUE(fields >> process >> counter >> name) << line;
    // Equal counters pass: two marks may fall on the same tick, but none may go back.
    EXPECT_GE(counter, last) << line;
    last = counter;
    names.push_back(name);
  }
  // The whole list is compared, so a missing, extra or reordered mark fails.
  EXPECT_EQ(names, (std::vector<std::string>{"runtime-start", "main", "exit"}));

  const std::string untraced = scratch.file("shipped.txt");
  auto shipped = runProcess(installerPath(), {"-gui=0", "-testRun"}, {"QUIRN_PHASE_TRACE=" + untraced});
  ASSERT_TRUE(shipped.started);
  EXPECT_EQ(shipped.exitCode, 0);
  EXPECT_EQ(GetFileAttributesA(untraced.c_str()), INVALID_FILE_ATTRIBUTES) << "the shipped installer wrote a trace";
}

TEST(ProcessEntry, UnparsableCommandLineEndsWithMinusOne) {
  auto result = runProcess(installerPath(), {"notAnOption"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(withoutCr(result.err), "ERROR: Command line couldn't be parsed. Exiting!\n");
}

TEST(ProcessEntry, InvalidDebugValueEndsWithItsPosition) {
  auto result = runProcess(installerPath(), {"-gui=0", "-debug=abc"});
  ASSERT_TRUE(result.started);
  // Positions count from 1: -gui=0 is 1 and -debug=abc is 2.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(withoutCr(result.err), "Invalid value set to argument -debug parameter\n");
}

TEST(ProcessEntry, InvalidArgumentsExitWithLastPosition) {
  // The positions are -gui=0 1, -x 2, -backup 3, -y 4 and -quiet=no 5. The arguments -x and -y get
  // no message but still count, the messages run from the last position to the first, and the exit
  // code is the highest reported one.
  auto result = runProcess(installerPath(), {"-gui=0", "-x", "-backup", "-y", "-quiet=no"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(withoutCr(result.err),
            "Invalid value set to parameter 5 (quiet)\nInvalid value set to parameter 3 (backup)\n");
}

TEST(ProcessEntry, HelpPrintsUsageAndEndsWithZero) {
  auto result = runProcess(installerPath(), {"-gui=0", "-help"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("    -backup=0/1 - specifies whether"), std::string::npos);
  // Plain -help leaves this option out; level 2 lists it, as the second run shows.
  EXPECT_EQ(result.out.find("-uninstallApp=<name_of_application>"), std::string::npos);

  auto advanced = runProcess(installerPath(), {"-gui=0", "-help=2"});
  EXPECT_EQ(advanced.exitCode, 0);
  EXPECT_NE(advanced.out.find("-uninstallApp=<name_of_application>"), std::string::npos);
}

TEST(ProcessEntry, FormatErrorChainLinesNewestFirst) {
  ErrorRef chain = makeError("createPathImpl", -1, "Empty string argument");
  // The pushed error becomes the head of the chain and so prints first; its null name shows as
  // <unknown>.
  pushError(chain, nullptr, -2, "Uninstallation initialization failed.");
  EXPECT_STREQ(formatErrorChainLines(chain, false).c_str(),
               "Uninstallation initialization failed.\r\nEmpty string argument");
  EXPECT_STREQ(
      formatErrorChainLines(chain, true).c_str(),
      "[<unknown>] (-2): Uninstallation initialization failed.\r\n[createPathImpl] (-1): Empty string argument");
}

TEST(ProcessEntry, ConsoleControlHandlerMask) {
  // Before an installer exists the handled events return TRUE and do nothing else.
  for (unsigned long event = 0; event <= 7; ++event) {
    SCOPED_TRACE(event);
    // 0x65 is binary 0110 0101, so bits 0, 2, 5 and 6 are the handled events: Ctrl+C, close,
    // logoff and shutdown. For event 5 the shift gives 3, whose low bit is 1.
    bool handled = (0x65u >> event) & 1u;
    EXPECT_EQ(consoleControlHandler(event), handled ? TRUE : FALSE);
  }
  // Ctrl+Break is event 1, outside the mask; FALSE passes it on to the next handler.
  EXPECT_EQ(consoleControlHandler(CTRL_BREAK_EVENT), FALSE);
}

TEST(ProcessEntry, FrontEndChoiceFollowsAutoAndConfigFile) {
  struct Row {
    const char *name;
    std::vector<std::string> arguments;
  } rows[] = {
      {"auto forces console", {"-auto", "-gui=1"}},
      {"configFile forces console", {"-configFile=Z:\\nonexistent\\config.xml"}},
  };
  // The first row also asks for the graphical front end with -gui=1, and -auto must win.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The console front end prints the error message (an unattended run on standard error) and ends
    // with the result.
    auto result = runProcess(installerPath(), row.arguments);
    ASSERT_TRUE(result.started);
    EXPECT_LT(result.exitCode, 0);
    EXPECT_NE((result.out + result.err)
                  .find("The installer is missing the installer binary and has none specified on the command line."),
              std::string::npos);
  }
}

// The installer is a console program: started from a console it shares it and is waited for.
TEST(ProcessEntry, InstallerIsAConsoleProgram) {
  // Binary mode keeps the bytes and offsets as they are in the file.
  std::ifstream file(installerPath(), std::ios::binary);
  ASSERT_TRUE(file) << installerPath();
  IMAGE_DOS_HEADER dos = {};
  ASSERT_TRUE(file.read(reinterpret_cast<char *>(&dos), sizeof dos));
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt = {};
  // e_lfanew is the file offset of the NT headers, so it is used only after the DOS signature has
  // matched.
  ASSERT_TRUE(file.seekg(dos.e_lfanew) && file.read(reinterpret_cast<char *>(&nt), sizeof nt));
  ASSERT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
}
