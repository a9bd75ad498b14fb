/*
 * Checks that values put into a command line reach the started program unchanged, each inside the
 * argument where the line places it. A line is described as pieces, either fixed text or outside
 * values, which a composer joins in order, with or without the extra escaping for cmd.exe. Lines
 * for a direct start are split again with CommandLineToArgvW and compared with the expected
 * arguments. Lines for cmd.exe are run for real: a child program writes down its arguments, and
 * these must equal what a direct start would give.
 */
#include "foundation/CommandLineValues.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/foundation/TestFolder.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/WideText.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::narrow;
using testsupport::wide;

// One piece of a line: the description's text, or a value from outside it.
struct Piece {
  bool isValue;
  std::string text;
};

Piece t(const char *text) { return {false, text}; }
Piece v(const char *text) { return {true, text}; }

// The pieces go in strictly in order, because the treatment of a value depends on the text before
// it, such as a quote still open. A refusal is reported with EXPECT_TRUE, as the ASSERT macros
// need a function that returns void.
std::string compose(const std::vector<Piece> &pieces, bool cmd) {
  CommandLineComposer composer(cmd);
  for (const Piece &piece : pieces) {
    if (piece.isValue)
      EXPECT_TRUE(composer.value(piece.text)) << piece.text;
    else
      composer.text(piece.text.data(), piece.text.size());
  }
  return composer.line();
}

// The arguments a program gets from the line, as CommandLineToArgvW splits it.
std::vector<std::string> split(const std::string &line) {
  int count = 0;
  // CommandLineToArgvW reads the first token as a program name, under quoting rules of its own. A
  // placeholder takes that position and the loop below starts at 1 to leave it out.
  std::wstring full = L"program.exe " + wide(line);
  // The array and its strings are one block that the caller must free with LocalFree. If the split
  // fails the pointer is null and the result stays empty.
  UniqueLocalMemory<wchar_t *> argv(CommandLineToArgvW(full.c_str(), &count));
  std::vector<std::string> out;
  for (int i = 1; argv && i < count; ++i)
    out.push_back(narrow(argv.get()[i]));
  return out;
}

struct Row {
  const char *name;
  std::vector<Piece> pieces;
  std::vector<std::string> arguments;
};

// Backslashes just before a quote are the hard case. In "C:\App\" x an unchanged last backslash
// would escape the closing quote and pull x into the same argument, so it has to be doubled even
// though the value has no blank.
const Row kRows[] = {
    {"plain values pass as they are", {t("--exit="), v("7"), t(" "), v("C:\\App")}, {"--exit=7", "C:\\App"}},
    {"a blank stays inside its argument",
     {t("/dir "), v("C:\\R&D Tools\\App"), t(" /q")},
     {"/dir", "C:\\R&D Tools\\App", "/q"}},
    {"a value inside an option", {t("--dir="), v("C:\\My Files\\")}, {"--dir=C:\\My Files\\"}},
    {"a quote does not split", {t("a "), v("x\" y \"z"), t(" b")}, {"a", "x\" y \"z", "b"}},
    {"backslashes before a quote", {v("a\\\\\"b c")}, {"a\\\\\"b c"}},
    {"inside the description's quotes",
     {t("\"--to="), v("C:\\Dir With\\"), t("\" next")},
     {"--to=C:\\Dir With\\", "next"}},
    {"a plain value ending in a backslash before the text's quote",
     {t("\""), v("C:\\App\\"), t("\" x")},
     {"C:\\App\\", "x"}},
    {"an empty value adds nothing", {t("a "), v(""), t(" b")}, {"a", "b"}},
    {"the description's own text stays as written", {t("/a /b \"c d\""), t(" "), v("e")}, {"/a", "/b", "c d", "e"}},
    {"a quoted value before the description's quote", {v("a b"), t("\"c d\" e")}, {"a bc d", "e"}},
    {"a value ending in backslashes in an option", {t("--x="), v("a b\\\\")}, {"--x=a b\\\\"}},
};

TEST(CommandLineComposer, EachValueReachesTheProgramAsOneArgument) {
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(split(compose(row.pieces, false)), row.arguments);
  }
}

