/*
 * Drives the console sinks through their public calls and looks at the bytes that come out. The
 * formatting tests print to a console that records each Write, so prefix, text and line end can be
 * compared one by one without a file. The file tests open a sink in a scratch folder, print, and
 * read the file back, with attention to the flag that remembers lost output. An ErrorRef tests
 * true when it holds an error, so ASSERT_FALSE around Open or Close means success.
 */
#include "foundation/PConsole.h"

#include "foundation/PStream.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;

namespace {

// Keeps every Write call apart.
class RecordingConsole : public PConsole {
public:
  // The length decides how much is kept, and a write of zero bytes still adds an entry. The tests
  // rely on that when they count three writes per line.
  void Write(const char *data, int length) override { writes.emplace_back(data, static_cast<size_t>(length)); }
  std::vector<std::string> writes;
};

// A file stream that takes at most `room` more bytes, as a full disk does.
class FullFileStream : public PFileStream {
public:
  explicit FullFileStream(int room) : room_(room) {}
  ErrorRef Write(const void *data, int length, int *written) override {
    // A shortage is no error here: the caller gets the base class's result and a `written` below
    // what it asked for. With room 2, a write of 8 bytes passes 2 on and leaves room 0.
    int take = length < room_ ? length : room_;
    room_ -= take;
    return PFileStream::Write(data, take, written);
  }

private:
  int room_;
};

// Matches the shape only, not the time itself. The day has no leading zero, while hour, minute and
// second have two digits.
const char *const kStamp = R"(\[\d{4}/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/[1-9]\d?\|\d\d:\d\d:\d\d\])";

} // namespace

