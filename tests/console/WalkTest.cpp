// End-to-end walks of a packed installer through the console front end: a person answering on
// standard input, automatic mode and an answer file.
#include "foundation/ProcessStart.h"
#include "foundation/UniqueResource.h"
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
  explicit Walk(const std::string &installer = "walk-setup.exe") : program(folder.file(installer)) {
    std::string image = testsupport::readWholeFile(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/" + installer));
    EXPECT_GT(image.size(), 4096u);
    EXPECT_TRUE(testsupport::writeWholeFile(program, image));
  }

  // Runs the copy with the text as its standard input.
  ProcessResult run(const std::vector<std::string> &arguments, const std::string &input = "") {
    std::string inputPath = folder.file("stdin.txt");
    testsupport::writeWholeFile(inputPath, input);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    UniqueFileHandle in(CreateFileW(wide(inputPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(in.valid());
    // The runner hands the child our standard input.
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in.get());
    ProcessResult result =
        testsupport::runProcess(program, arguments, {"TMP=" + folder.path(), "TEMP=" + folder.path()});
    SetStdHandle(STD_INPUT_HANDLE, saved);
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

// The value that the answer file gives a variable; "<none>" when it has none. A value that
// would not read back as the element's text stands in its "Text" attribute.
std::string answerOf(const std::string &xml, const std::string &name) {
  size_t at = xml.find("Name=\"" + name + "\"");
  if (at == std::string::npos)
    return "<none>";
  size_t text = xml.find(" Text=\"", at);
  if (text != std::string::npos && text < xml.find('>', at)) {
    size_t start = text + 7;
    return xml.substr(start, xml.find('"', start) - start);
  }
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

// Input that ends before the questions do: the run is cancelled, nothing is taken as an answer
// and no later page does its work.
TEST(ConsoleWalk, EndedInputCancelsTheRun) {
  Walk walk;
  ProcessResult result = walk.run({"-gui=0", "-debug=1"}, "");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 1602) << result.out << result.err;
  EXPECT_NE(result.out.find("[END OF INPUT] Standard input ended before every question was answered"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Hello "), std::string::npos) << result.out;
  std::string log = walk.debugLog();
  EXPECT_EQ(log.find("Setting dialog \"PostInstall\""), std::string::npos) << log;
  EXPECT_EQ(walk.answerFile(), "") << "PostInstall writes the answer file; it must not run";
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

namespace {

BOOL WINAPI ignoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

// Starts the walk copy on this process's console with a standard input that stays open and
// empty, waits until the output shows `prompt`, then sends Ctrl-C to the console as a person
// does. "started" false when no Ctrl-C could be sent.
ProcessResult runAndPressCtrlC(Walk &walk, const std::vector<std::string> &arguments, const std::string &prompt,
                               std::string &why) {
  ProcessResult result;
  if (!GetConsoleWindow() && !AllocConsole() && !AttachConsole(ATTACH_PARENT_PROCESS)) {
    why = "no console to send Ctrl-C to";
    return result;
  }
  SetConsoleCtrlHandler(ignoreCtrlC, TRUE);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  UniqueHandle inRead, inWrite;
  CreatePipe(inRead.put(), inWrite.put(), &inherit, 0);
  SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
  std::string outPath = walk.folder.file("stdout.txt");
  UniqueFileHandle out(CreateFileW(wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.get();
  startup.hStdOutput = out.get();
  startup.hStdError = out.get();
  std::wstring line = L"\"" + wide(walk.program) + L"\"";
  for (const std::string &argument : arguments)
    line += L" " + wide(argument);
  std::wstring environment = wide("TMP=" + walk.folder.path()) + L'\0' + wide("TEMP=" + walk.folder.path()) + L'\0';
  UniqueEnvironmentStrings inherited(GetEnvironmentStringsW());
  for (const wchar_t *entry = inherited.get(); *entry; entry += wcslen(entry) + 1)
    if (_wcsnicmp(entry, L"TMP=", 4) != 0 && _wcsnicmp(entry, L"TEMP=", 5) != 0)
      environment += std::wstring(entry) + L'\0';
  inherited.reset();
  environment += L'\0';
  UniqueProcessInformation process;
  BOOL created = startProcess(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, &environment[0],
                              nullptr, &startup, process.put());
  // The child holds its own copies now.
  inRead.reset();
  out.reset();
  if (!created) {
    why = "the installer could not be started";
    return result;
  }
  bool prompted = false;
  for (int waited = 0; waited < 30000 && !prompted; waited += 100) {
    Sleep(100);
    prompted = testsupport::readWholeFile(outPath).find(prompt) != std::string::npos;
  }
  bool sent = prompted && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  if (!sent) {
    why = prompted ? "GenerateConsoleCtrlEvent failed" : "the question never came";
    TerminateProcess(process.process(), 99);
  }
  if (WaitForSingleObject(process.process(), 30000) != WAIT_OBJECT_0) {
    why = "Ctrl-C did not end the run";
    TerminateProcess(process.process(), 98);
    sent = false;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.process(), &code);
  process.reset();
  inWrite.reset();
  result.started = sent;
  result.exitCode = static_cast<long>(code);
  result.out = testsupport::readWholeFile(outPath);
  return result;
}

} // namespace

// Ctrl-C while the installer waits for an answer: the run is cancelled and no later page runs.
TEST(ConsoleWalk, CtrlCAtAQuestionCancelsTheRun) {
  Walk walk;
  std::string why;
  ProcessResult result = runAndPressCtrlC(walk, {"-gui=0", "-debug=1"}, "Your name", why);
  if (!result.started && why.find("GenerateConsoleCtrlEvent") != std::string::npos)
    GTEST_SKIP() << why;
  ASSERT_TRUE(result.started) << why << "\n" << result.out;
  EXPECT_EQ(result.exitCode, 1602) << result.out;
  EXPECT_NE(result.out.find("Leaving the walk of guest"), std::string::npos) << result.out;
  std::string log = walk.debugLog();
  EXPECT_EQ(log.find("Setting dialog \"PostInstall\""), std::string::npos) << log;
  EXPECT_EQ(walk.answerFile(), "") << "nothing is installed after the cancel";
}

// A name with letters beyond ASCII arrives in the answer file as it was typed.
TEST(ConsoleWalk, Utf8AnswerReachesTheVariableUnchanged) {
  Walk walk;
  std::string name = "Zo\xc3\xab \xc3\x9cnal \xe6\x9d\xb1\xe4\xba\xac";
  ProcessResult result = walk.run({"-gui=0", "-debug=1"}, name + "\nyes\n");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(answerOf(walk.answerFile(), "USER_NAME"), name) << walk.answerFile();
  EXPECT_NE(result.out.find("Hello " + name + ", icon 1"), std::string::npos) << result.out;
}

// The answer file of one run gives the next run the values the first one had, byte for byte:
// a '$' that names no variable, a UNC name, outer blanks and the doubled separators of a
// verbatim variable.
TEST(ConsoleWalk, AnswerFileGivesBackWhatItSaved) {
  const std::string share = "  \\\\srv\\C$\\Tools  ";
  const std::string raw = "C:\\a\\\\b//c";
  Walk walk;
  ProcessResult first =
      walk.run({"-gui=0", "-debug=1", "-VARIABLE_NEVER=" + share, "-VARIABLE_RAW=" + raw}, "costs $5\nyes\n");
  ASSERT_TRUE(first.started);
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  std::string saved = walk.answerFile();
  std::string answers = walk.folder.file("answers.xml");
  ASSERT_TRUE(testsupport::writeWholeFile(answers, saved));
  ASSERT_TRUE(DeleteFileW(wide(walk.folder.file("config.xml")).c_str()));

  ProcessResult second = walk.run({"-configFile=" + answers, "-quiet=0", "-debug=2"});
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("Hello costs $5, icon 1"), std::string::npos) << second.out << saved;
  std::string log = walk.debugLog();
  EXPECT_NE(log.find("[NEVER] = \"" + share + "\""), std::string::npos) << saved << log;
  EXPECT_NE(log.find("[RAW] = \"" + raw + "\""), std::string::npos) << saved << log;
}

// The rest of an answer line longer than the field takes is dropped, not taken as the answer
// to the next question.
TEST(ConsoleWalk, OverLongLineDoesNotAnswerTheNextQuestion) {
  Walk walk;
  std::string name(1559, 'x');
  ProcessResult result = walk.run({"-gui=0", "-debug=1"}, name + "yes\nno\n");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::string answers = walk.answerFile();
  EXPECT_EQ(answerOf(answers, "USER_NAME"), name);
  EXPECT_EQ(answerOf(answers, "DESKTOP_ICON"), "0") << "the check box got the next line, not the cut-off rest";
}

// A password given on the command line, shown by a debug expression and passed to a program:
// no file of the run holds it.
TEST(ConsoleWalk, PasswordIsInNoFileTheRunWrote) {
  Walk walk("secrets-setup.exe");
  ProcessResult result = walk.run({"-gui=0", "-auto", "-debug=3", "-VARIABLE_PW=s3cr3t"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  std::string log = walk.debugLog();
  expectInOrder(log, {"trigger expanded value: login guest:********", "RunProgram was started"});
  EXPECT_NE(walk.answerFile().find("USER_NAME"), std::string::npos) << "the run wrote its answer file";
  std::vector<std::string> written;
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW(wide(walk.folder.file("*")).c_str(), &found));
  ASSERT_TRUE(find.valid());
  do {
    std::string name = testsupport::narrow(found.cFileName);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      written.push_back(name);
  } while (FindNextFileW(find.get(), &found));
  EXPECT_GE(written.size(), 3u) << "the installer, the debug log and the answer file";
  for (const std::string &name : written)
    EXPECT_EQ(testsupport::readWholeFile(walk.folder.file(name)).find("s3cr3t"), std::string::npos) << name;
  EXPECT_EQ(result.out.find("s3cr3t"), std::string::npos) << result.out;
}

// Variables named as secrets are treated as Password fields, whether they come from the
// command line or the defaults; a value's line breaks never start a line of the debug log.
TEST(ConsoleWalk, SecretNamedVariablesStayOutOfEveryFileAndValuesForgeNoLogLines) {
  Walk walk("secrets-setup.exe");
  const std::vector<std::string> secrets = {"db-pass-4", "default-passwd-1", "default-token-2", "default-secret-3",
                                            "given-token-5"};
  ProcessResult result = walk.run({"-gui=0", "-auto", "-debug=3", "-VARIABLE_DB_PASSWORD=db-pass-4",
                                   "-VARIABLE_my_token=given-token-5", "-VARIABLE_NOTE=first\r\nFORGED line"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  std::string log = walk.debugLog();
  std::string answers = walk.answerFile();
  EXPECT_NE(log.find("[ARG] -VARIABLE_DB_PASSWORD=********"), std::string::npos) << log;
  EXPECT_NE(log.find("[API_TOKEN] = \"********\""), std::string::npos) << log;
  EXPECT_NE(answers.find("\"NOTE\""), std::string::npos) << "a plain variable is saved: " << answers;
  for (const char *name : {"Service_Passwd", "API_TOKEN", "clientSecret"})
    EXPECT_EQ(answers.find(name), std::string::npos) << name << " in " << answers;
  for (const std::string &secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(answers.find(secret), std::string::npos) << secret;
    EXPECT_EQ(result.out.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(log.find("\nFORGED"), std::string::npos) << "the value's line break reached the log";
  EXPECT_NE(log.find("first\\r\\nFORGED line"), std::string::npos) << log;
}
