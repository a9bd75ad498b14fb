/*
 * Checks the conversions between UTF-8 and UTF-16, the holder that converts on request, and the
 * wrappers that hand UTF-8 names to the C runtime. The central rule is that an invalid byte is not
 * lost: it travels through UTF-16 as a reserved surrogate pair and comes back as the same byte.
 * Two helpers do the measuring and converting, and the tables, the byte sweeps and the random
 * strings compare their results.
 */
#include "foundation/TextEncoding.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts in two calls: a null buffer yields the length without the terminator, then a buffer one
// unit larger must yield the same length and end in NUL. The '#' fill makes a missing terminator
// show. The text goes in as a C string, so a NUL byte inside it would end it early.
std::vector<unsigned> toUnits(const std::string &utf8) {
  int n = utf8ToUtf16(utf8.c_str(), nullptr, 0);
  std::vector<wchar_t> out(static_cast<size_t>(n) + 1, L'#');
  int written = utf8ToUtf16(utf8.c_str(), out.data(), n + 1);
  EXPECT_EQ(written, n);
  EXPECT_EQ(out[static_cast<size_t>(n)], L'\0');
  return std::vector<unsigned>(out.begin(), out.begin() + n);
}

// The mirror of toUnits, with the same two calls. The input needs its own terminating 0, and the
// final resize drops the output's terminator so that the result can be compared by value.
std::string toBytes(const std::vector<unsigned> &units) {
  std::vector<wchar_t> in(units.begin(), units.end());
  in.push_back(0);
  int n = utf16ToUtf8(in.data(), nullptr, 0);
  std::string out(static_cast<size_t>(n) + 1, '#');
  int written = utf16ToUtf8(in.data(), &out[0], n + 1);
  EXPECT_EQ(written, n);
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  out.resize(static_cast<size_t>(n));
  return out;
}

} // namespace

