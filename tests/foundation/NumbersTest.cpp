/*
 * Pins down number formatting and parsing, then checks aligned allocation, process and console
 * queries, and image error texts. Outputs are mostly preset to a recognizable value, which shows
 * whether a failing call left them alone, as the strict parsers must, or cleared them, as the
 * process path call must. The process and console tests depend on the running system, so they
 * compare with direct Windows calls or skip where an ended process behaves differently.
 */
#include "foundation/Numbers.h"
#include "foundation/AlignedMemory.h"
#include "foundation/ImageErrors.h"
#include "foundation/ProcessEnvironment.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

TEST(Numbers, Int64ToStringTable) {
  struct Row {
    const char *name;
    int64_t value;
    int base;
    int size;
    const char *expected;
  };
  // The size counts the terminator and digits are kept from the low end: 12345 in 4 bytes leaves
  // "345". A minus sign is written if a byte remains for it, so -123 needs 5. A base outside 2 to
  // 16 gives an empty string. INT64_MIN needs 21 bytes: sign, 19 digits and terminator.
  const Row rows[] = {
      {"negative hex writes the magnitude", -255, 16, 8, "FF"},
      {"negative decimal keeps the sign", -255, 10, 8, "-255"},
      {"binary", 255, 2, 9, "11111111"},
      {"too small keeps the low digits", 12345, 10, 4, "345"},
      {"sign dropped before digits", -123, 10, 4, "123"},
      {"sign fits exactly", -123, 10, 5, "-123"},
      {"base 1", 5, 1, 8, ""},
      {"base 17", 5, 17, 8, ""},
      {"zero", 0, 10, 2, "0"},
      {"zero without room", 0, 10, 1, ""},
      {"most negative", INT64_MIN, 10, 21, "-9223372036854775808"},
      {"most negative in hex", INT64_MIN, 16, 17, "8000000000000000"},
      {"most positive", INT64_MAX, 10, 20, "9223372036854775807"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char out[80];
    // The fill makes a missing terminator show up in the string comparison.
    memset(out, '#', sizeof out);
    EXPECT_EQ(int64ToString(row.value, out, row.base, row.size), out);
    EXPECT_STREQ(out, row.expected);
  }
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  char untouched[2] = "x";
  int64ToString(5, untouched, 10, 0);
  EXPECT_STREQ(untouched, "x");
}

TEST(Numbers, EveryBaseFrom2To16) {
  const char *expected100[] = {"1100100", "10201", "1210", "400", "244", "202", "144", "121",
                               "100",     "91",    "84",   "79",  "72",  "6A",  "64"};
  const char *expectedMax32[] = {"11111111111111111111111111111111",
                                 "102002022201221111210",
                                 "3333333333333333",
                                 "32244002423140",
                                 "1550104015503",
                                 "211301422353",
                                 "37777777777",
                                 "12068657453",
                                 "4294967295",
                                 "1904440553",
                                 "9BA461593",
                                 "535A79888",
                                 "2CA5B7463",
                                 "1A20DCD80",
                                 "FFFFFFFF"};
  // The tables start at base 2, hence the index base - 2. For -1, int32ToString must print the
  // same digits as 0xFFFFFFFF except in base 10, where it keeps the sign.
  for (int base = 2; base <= 16; ++base) {
    SCOPED_TRACE("base " + std::to_string(base));
    char out[80];
    EXPECT_STREQ(int64ToString(100, out, base, sizeof out), expected100[base - 2]);
    EXPECT_STREQ(uint64ToString(0xFFFFFFFFull, out, base, sizeof out), expectedMax32[base - 2]);
    EXPECT_STREQ(int32ToString(-1, out, base, sizeof out), base == 10 ? "-1" : expectedMax32[base - 2]);
  }
}

// This differs from int64ToString, which writes the magnitude: there -255 in hex is "FF", while
// here -1 in hex is "FFFFFFFF".
TEST(Numbers, Int32ToStringPrintsDwordsUnsignedOutsideBase10) {
  struct Row {
    const char *name;
    int32_t value;
    int base;
    const char *expected;
  };
  const Row rows[] = {
      {"-1 in hex is the DWORD 0xFFFFFFFF", -1, 16, "FFFFFFFF"},   {"most negative in hex", INT32_MIN, 16, "80000000"},
      {"-2 in binary", -2, 2, "11111111111111111111111111111110"}, {"base 10 keeps its sign", -1, 10, "-1"},
      {"most negative in base 10", INT32_MIN, 10, "-2147483648"},  {"positive hex", 0x1F, 16, "1F"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char out[40];
    EXPECT_STREQ(int32ToString(row.value, out, row.base, sizeof out), row.expected);
  }
}

TEST(Numbers, Uint64ToStringMaximum) {
  char out[80];
  // The sizes are exact: 16 hex digits or 20 decimal digits, plus the terminator.
  EXPECT_STREQ(uint64ToString(UINT64_MAX, out, 16, 17), "FFFFFFFFFFFFFFFF");
  EXPECT_STREQ(uint64ToString(UINT64_MAX, out, 10, 21), "18446744073709551615");
}

TEST(Numbers, ParseDecimalIntIsLenient) {
  struct Row {
    const char *name;
    const char *text;
    int32_t expected;
  };
  // Failure cannot be told from a real zero, as both return 0. A plus after a minus drops the
  // minus, but a minus after a plus gives 0. Overflow keeps the low 32 bits: 4294967297 is 2^32 +
  // 1 and becomes 1.
  const Row rows[] = {
      {"null", nullptr, 0},
      {"leading blanks and minus", "  -42", -42},
      {"plus cancels minus", "-+42", 42},
      {"minus after plus", "+-42", 0},
      {"trailing blank", "42 ", 0},
      {"minus alone", "-", 0},
      {"plain", "17", 17},
      {"overflow wraps", "4294967297", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parseDecimalInt(row.text), row.expected);
  }
}

TEST(Numbers, ParseInt32IsStrict) {
  struct Row {
    const char *name;
    const char *text;
    bool ok;
    int32_t expected;
  };
  const Row rows[] = {
      {"plus sign", "+7", true, 7},
      {"minus zero", "-0", true, 0},
      {"most negative", "-2147483648", true, INT32_MIN},
      {"most positive", "2147483647", true, INT32_MAX},
      {"leading blank", " 7", false, 0},
      {"trailing letter", "7x", false, 0},
      {"trailing blank", "5 ", false, 0},
      {"empty", "", false, 0},
      {"null", nullptr, false, 0},
      {"sign alone", "-", false, 0},
      {"sign then blank", "+ 5", false, 0},
      {"overflow", "99999999999", false, 0},
      {"just above the maximum", "2147483648", false, 0},
      {"just below the minimum", "-2147483649", false, 0},
      {"hex is not decimal", "0x10", false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The preset 12345 must survive a rejected text, so callers can keep a default in the
    // variable.
    int32_t out = 12345;
    EXPECT_EQ(parseInt32(&out, row.text), row.ok);
    EXPECT_EQ(out, row.ok ? row.expected : 12345);
  }
}

TEST(Numbers, ParseUInt32ByBase) {
  struct Row {
    const char *name;
    const char *text;
    int base;
    bool ok;
    uint32_t expected;
  };
  // Base 0 picks the base from the prefix: "0x1F" is 31 and "017" is octal 15. The "-1" row
  // matters because strtoul would accept it and wrap it to a large value.
  const Row rows[] = {
      {"hex", "ff", 16, true, 255},
      {"hex letters in base 10", "ff", 10, false, 0},
      {"base 37", "12", 37, false, 0},
      {"negative base", "12", -1, false, 0},
      {"range error", "4294967296", 10, false, 0},
      {"maximum", "4294967295", 10, true, 4294967295u},
      {"automatic hex", "0x1F", 0, true, 31},
      {"automatic octal", "017", 0, true, 15},
      {"base 36", "z", 36, true, 35},
      {"sign in base 10", "-1", 10, false, 0},
      {"leading blank", " 1", 10, false, 0},
      {"trailing text", "12a", 10, false, 0},
      {"empty", "", 10, false, 0},
      {"null", nullptr, 10, false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t out = 777;
    EXPECT_EQ(parseUInt32(&out, row.text, row.base), row.ok);
    EXPECT_EQ(out, row.ok ? row.expected : 777u);
  }
}

TEST(Numbers, AlignedBlocks) {
  // Size 0 must still give a real block, aligned to 128 bytes like the others.
  for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(4096), size_t(1) << 20}) {
    SCOPED_TRACE(size);
    void *block = allocAligned(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 128, 0u);
    memset(block, 0xAB, size); // the whole size is usable
    freeAligned(block);
  }
  freeAligned(nullptr);
  // Adding more than 10 bytes of padding to this size would wrap to a small number, so the request
  // must fail instead of returning a block that is too short.
  EXPECT_EQ(allocAligned(SIZE_MAX - 10), nullptr);
}

TEST(SystemServices, ProcessImagePathOfThisProcess) {
  char path[1024];
  // Process id 0 stands for the calling process; the explicit id further down must give the same
  // path.
  ASSERT_TRUE(getProcessImagePath(path, sizeof path, 0));
  std::string s = path;
  EXPECT_GE(s.size(), 4u);
  EXPECT_EQ(s.substr(s.size() - 4), ".exe");

  wchar_t wide[1024];
  DWORD n = GetModuleFileNameW(nullptr, wide, 1024);
  ASSERT_GT(n, 0u);
  char expected[1024];
  // The expected text is converted to UTF-8, so a path with characters outside the ANSI code page
  // is compared correctly.
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, expected, sizeof expected, nullptr, nullptr);
  EXPECT_STREQ(path, expected);

  char dir[1024];
  ASSERT_TRUE(getProcessImageDir(dir, sizeof dir));
  size_t cut = s.find_last_of("\\/");
  // The directory keeps its closing separator, hence cut + 1.
  EXPECT_EQ(std::string(dir), s.substr(0, cut + 1));

  char same[1024];
  ASSERT_TRUE(getProcessImagePath(same, sizeof same, GetCurrentProcessId()));
  EXPECT_STREQ(same, path);
}

TEST(SystemServices, ProcessImagePathFailsForAMissingProcess) {
  char path[64] = "untouched";
  // Process ids are multiples of 4; this one is never handed out.
  EXPECT_FALSE(getProcessImagePath(path, sizeof path, 0xFFFFFFFDu));
  EXPECT_STREQ(path, "");
}

TEST(SystemServices, ProcessImagePathFailsWhenTheModuleNameCannotBeRead) {
  // A process that has ended still has its object while a handle is open, but no modules.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  UniqueProcessInformation info;
  // CreateProcessW may write to the command line, so it has to be an array and not a literal.
  wchar_t command[] = L"cmd.exe /c exit 0";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             info.put()));
  // The process handle in info stays open after the wait. That keeps the process object, and so
  // its id, from being reused before getProcessImagePath looks it up.
  WaitForSingleObject(info.process(), 30000);
  // This probe finds out whether the system shows the case under test at all: the ended process
  // must open, but its module name must not be readable. Otherwise the test skips.
  UniqueHandle check(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, info.get().dwProcessId));
  wchar_t probe[260];
  bool moduleReadable = check && K32GetModuleFileNameExW(check.get(), nullptr, probe, 260) != 0;
  bool opened = check.valid();
  check.reset();
  char path[260];
  memset(path, '#', sizeof path);
  bool result = getProcessImagePath(path, sizeof path, info.get().dwProcessId);
  info.reset();
  if (!opened)
    GTEST_SKIP() << "an ended process cannot be opened here";
  if (moduleReadable)
    GTEST_SKIP() << "this system still reads the module name of an ended process";
  EXPECT_FALSE(result);
  EXPECT_STREQ(path, ""); // not the unset bytes of a failed call
}