// What cmd.exe reads whatever the escapes is refused on a line it reads, and only there.
TEST(CommandLineComposer, WhatCmdReadsAnywayIsRefused) {
  // The quote, the caret and the bang are refused here only inside an open quote; the cmd.exe test
  // below passes the same characters outside one.
  struct Row {
    const char *name;
    bool quoted; // inside the description's quotes
    const char *value;
  } rows[] = {
      {"a line break", false, "a\r\ndel C:\\x"},  {"a percent", false, "%PATH%"},
      {"a quote inside quotes", true, "x\" & y"}, {"a caret inside quotes", true, "a^b"},
      {"a bang inside quotes", true, "a!b"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CommandLineComposer composer(true);
    if (row.quoted)
      composer.text("\"", 1);
    EXPECT_FALSE(composer.value(row.value));
    EXPECT_EQ(composer.line(), row.quoted ? "\"" : "") << "nothing of the value is added";
    CommandLineComposer direct(false);
    if (row.quoted)
      direct.text("\"", 1);
    EXPECT_TRUE(direct.value(row.value)) << "a program started directly takes it";
  }
}

// Only the last path component counts, with either slash as separator and case ignored: a/b.Cmd is
// a batch file, C:\cmd\app.exe is not. A file named just bat has no extension and does not match.
TEST(CommandLineComposer, CmdAndBatchFilesAreKnown) {
  for (const char *program : {"cmd", "CMD.EXE", "C:\\Windows\\System32\\cmd.exe", "C:\\x\\setup.bat", "a/b.Cmd"})
    EXPECT_TRUE(runsThroughCmd(program)) << program;
  for (const char *program : {"C:\\x\\cmdtool.exe", "C:\\cmd\\app.exe", "setup.exe", "", "C:\\x\\bat"})
    EXPECT_FALSE(runsThroughCmd(program)) << program;
}

// The line through the real cmd.exe: it starts the child program, which writes what it got.
class CmdLine : public TestFolder {};

TEST_F(CmdLine, ValuesWithMetacharactersReachTheProgramAsData) {
  const std::vector<std::vector<Piece>> lines = {
      {v("a & echo injected")},
      {v("a | echo injected")},
      {v("a\" & echo injected & \"")},
      {v("C:\\R&D Tools\\App")},
      {t("\"--to="), v("C:\\R&D Tools\\"), t("\"")},
      {t("\""), v("x & y"), t("\" plain")},
      {v("(a) <b> ^c! \"d\\\" e")},
      {t("\"--to="), v("C:\\x y\\"), t("\\bin\" tail")},
      {t("\"a "), v("x & echo injected | (y) <z>"), t("\"")},
      {t("\""), v("a b"), v("c&d"), t("\"")},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string out = path("args" + std::to_string(i) + ".txt");
    // The paths of the child and of its output file are added as values too, so blanks in them do
    // no harm. Each line has its own output file, so results of an earlier round cannot be read by
    // mistake.
    std::vector<Piece> pieces = {t("/c "), v(testsupport::childProgramPath().c_str()), t(" --args-to="), v(out.c_str()),
                                 t(" ")};
    pieces.insert(pieces.end(), lines[i].begin(), lines[i].end());
    std::string line = compose(pieces, true);
    SCOPED_TRACE(line);
    // What a program started directly gets from the same values.
    std::vector<std::string> expected = split(compose(lines[i], false));
    std::wstring command = L"cmd.exe " + wide(line);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    UniqueProcessInformation process;
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
    ASSERT_TRUE(CreateProcessW(L"C:\\windows\\system32\\cmd.exe", &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, process.put()));
    // If cmd.exe is still running after 30 seconds, its exit code reads as STILL_ACTIVE, which is
    // not 0, and the check below fails.
    WaitForSingleObject(process.process(), 30000);
    DWORD code = 1;
    GetExitCodeProcess(process.process(), &code);
    EXPECT_EQ(code, 0u);
    std::string written = readFile(out);
    std::vector<std::string> got;
    size_t start = 0;
    // Each entry ends with a line break. The values above contain none, so an argument is never
    // split in two here.
    for (size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1)
      got.push_back(written.substr(start, end - start));
    // Erasing three entries from a shorter vector would be undefined, so the test stops here and
    // shows the raw output.
    ASSERT_GE(got.size(), 3u) << written;
    got.erase(got.begin(), got.begin() + 3); // the raw line, the program and --args-to
    EXPECT_EQ(got, expected);
  }
}

} // namespace