// An invalid byte b becomes the units 0xDBC0 and 0xDC00 + b, which is code point U+100000 + b. FF
// thus gives 0xDBC0, 0xDCFF. Real text in that range has to be carried byte by byte as well, or it
// would come back as single bytes.
TEST(TextEncoding, Utf8ToUtf16CarriesInvalidBytesAndRoundTrips) {
  struct Row {
    const char *name;
    std::string utf8;
    std::vector<unsigned> units;
  };
  // An encoded surrogate normally becomes its unit, as ED A0 80 gives 0xD800. When an encoded low
  // surrogate follows, the high one is carried as three bytes instead: 0xD800 next to 0xDC00 would
  // read as one character and come back as four bytes, not six. The same holds for an encoded
  // 0xDBC0, 0xDCFF, which would come back as the byte FF.
  const Row rows[] = {
      {"ascii", "abc", {'a', 'b', 'c'}},
      {"two-byte e acute", "\xC3\xA9", {0xE9}},
      {"three-byte euro", "\xE2\x82\xAC", {0x20AC}},
      {"four-byte emoji as a pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"lone FF", "\xFF", {0xDBC0, 0xDCFF}},
      {"C3 28: broken sequence, the 28 starts the next", "\xC3\x28", {0xDBC0, 0xDCC3, 0x28}},
      {"overlong C0 80", std::string("\xC0\x80", 2), {0xDBC0, 0xDCC0, 0xDBC0, 0xDC80}},
      {"overlong E0 80 80", "\xE0\x80\x80", {0xDBC0, 0xDCE0, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
      {"F4 90 80 80 above U+10FFFF",
       "\xF4\x90\x80\x80",
       {0xDBC0, 0xDCF4, 0xDBC0, 0xDC90, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
      {"F4 80 80 80 is U+100000, reserved for the mapping",
       "\xF4\x80\x80\x80",
       {0xDBC0, 0xDCF4, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
      {"ED A0 80 is a lone surrogate unit", "\xED\xA0\x80", {0xD800}},
      {"encoded surrogate pair keeps its bytes",
       "\xED\xA0\x80\xED\xB0\x80",
       {0xDBC0, 0xDCED, 0xDBC0, 0xDCA0, 0xDBC0, 0xDC80, 0xDC00}},
      {"encoded mapping pair keeps its bytes",
       "\xED\xAF\x80\xED\xB3\xBF",
       {0xDBC0, 0xDCED, 0xDBC0, 0xDCAF, 0xDBC0, 0xDC80, 0xDCFF}},
      {"encoded low then high surrogate", "\xED\xB0\x80\xED\xA0\x80", {0xDC00, 0xD800}},
      {"lone continuation byte",
       "a\x80"
       "b",
       {'a', 0xDBC0, 0xDC80, 'b'}},
      {"truncated at the end", "\xE2\x82", {0xDBC0, 0xDCE2, 0xDBC0, 0xDC82}},
      {"five-byte lead",
       "\xF8\x88\x80\x80\x80",
       {0xDBC0, 0xDCF8, 0xDBC0, 0xDC88, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(toUnits(row.utf8), row.units);
    EXPECT_EQ(toBytes(row.units), row.utf8);
  }
}

TEST(TextEncoding, EveryByteSequenceSurvivesTheRoundTrip) {
  // Every pair of non-NUL bytes, with a tail that keeps broken sequences from ending the text.
  for (int first = 1; first < 256; ++first) {
    // Both loops start at 1 because a NUL would end the text. The tail can also complete a longer
    // sequence: F0 90 becomes the valid F0 90 80 BF, while C3 A9 is followed by two lone
    // continuation bytes.
    for (int second = 1; second < 256; ++second) {
      std::string bytes;
      bytes += static_cast<char>(first);
      bytes += static_cast<char>(second);
      bytes += "\x80\xBF";
      std::vector<unsigned> units = toUnits(bytes);
      ASSERT_EQ(toBytes(units), bytes) << "bytes " << first << " " << second;
    }
  }
}

TEST(TextEncoding, RandomByteStringsSurviveTheRoundTrip) {
  // Bytes drawn mostly from the leads and continuations that make surrogates and mappings.
  const unsigned char alphabet[] = {'a', 0x80, 0xA0, 0xAF, 0xB0, 0xBF, 0xC3, 0xED, 0xF0, 0xFF};
  // A fixed seed makes a failing round repeatable. The first length is 1 + 12345 % 12 = 10.
  uint32_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    int length = 1 + static_cast<int>(state % 12);
    for (int i = 0; i < length; ++i) {
      // Unsigned arithmetic wraps at 32 bits by definition. The index below is taken from bit 16
      // upwards because the low bits of such a generator repeat after short periods.
      state = state * 1103515245u + 12345u;
      bytes += static_cast<char>(alphabet[(state >> 16) % sizeof alphabet]);
    }
    ASSERT_EQ(toBytes(toUnits(bytes)), bytes) << "round " << round;
  }
}

TEST(TextEncoding, Utf16ToUtf8) {
  struct Row {
    const char *name;
    std::vector<unsigned> units;
    std::string utf8;
  };
  // These inputs include units that the other direction does not produce. The pair 0xDBC0, 0xDC41
  // gives the byte 41, just as the plain unit 0x41 does, so two different wide texts can have the
  // same UTF-8 form.
  const Row rows[] = {
      {"two unpaired low surrogates", {0xDC00, 0xDC00}, "\xED\xB0\x80\xED\xB0\x80"},
      {"pair to four bytes", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"high surrogate at the end", {'a', 0xD800}, "a\xED\xA0\x80"},
      {"mapped code point to one byte", {0xDBC0, 0xDC41}, "\x41"},
      {"two-byte form", {0x7FF}, "\xDF\xBF"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(toBytes(row.units), row.utf8);
  }
}

TEST(TextEncoding, OutputStopsAtACharacterBoundary) {
  wchar_t wide[8];
  wmemset(wide, L'#', 8);
  // "a" and a four-byte character into room for 3 units: the pair needs the terminator slot too.
  EXPECT_EQ(utf8ToUtf16("a\xF0\x9F\x98\x80", wide, 3), 1);
  EXPECT_EQ(wide[0], L'a');
  EXPECT_EQ(wide[1], L'\0');
  // Exactly full: no terminator.
  wmemset(wide, L'#', 8);
  // A caller that passes exactly the text's length gets no terminator, so the text may be read as
  // a C string only when the result is less than the room given.
  EXPECT_EQ(utf8ToUtf16("abc", wide, 3), 3);
  EXPECT_EQ(wide[3], L'#');

  // Measuring counts units, not characters: the emoji is one character in two units, and the lone
  // byte 80 needs two for its reserved pair.
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80", nullptr, 0), 2);
  EXPECT_EQ(utf8ToUtf16("\x80", nullptr, 0), 2);

  char narrow[8];
  memset(narrow, '#', sizeof narrow);
  const wchar_t euro[] = {L'a', 0x20AC, 0};
  EXPECT_EQ(utf16ToUtf8(euro, narrow, 3), 1); // the three bytes of the euro do not fit in 2
  EXPECT_STREQ(narrow, "a");
  memset(narrow, '#', sizeof narrow);
  // Unlike the surrogate pair above, a multi-byte character may fill the room to its last byte:
  // 'a' and the euro take 4 of 4.
  EXPECT_EQ(utf16ToUtf8(euro, narrow, 4), 4);
  EXPECT_EQ(narrow[4], '#');
}

TEST(TextEncoding, NullTextConvertsToNothing) {
  EXPECT_EQ(utf8ToUtf16(nullptr, nullptr, 0), 0);
  EXPECT_EQ(utf16ToUtf8(nullptr, nullptr, 0), 0);
}

// Names compare as the file system compares them: the same for every user language, one
// character for one, so that lengths and positions stay those of the name as written.
TEST(TextEncoding, FoldedPathNamesCompareAsWindowsComparesNames) {
  // Forward slashes also fold to backslashes, so both spellings of a path compare equal.
  const struct {
    const wchar_t *path;
    const wchar_t *folded;
  } rows[] = {
      {L"", L""},
      {L"c:/Program Files/app\\x.dll", L"C:\\PROGRAM FILES\\APP\\X.DLL"},
      {L"C:\\Caf\u00e9\\\u00e4\u00f6\u00fc", L"C:\\CAF\u00c9\\\u00c4\u00d6\u00dc"},
      {L"i\u0131", L"I\u0131"},         // no Turkish casing: dotless i stays, i becomes I
      {L"stra\u00dfe", L"STRA\u00dfE"}, // sharp s has no one-letter capital
      {L"\u043f\u0430\u043f\u043a\u0430", L"\u041f\u0410\u041f\u041a\u0410"},
  };
  for (const auto &row : rows)
    EXPECT_EQ(foldedPathName(row.path), std::wstring(row.folded)) << std::wstring(row.path).size();
}

TEST(WideNarrowString, ConvertsOnceAndKeepsTheForm) {
  const char *utf8 = "caf\xC3\xA9 \xFF";
  WideNarrowString holder(utf8);
  // EXPECT_EQ on two char pointers compares addresses, so this checks that the caller's own
  // pointer comes back.
  EXPECT_EQ(holder.narrow(), utf8); // borrowed
  // The size counts the terminator: five units for "café ", two for the byte FF and one for the
  // NUL.
  EXPECT_EQ(holder.wideSize(), 8);
  const wchar_t *wide = holder.wide();
  ASSERT_NE(wide, nullptr);
  // The same address again shows that a second call does not convert anew.
  EXPECT_EQ(holder.wide(), wide);
  const std::vector<unsigned> expected = {'c', 'a', 'f', 0xE9, ' ', 0xDBC0, 0xDCFF};
  EXPECT_EQ(std::vector<unsigned>(wide, wide + 7), expected);
  EXPECT_EQ(wide[7], L'\0');
  EXPECT_EQ(holder.wideSize(), 8);

  WideNarrowString back(wide);
  const char *narrow = back.narrow();
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, utf8);
  EXPECT_EQ(back.narrow(), narrow);
  EXPECT_STREQ(back.toSharedString().c_str(), utf8);
}

TEST(WideNarrowString, HolderWithoutText) {
  // The cast selects the narrow constructor; a bare nullptr would fit the wide one equally well.
  WideNarrowString fromNull(static_cast<const char *>(nullptr));
  EXPECT_EQ(fromNull.wide(), nullptr);
  EXPECT_EQ(fromNull.narrow(), nullptr);
  EXPECT_EQ(fromNull.wideSize(), 0);
  EXPECT_TRUE(fromNull.toSharedString().isNull());
  char buffer[4] = "abc";
  // Without text the buffer is left as it was, not emptied, so a caller has to initialise it
  // first.
  fromNull.copyNarrow(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abc");

  SharedString none;
  WideNarrowString fromHandle(none);
  EXPECT_EQ(fromHandle.wide(), nullptr);
}

TEST(WideNarrowString, CopiesIntoCallerBuffers) {
  WideNarrowString fromWide(L"h\u00e9llo");
  char narrow[16];
  memset(narrow, '#', sizeof narrow);
  fromWide.copyNarrow(narrow, sizeof narrow);
  EXPECT_STREQ(narrow, "h\xC3\xA9llo");

  WideNarrowString fromNarrow("h\xC3\xA9llo");
  wchar_t wide[16];
  fromNarrow.copyWide(wide, 16);
  EXPECT_STREQ(wide, L"h\u00e9llo");
  // Padded with NULs like strncpy; a cut copy is still terminated.
  memset(narrow, '#', sizeof narrow);
  fromNarrow.copyNarrow(narrow, 4);
  // Comparing a counted range looks past the first NUL: the cut copy ends at index 3 and the byte
  // at index 4 is untouched.
  EXPECT_EQ(std::string(narrow, 5), std::string("h\xC3\xA9\0#", 5));
  memset(narrow, '#', sizeof narrow);
  fromNarrow.copyNarrow(narrow, 8);
  EXPECT_EQ(std::string(narrow, 8), std::string("h\xC3\xA9llo\0\0", 8));
  fromWide.copyNarrow(narrow, 3);
  EXPECT_STREQ(narrow, "h"); // the two bytes of the e acute need the terminator's slot
  wchar_t cut[3];
  wmemset(cut, L'#', 3);
  // Wide text has room for the é here, as it is one unit: 'h', é and the terminator fill all
  // three.
  fromWide.copyWide(cut, 3);
  EXPECT_EQ(std::wstring(cut, 3), std::wstring(L"h\u00e9\0", 3));
  fromNarrow.copyWide(cut, 2);
  EXPECT_STREQ(cut, L"h");
}

// 0 stands for the end of the text as well as for a malformed sequence, so a loop that advances by
// the result has to handle 0 itself. For C3 alone the terminator is the byte that fails as a
// continuation.
TEST(Utf8SequenceLength, Table) {
  struct Row {
    const char *name;
    const char *text;
    int expected;
  };
  const Row rows[] = {
      {"null", nullptr, 0},
      {"empty", "", 0},
      {"ascii", "a", 1},
      {"C3 A9", "\xC3\xA9", 2},
      {"C3 alone", "\xC3", 0},
      {"lone continuation", "\x80", 0},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0},
      {"four bytes", "\xF0\x9F\x98\x80", 4},
      {"wrong continuation", "\xE2\x28\xA1", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8SequenceLength(row.text), row.expected);
  }
}

TEST(RuntimeWrappers, EnvironmentVariableUtf8) {
  EXPECT_EQ(setEnvironmentVariableUtf8("", "x"), -1);
  EXPECT_EQ(setEnvironmentVariableUtf8(nullptr, "x"), -1);
  const char *name = "QUIRN_TEST_ENV_\xC3\xA9";
  ASSERT_EQ(setEnvironmentVariableUtf8(name, "v\xC3\xA9"), 0);
  // Reading through the wide runtime call shows that both name and value were converted. The
  // pointer leads into the runtime's environment, so it is compared before the variable is
  // removed.
  const wchar_t *value = _wgetenv(L"QUIRN_TEST_ENV_\u00e9");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, L"v\u00e9");
  // A null value removes the variable, which also keeps it from reaching later tests.
  ASSERT_EQ(setEnvironmentVariableUtf8(name, nullptr), 0);
  EXPECT_EQ(_wgetenv(L"QUIRN_TEST_ENV_\u00e9"), nullptr);
}

// Plain fopen on Windows takes a name in the narrow code page, where the bytes C3 A9 may stand for
// other characters.
TEST(RuntimeWrappers, FopenUtf8OpensANonAsciiName) {
  testsupport::ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::string path = folder.file("\xC3\xA9t\xC3\xA9.txt");
  FILE *file = fopenUtf8(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fputs("content", file);
  fclose(file);
  EXPECT_EQ(testsupport::readWholeFile(path), "content");
  EXPECT_EQ(fopenUtf8(folder.file("missing.txt").c_str(), "rb"), nullptr);
}
