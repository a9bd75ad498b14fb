// End-to-end walks of a packed installer through the console front end: a person answering on
// standard input, automatic mode and an answer file.
#include "foundation/WinApi.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::ProcessResult;
using testsupport::ScratchFolder;
using testsupport::wide;

namespace {

// A copy of the walk installer in its own folder, where it writes its answer file, run with
// that folder as its temporary directory.
class Walk {
public:
  Walk() : program(folder.file("walk-setup.exe")) {
    std::string image = testsupport::readWholeFile(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/walk-setup.exe"));
    EXPECT_GT(image.size(), 4096u);
    EXPECT_TRUE(testsupport::writeWholeFile(program, image));
  }

  // Runs the copy with the text as its standard input.
  ProcessResult run(const std::vector<std::string> &arguments, const std::string &input = "") {
    std::string inputPath = folder.file("stdin.txt");
    testsupport::writeWholeFile(inputPath, input);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in = CreateFileW(wide(inputPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(in, INVALID_HANDLE_VALUE);
    // The runner hands the child our standard input.
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in);
    ProcessResult result =
        testsupport::runProcess(program, arguments, {"TMP=" + folder.path(), "TEMP=" + folder.path()});
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(in);
    return result;
  }

  std::string debugLog() { return testsupport::readDebugLogs(folder.path()); }
  std::string answerFile() { return testsupport::readWholeFile(folder.file("config.xml")); }

  ScratchFolder folder;
  std::string program;
};

// The lines of `steps` in this order in `text`.
void expectInOrder(const std::string &text, const std::vector<std::string> &steps) {
  size_t at = 0;
  for (const std::string &step : steps) {
    SCOPED_TRACE(step);
    size_t found = text.find(step, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found + step.size();
  }
}

const std::vector<std::string> kPageEntries = {
    "Setting dialog \"Welcome\" (0, -1)", "Setting dialog \"Options\" (2, -1)",
    "Setting dialog \"PostInstall\" (3, -1)", "Setting dialog \"Finish\" (4, -1)"};

// The value that the answer file gives a variable; "<none>" when it has none.
std::string answerOf(const std::string &xml, const std::string &name) {
  size_t at = xml.find("Name=\"" + name + "\"");
  if (at == std::string::npos)
    return "<none>";
  size_t open = xml.rfind('<', at);
  size_t start = xml.find('>', at);
  size_t end = xml.find('<', start);
  if (open == std::string::npos || start == std::string::npos || end == std::string::npos)
    return "<none>";
  return xml.substr(start + 1, end - start - 1);
}

} // namespace

TEST(ConsoleWalk, PersonAnswersOnStandardInput) {
  Walk walk;
  ProcessResult result = walk.run({"-gui=0", "-debug=1"}, "  Ann Smith \nYES\n");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  expectInOrder(result.out,
                {"* Quirn Group installer       *", "Welcome to the walk", "Your settings",
                 "Your name [guest]:", "Desktop icon ([no] or yes): ", "Hello Ann Smith, icon 1", "The walk is done"});
  EXPECT_EQ(result.out.find("never shown"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Never asked"), std::string::npos) << result.out;
  std::string log = walk.debugLog();
  expectInOrder(log, kPageEntries);
  EXPECT_EQ(log.find("\"Hidden\""), std::string::npos) << log;
  expectInOrder(log, {"(Un)Installation finished (res=0)"});
  std::string answers = walk.answerFile();
  EXPECT_EQ(answerOf(answers, "USER_NAME"), "Ann Smith") << answers;
  EXPECT_EQ(answerOf(answers, "DESKTOP_ICON"), "1") << answers;
  EXPECT_EQ(answerOf(answers, "NEVER"), "untouched") << answers;
}

// Input that ends before the questions do: the questions take their aborted answers instead of
// asking for ever.
TEST(ConsoleWalk, EndedInputDoesNotHangTheRun) {
  Walk walk;
  ProcessResult result = walk.run({"-gui=0", "-debug=1"}, "");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  std::string answers = walk.answerFile();
  EXPECT_EQ(answerOf(answers, "USER_NAME"), "guest") << answers;
  EXPECT_EQ(answerOf(answers, "DESKTOP_ICON"), "-1") << answers;
}

TEST(ConsoleWalk, AutomaticModeTakesTheDefaults) {
  Walk walk;
  ProcessResult result = walk.run({"-auto", "-debug=1"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Automatic installation was successful!"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Welcome to the walk"), std::string::npos) << "quiet by default: " << result.out;
  expectInOrder(walk.debugLog(), kPageEntries);
  std::string answers = walk.answerFile();
  EXPECT_EQ(answerOf(answers, "USER_NAME"), "guest") << answers;
  EXPECT_EQ(answerOf(answers, "DESKTOP_ICON"), "0") << answers;
}

TEST(ConsoleWalk, AnswerFileSetsTheFields) {
  Walk walk;
  std::string answers = walk.folder.file("answers.xml");
  ASSERT_TRUE(testsupport::writeWholeFile(
      answers, "<?xml version=\"1.0\"?>\n<DefValues><Value Name=\"USER_NAME\" DataType=\"value\">Bob</Value>"
               "<Value Name=\"DESKTOP_ICON\" DataType=\"value\">1</Value></DefValues>\n"));
  ProcessResult result = walk.run({"-configFile=" + answers, "-quiet=0", "-debug=1"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  expectInOrder(result.out, {"Welcome to the walk", "Hello Bob, icon 1", "Automatic installation was successful!"});
  expectInOrder(walk.debugLog(), kPageEntries);
  EXPECT_EQ(walk.answerFile(), "") << "a run from an answer file writes none";
}

// Quiet without automatic answers still asks the person, after a warning that it may block.
TEST(ConsoleWalk, QuietPersonIsWarnedAndStillAsked) {
  Walk walk;
  ProcessResult result = walk.run({"-gui=0", "-quiet=1"}, "Zoe\nno\n");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  expectInOrder(result.out, {"[Quirn Group Installer Warning]\nUsing '-quiet' option, without '-auto' or "
                             "'-configFile'. Installation may block for input.\n",
                             "Your name [guest]:", "Desktop icon ([no] or yes): "});
  EXPECT_EQ(result.out.find("Welcome to the walk"), std::string::npos) << "quiet: " << result.out;
  std::string answers = walk.answerFile();
  EXPECT_EQ(answerOf(answers, "USER_NAME"), "Zoe") << answers;
  EXPECT_EQ(answerOf(answers, "DESKTOP_ICON"), "0") << answers;
}