TEST(SystemServices, ImageDirOfACutPathKeepsTheDriveSeparator) {
  char full[1024];
  ASSERT_TRUE(getProcessImagePath(full, sizeof full, 0));
  // The expectation below needs a path that starts with a drive, such as "C:\", and not a network
  // path.
  ASSERT_EQ(full[2], '\\');
  // Room for "X:\" only: the path is cut there and the separator stays.
  char dir[4];
  ASSERT_TRUE(getProcessImageDir(dir, sizeof dir));
  EXPECT_EQ(std::string(dir), std::string(full, 3));
}

TEST(SystemServices, ConsoleWindowSizeAnswersConsistently) {
  // The value -7 cannot be a real window size, so it shows that a failed call leaves both outputs
  // alone. Output sent to a file or pipe takes that branch.
  int columns = -7, rows = -7;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  bool console = output != INVALID_HANDLE_VALUE && output && GetConsoleScreenBufferInfo(output, &info);
  EXPECT_EQ(getConsoleWindowSize(&columns, &rows), console);
  if (console) {
    // The window edges are inclusive: Left 0 and Right 119 make 120 columns.
    EXPECT_EQ(columns, info.srWindow.Right - info.srWindow.Left + 1);
    EXPECT_EQ(rows, info.srWindow.Bottom - info.srWindow.Top + 1);
  } else {
    EXPECT_EQ(columns, -7);
    EXPECT_EQ(rows, -7);
  }
}

