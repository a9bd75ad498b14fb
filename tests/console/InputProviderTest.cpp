/*
 * Drives the console input providers with prepared input and checks both the answers and the exact
 * text printed. A Console puts an input file and an output capture behind a User, while hidden
 * questions get their keys from a script function instead. The scripts and their positions are
 * globals, so a test sets both before it asks. Later tests run Automated, which answers from the
 * values passed in, and check which provider ConsoleUI picks for a mode. One test aborts from a
 * second thread while a pipe read is blocked.
 */
#include "console/InputProvider.h"

#include "console/ConsoleUI.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <thread>

using consoletest::Capture;
using consoletest::InputFile;

namespace {

// Keys for hidden input, played back one by one; -1 once they are used up.
std::string keyScript;
// Index of the next key to play. It outlives a single question, so it has to go back to 0 whenever
// a new script is set.
size_t keyAt = 0;
// The cast keeps a byte of 0x80 or more positive. As a signed char, 0xFF would turn into -1 and
// look like the end of the script.
int scriptedKey() { return keyAt < keyScript.size() ? static_cast<unsigned char>(keyScript[keyAt++]) : -1; }

// The order of the members matters: in and out are built before user, which takes their FILE
// pointers, and are destroyed after it.
struct Console {
  explicit Console(const std::string &input) : in(input), user(false, in.file, out.file, scriptedKey) {}
  InputFile in;
  Capture out;
  User user;
};

// Counts matches that do not overlap, since the search resumes behind the last match. The part
// must not be empty: an empty match would not move the position on, and the loop would not end.
size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// The position in this list, counted from 0, is what askChoice returns, while the numbers printed
// and typed count from 1.
DynArray<SharedString> optionsOf(std::initializer_list<const char *> texts) {
  DynArray<SharedString> list;
  for (const char *text : texts)
    list.append(SharedString(text));
  return list;
}

} // namespace

