/*
 * Checks what the console user interface prints, asks and returns for pages, documents, paging,
 * cancelling, confirmations, messages and whole runs. Most tests build an installer double, attach
 * a console to it, queue answers or window sizes, make one call and then compare the captured
 * output with the recorded questions. The later tests swap the scripted provider for a real one
 * fed from a file and run the page loop to its end. Message output goes through replaced colour
 * hooks instead of the capture file, so those tests look at shared buffers that are cleared for
 * each row.
 */
#include "console/ConsoleUI.h"

#include "engine/ExitCodes.h"
#include "foundation/ConsoleColour.h"
#include "foundation/WinApi.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using consoletest::Capture;
using consoletest::ConsoleTestInstaller;
using consoletest::ScriptedInput;

namespace {

using Calls = std::vector<std::string>;

// Payload texts by alias, and a count of every expansion and condition evaluation.
class PageInstaller : public ConsoleTestInstaller {
public:
  // The buffer is allocated with one byte more than the reported size, so the data ends in a zero
  // that the size does not count. This class keeps no pointer to it; the buffer is handed over
  // through out. An alias that is not in the map gives an error and leaves out unchanged.
  ErrorRef GetAliasData(const char *alias, AliasData &out) override {
    auto found = payload.find(alias ? alias : "");
    if (found == payload.end())
      return makeError("PageInstaller::GetAliasData", -1, "no alias %s", alias);
    out.size = static_cast<int64_t>(found->second.size());
    out.data = static_cast<unsigned char *>(malloc(found->second.size() + 1));
    memcpy(out.data, found->second.c_str(), found->second.size() + 1);
    return ErrorRef();
  }
  // Counting happens before the real expansion runs, so a test can take the count, make a call and
  // prove that the call expanded nothing.
  int expandVariables(const char *text, SharedString &out, bool stop) override {
    ++expansions;
    return Installer::expandVariables(text, out, stop);
  }
  int evaluateCondition(const char *condition) override {
    ++evaluations;
    return Installer::evaluateCondition(condition);
  }
  std::map<std::string, std::string> payload;
  int expansions = 0;
  int evaluations = 0;
};

// A console with a scripted input, printing into a file, with a console window of a given size.
class TestConsole : public ConsoleUI {
public:
  // The provider object belongs to inputProvider, while input is a plain pointer to the same
  // object for queueing answers and reading calls. A test that resets inputProvider must not use
  // input afterwards. The output stream stays owned by capture.
  TestConsole(Installer &target, int quietValue, bool uninstallerFlag = false)
      : ConsoleUI(uninstallerFlag, 0, quietValue) {
    installer = &target;
    out = capture.file;
    input = new ScriptedInput;
    inputProvider.reset(input);
  }
  // With no sizes queued there is no console window. Otherwise heights are used up in order and
  // the last one stays: {5, 1} answers 5 once and 1 from then on.
  bool readConsoleSize(int *columns, int *rows) override {
    if (sizes.empty())
      return false;
    *columns = 80;
    *rows = sizes.front();
    if (sizes.size() > 1)
      sizes.erase(sizes.begin());
    return true;
  }
  std::string printed() { return capture.text(); }

  Capture capture;
  ScriptedInput *input;
  std::vector<int> sizes;
};

// Page 0 mixes texts, an image and a field; page 1 names payloads with differing Details lists,
// upper and lower case and a trailing option, to show which of them select mark-up. The Skip value
// of the cancel message is a variable, so a test that needs it must define QUIET_CANCEL.
const char kPages[] = R"(<QuirnGroupInstallation>
  <Desc><ProductDesc><AbortMessages>
    <Cancel Skip="[QUIET_CANCEL]">Stop the setup of [NAME]?</Cancel>
    <AbortBusy>Busy with [NAME]</AbortBusy>
  </AbortMessages></ProductDesc></Desc>
  <Dialogs>
    <Welcome>
      <Text>Hello [NAME]</Text>
      <Text Condition="0">hidden text</Text>
      <Image>logo.png</Image>
      <Text>Second line</Text>
      <Field Type="EditBox" Label="Name">NAME</Field>
    </Welcome>
    <Notes>
      <RichEditText Details="quirnMARKDOWN">notes</RichEditText>
      <PlainEditText Details="Bold;Wrap">licence</PlainEditText>
      <HtmlEditText Details="Bold;QuirnMarkdown=1">notes</HtmlEditText>
      <PlainEditText Details="QuirnMarkdown" Condition="0">notes</PlainEditText>
      <RichEditText Details="QuirnMarkdown">missing</RichEditText>
      <RichEditText Details="QuirnMarkdown;Other">rtf</RichEditText>
      <RichEditText>broken</RichEditText>
      <HtmlEditText Details="Bold">about</HtmlEditText>
      <PlainEditText>licence16</PlainEditText>
    </Notes>
  </Dialogs>
</QuirnGroupInstallation>)";

} // namespace