TEST(ImageErrors, TextsAndChains) {
  // The position in the array is the error code; 8 and -1 test just past either end.
  const char *texts[] = {"no error",
                         "cannot open file",
                         "error reading file",
                         "error in file format",
                         "cannot allocate memory",
                         "format is not supported",
                         "internal error",
                         "error writing file"};
  for (int code = 0; code < 8; ++code)
    EXPECT_STREQ(imageErrorText(code), texts[code]);
  EXPECT_STREQ(imageErrorText(8), "unknown error");
  EXPECT_STREQ(imageErrorText(-1), "unknown error");

  // Starting from an existing error shows that code 0 clears the reference and does not merely
  // leave it unset.
  ErrorRef error = makeError("old", -1, "old");
  makeImageErrorFromCode(error, 0);
  EXPECT_FALSE(error);
  makeImageErrorFromCode(error, 3);
  EXPECT_EQ(getErrorCode(error), 3);
  EXPECT_STREQ(errorChainToString(error).c_str(), "error in file format");

  // The formatted message is not formatted a second time.
  makeImageError(error, "decodePng", 2, "%s", "100% broken %s");
  EXPECT_STREQ(errorChainToString(error).c_str(), "[decodePng] 100% broken %s");
  // A message is cut to 510 characters, and a null function name leaves out the bracketed prefix.
  std::string longText(600, 'z');
  makeImageError(error, nullptr, 1, "%s", longText.c_str());
  EXPECT_EQ(std::string(errorChainToString(error).c_str()), std::string(510, 'z'));
  // A null format gives an empty message, so the prefix and its space remain.
  makeImageError(error, "w", 1, nullptr);
  EXPECT_STREQ(errorChainToString(error).c_str(), "[w] ");
}
