/*
 * Checks how text with escape sequences is turned into console writes and attribute changes. Most
 * tests install fake hooks that record each write and attribute change in one shared event list,
 * so the order of the calls can be compared exactly. The last test uses no hooks and sends the
 * real standard output to a file, where only plain text may arrive. The attribute, the handle and
 * the event list are globals, reset whenever a fake console is created.
 */
#include "foundation/ConsoleColour.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the injected console saw, as "w:<text>" and "a:<hex attribute>" entries.
std::vector<std::string> events;
uint16_t consoleAttribute = 0x07;
bool consoleAnswers = true;
// The fakes ignore the handle, so it is never dereferenced; it only has to differ from
// INVALID_HANDLE_VALUE.
void *consoleHandle = reinterpret_cast<void *>(0x1234);

void *fakeStdOutput() { return consoleHandle; }
bool fakeGetAttribute(void *, uint16_t *attribute) {
  if (!consoleAnswers)
    return false;
  *attribute = consoleAttribute;
  return true;
}
void fakeWrite(void *, const char *data, uint32_t length) { events.push_back("w:" + std::string(data, length)); }
void fakeSetAttribute(void *, uint16_t attribute) {
  char text[16];
  snprintf(text, sizeof text, "a:%02x", attribute);
  events.push_back(text);
}
const ConsoleColourHooks fakeHooks = {fakeStdOutput, fakeGetAttribute, fakeWrite, fakeSetAttribute};

// Must live as long as the calls under test. The destructor takes the hooks out again, which the
// redirection test relies on to reach the real output.
struct InjectedConsole {
  InjectedConsole(uint16_t attribute) {
    events.clear();
    consoleAttribute = attribute;
    consoleAnswers = true;
    consoleHandle = reinterpret_cast<void *>(0x1234);
    setConsoleColourHooks(&fakeHooks);
  }
  ~InjectedConsole() { setConsoleColourHooks(nullptr); }
};

} // namespace

// A colour replaces the foreground and keeps the background: red on 0x1f gives 0x14. Text before a
// sequence is written even when empty, hence the leading "w:" entries. With colours on, the
// starting attribute is set once more at the end, hence the closing "a:07".
TEST(ConsoleColour, AttributeSequences) {
  // The lengths in the last two row names count the escape byte and the digits but not the final
  // m: 1 + 63 = 64 is too long and swallows the tail, 1 + 62 = 63 is still removed as a sequence.
  struct Row {
    const char *name;
    bool colours;
    uint16_t attribute;
    std::string text;
    std::vector<std::string> expected;
  } rows[] = {
      {"colours off removes sequences", false, 0x07, "\x1b[0;31mError\x1b[0m", {"w:Error"}},
      {"colours off drops an unterminated sequence", false, 0x07, "ab\x1b[0;3", {"w:ab"}},
      {"green then reset", true, 0x07, "a\x1b[0;32mb\x1b[0mc", {"w:a", "a:02", "w:b", "a:07", "w:c", "a:07"}},
      {"background is kept", true, 0x1f, "\x1b[0;31mx\x1b[0m", {"w:", "a:14", "w:x", "a:1f", "a:1f"}},
      {"every colour row",
       true,
       0x07,
       "\x1b[0;33m1\x1b[0;34m2\x1b[1;34m3\x1b[0;35m4",
       {"w:", "a:06", "w:1", "a:03", "w:2", "a:0b", "w:3", "a:05", "w:4", "a:07"}},
      {"unknown sequence leaves the attribute", true, 0x07, "a\x1b[0;36mb", {"w:a", "w:b", "a:07"}},
      {"text ends inside a sequence", true, 0x07, "ab\x1b[0;3", {"w:ab", "a:07"}},
      {"sequence of 64 bytes is dropped with the rest",
       true,
       0x07,
       "ok\x1b" + std::string(63, '1') + "m tail",
       {"w:ok", "a:07"}},
      {"sequence of 63 bytes is a sequence",
       true,
       0x07,
       "ok\x1b" + std::string(62, '1') + "m tail",
       {"w:ok", "w: tail", "a:07"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    InjectedConsole console(row.attribute);
    kutils_cprint(row.colours, row.text.c_str());
    EXPECT_EQ(events, row.expected);
  }
}

TEST(ConsoleColour, NothingForEmptyTextsOrAnInvalidHandle) {
  InjectedConsole console(0x07);
  kutils_cprint(true, nullptr);
  kutils_cprint(true, "");
  kutils_cprintf(true, nullptr);
  kutils_cprintf(true, "%s", "");
  consoleHandle = INVALID_HANDLE_VALUE;
  kutils_cprint(true, "\x1b[0;31mred");
  EXPECT_TRUE(events.empty());
}

TEST(ConsoleColour, FailedQueryKeepsTheEarlierAttribute) {
  InjectedConsole console(0x2e);
  kutils_cprint(true, "x");
  events.clear();
  // The first call has seen 0x2e, and that value outlives it. With the query failing, red is
  // applied to the remembered attribute, giving 0x24, and 0x2e is restored at the end.
  consoleAnswers = false;
  kutils_cprint(true, "\x1b[0;31my");
  std::vector<std::string> expected = {"w:", "a:24", "w:y", "a:2e"};
  EXPECT_EQ(events, expected);
}

TEST(ConsoleColour, PrintfFormatsShortAndLongOutput) {
  for (int length : {5, 2047, 2048, 5000}) {
    SCOPED_TRACE(length);
    InjectedConsole console(0x07);
    // One character short, because the format adds the y. A cut at the end would lose the y and
    // show up.
    std::string body(static_cast<size_t>(length) - 1, 'x');
    kutils_cprintf(false, "%s%c", body.c_str(), 'y');
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "w:" + body + "y");
  }
}

TEST(ConsoleColour, RedirectedOutputGetsPlainText) {
  wchar_t folder[MAX_PATH];
  wchar_t path[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  ASSERT_NE(GetTempFileNameW(folder, L"ccl", 0, path), 0u);
  // GetTempFileNameW has already created the file, so CREATE_ALWAYS empties an existing one.
  UniqueFileHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file.valid());
  // The standard handle belongs to the whole process. No ASSERT may stand before it is put back,
  // since an early return would leave later output going to the file.
  HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file.get());
  kutils_cprint(true, "a\x1b[0;32mb\x1b[0mc");
  kutils_cprintf(false, "|%s%d\x1b[0;31m!", "n=", 5);
  SetStdHandle(STD_OUTPUT_HANDLE, previous);
  file.reset();

  FILE *in = _wfopen(path, L"rb");
  ASSERT_NE(in, nullptr);
  char content[64] = "";
  size_t got = fread(content, 1, sizeof content - 1, in);
  fclose(in);
  DeleteFileW(path);
  EXPECT_EQ(std::string(content, got), "abc|n=5!");
}