TEST(PConsole, LinePrefixes) {
  // The flags add up: 1 is the line number, 2 the timestamp, 4 the thread id, so 3 is number and
  // timestamp. In the output the thread id stands between the other two, whatever the bit order.
  struct Row {
    const char *name;
    int flags;
    std::string pattern; // of the whole line
  };
  const Row rows[] = {
      {"default: number and timestamp", 3, std::string(R"(   0:  )") + kStamp + "    hello\r\n"},
      {"all three", 7, std::string(R"(   0:  \[TID:0x[0-9A-F]{8}\] )") + kStamp + "    hello\r\n"},
      {"number only", 1, "   0:  hello\r\n"},
      {"thread id only", 4,
       R"(\[TID:0x[0-9A-F]{8}\] hello)"
       "\r\n"},
      {"timestamp only", 2, std::string(kStamp) + "    hello\r\n"},
      {"none", 0, "hello\r\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new console per row starts the numbering at 0 again, which the patterns with "   0:  "
    // need.
    RecordingConsole console;
    console.prefixFlags = row.flags;
    console.Print("%s", "hello");
    ASSERT_EQ(console.writes.size(), 3u); // prefix (also when empty), text, line end
    EXPECT_EQ(console.writes[1], "hello");
    EXPECT_EQ(console.writes[2], "\r\n");
    std::string line = console.writes[0] + console.writes[1] + console.writes[2];
    EXPECT_TRUE(std::regex_match(line, std::regex(row.pattern))) << line;
  }
  RecordingConsole withId;
  withId.prefixFlags = 4;
  withId.PrintLine("x");
  char expected[32];
  // The pattern rows accept eight hex digits of whatever value, so this compares with the id of
  // the thread that made the call.
  snprintf(expected, sizeof expected, "[TID:0x%08X] ", static_cast<unsigned>(GetCurrentThreadId()));
  EXPECT_EQ(withId.writes[0], expected);
}

TEST(PConsole, LineNumbersCountOnlyWhileShown) {
  RecordingConsole console;
  console.prefixFlags = 1;
  console.Print("a");
  console.Print("b");
  console.prefixFlags = 0;
  console.Print("c");
  console.prefixFlags = 1;
  console.Print("d");
  // Four lines of three writes each put the prefixes at 0, 3, 6 and 9. Line "c" is printed without
  // the number flag and takes no number, so "d" becomes 2 and the counter ends at 3.
  ASSERT_EQ(console.writes.size(), 12u);
  EXPECT_EQ(console.writes[0], "   0:  ");
  EXPECT_EQ(console.writes[3], "   1:  ");
  EXPECT_EQ(console.writes[6], "");
  EXPECT_EQ(console.writes[9], "   2:  ");
  EXPECT_EQ(console.lineCounter, 3);
}

TEST(PConsole, FormattingAlertsLongLinesAndDisabledSink) {
  RecordingConsole console;
  console.prefixFlags = 0;
  console.Print("%s%c%s", "A", '\t', "B");
  EXPECT_EQ(console.writes[1], "A\tB");
  console.Alert("disk %s", "full");
  // Three writes per call put the texts at 1, 4, 7 and 10. The alert mark belongs to the text
  // write, not to the prefix.
  EXPECT_EQ(console.writes[4], "*** ALERT! disk full");
  console.Print("%s", "100% %s"); // outside text goes in through "%s"
  EXPECT_EQ(console.writes[7], "100% %s");
  std::string longText(5000, 'w');
  console.Print("%s!", longText.c_str());
  EXPECT_EQ(console.writes[10], longText + "!");

  // Numbering is switched on first, as the counter would stay 0 without it even if a disabled sink
  // still counted lines.
  console.prefixFlags = 1;
  console.enabled = 0;
  console.Print("hidden");
  console.Alert("hidden");
  console.PrintLine("hidden");
  EXPECT_EQ(console.writes.size(), 12u);
  EXPECT_EQ(console.lineCounter, 0);
}

// A value with line breaks forges no line of its own in a log that escapes them.
TEST(PConsole, EscapedControlCharactersStartNoLine) {
  RecordingConsole console;
  console.prefixFlags = 0;
  console.escapeControls = true;
  console.Print("value=%s", "a\r\n   1:  [2026/Jan/1|00:00:00]    forged\tx\x01\x7f\xc3\xa9");
  ASSERT_EQ(console.writes.size(), 3u);
  // CR, LF and TAB become letter escapes, other control bytes and 0x7F become \x with two
  // upper-case digits. The bytes 0xC3 0xA9 are a UTF-8 character and pass unchanged.
  EXPECT_EQ(console.writes[1], "value=a\\r\\n   1:  [2026/Jan/1|00:00:00]    forged\\tx\\x01\\x7F\xc3\xa9");
  EXPECT_EQ(console.writes[2], "\r\n");
  console.escapeControls = false;
  console.Print("%s", "a\tb");
  EXPECT_EQ(console.writes[4], "a\tb") << "other sinks, the action log among them, keep their TABs";
}

TEST(PConsole, AlertSitsBetweenThePrefixesAndTheText) {
  RecordingConsole console;
  console.prefixFlags = 3;
  console.Alert("%d left", 3);
  std::string line = console.writes[0] + console.writes[1] + console.writes[2];
  EXPECT_TRUE(std::regex_match(line, std::regex(std::string(R"(   0:  )") + kStamp +
                                                R"(    \*\*\* ALERT! 3 left)"
                                                "\r\n")))
      << line;
}

TEST(LogTimestamp, Format) {
  struct Row {
    const char *name;
    int year, month, day, hour, minute, second;
    const char *expected;
  };
  // The month counts from 0 as in struct tm, so 11 is December and 2 is March. Values outside 0 to
  // 11 are moved to the nearest end.
  const Row rows[] = {
      {"December", 2024, 11, 24, 23, 59, 58, "[2024/Dec/24|23:59:58]"},
      {"day without leading zero", 2024, 2, 5, 9, 7, 3, "[2024/Mar/5|09:07:03]"},
      {"month below 0 counts as January", 2020, -1, 1, 0, 0, 0, "[2020/Jan/1|00:00:00]"},
      {"month above 11 counts as December", 2020, 12, 31, 1, 2, 3, "[2020/Dec/31|01:02:03]"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    struct tm time = {};
    time.tm_year = row.year - 1900;
    time.tm_mon = row.month;
    time.tm_mday = row.day;
    time.tm_hour = row.hour;
    time.tm_min = row.minute;
    time.tm_sec = row.second;
    char buffer[64];
    formatLogTime(buffer, &time);
    EXPECT_STREQ(buffer, row.expected);
  }
  // The buffer starts non-empty, so the empty string shows that a null time still writes a
  // terminator.
  char buffer[64] = "x";
  formatLogTime(buffer, nullptr);
  EXPECT_STREQ(buffer, "");
  formatLogTimestamp(buffer);
  EXPECT_TRUE(std::regex_match(std::string(buffer), std::regex(kStamp))) << buffer;
}

TEST(PFileConsole, NeverOpenedSinkWritesNothing) {
  PFileConsole console;
  EXPECT_FALSE(console.IsOpen());
  console.Print("dropped %d", 1);
  EXPECT_EQ(console.stream, nullptr);
  // Output to a sink that has no stream is dropped on purpose and does not count as a lost write.
  EXPECT_FALSE(console.HasWriteFailed());
  EXPECT_FALSE(console.Close());
}

TEST(PFileConsole, WritesLinesWithCrLfAndReopenTruncates) {
  ScratchFolder folder;
  std::string path = folder.file("debug.log");
  PFileConsole console;
  ASSERT_FALSE(console.Open(path.c_str(), 0));
  EXPECT_TRUE(console.IsOpen());
  console.Print("first");
  console.Print("second");
  // Read while the sink is still open: both lines have to be in the file without a Close.
  std::string content = readWholeFile(path);
  std::string line = std::string(R"(   \d:  )") + kStamp + "    ";
  EXPECT_TRUE(std::regex_match(content, std::regex(line + "first\r\n" + line + "second\r\n"))) << content;
  EXPECT_EQ(content.substr(0, 7), "   0:  ");

  // Append mode keeps the lines; flags 0 truncates.
  console.prefixFlags = 0;
  ASSERT_FALSE(console.Open(path.c_str(), 1));
  console.Print("third");
  EXPECT_EQ(readWholeFile(path), content + "third\r\n");
  ASSERT_FALSE(console.Open(path.c_str(), 0));
  console.Print("fresh");
  EXPECT_FALSE(console.Close());
  EXPECT_EQ(readWholeFile(path), "fresh\r\n");
  EXPECT_EQ(console.stream, nullptr);
  // Only the first two lines were numbered, and neither reopening nor closing sets the counter
  // back.
  EXPECT_EQ(console.lineCounter, 2);
  EXPECT_FALSE(console.HasWriteFailed());
}

TEST(PFileConsole, DisabledSinkLeavesTheFileAlone) {
  ScratchFolder folder;
  std::string path = folder.file("quiet.log");
  PFileConsole console;
  ASSERT_FALSE(console.Open(path.c_str(), 0));
  console.enabled = 0;
  console.Print("nothing");
  EXPECT_EQ(readWholeFile(path), "");
  EXPECT_EQ(console.lineCounter, 0);
  (void)console.Close(); // always no error
}

TEST(PFileConsole, LostWritesSetTheFailureFlag) {
  ScratchFolder folder;

  // Open failed: the stream stays attached but not open.
  PFileConsole notOpened;
  ErrorRef error = notOpened.Open(folder.file("missing\\dir\\x.log").c_str(), 0);
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(notOpened.IsOpen());
  EXPECT_NE(notOpened.stream, nullptr);
  // The failed Open alone leaves the flag clear; the first line that cannot be written sets it.
  EXPECT_FALSE(notOpened.HasWriteFailed());
  notOpened.Print("lost");
  EXPECT_TRUE(notOpened.HasWriteFailed());
  (void)notOpened.Close(); // always no error

  // The stream was closed underneath the sink.
  PFileConsole closed;
  ASSERT_FALSE(closed.Open(folder.file("closed.log").c_str(), 0));
  closed.Print("kept");
  EXPECT_FALSE(closed.HasWriteFailed());
  ASSERT_FALSE(closed.stream->Close());
  closed.Print("lost");
  EXPECT_TRUE(closed.HasWriteFailed());
  // Sticky: a later good line does not clear it.
  ASSERT_FALSE(closed.Open(folder.file("closed.log").c_str(), 1));
  closed.Print("after");
  EXPECT_TRUE(closed.HasWriteFailed());
  closed.ClearWriteFailed();
  EXPECT_FALSE(closed.HasWriteFailed());
  (void)closed.Close(); // always no error

  // WriteFile itself fails: a handle without write access.
  std::string path = folder.file("readonly.log");
  ASSERT_TRUE(testsupport::writeWholeFile(path, ""));
  PFileConsole failing;
  failing.stream = new PFileStream();
  // The open succeeds because the file exists and only reading is asked for, so the failure comes
  // from the write itself.
  ASSERT_FALSE(failing.stream->OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, StreamOpenMode::kExisting));
  failing.Print("lost");
  EXPECT_TRUE(failing.HasWriteFailed());
  (void)failing.Close(); // always no error
  EXPECT_EQ(readWholeFile(path), "");
}

TEST(PFileConsole, ShortWriteToAFullStreamSetsTheFailureFlag) {
  ScratchFolder folder;
  std::string path = folder.file("full.log");
  PFileConsole console;
  console.prefixFlags = 0;
  auto *full = new FullFileStream(8);
  console.stream = full;
  ASSERT_FALSE(full->Create(path.c_str(), 0));
  // With no prefix, "fits" and its line end take 6 of the 8 bytes. "too long" then gets only 2
  // bytes in, which makes it the short write.
  console.Print("fits");
  EXPECT_FALSE(console.HasWriteFailed());
  console.Print("too long");
  EXPECT_TRUE(console.HasWriteFailed());
  console.Print("dropped");
  (void)console.Close(); // always no error
  // The cut line is taken off again and nothing follows it: the file ends with whole lines.
  EXPECT_EQ(readWholeFile(path), "fits\r\n");
}