TEST(UserInput, TextAnswerFallsBackToCurrentThenDefault) {
  struct Row {
    const char *name;
    const char *input;
    const char *current;
    const char *fallback;
    const char *answer;
    // The brackets hold the value that an empty line would give, so the current value hides the
    // default. With neither, the brackets are left out.
    const char *prompt;
  } rows[] = {
      {"typed answer", "abc\n", "C", "D", "abc", "Name [C]:"},
      {"empty keeps the current value", "\n", "C", "D", "C", "Name [C]:"},
      {"empty takes the default", "\n", "", "D", "D", "Name [D]:"},
      {"nothing to fall back on", "\n", "", "", "", "Name:"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Console console(row.input);
    // Starting with "x" shows in the last row that an empty answer is really written: a buffer
    // left alone would still read "x".
    char buffer[64] = "x";
    EXPECT_TRUE(console.user.askText("Name", buffer, sizeof buffer, row.current, row.fallback, true));
    EXPECT_STREQ(buffer, row.answer);
    EXPECT_EQ(console.out.text(), row.prompt);
  }
}

TEST(UserInput, HiddenTextHandlesBackspaceEndKeysAndFullBuffer) {
  struct Row {
    const char *name;
    std::string keys;
    // The size counts the terminator. With size 4 the keys "abcdef" fill three characters, and the
    // question ends with "abc" without waiting for Enter.
    int size;
    const char *answer;
  } rows[] = {
      {"backspace removes the last character", "ab\bc\r", 16, "ac"},
      {"backspace at the start does nothing", "\b\bx\n", 16, "x"},
      {"full buffer stops and terminates", "abcdef", 4, "abc"},
      {"escape at once yields the current value", "\x1b", 16, "secret"},
      {"ctrl-z ends the input",
       "q\x1a"
       "zz",
       16, "q"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Both globals are set for each row. Rows may leave keys unplayed, such as the "zz" behind
    // ctrl-z, and these must not leak into the next question.
    keyScript = row.keys;
    keyAt = 0;
    Console console("");
    char buffer[16];
    // After the fill the buffer holds no zero byte, so the string comparison can only succeed if
    // askText writes the terminator itself.
    memset(buffer, 'X', sizeof buffer);
    EXPECT_TRUE(console.user.askText("Password", buffer, row.size, "secret", "dflt", false));
    EXPECT_STREQ(buffer, row.answer);
    // The bracketed value is never shown for hidden input.
    EXPECT_EQ(console.out.text(), "Password:\n");
  }
}

TEST(UserInput, BinaryChoiceMatchingRules) {
  struct Row {
    const char *name;
    bool caseSensitive;
    // Prefixes count only together with case-sensitive matching. The row with both
    // case-insensitive matching and allowPrefix still turns down "y" and needs the whole word.
    bool allowPrefix;
    // Only 0 and 1 name an answer. Both -1 and 7 stand for no default, so an empty line asks
    // again.
    int defaultChoice;
    const char *first;
    const char *second;
    const char *input;
    int answer;
    // How often the hint is printed. For "no" and "none" the input is an empty line, then "n",
    // which begins both answers, then "none": two hints, and the answer is 1.
    size_t retries;
  } rows[] = {
      {"prefix in the answer's own case", true, true, -1, "yes", "no", "y\n", 0, 0},
      {"whole answer in another case is rejected", true, true, -1, "yes", "no", "YES\nn\n", 1, 1},
      {"case-insensitive whole answer", false, true, -1, "yes", "no", "YeS\n", 0, 0},
      {"case-insensitive first letter is rejected", false, true, -1, "yes", "no", "y\nNO\n", 1, 1},
      {"exact match required", true, false, -1, "yes", "no", "ye\nyes\n", 0, 1},
      {"empty line takes the default", true, true, 1, "yes", "no", "\n", 1, 0},
      {"empty line without default asks again", true, true, 7, "yes", "no", "\nno\n", 1, 1},
      {"a prefix of both answers asks again", true, true, -1, "no", "none", "\nn\nnone\n", 1, 2},
      {"end of input counts as aborted", true, true, -1, "yes", "no", "maybe\n", -1, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Console console(row.input);
    int answer = console.user.askBinaryChoice("Go on?", row.defaultChoice, row.first, row.second, row.caseSensitive,
                                              row.allowPrefix);
    EXPECT_EQ(answer, row.answer);
    std::string printed = console.out.text();
    // The hint is built from the row's own answers and counted exactly, so a hint printed once too
    // often fails just like a missing one.
    EXPECT_EQ(count(printed, std::string("Please, answer with ") + row.first + " or " + row.second + ": "), row.retries)
        << printed;
  }
}

TEST(UserInput, BinaryChoiceShowsTheDefaultInBrackets) {
  const struct {
    int defaultChoice;
    const char *prompt;
  } rows[] = {{0, "Install? ([yes] or no): "}, {1, "Install? (yes or [no]): "}, {2, "Install? (yes or no): "}};
  // The default 2 lies outside the two answers, so neither is put in brackets. "yes" is typed in
  // each row, which ends the question after one prompt and keeps the hint out of the output.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.prompt);
    Console console("yes\n");
    console.user.askBinaryChoice("Install?", row.defaultChoice, "yes", "no", false, false);
    EXPECT_EQ(console.out.text(), row.prompt);
  }
}

TEST(UserInput, ChoiceRejectsBadAndDisabledNumbers) {
  // Five lines bring five prompts. The first four lines are turned down: 2 gets the message for a
  // disabled option, and two of the other three get the number hint. The last line, 3, is accepted
  // and comes back as index 2.
  Console console("\nx\n4\n2\n3\n");
  DynArray<SharedString> options = optionsOf({"one", "two", "three"});
  const uint8_t enabled[] = {1, 0, 1};
  // The default points at a disabled option: there is none.
  EXPECT_EQ(console.user.askChoice("Pick", 1, options, enabled), 2);
  std::string printed = console.out.text();
  // Finding the text at position 0 pins the start of the output without fixing what follows it.
  EXPECT_EQ(printed.find("Pick\n  1) one\n  2) two\n  3) three\nEnter your choice [1-3]: "), 0u) << printed;
  EXPECT_EQ(printed.find(", default is"), std::string::npos) << printed;
  EXPECT_EQ(count(printed, "Please, answer with a number (1 to 3)\n"), 2u) << printed;
  EXPECT_EQ(count(printed, "Choice 2 is disabled, choose something else!\n"), 1u) << printed;
  EXPECT_EQ(count(printed, "Enter your choice [1-3]: "), 5u) << printed;
}

TEST(UserInput, ChoiceDefaultAndEndOfInput) {
  DynArray<SharedString> options = optionsOf({"one", "two"});
  const uint8_t enabled[] = {1, 1};
  {
    Console console("\n");
    // Index 1 is the default and is enabled, so the prompt shows it as 2 and the empty line
    // returns 1.
    EXPECT_EQ(console.user.askChoice("Pick", 1, options, enabled), 1);
    EXPECT_NE(console.out.text().find("Enter your choice [1-2, default is 2]: "), std::string::npos);
  }
  {
    // Every option disabled: only the end of the input ends the question.
    const uint8_t none[] = {0, 0};
    Console console("1\n2\n");
    EXPECT_EQ(console.user.askChoice("Pick", 0, options, none), -1);
    // Running out of input also leaves the User in the aborted state, so a caller can test for
    // both endings with isAborted.
    EXPECT_TRUE(console.user.isAborted());
  }
}

// A printed line is written at once and reads nothing: the next answer is still there.
TEST(UserInput, PrintedLineWaitsForNothing) {
  Console console("next\n");
  console.user.printText("Folder: C:\\Tools");
  char buffer[32] = "";
  EXPECT_TRUE(console.user.askText("Q", buffer, sizeof buffer, "", "", true));
  EXPECT_STREQ(buffer, "next");
  // printText adds the newline itself. The prompt "Q:" follows at once, with no pause in between.
  EXPECT_EQ(console.out.text(), "Folder: C:\\Tools\nQ:");
}

// A long answer to a pause must not become the answer to the next question.
TEST(UserInput, PauseConsumesTheWholeLine) {
  Console console("abcdefghij\nnext\n");
  console.user.showText("Read this");
  char buffer[32] = "";
  EXPECT_TRUE(console.user.askText("Q", buffer, sizeof buffer, "", "", true));
  EXPECT_STREQ(buffer, "next");
  // The input comes from a file, so no typed Enter is echoed and "Q:" directly follows the pause
  // prompt.
  EXPECT_EQ(console.out.text(), "Read this\nPress Enter to continue...Q:");
}

// The rest of a line longer than the answer's buffer is read and dropped.
TEST(UserInput, OverLongLineDoesNotAnswerTheNextQuestion) {
  Console console(std::string(100, 'a') + "\nnext\n");
  // Eight bytes hold seven letters and the terminator. The other 93 letters have to be read away
  // before the next question.
  char buffer[8] = "";
  EXPECT_TRUE(console.user.askText("Q", buffer, sizeof buffer, "", "", true));
  EXPECT_STREQ(buffer, "aaaaaaa");
  char second[32] = "";
  EXPECT_TRUE(console.user.askText("Q", second, sizeof second, "", "", true));
  EXPECT_STREQ(second, "next");
}

// Both endings make a question fail, with false or -1. hasEnded tells them apart: it is true once
// the input has run out and stays false after abort.
TEST(UserInput, EndOfInputIsToldApartFromAnAbort) {
  {
    Console console("");
    char buffer[8] = "";
    EXPECT_FALSE(console.user.askText("Q", buffer, sizeof buffer, "cur", "dflt", true));
    EXPECT_STREQ(buffer, "") << "neither the current value nor the default is an answer";
    EXPECT_TRUE(console.user.hasEnded());
  }
  {
    // The input still holds an answer, so the -1 below can only come from the abort.
    Console console("yes\n");
    console.user.abort();
    EXPECT_EQ(console.user.askBinaryChoice("Q", 0, "yes", "no", false, false), -1);
    EXPECT_FALSE(console.user.hasEnded());
  }
}

namespace {

// UTF-16 keys for hidden input.
std::u16string wideKeyScript;
// Counts UTF-16 units, not characters, so a surrogate pair is played as two keys. Like keyAt, it
// must be reset with its script.
size_t wideKeyAt = 0;
// The result is widened to int, so the unit 0xFFFF would arrive as 65535 and stay distinct from
// the end mark -1.
int scriptedWideKey() { return wideKeyAt < wideKeyScript.size() ? wideKeyScript[wideKeyAt++] : -1; }

} // namespace

TEST(UserInput, HiddenTextTakesUtf16KeysAsUtf8) {
  struct Row {
    const char *name;
    std::u16string keys;
    // Counted in UTF-8 bytes with the terminator. In the last row "ab" and the terminator take
    // three of four bytes, and the two bytes of the next letter no longer fit, so that letter is
    // dropped whole.
    int size;
    const char *answer;
  } rows[] = {
      {"letters beyond ASCII", u"Z\u00fcrich\r", 16, "Z\xc3\xbcrich"},
      {"a surrogate pair is one character", u"a\U0001F600\r", 16, "a\xf0\x9f\x98\x80"},
      {"backspace removes a whole character", u"x\u00fc\b\r", 16, "x"},
      {"a character that does not fit is not cut", u"ab\u00fc\r", 4, "ab"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    wideKeyScript = row.keys;
    wideKeyAt = 0;
    InputFile in("");
    Capture out;
    // Built by hand because Console is tied to the byte script. The input file stays empty, as the
    // keys come from the function.
    User user(false, in.file, out.file, scriptedWideKey);
    char buffer[16];
    memset(buffer, 'X', sizeof buffer);
    EXPECT_TRUE(user.askText("Password", buffer, row.size, "secret", "dflt", false));
    EXPECT_STREQ(buffer, row.answer);
  }
}

TEST(UserInput, AbortEndsEveryLaterQuestion) {
  // Two answers are waiting, so the failures below come from the abort and not from the end of the
  // input. The abort is never reset: it holds for each kind of question.
  Console console("yes\nyes\n");
  console.user.abort();
  char buffer[8] = "";
  EXPECT_FALSE(console.user.askText("Q", buffer, sizeof buffer, "cur", "", true));
  EXPECT_STREQ(buffer, "") << "an aborted question does not fall back on the current value";
  EXPECT_EQ(console.user.askBinaryChoice("Q", 0, "yes", "no", false, false), -1);
  const uint8_t enabled[] = {1};
  EXPECT_EQ(console.user.askChoice("Q", 0, optionsOf({"a"}), enabled), -1);
}

// Ctrl-C arrives on another thread while the main thread waits for a line that never comes.
TEST(UserInput, AbortInterruptsABlockedRead) {
  UniqueHandle readEnd, writeEnd;
  // Nothing is written to the pipe, so a read on it blocks. The write end has to stay open for the
  // whole test, since closing it would end the read without any abort.
  ASSERT_TRUE(CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0));
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd.get()), _O_RDONLY | _O_BINARY);
  ASSERT_GE(descriptor, 0);
  // Released only after the descriptor proved valid: if the conversion fails, the test returns and
  // the handle still has its owner. Without the release it would be closed twice.
  readEnd.release(); // the descriptor closes it now
  FILE *in = _fdopen(descriptor, "rb");
  ASSERT_NE(in, nullptr);
  Capture out;
  User user(false, in, out.file);
  // Atomic because the main thread sets it while the other thread polls it.
  std::atomic<bool> returned{false};
  std::atomic<bool> unblocked{false};
  std::thread ctrlC([&] {
    // Gives the main thread time to enter the read. An earlier abort would merely test a question
    // that starts out aborted.
    Sleep(200);
    user.abort();
    // Bound for a read that cancelling could not reach: the test then fails instead of hanging.
    for (int i = 0; i < 500 && !returned; ++i)
      Sleep(20);
    // After 500 waits of 20 ms, roughly ten seconds, a line is written to free the read, and the
    // flag records that abort did not do it.
    if (!returned) {
      unblocked = true;
      DWORD written = 0;
      WriteFile(writeEnd.get(), "late\n", 5, &written, nullptr);
    }
  });
  char buffer[32] = "";
  bool answered = user.askText("Name", buffer, sizeof buffer, "", "", true);
  // Has to come before the join, or the other thread would wait out its full ten seconds and set
  // unblocked.
  returned = true;
  ctrlC.join();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(unblocked) << "abort left the read blocked";
  // Closes the descriptor and, through it, the read end of the pipe.
  fclose(in);
}