// The banner needs both dialog 0 and a console that is not quiet. The last two rows each break one
// of these conditions and expect no output at all.
TEST(ConsoleUI, BannerOnTheFirstDialogUnlessQuiet) {
  const struct {
    const char *name;
    int quiet;
    bool uninstaller;
    int dialog;
    const char *text;
  } rows[] = {
      {"installer", 0, false, 0,
       "*******************************\n* Quirn Group installer       *\n*******************************\n"},
      {"uninstaller", 0, true, 0,
       "*******************************\n* Quirn Group uninstaller     *\n*******************************\n"},
      {"quiet", 1, false, 0, ""},
      {"later dialog", 0, false, 1, ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    TestConsole console(installer, row.quiet, row.uninstaller);
    EXPECT_EQ(console.showDialog(row.dialog), 0);
    EXPECT_EQ(console.printed(), row.text);
  }
}

// Texts are remembered for the page shown last, while its fields are asked at every showing.
// Showing page 1 in between clears that memory, so page 0 prints again with the value typed most
// recently.
TEST(ConsoleUI, PageTextsPrintOnceButFieldsAskAgain) {
  PageInstaller installer;
  installer.load(kPages);
  installer.define("NAME", "Ann\x01\x7f");
  TestConsole console(installer, 0);
  console.input->answers = {"Bob", "Carl"};
  console.showSubDialog(0, -1);
  EXPECT_EQ(console.printed(), "Hello Ann\nSecond line\n") << "control characters are dropped";
  console.showSubDialog(0, -1);
  EXPECT_EQ(console.printed(), "Hello Ann\nSecond line\n") << "a page shown again prints nothing new";
  // The provider gets the raw value with its control characters, although the printed text dropped
  // them. The second question offers "Bob", which proves that the first answer was stored in the
  // variable.
  EXPECT_EQ(console.input->calls, (Calls{"text Name [Ann\x01\x7f|]", "text Name [Bob|]"}));
  EXPECT_EQ(installer.value("NAME"), "Carl");
  // Another page in between starts the page over.
  console.showSubDialog(1, -1);
  console.showSubDialog(0, -1);
  // Page 1 has printed too by now, so this searches for the new greeting instead of comparing the
  // whole output.
  EXPECT_NE(console.printed().find("Hello Carl\nSecond line\n"), std::string::npos) << console.printed();
}

// Being quiet silences the page's texts and the banner but not its questions, since an answer may
// still be needed to set a variable.
TEST(ConsoleUI, QuietPrintsNoPageTextsButAsksTheFields) {
  PageInstaller installer;
  installer.load(kPages);
  installer.define("NAME", "Ann");
  TestConsole console(installer, 1);
  console.input->answers = {"Bob"};
  console.showDialog(0);
  EXPECT_EQ(console.printed(), "");
  EXPECT_EQ(console.input->calls, Calls{"text Name [Ann|]"});
}

TEST(ConsoleUI, PayloadTextsPauseAndShowEveryKind) {
  PageInstaller installer;
  installer.load(kPages);
  installer.payload["notes"] = "Some *notes*";
  installer.payload["licence"] = "LICENCE TERMS\r\n\r\n1. Use it *as is*.\r\n";
  // This is UTF-16 little-endian text with its byte order mark: 2 bytes for the mark and 9
  // characters of 2 bytes make 20. The length must be given because the zero bytes would otherwise
  // end the string at the first letter.
  installer.payload["licence16"] = std::string("\xff\xfeL\0i\0c\0\xe9\0n\0c\0e\0\r\0\n\0", 20);
  installer.payload["about"] = "<html><head><title>Title</title><style>p { color: red }</style></head>\r\n"
                               "<body><h1>About</h1><p>One &amp;\r\n   <b>two</b></p><ul><li>a</li><li>b</li></ul>"
                               "<!-- not shown --></body></html>";
  installer.payload["rtf"] = "{\\rtf1 Plain \\b bold\\b0  text}";
  installer.payload["broken"] = "{\\rtf1 never closed";
  TestConsole console(installer, 0);
  console.showSubDialog(1, -1);
  std::string printed = console.printed();
  // A plain-text licence is printed as written, an HTML one as its text; the rich text named
  // "quirnMARKDOWN" and the HTML text listing it are mark-up; the one whose condition fails and
  // the missing payload print nothing; "QuirnMarkdown;Other" is RTF; malformed RTF says that it
  // cannot be shown.
  EXPECT_NE(printed.find("LICENCE TERMS\n\n1. Use it *as is*.\n"), std::string::npos) << printed;
  // The title and the style sheet are left out, the entity becomes "&", the line break with its
  // spaces shrinks to one space, and list items get a dash.
  EXPECT_NE(printed.find("About\n\nOne & two\n\n- a\n- b\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Title"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("color"), std::string::npos) << printed;
  // The accented letter arrives as one UTF-16 unit and leaves as two UTF-8 bytes.
  EXPECT_NE(printed.find("Lic\xc3\xa9nce\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\r'), std::string::npos) << printed;
  // The stars of the plain licence are genuine text, so they are taken out here. After that, a
  // star found further down can only be mark-up that was not converted.
  printed.replace(printed.find("*as is*"), 7, "as is");
  // The phrase must occur exactly twice, once for the rich text and once for the HTML text that
  // select mark-up. A third occurrence would mean that the element with condition 0 was shown.
  size_t first = printed.find("Some notes");
  ASSERT_NE(first, std::string::npos) << printed;
  size_t second = printed.find("Some notes", first + 1);
  ASSERT_NE(second, std::string::npos) << printed;
  EXPECT_EQ(printed.find("Some notes", second + 1), std::string::npos) << printed;
  EXPECT_EQ(printed.find('*'), std::string::npos) << "emphasis marks are mark-up, not text: " << printed;
  EXPECT_NE(printed.find("Plain bold text", second), std::string::npos) << printed;
  EXPECT_EQ(printed.find("never"), std::string::npos) << printed;
  EXPECT_NE(printed.find("This document could not be shown.\n"), std::string::npos) << printed;
  // Page 1 has nine elements and one is ruled out by its condition, which leaves eight pauses. The
  // missing payload is among them: it prints nothing but still waits. No window size is queued, so
  // no paging prompts are mixed in.
  EXPECT_EQ(console.input->calls, Calls(8, "wait Press Enter to continue..."));
}

// A document that yields no text prints one fixed sentence, and the log gives the cause. A partly
// readable one prints what it can: with an unknown code page the byte e9 becomes the replacement
// character, and only the log mentions it. A null logged field means that the log must not mention
// RTF at all.
TEST(ConsoleUI, RtfPagesWithoutTextSayItAndTheLogSaysWhy) {
  struct Row {
    const char *name;
    const char *rtf;
    const char *printed;
    const char *logged;
  };
  const Row rows[] = {
      {"a group left open", "{\\rtf1 never closed", "This document could not be shown.\n",
       "WARNING: The RTF document 'broken' could not be shown: a group is left open at the end"},
      {"tables and blanks only", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\par }", "This document could not be shown.\n",
       "WARNING: The RTF document 'broken' could not be shown: it holds no text"},
      {"a code page the system does not know", "{\\rtf1\\ansicpg9999 a\\'e9}", "a\xef\xbf\xbd\n",
       "WARNING: The RTF document 'broken' is shown in part: code page 9999 is not known"},
      {"accents and CJK", "{\\rtf1\\ansi Caf\\'e9 {\\b M\\u252?ller} \\u26085?\\u26412?}",
       "Caf\xc3\xa9 M\xc3\xbcller \xe6\x97\xa5\xe6\x9c\xac\n", nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PageInstaller installer;
    installer.load(kPages);
    enginetest::RecordingLog log;
    installer.setLogConsole(&log, 1);
    installer.payload["broken"] = row.rtf;
    TestConsole console(installer, 1);
    // The console is quiet, yet the text is printed: this direct call does not go through the page
    // logic that suppresses texts.
    console.showPayloadText("broken", ConsoleUI::PayloadText::Rtf);
    EXPECT_EQ(row.printed, console.printed());
    if (row.logged)
      EXPECT_NE(log.text.find(row.logged), std::string::npos) << log.text;
    else
      EXPECT_EQ(log.text.find("RTF document"), std::string::npos) << log.text;
  }
}

// No blank line separates the paragraph from the list, and still the list is recognised. In the
// output an item is followed by an empty line, the last one included.
TEST(ConsoleUI, AListRightUnderAParagraphPrintsItsMarkers) {
  ConsoleTestInstaller installer;
  TestConsole console(installer, 1);
  console.showMarkupText("Before you start:\n* Close every program.\n* Save your work.");
  EXPECT_EQ("Before you start:\n- Close every program.\n\n- Save your work.\n\n", console.printed());
}

// A stray or unbalanced marker is text: the rest of the document keeps its mark-up.
TEST(ConsoleUI, StrayMarkersPrintAsWrittenAndTheRestAsMarkup) {
  ConsoleTestInstaller installer;
  enginetest::RecordingLog log;
  installer.setLogConsole(&log, 1);
  TestConsole console(installer, 1);
  console.showMarkupText("a ** b");
  console.showMarkupText("*fine*");
  // One text mixes three kinds of plain markers with a real one: an opening pair that never
  // closes, underscores inside a file name, and stars with spaces on both sides stay as written,
  // while the pair around "new" is removed.
  console.showMarkupText("**never closed\n\n- file_name_v2.txt is *new*\n- 2 * 3 * 4");
  EXPECT_EQ("a ** b\nfine\n**never closed\n\n- file_name_v2.txt is new\n\n- 2 * 3 * 4\n\n", console.printed());
  EXPECT_EQ(log.text.find("WARNING: Mark-up text could not be parsed"), std::string::npos) << log.text;
}

// A window of 5 rows gives pages of 3 lines, two fewer than its height. Seven lines pause after 3,
// after 6 and at the end, which makes 3; six lines pause after 3 and 6, and the second pause also
// serves as the last. A height of 2 leaves no room for a line, so paging is off. With {5, 1} the
// first page pauses and the rest follows at once.
TEST(ConsoleUI, LongTextsPauseAfterEveryScreenPage) {
  const struct {
    const char *name;
    int quiet;
    std::vector<int> sizes;
    const char *text;
    size_t pauses;
  } rows[] = {
      {"pause every three lines and at the end", 0, {5}, "1\n2\n3\n4\n5\n6\n7\n", 3},
      {"no second pause right at the end", 0, {5}, "1\n2\n3\n4\n5\n6\n", 2},
      {"short text gets its last pause", 0, {5}, "1\n", 1},
      {"quiet prints without pauses", 1, {5}, "1\n2\n3\n4\n5\n6\n7\n", 0},
      {"no console prints at once", 0, {}, "1\n2\n3\n4\n5\n6\n7\n", 0},
      {"a tiny window prints at once", 0, {2}, "1\n2\n3\n4\n5\n6\n7\n", 0},
      {"window shrinking away stops the pauses", 0, {5, 1}, "1\n2\n3\n4\n5\n6\n7\n", 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    TestConsole console(installer, row.quiet);
    console.sizes = row.sizes;
    console.printPagedText(row.text);
    EXPECT_EQ(console.input->calls.size(), row.pauses);
    // The prompt starts with a line break and differs from the one used between page texts, so the
    // two kinds of pause can be told apart.
    for (const std::string &call : console.input->calls)
      EXPECT_EQ(call, "wait \nPress ENTER for the next page...");
    std::string printed = console.printed();
    // Every line arrives exactly once, in order.
    std::string lines;
    // Only the digits are kept, because pausing may add other characters to the output.
    for (char c : printed)
      if (c >= '1' && c <= '9')
        lines += c;
    // A line is one digit and one line break, so length 14 means seven lines, 12 means six, and
    // the remaining row has a single line.
    EXPECT_EQ(lines, std::string(row.text).size() == 14   ? "1234567"
                     : std::string(row.text).size() == 12 ? "123456"
                                                          : "1");
  }
}

TEST(ConsoleUI, ConfirmedExitStopsPaging) {
  class ExitingInstaller : public ConsoleTestInstaller {
  public:
    int isExitConfirmed() override { return ++checks > 1; }
    int checks = 0;
  } installer;
  TestConsole console(installer, 0);
  console.sizes = {5};
  console.printPagedText("1\n2\n3\n4\n5\n6\n7\n");
  EXPECT_EQ(console.printed(), "1\n2\n3\n\n\n\n");
}

// The console control handler's thread answers from the copy the main thread published and
// never expands or evaluates anything itself.
TEST(ConsoleUI, CtrlCAnswersFromThePublishedAbortMessage) {
  PageInstaller installer;
  installer.load(kPages);
  installer.define("NAME", "Ann");
  installer.define("QUIET_CANCEL", "0");
  TestConsole console(installer, 0);
  // The state change is what makes the copy, so NAME and QUIET_CANCEL have to be defined before
  // it.
  installer.setState(0);
  EXPECT_GT(installer.expansions, 0) << "a state change publishes the expanded message";
  installer.define("NAME", "Bob");
  // The counts are taken after NAME is redefined, so that work done by the definition itself is
  // not blamed on the cancel call.
  int expansions = installer.expansions;
  int evaluations = installer.evaluations;
  // The call returns 0 although the cancel is accepted; the outcome is read from isExitConfirmed
  // and from the provider's abort call.
  EXPECT_EQ(installer.confirmCancel(&console), 0);
  EXPECT_EQ(installer.expansions, expansions);
  EXPECT_EQ(installer.evaluations, evaluations);
  EXPECT_EQ(installer.isExitConfirmed(), 1);
  EXPECT_EQ(console.printed(), "Stop the setup of Ann?\n") << "the copy made before NAME changed";
  EXPECT_EQ(console.input->calls, Calls{"abort"});

  // A new state publishes a new copy, which is why this message already says Bob. The provider is
  // not aborted a second time.
  installer.setState(5);
  EXPECT_EQ(console.confirmCancel(), 0) << "a busy installer is not interrupted";
  EXPECT_EQ(console.printed(), "Stop the setup of Ann?\nBusy with Bob\n");
  EXPECT_EQ(console.input->calls, Calls{"abort"});
}

// No description is loaded, so the built-in texts are used. States 0 and 4 allow the cancel,
// returning 1 and aborting the provider; states 1 and 5 refuse it and leave the provider alone.
TEST(ConsoleUI, CtrlCWithoutMessageByState) {
  const struct {
    const char *name;
    int state;
    int answer;
    const char *text;
  } rows[] = {
      {"running", 1, 0, "\n[CTRL-C] The installation is running and can not be aborted!\n"},
      {"busy", 5, 0, "\n[CTRL-C] The installer is busy and cannot be interrupted\n"},
      {"idle", 0, 1, "\n[CTRL-C] Aborting installation...\n"},
      {"invalid field", 4, 1, "\n[CTRL-C] Aborting installation...\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    TestConsole console(installer, 0);
    installer.setState(row.state);
    EXPECT_EQ(console.confirmCancel(), row.answer);
    EXPECT_EQ(console.printed(), row.text);
    EXPECT_EQ(console.input->calls, row.answer ? Calls{"abort"} : Calls{});
  }
  ConsoleTestInstaller installer;
  // The plain console has neither the installer nor the provider that the test class sets up.
  // Either one missing makes the answer 0 instead of a crash.
  ConsoleUI bare(false, 0, 0);
  EXPECT_EQ(bare.confirmCancel(), 0) << "no installer";
  bare.installer = &installer;
  EXPECT_EQ(bare.confirmCancel(), 0) << "no input provider";
}

// A message that is present but empty and marked to be skipped also suppresses the built-in text.
// The decision still follows the state: 0 lets the cancel through and 1 refuses it.
TEST(ConsoleUI, SkippedEmptyAbortMessagePrintsNothing) {
  const struct {
    int state;
    int answer;
  } rows[] = {{0, 1}, {1, 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.state);
    PageInstaller installer;
    installer.load("<QuirnGroupInstallation><Desc><ProductDesc><AbortMessages><Cancel Skip=\"1\"/>"
                   "<AbortInstall Skip=\"1\"/></AbortMessages></ProductDesc></Desc><Dialogs/>"
                   "</QuirnGroupInstallation>");
    TestConsole console(installer, 0);
    installer.setState(row.state);
    EXPECT_EQ(console.confirmCancel(), row.answer);
    EXPECT_EQ(console.printed(), "");
    EXPECT_EQ(console.input->calls, row.answer ? Calls{"abort"} : Calls{});
  }
}

// The provider answers with the index of the chosen option, so "0" picks OK or yes and gives 1,
// while "1" and the aborted "-1" give 0. OK/Cancel is asked case-sensitively with prefixes
// allowed, yes/no the other way round. A null call means that nothing may be asked, as for empty
// text, a quiet console or an unknown kind, and the queued answer is then simply left over.
TEST(ConsoleUI, ConfirmationsByKind) {
  const struct {
    const char *name;
    int quiet;
    const char *text;
    int kind;
    const char *answer;
    int result;
    const char *call;
  } rows[] = {
      {"empty text", 0, "", 0, "0", 0, nullptr},
      {"quiet answers yes", 1, "Go?", 2, "1", 1, nullptr},
      {"OK", 0, "Go?", 0, "0", 1, "binary Go? 0 OK/Cancel cs prefix"},
      {"Cancel", 0, "Go?", 0, "1", 0, "binary Go? 0 OK/Cancel cs prefix"},
      {"aborted counts as no", 0, "Go?", 0, "-1", 0, "binary Go? 0 OK/Cancel cs prefix"},
      {"aborted yes/no counts as no", 0, "Go?", 2, "-1", 0, "binary Go? 0 yes/no ci whole"},
      {"yes", 0, "Go?", 2, "0", 1, "binary Go? 0 yes/no ci whole"},
      {"no", 0, "Go?", 2, "1", 0, "binary Go? 0 yes/no ci whole"},
      {"information", 0, "Note", 1, "0", 0, "show Note"},
      {"other kind", 0, "Go?", 7, "0", 1, nullptr},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ConsoleTestInstaller installer;
    TestConsole console(installer, row.quiet);
    console.input->answers = {row.answer};
    EXPECT_EQ(console.askConfirmation(row.text, row.kind), row.result);
    EXPECT_EQ(console.input->calls, row.call ? Calls{row.call} : Calls{});
  }
}

TEST(ConsoleUI, StatusAndDetailsLines) {
  ConsoleTestInstaller installer;
  TestConsole console(installer, 0);
  // The line break at the end is removed from the stored status, so the printed line ends in one
  // break and not two.
  console.setStatusText("Copying\n");
  EXPECT_STREQ(console.lastStatus, "Copying");
  console.addDetailsText("Create C:\\x", true);
  // A null text is accepted and adds no line, as the full comparison below shows.
  console.addDetailsText(nullptr, true);
  console.beginProgress();
  // Between beginProgress and endProgress a status text is not printed, because it would break
  // into the progress line. What remains in the output is a return, 78 blanks to wipe that line,
  // and a line end.
  console.setStatusText("held back");
  console.endProgress();
  console.setStatusText(std::string(400, 's').c_str());
  // A status of 400 characters is cut to 303, both in the stored copy and in the output.
  EXPECT_EQ(strlen(console.lastStatus), 303u);
  EXPECT_EQ(console.printed(),
            "Copying\nCreate C:\\x\n\r" + std::string(78, ' ') + "\r\n" + std::string(303, 's') + "\n");

  // A quiet console prints neither status nor details, and ending the progress does not write the
  // wiping blanks either.
  TestConsole quiet(installer, 1);
  quiet.setStatusText("Copying");
  quiet.addDetailsText("Create", false);
  quiet.endProgress();
  EXPECT_EQ(quiet.printed(), "");
}

namespace {

// The hooks are plain functions without an object of their own, so what they record lives in these
// two variables. A test has to clear them before it uses the hooks.
std::string written;
std::vector<uint16_t> attributes;
// The handle only has to be non-null; the other hooks ignore it.
void *fakeOutput() { return &written; }
bool fakeGetAttribute(void *, uint16_t *attribute) {
  *attribute = 7;
  // Reporting 7 as the current attribute gives the tests a known value to expect when the colour
  // is reset.
  return true;
}
void fakeWrite(void *, const char *data, uint32_t length) { written.append(data, length); }
void fakeSetAttribute(void *, uint16_t attribute) { attributes.push_back(attribute); }
const ConsoleColourHooks fakeConsole = {fakeOutput, fakeGetAttribute, fakeWrite, fakeSetAttribute};

} // namespace

// An empty or null caption is replaced by a default one chosen by severity, unless flag 1 is set;
// a caption of its own is used as given. The text with "%s" must come out unchanged, which shows
// that it is never used as a format string. A captionColour of -1 marks the rows that print no
// caption.
TEST(ConsoleUI, MessagesWithDefaultCaptions) {
  const struct {
    const char *name;
    const char *text;
    const char *caption;
    int severity;
    int flags;
    const char *output;
    int captionColour;
  } rows[] = {
      {"error with the default caption", "Broken 100%s", "", 2, 0, "[Quirn Group Installer Error]\nBroken 100%s\n", 4},
      {"warning", "Careful", nullptr, 1, 0, "[Quirn Group Installer Warning]\nCareful\n", 6},
      {"information", "Note", "", 0, 0, "[Quirn Group Installer Information]\nNote\n", 2},
      {"own caption", "Text", "Mine", 5, 0, "[Mine]\nText\n", 7},
      {"no default caption with flag 1", "Only text", "", 2, 1, "Only text\n", -1},
      {"empty text prints nothing", "", "Mine", 2, 0, "", -1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    written.clear();
    attributes.clear();
    // The hooks are global, so they are removed again before the results are checked. Left in
    // place, they would catch the coloured output of later tests.
    setConsoleColourHooks(&fakeConsole);
    ConsoleTestInstaller installer;
    TestConsole console(installer, 1);
    EXPECT_EQ(console.showMessage(row.text, row.caption, row.severity, row.flags), 0);
    setConsoleColourHooks(nullptr);
    EXPECT_EQ(written, row.output);
    // The caption is coloured by severity, then the colour is reset before the text.
    if (consoleColourFromEnvironment() && row.captionColour >= 0) {
      ASSERT_GE(attributes.size(), 2u);
      EXPECT_EQ(attributes[0], row.captionColour);
      EXPECT_EQ(attributes[1], 7);
    } else if (row.captionColour < 0) {
      EXPECT_LE(attributes.size(), 1u) << "no colour sequence without a caption";
    }
  }
}

// Only a value that reads as the number zero turns colour off, in decimal or hexadecimal form. An
// unset variable, an empty one and a word leave it on.
TEST(ConsoleUI, ColourSettingFromTheEnvironment) {
  const struct {
    const char *value;
    bool colour;
  } rows[] = {{nullptr, true}, {"0", false}, {"0x0", false}, {"00", false}, {"1", true}, {"word", true}, {"", true}};
  // The variable belongs to the whole process, so its value is kept here and put back at the end.
  // The checks in the loop use EXPECT, not ASSERT, so that a failed row cannot skip the restoring.
  wchar_t saved[64] = L"";
  bool had = GetEnvironmentVariableW(L"QUIRN_INSTALLER_COLOR_OUTPUT", saved, 64) > 0;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.value ? row.value : "<unset>");
    std::wstring value = row.value ? std::wstring(row.value, row.value + strlen(row.value)) : L"";
    // Passing a null value deletes the variable, which is how the unset row differs from the empty
    // one.
    SetEnvironmentVariableW(L"QUIRN_INSTALLER_COLOR_OUTPUT", row.value ? value.c_str() : nullptr);
    EXPECT_EQ(consoleColourFromEnvironment(), row.colour);
  }
  SetEnvironmentVariableW(L"QUIRN_INSTALLER_COLOR_OUTPUT", had ? saved : nullptr);
}

// The installer's error state is read at each finish: the same console first reports a plain
// finish and then a failed one after the flag changes.
TEST(ConsoleUI, FinishTellsTheProviderAboutErrors) {
  class FailedInstaller : public ConsoleTestInstaller {
  public:
    int hasErrors() override { return failed; }
    int failed = 0;
  } installer;
  TestConsole console(installer, 1);
  EXPECT_EQ(console.finishUI(), 0);
  installer.failed = 1;
  console.finishUI();
  EXPECT_EQ(console.input->calls, (Calls{"finish", "finish failed"}));
}

TEST(ConsoleUI, FinishOfACancelledUnattendedRunSaysCancelled) {
  ConsoleTestInstaller installer;
  TestConsole console(installer, 1);
  // The automatic provider writes into the same capture file, so printed() sees its closing line.
  // The exit has to be confirmed before finishUI, because that is what turns the closing line into
  // a cancellation.
  console.inputProvider.reset(new Automated(nullptr, false, console.capture.file));
  installer.confirmExit();
  console.finishUI();
  EXPECT_EQ(console.printed(), "The automatic installation was cancelled.\n");
}

// An automated page waits for its dialog condition; Ctrl-C must end that wait too.
TEST(ConsoleUI, ConfirmedExitEndsTheWaitOfAnAutomatedPage) {
  class WaitingInstaller : public ConsoleTestInstaller {
  public:
    // The condition is never met, so only the confirmed exit can end the wait; it becomes true
    // after five checks. If the wait ignored it, startUI would not return and the test would hang.
    int checkDialogCondition(InstallerUI *) override {
      ++checks;
      return 0;
    }
    int isExitConfirmed() override { return checks >= 5; }
    int checks = 0;
  } installer;
  installer.load("<QuirnGroupInstallation><Dialogs><Wait Special=\"Automated\"/><Finish Special=\"Finish\"/>"
                 "</Dialogs></QuirnGroupInstallation>");
  TestConsole console(installer, 1);
  console.startUI();
  EXPECT_GE(installer.checks, 5);
  EXPECT_EQ(installer.getCurrentDialog(), 0) << "the page is not left";
}

// A question whose answer disables the page's Next (a licence not accepted) ends the run as a
// cancel on that page, with what the user typed; an answer that enables it goes on, and a
// condition no question of the page sets is left to the graphical window.
TEST(ConsoleUI, AnAnswerThatDisablesNextCancelsTheRun) {
  const struct {
    const char *name;
    const char *enable;
    const char *initial;
    const char *typed;
    bool goesOn;
  } rows[] = {
      {"yes typed", "'[ACCEPT]' == '1'", "0", "yes\n", true},
      {"YES typed", "'[ACCEPT]' == '1'", "0", "YES\n", true},
      {"Enter on a default of yes", "'[ACCEPT]' == '1'", "1", "\n", true},
      {"no typed over a default of yes", "'[ACCEPT]' == '1'", "1", "no\n", false},
      {"Enter on a default of no", "'[ACCEPT]' == '1'", "0", "\n", false},
      {"input ended before the answer", "'[ACCEPT]' == '1'", "1", "", false},
      {"no answered where Next needs nothing", "", "1", "no\n", true},
      {"no answered where Next needs what no question sets", "'[OTHER]' == '1'", "1", "no\n", true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    PageInstaller installer;
    // The enable condition of the row is spliced into the Next button between two raw strings.
    // "[ACCEPT]" is replaced by the variable's value, so with the answer "no" the condition
    // compares '0' with '1' and Next is disabled.
    installer.load(std::string(R"(<QuirnGroupInstallation><Dialogs>
      <Licence>
        <PlainEditText Details="QuirnMarkdown">licence</PlainEditText>
        <Field Type="CheckBox" Label="I accept the licence">ACCEPT</Field>
        <Button Name="Next" x="10" y="10" EnableCondition=")") +
                   row.enable + R"(">&amp;Next</Button>
      </Licence>
      <Done Special="Finish"><Text>Done</Text></Done>
    </Dialogs></QuirnGroupInstallation>)");
    installer.payload["licence"] = "The terms.\n";
    installer.define("ACCEPT", row.initial);
    installer.define("OTHER", "0");
    TestConsole console(installer, 0);
    // The leading line break answers the pause after the licence text, and what follows answers
    // the check box. With nothing typed, the input ends right at the question.
    consoletest::InputFile typed(std::string("\n") + row.typed);
    console.inputProvider.reset(new User(false, typed.file, console.capture.file));
    // This runs the page loop until the finish page is reached or the run is cancelled, so the
    // current dialog tells where it stopped: 1 is the finish page and 0 the licence page.
    console.startUI();
    const std::string printed = console.printed();
    EXPECT_NE(printed.find("The terms."), std::string::npos) << printed;
    if (row.goesOn) {
      EXPECT_FALSE(installer.isExitConfirmed()) << printed;
      EXPECT_EQ(installer.getCurrentDialog(), 1) << printed;
      EXPECT_EQ(console.runResult(0), 0);
    } else {
      EXPECT_TRUE(installer.isExitConfirmed()) << printed;
      EXPECT_EQ(installer.getCurrentDialog(), 0) << "the next page is not entered";
      EXPECT_EQ(console.runResult(0), kExitCancelled);
      EXPECT_EQ(printed.find("Done"), std::string::npos) << printed;
    }
    // The marker is expected only when a typed answer refused the licence. For "no" both sides are
    // false, so it must be there; for ended input both sides are true, so it must be absent
    // although the run is cancelled.
    EXPECT_EQ(printed.find("[NOT ACCEPTED]") == std::string::npos, row.goesOn || !*row.typed) << printed;
  }
}

// The themed product on the console, its pages answered as typed: Enter after its two documents,
// then the licence question. "no" ends the run there as a cancel; "yes" goes on to the options.
TEST(ConsoleUI, TheThemedProductGoesOnOnlyAfterItsLicenceIsAccepted) {
  const struct {
    const char *typed;
    bool goesOn;
  } rows[] = {{"no\n", false}, {"NO\n", false}, {"yes\n", true}, {"\n", true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.typed);
    ConsoleTestInstaller installer;
    enginetest::RecordingLog log;
    installer.setLogConsole(&log, 1);
    ErrorRef error;
    // The order matters: the payload file is opened first, then its tables are loaded, and only
    // then can the description be read for the console.
    installer.init(error, testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/themed.bin").c_str(), 0, 0);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    installer.loadPayloadTables(error);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    TestConsole console(installer, 0);
    // The two line breaks answer the pauses after the documents. A row with only "\n" accepts the
    // default of the licence question, which is yes.
    consoletest::InputFile typed(std::string("\n\n") + row.typed);
    console.inputProvider.reset(new User(false, typed.file, console.capture.file));
    ASSERT_EQ(installer.initFromDescription(&console), 0) << log.text;
    console.startUI();
    const std::string printed = console.printed();
    EXPECT_NE(printed.find("I have read the licence and accept its terms"), std::string::npos) << printed;
    // All rows end as a cancel, including the accepted ones: their typed input runs out on a later
    // page, before the one that says "Ready to install". The options text and the marker are
    // therefore what tells an accepted licence from a refused one.
    EXPECT_TRUE(installer.isExitConfirmed()) << printed;
    EXPECT_EQ(console.runResult(0), kExitCancelled);
    EXPECT_EQ(printed.find("Choose what to install") != std::string::npos, row.goesOn) << printed;
    EXPECT_EQ(printed.find("[NOT ACCEPTED]") == std::string::npos, row.goesOn) << printed;
    EXPECT_EQ(printed.find("Ready to install"), std::string::npos) << printed;
  }
}
