/*
 * Tests path handling at three levels: pure text work on dot segments, separators and patterns,
 * calls that look at or create real files, and the temporary directory. Most text cases are tables
 * run row by row, with a trace that names the failing row. Cases on real files use the TestFolder
 * fixture for their paths. An ErrorRef that converts to false means success. The temporary
 * directory cases change environment variables of the whole process and put them back before they
 * end.
 */
#include "foundation/Paths.h"

#include "TestFolder.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace {

// The tables write "/" for the backslash.
std::string backslashed(const char *text) {
  std::string out = text;
  for (char &c : out)
    if (c == '/')
      c = '\\';
  return out;
}

using PathsFiles = TestFolder;

} // namespace

// A ".." takes away the segment before it, but only one that has a separator in front: "C:/a/../b"
// gives "C:/b", while in "a/../../b" the leading "a" stays and both ".." vanish, giving "a/b".
// Where nothing can be taken away, a ".." followed by more text is dropped ("C:/../../a" gives
// "C:/a") and one at the very end is kept ("C:/.." is unchanged). A leading "." or ".." also
// stays, and names such as "..x" or "..." are ordinary segments.
TEST(ResolveDotSegments, Table) {
  struct Row {
    const char *input;
    const char *expected;
  } rows[] = {
      {"C:/a/b", "C:/a/b"},
      {"C:/a/../b", "C:/b"},
      {"C:/a/b/c/../../d", "C:/a/d"},
      {"C:/a/b/../c/../d", "C:/a/d"},
      {"C:/a/./b", "C:/a/b"},
      {"C:/a/./", "C:/a"},
      {"C:/a/b/", "C:/a/b"},
      {"C:/", "C:"},
      {"C:/a/..", "C:"},
      {"C:/a/b/..", "C:/a"},
      {"C:/a/b/./..", "C:/a"},
      {"C:/a/b/.", "C:/a/b"},
      {"C:/../../a", "C:/a"},
      {"C:/..", "C:/.."},
      {"C:/a/../..", "C:/.."},
      {"C:/a/b/../../../../c", "C:/c"},
      {"C:/a/..x/../b", "C:/a/..x/b"},
      {"//server/share/../x", "//server/x"},
      {"//server/../x", "//x"},
      {"/a/../b", "/b"},
      {"/../a", "/a"},
      {"a/../../b", "a/b"},
      {"a/..", "a/.."},
      {"x/../y/..", "x"},
      {"./a/b", "./a/b"},
      {"././a", "./a"},
      {"./../a", "./../a"},
      {"./a/..", "."},
      {"../a", "../a"},
      {"../../a", "../../a"},
      {"../a/../b", "../b"},
      {"../..", "../.."},
      {"C:/a/.../b", "C:/a/.../b"},
      {"C:/a/.b/c", "C:/a/.b/c"},
      {"C:/a/b./c", "C:/a/b./c"},
      {"/", "/"},
      {"//", "//"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.input);
    SharedString path(backslashed(row.input).c_str());
    resolveDotSegments(path);
    EXPECT_EQ(std::string(path.c_str()), backslashed(row.expected));
  }
}

// Copies of a SharedString may share one text, so resolving in place must first give the string a
// text of its own; otherwise the original would change with the copy.
TEST(ResolveDotSegments, DetachesSharedText) {
  SharedString original("C:\\a\\..\\b");
  SharedString copy(original);
  resolveDotSegments(copy);
  EXPECT_STREQ(copy.c_str(), "C:\\b");
  EXPECT_STREQ(original.c_str(), "C:\\a\\..\\b");
  SharedString same("C:\\x");
  SharedString other(same);
  resolveDotSegments(other);
  // This compares addresses, not characters: the text is detached even when there is nothing to
  // resolve.
  EXPECT_NE(other.c_str(), same.c_str());
}