TEST(AutomatedInput, InitChecksTheAnswerFile) {
  testsupport::ScratchFolder folder;
  // DefValues sits one level below Sub, so finding it takes more than a look at the children of
  // the root element.
  testsupport::writeWholeFile(folder.file("good.xml"), "<Config><Sub><DefValues/></Sub></Config>");
  testsupport::writeWholeFile(folder.file("nodef.xml"), "<Config><Values/></Config>");
  testsupport::writeWholeFile(folder.file("broken.xml"), "<Config><DefValues></Config>");
  struct Row {
    const char *name;
    std::string path;
    bool result;
    // Pieces the output must contain, not the whole output. An empty list is the stricter case:
    // nothing at all may be printed.
    std::vector<std::string> lines;
  } rows[] = {
      {"no path", "", true, {}},
      {"nested DefValues", folder.file("good.xml"), true, {}},
      {"missing file",
       folder.file("none.xml"),
       false,
       {"The file \"" + folder.file("none.xml") + "\" does not exist! Please specify existing file!\n"}},
      {"well-formed without DefValues",
       folder.file("nodef.xml"),
       false,
       {"The file \"" + folder.file("nodef.xml") +
        "\" is not a propper XML installation config file. The installation can not continue!\n"}},
      {"malformed",
       folder.file("broken.xml"),
       false,
       {"Error parsing " + folder.file("broken.xml") + ": ",
        "The file \"" + folder.file("broken.xml") + "\" is not a propper XML installation config file."}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Capture out;
    Automated automated(row.path.c_str(), false, out.file);
    EXPECT_EQ(automated.init(), row.result);
    std::string printed = out.text();
    if (row.lines.empty()) {
      EXPECT_EQ(printed, "");
    }
    for (const std::string &line : row.lines)
      EXPECT_NE(printed.find(line), std::string::npos) << printed;
  }
}

TEST(AutomatedInput, AnswersFromTheCurrentValuesAndDefaults) {
  Capture out;
  Automated automated(nullptr, false, out.file);
  // A null path is turned into an empty string, so answerFilePath can be read without a null
  // check.
  EXPECT_STREQ(automated.answerFilePath, "");
  char buffer[8] = "old";
  // Here Automated differs from User: an empty current value is taken as the answer, and the
  // default "dflt" is not used.
  EXPECT_TRUE(automated.askText("Q", buffer, sizeof buffer, "", "dflt", true));
  EXPECT_STREQ(buffer, "") << "an empty current value stays empty";
  // Size 4 leaves room for three characters and the terminator, so "current" is cut to "cur".
  EXPECT_TRUE(automated.askText("Q", buffer, 4, "current", "", true));
  EXPECT_STREQ(buffer, "cur");
  char untouched[4] = "abc";
  // With size 0 there is no room even for a terminator, so the buffer must not be touched.
  EXPECT_TRUE(automated.askText("Q", untouched, 0, "x", "", true));
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(automated.askBinaryChoice("Q", 1, "yes", "no", false, false), 1);
  // The default comes back unchecked: index 5 is returned although the list has one option and
  // there is no enabled array.
  EXPECT_EQ(automated.askChoice("Q", 5, optionsOf({"a"}), nullptr), 5);
  // The "%s" must come out as it stands, which shows that the text is not used as a format string.
  // showText adds no newline here, while printText does.
  automated.showText("shown 100%s");
  EXPECT_EQ(out.text(), "shown 100%s");
  automated.printText(" printed 100%s");
  EXPECT_EQ(out.text(), "shown 100%s printed 100%s\n");
}

TEST(AutomatedInput, FinishReportsTheOutcome) {
  const struct {
    bool uninstaller;
    bool failed;
    const char *text;
  } rows[] = {
      {false, false, "Automatic installation was successful!\n"},
      {true, false, "Automatic uninstallation was successful!\n"},
      {false, true, "The automatic installer has encountered an ERROR!\n"},
      {true, true, "The automatic uninstaller has encountered an ERROR!\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    Capture out;
    Automated automated(nullptr, row.uninstaller, out.file);
    // finish returns true for a failed run as well. The outcome shows only in the printed text.
    EXPECT_TRUE(automated.finish(row.failed));
    EXPECT_EQ(out.text(), row.text);
  }
}

namespace {

// Returns a value that differs from the stored codes -4 and 0, so the result shows where it came
// from.
int returnsSeven(MainProcedureContext *) { return 7; }

} // namespace

TEST(GenericUI, InputProviderByMode) {
  testsupport::ScratchFolder folder;
  testsupport::writeWholeFile(folder.file("answers.xml"), "<DefValues/>");
  struct Row {
    const char *name;
    std::string mode;
    bool automated;
    bool uninstaller;
    // Only the end of the path is compared, because the scratch folder in front of it varies. It
    // is null in the rows that expect a User, where it is not read.
    const char *path;
  } rows[] = {
      {"uninstall", "uninstall", false, true, nullptr},
      {"autoUninstall", "autoUninstall", true, true, ""},
      {"autoInstall", "autoInstall", true, false, ""},
      {"answer file", folder.file("answers.xml"), true, false, "answers.xml"},
      {"missing answer file falls back to the user", folder.file("missing.xml"), false, false, nullptr},
      {"empty", "", false, false, nullptr},
      {"modes compare case-sensitively", "AUTOINSTALL", false, false, nullptr},
  };
  // One host serves all rows, so each call of initInputProvider has to replace the provider left
  // by the row before.
  ConsoleUI host(false, 0, 0);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(host.initInputProvider(row.mode.c_str()), 0);
    ASSERT_TRUE(host.inputProvider);
    if (row.automated) {
      auto *automated = dynamic_cast<Automated *>(host.inputProvider.get());
      ASSERT_NE(automated, nullptr);
      EXPECT_EQ(automated->uninstaller, row.uninstaller);
      std::string path = automated->answerFilePath;
      // The length is checked first because the subtraction is unsigned: for a path shorter than
      // expected it would wrap around and substr would throw. The whole path is compared then, and
      // the row fails with a readable message.
      EXPECT_EQ(path.size() >= strlen(row.path) ? path.substr(path.size() - strlen(row.path)) : path, row.path);
    } else {
      auto *user = dynamic_cast<User *>(host.inputProvider.get());
      ASSERT_NE(user, nullptr);
      EXPECT_EQ(user->uninstaller, row.uninstaller);
    }
  }
}

TEST(GenericUI, StoredExitCodeWinsOverTheProcedure) {
  ConsoleUI host(false, 0, 0);
  EXPECT_EQ(host.runMainProcedure(returnsSeven, nullptr), 7);
  host.setExitCode(-4);
  EXPECT_EQ(host.runMainProcedure(returnsSeven, nullptr), -4);
  // A stored 0 also wins over the procedure's 7, so zero cannot serve as the mark for "nothing
  // stored".
  host.setExitCode(0);
  EXPECT_EQ(host.runMainProcedure(returnsSeven, nullptr), 0);
}
