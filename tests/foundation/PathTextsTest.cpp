/*
 * Tests the text helpers that edit a caller's buffer in place or join strings, covering null
 * input, a full buffer and non-ASCII bytes.
 */
#include "foundation/PathTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// A dot is cut only in the last component and only after something other than a dot: "a.b.c" loses
// ".c", while ".profile" and "a..b" stay whole.
TEST(InstallerFileUtilsText, StripExtension) {
  struct Row {
    const char *input;
    bool cut;
    const char *expected;
  } rows[] = {
      {"C:\\a\\b.txt", true, "C:\\a\\b"},
      {"C:\\a.b\\c", false, "C:\\a.b\\c"},
      {".profile", false, ".profile"},
      {"a..b", false, "a..b"},
      {"a.b.c", true, "a.b"},
      {"dir/.x", false, "dir/.x"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.input);
    char buffer[32];
    strcpy(buffer, row.input);
    EXPECT_EQ(InstallerFileUtils::stripExtension(buffer), row.cut);
    EXPECT_STREQ(buffer, row.expected);
  }
  EXPECT_FALSE(InstallerFileUtils::stripExtension(nullptr));
}

TEST(InstallerFileUtilsText, SmallTextHelpers) {
  char buffer[8] = "ab";
  // Five letters and the terminator fit behind "ab" in eight bytes, hence 6.
  EXPECT_EQ(InstallerFileUtils::appendString(buffer, "cdefghij", sizeof buffer), 6);
  EXPECT_STREQ(buffer, "abcdefg");
  char full[3] = {'x', 'y', 'z'};
  // No terminator lies within the three bytes, so the search for the end has to stop at the size.
  EXPECT_EQ(InstallerFileUtils::appendString(full, "a", sizeof full), 0);
  EXPECT_EQ(full[2], 'z');

  char mixed[] = "MiXeD\xC3\x84";
  InstallerFileUtils::toLowerCase(mixed);
  EXPECT_STREQ(mixed, "mixed\xC3\x84");
  InstallerFileUtils::toLowerCase(nullptr);

  EXPECT_STREQ(InstallerFileUtils::concatStrings("a", "b").c_str(), "ab");
  EXPECT_STREQ(InstallerFileUtils::concatStrings("a", nullptr, "c").c_str(), "ac");
  EXPECT_EQ(InstallerFileUtils::getPathSeparator(), '\\');
}