// In the first row the slashes turn into backslashes, the double one shrinks to one, "y/.." goes
// and the last separator goes, leaving "C:\x\z". Two separators at the very start survive as a
// network name, and a third is dropped.
TEST(NormalizePath, SeparatorsAndDots) {
  struct Row {
    const char *name;
    const char *input;
    const char *expected;
  } rows[] = {
      {"mixed runs and dots", "C:/x//y/../z/", "C:\\x\\z"},
      {"empty", "", ""},
      {"leading blanks kept", "  a\\b", "  a\\b"},
      {"two leading separators", "//server\\\\share/x", "\\\\server\\share\\x"},
      {"three leading separators", "///server", "\\\\server"},
      {"forward slashes", "a/b/c", "a\\b\\c"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SharedString result = normalizePath(row.input);
    ASSERT_FALSE(result.isNull());
    EXPECT_STREQ(result.c_str(), row.expected);
  }
  // Null input gives an empty text, not a null string, so callers may use the result without a
  // check.
  SharedString fromNull = normalizePath(nullptr);
  ASSERT_FALSE(fromNull.isNull());
  EXPECT_STREQ(fromNull.c_str(), "");
}

// Both functions work on the normalized path: "C:/a/x/../b.txt" has the parent "C:\a", and the
// trailing separator of "C:\a\" is gone before the name is taken. A path without a separator has
// no parent, which is reported as a null string, but is its own file name.
TEST(PathParts, ParentAndFileName) {
  EXPECT_STREQ(getParentDirectory("C:\\a\\b.txt").c_str(), "C:\\a");
  EXPECT_STREQ(getParentDirectory("C:\\a").c_str(), "C:");
  EXPECT_TRUE(getParentDirectory("C:").isNull());
  EXPECT_STREQ(getParentDirectory("C:/a/x/../b.txt").c_str(), "C:\\a");
  EXPECT_STREQ(getFileName("C:\\a\\b.txt").c_str(), "b.txt");
  EXPECT_STREQ(getFileName("C:\\a\\").c_str(), "a");
  EXPECT_STREQ(getFileName("a").c_str(), "a");
}

TEST(SanitizePath, CleansInPlaceAndCounts) {
  struct Row {
    const char *name;
    const char *input;
    const char *expected;
    int changed;
  } rows[] = {
      {"blanks, slashes, doubles, blank before separator", "  a/b\\\\c \\d  ", "a\\b\\c\\d", 7},
      {"two leading backslashes survive", "\\\\srv\\share", "\\\\srv\\share", 0},
      {"three leading become two", "\\\\\\srv", "\\\\srv", 1},
      {"blank runs joined after removal", "C:\\a \\ \\b", "C:\\a\\b", 3},
      {"tabs before separator", "x\t\t\\y", "x\\y", 2},
      {"only blanks", "   ", "", 3},
      {"nothing to do", "C:\\dir\\file.txt", "C:\\dir\\file.txt", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[64];
    strcpy(buffer, row.input);
    EXPECT_EQ(sanitizePath(buffer), row.changed);
    EXPECT_STREQ(buffer, row.expected);
  }
  EXPECT_EQ(sanitizePath(nullptr), 0);
}

TEST(SeparatorHelpers, RemoveDoubleSeparatorsKeepsUncNamesAndUrls) {
  struct Row {
    const char *name;
    const char *input;
    const char *expected;
  } rows[] = {
      {"inside a path", "C:\\\\dir//sub\\/x", "C:\\dir/sub/x"},
      {"UNC name keeps its two", "\\\\server\\share\\\\app", "\\\\server\\share\\app"},
      {"UNC name written with slashes", "//server/share", "//server/share"},
      {"three leading become two", "\\\\\\server\\share", "\\\\server\\share"},
      {"a mixed run keeps its last", "\\\\a\\/b", "\\\\a/b"},
      {"URL after its scheme", "https://example.invalid//a", "https://example.invalid/a"},
      {"three slashes of a file URL", "file:///C:/x", "file:///C:/x"},
      {"a drive letter is no scheme", "C://dir", "C:/dir"},
      {"UNC name after a quote", "\"\\\\srv\\x\"", "\"\\\\srv\\x\""},
      {"UNC names in a list", "C:\\a;\\\\srv\\b", "C:\\a;\\\\srv\\b"},
      {"URL inside a command line", "open --url=http://host//p", "open --url=http://host/p"},
      {"no separators", "plain", "plain"},
      {"empty", "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[64];
    strcpy(buffer, row.input);
    removeDoubleSeparators(buffer);
    EXPECT_STREQ(buffer, row.expected);
  }
  removeDoubleSeparators(nullptr);
}

TEST(SeparatorHelpers, UnifyRemoveStripAppend) {
  char text[64];
  strcpy(text, "a\\/b/c");
  // The count covers replacements and removals: the backslash becomes a slash, and one of the two
  // neighbours goes.
  EXPECT_EQ(unifyPathSeparators(text, '/'), 2);
  EXPECT_STREQ(text, "a/b/c");
  strcpy(text, "//x//y");
  // A separator of 0 selects the backslash. Four slashes are replaced and one is removed, since
  // only the leading pair may stay double, which makes 5.
  EXPECT_EQ(unifyPathSeparators(text, 0), 5);
  EXPECT_STREQ(text, "\\\\x\\y");
  EXPECT_EQ(unifyPathSeparators(nullptr, 0), 0);

  // At least one character is left: a text of separators alone keeps one. A drive root gets no
  // such care, and "C:\" becomes "C:".
  struct StripRow {
    const char *input;
    const char *expected;
  } strips[] = {{"\\\\\\", "\\"}, {"C:\\", "C:"}, {"C:\\a\\/", "C:\\a"}, {"a", "a"}};
  for (const StripRow &row : strips) {
    SCOPED_TRACE(row.input);
    strcpy(text, row.input);
    stripTrailingSeparators(text, sizeof text);
    EXPECT_STREQ(text, row.expected);
  }
  // The last byte is a separator and no terminator follows within the size, so the function must
  // neither read on nor cut anything.
  char unterminated[3] = {'a', '\\', '\\'};
  stripTrailingSeparators(unterminated, sizeof unterminated);
  EXPECT_EQ(unterminated[2], '\\');

  // Exactly one separator joins the parts, whichever side brings it, and an empty path gets none.
  // With size 10 the result is cut to nine characters, "C:\dir\fi", plus the terminator.
  struct AppendRow {
    const char *path;
    const char *component;
    int size;
    const char *expected;
  } appends[] = {
      {"C:\\dir", "\\file", 64, "C:\\dir\\file"},
      {"C:\\dir\\", "file", 64, "C:\\dir\\file"},
      {"", "\\file", 64, "file"},
      {"C:\\dir", "", 64, "C:\\dir"},
      {"C:\\dir", "file", 10, "C:\\dir\\fi"},
  };
  for (const AppendRow &row : appends) {
    SCOPED_TRACE(row.expected);
    char buffer[64];
    // The filler makes an overrun visible: the byte just behind the stated size must still be 'Z'.
    memset(buffer, 'Z', sizeof buffer);
    strcpy(buffer, row.path);
    appendPathComponent(buffer, row.component, row.size);
    EXPECT_STREQ(buffer, row.expected);
    if (row.size < static_cast<int>(sizeof buffer)) {
      EXPECT_EQ(buffer[row.size], 'Z') << "wrote past the buffer";
    }
  }
}

// Windows' own file search also compares the short 8.3 names, so "*.tmp" can find "x.tmpl" there.
// This matcher looks at the given name alone. It ignores case, and "*.*" also matches a name
// without a dot.
TEST(MatchFileNamePattern, LongNamesOnly) {
  struct Row {
    const char *name;
    const char *pattern;
    bool expected;
  } rows[] = {
      {"x.tmp", "*.tmp", true},      {"X.TMP", "*.tmp", true}, {"x.tmpl", "*.tmp", false},
      {"x.tmp.bak", "*.tmp", false}, {"a.tmp", "?.tmp", true}, {"ab.tmp", "?.tmp", false},
      {"noext", "*.*", true},        {"abc", "a*c", true},     {"abcd", "a*c", false},
      {"aXbXc", "a*b*c", true},      {"", "*", true},          {"file", "file", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.name) + " ~ " + row.pattern);
    EXPECT_EQ(matchFileNamePattern(row.name, row.pattern), row.expected);
  }
}

TEST_F(PathsFiles, ExistenceChecks) {
  std::string file = path("f.txt");
  writeFile(file, "x");
  EXPECT_TRUE(fileExists(file.c_str()));
  EXPECT_FALSE(isDirectory(file.c_str()));
  // A folder counts as existing too, so telling files from folders takes both functions.
  EXPECT_TRUE(fileExists(path().c_str()));
  EXPECT_TRUE(isDirectory(path().c_str()));
  EXPECT_FALSE(fileExists(path("none").c_str()));
  EXPECT_FALSE(isDirectory(nullptr));
  EXPECT_FALSE(fileExists(nullptr));
}

TEST_F(PathsFiles, CreatePathMakesEveryLevel) {
  std::string deep = path("a/b/c");
  ErrorRef error = createPath(deep.c_str());
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_TRUE(isDirectory(deep.c_str()));
  EXPECT_FALSE(createPath(deep.c_str())); // exists: fine, nothing made
  std::string slashed = path("x") + "/y/";
  EXPECT_FALSE(createPath(slashed.c_str()));
  EXPECT_TRUE(isDirectory(path("x/y").c_str()));
}

// Windows limits a path in UTF-16 units: 90 CJK characters are 90 units but 270 bytes of UTF-8.
TEST_F(PathsFiles, CreatePathCountsUtf16UnitsAgainstMaxPath) {
  std::string name;
  for (int i = 0; i < 90; ++i)
    name += "\xe6\x9d\xb1";
  std::string deep = path(name + "/sub");
  // Proves that the path is over 260 when counted in bytes, so a check on the UTF-8 length would
  // refuse it and fail the test.
  ASSERT_GT(deep.size(), 260u);
  ErrorRef error = createPath(deep.c_str());
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_TRUE(isDirectory(deep.c_str()));

  // The limit itself: whatever else the system says of such a path, only 260 units or more are
  // refused as too long.
  std::string base = path("") + "\\";
  std::string cjk;
  // Each pass adds one UTF-16 unit but three bytes, so the whole path reaches 260 units. Cutting
  // three bytes with substr(3) then removes exactly one character and leaves 259. The count starts
  // at base.size(), which equals the number of units only while the folder's path is ASCII.
  for (size_t i = base.size(); i < 260; ++i)
    cjk += "\xe6\x9d\xb1";
  struct Row {
    const char *name;
    std::string path;
    bool refused;
  } rows[] = {
      {"259 units", base + std::string(259 - base.size(), 'a'), false},
      {"260 units", base + std::string(260 - base.size(), 'a'), true},
      {"260 units of CJK", base + cjk, true},
      {"259 units of CJK", base + cjk.substr(3), false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ErrorRef error = createPath(row.path.c_str());
    // A row that is not refused may still fail for another reason, so the message is searched
    // instead of expecting success.
    std::string text = error ? errorChainToString(error).c_str() : "";
    EXPECT_EQ(text.find("exceeds MAX_PATH") != std::string::npos, row.refused) << text;
  }
}

// Arguments refused before the system is asked carry the code -1; a file standing in the way
// carries 183, the system's ERROR_ALREADY_EXISTS. The message names the level that blocked: with
// its separator when more levels follow, without it when it is the last one.
TEST_F(PathsFiles, CreatePathFailures) {
  std::string file = path("file");
  writeFile(file, "");
  struct Row {
    const char *name;
    std::string path;
    int code;
    std::string message;
  } rows[] = {
      {"empty", "", -1, "[createPathImpl] Empty string argument"},
      {"too long", std::string("C:\\") + std::string(297, 'a'), -1, "[createPathImpl] Path length exceeds MAX_PATH"},
      {"level is a file", path("file/sub/x"), 183,
       "[createPathImpl] " + path("file") + "\\ already exists, but is not a valid directory"},
      {"last level is a file", path("file"), 183,
       "[createPathImpl] " + path("file") + " already exists, but is not a valid directory"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ErrorRef error = createPath(row.path.c_str());
    ASSERT_TRUE(error);
    EXPECT_EQ(getErrorCode(error), row.code);
    EXPECT_EQ(std::string(errorChainToString(error).c_str()), row.message);
  }
  EXPECT_FALSE(fileExists(path("file/sub").c_str()));
  EXPECT_EQ(std::string(errorChainToString(createPath(nullptr)).c_str()), "[createPathImpl] Empty string argument");
}

TEST(CreatePath, MissingDriveFailsWithFirstLevelAndSystemCode) {
  DWORD drives = GetLogicalDrives();
  char letter = 0;
  // Bit 0 of the mask is drive A, so Q is bit 16. The loop ends at the first letter whose bit is
  // clear.
  for (char c = 'Q'; c <= 'Y' && !letter; ++c)
    if (!(drives & (1u << (c - 'A'))))
      letter = c;
  if (!letter)
    GTEST_SKIP() << "every drive letter from Q to Y is mapped";
  std::string target = std::string(1, letter) + ":\\quirn\\deeper";
  ErrorRef error = createPath(target.c_str());
  ASSERT_TRUE(error);
  int code = getErrorCode(error);
  EXPECT_GT(code, 0);
  // The message names the first level that could not be made, with its separator, and not the
  // whole target.
  std::string expected =
      std::string(1, letter) + ":\\quirn\\ " + formatSystemError(static_cast<unsigned long>(code)).c_str();
  EXPECT_EQ(std::string(error.get()->message), expected);
}

TEST_F(PathsFiles, ListDirectorySkipsOnlyDotEntries) {
  DirectoryListing listing;
  // An empty folder is a successful search with no entries, unlike a missing folder, which returns
  // false.
  EXPECT_TRUE(listDirectory(listing, (path() + "\\*").c_str()));
  EXPECT_TRUE(listing.isEmpty());

  writeFile(path("a.txt"), "");
  writeFile(path("..data"), "");
  writeFile(path(".hidden"), "");
  ASSERT_FALSE(createPath(path("sub").c_str()));
  // Listing again replaces the earlier entries. Each entry is the folder part of the pattern, with
  // its own separator kept, followed by the name, hence the "/" in the expected prefix.
  EXPECT_TRUE(listing.list((path() + "/*").c_str()));
  ASSERT_EQ(listing.count, 4);
  std::vector<std::string> names;
  for (int i = 0; i < listing.count; ++i)
    names.push_back(listing.at(i));
  // The order in which a file system returns entries is not fixed, so the names are sorted before
  // the comparison.
  std::sort(names.begin(), names.end());
  std::string prefix = path() + "/";
  EXPECT_EQ(names, (std::vector<std::string>{prefix + "..data", prefix + ".hidden", prefix + "a.txt", prefix + "sub"}));
  EXPECT_EQ(listing.at(-1), nullptr);
  EXPECT_EQ(listing.at(4), nullptr);

  // A failed search leaves the listing as it was.
  EXPECT_FALSE(listing.list((path("missing") + "\\*").c_str()));
  EXPECT_EQ(listing.count, 4);
  DirectoryListing missing((path("missing") + "\\*").c_str());
  EXPECT_TRUE(missing.isEmpty());
}

TEST(TempDirectory, CachedWithTrailingBackslash) {
  const char *first = getTempDirectory();
  ASSERT_NE(first, nullptr);
  std::string kept = first;
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\\');
  EXPECT_TRUE(isDirectory(kept.c_str()));

  wchar_t saved[4096];
  // A length of 0 means that the variable was not set; passing null at the end then removes it
  // again.
  DWORD length = GetEnvironmentVariableW(L"TMP", saved, 4096);
  SetEnvironmentVariableW(L"TMP", L"C:\\somewhere\\else");
  // The answer was stored by the first call, so a later change of TMP has no effect.
  EXPECT_EQ(std::string(getTempDirectory()), kept);
  SetEnvironmentVariableW(L"TMP", length ? saved : nullptr);
}

TEST(TempDirectory, TooLongDirectoryIsAnErrorNotAFallback) {
  wchar_t savedTmp[4096], savedTemp[4096];
  DWORD tmpLength = GetEnvironmentVariableW(L"TMP", savedTmp, 4096);
  DWORD tempLength = GetEnvironmentVariableW(L"TEMP", savedTemp, 4096);
  // 400 characters of three UTF-8 bytes each: 1200 bytes.
  std::wstring longPath = L"C:\\" + std::wstring(400, L'\x4e00');
  // Both variables are set because GetTempPathW tries TEMP when TMP is missing. In UTF-8 the path
  // takes 1200 bytes and the drive prefix, which is above the limit of 1039.
  SetEnvironmentVariableW(L"TMP", longPath.c_str());
  SetEnvironmentVariableW(L"TEMP", longPath.c_str());
  SharedString directory;
  ErrorRef error = queryTempDirectory(directory);
  wchar_t reported[2048] = {0};
  // Asks the system while the long value is still in place, because its answer decides which of
  // the two messages is right.
  DWORD got = GetTempPathW(2048, reported);
  // Restored before the first ASSERT, which would leave the test and let the long paths reach
  // later tests.
  SetEnvironmentVariableW(L"TMP", tmpLength ? savedTmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", tempLength ? savedTemp : nullptr);
  ASSERT_TRUE(error);
  std::string text = errorChainToString(error).c_str();
  if (got == 0) {
    // The system refuses the value: no directory at all.
    EXPECT_EQ(text.rfind("[getTempDirectory] The system reports no temporary directory: ", 0), 0u) << text;
  } else {
    EXPECT_EQ(text, "[getTempDirectory] The temporary directory is longer than 1039 bytes");
  }
  EXPECT_TRUE(directory.isNull());
}

TEST_F(PathsFiles, UniqueFilesAreNewAndRandomlyNamed) {
  std::string prefix = path() + "\\";
  SharedString first, second;
  int attempts = 0;
  time_t before = time(nullptr);
  ASSERT_TRUE(createUniqueFile(first, prefix.c_str(), ".log", &attempts));
  EXPECT_EQ(attempts, 1);
  int secondAttempts = 0;
  ASSERT_TRUE(createUniqueFile(second, prefix.c_str(), ".log", &secondAttempts));
  // True only if both files were made within the second in which the first call began; the check
  // on secondAttempts depends on it.
  bool sameSecond = time(nullptr) == before;
  EXPECT_STRNE(first.c_str(), second.c_str());
  for (const SharedString *name : {&first, &second}) {
    std::string text = name->c_str();
    SCOPED_TRACE(text);
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
    EXPECT_TRUE(std::regex_match(text.substr(prefix.size()), std::regex("[a-z0-9]{7}\\.log")));
    EXPECT_TRUE(fileExists(text.c_str()));
    EXPECT_EQ(readFile(text), "");
  }

  // Within one second the sequence repeats: the taken first name is retried with the next one.
  if (sameSecond) {
    // In a later second the names start elsewhere, and the number of attempts cannot be foretold.
    EXPECT_EQ(secondAttempts, 2);
  }
}

TEST_F(PathsFiles, UniqueFileInMissingFolderFailsAtOnce) {
  std::string prefix = path("missing") + "\\";
  SharedString name;
  int attempts = 0;
  EXPECT_FALSE(createUniqueFile(name, prefix.c_str(), ".dll", &attempts));
  // Another name would not help in a missing folder, so there is no retry. The name that was tried
  // is still handed back.
  EXPECT_EQ(attempts, 1);
  ASSERT_FALSE(name.isNull());
  EXPECT_FALSE(fileExists(name.c_str()));
  SharedString bare;
  EXPECT_FALSE(createUniqueFile(bare, (path("missing") + "\\x").c_str(), nullptr, &attempts));
  // The 9 is a backslash, the "x" and seven random characters; a null extension adds nothing.
  EXPECT_EQ(std::string(bare.c_str()).size(), path("missing").size() + 9);
}
