#include "foundation/IniFile.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::wide;
using testsupport::writeWholeFile;

namespace {

const std::string kSample = "[A]\nx=1\n[b]\ny=2\n;c=3\nz=4\n";

std::string bytes(const char *text, size_t length) { return std::string(text, length); }

} // namespace

TEST(IniFile, ReadsValuesKeysAndSections) {
  struct Row {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    const char *defaultValue;
    int size;
    int result;
    std::string out; // the bytes placed plus the final NUL
  } rows[] = {
      {"value", kSample, "A", "x", nullptr, 64, 2, bytes("1\0", 2)},
      {"section case matters for a value", kSample, "a", "x", nullptr, 64, 0, bytes("\0", 1)},
      {"keys of a section, any case", kSample, "B", nullptr, nullptr, 64, 4, bytes("y\0z\0\0", 5)},
      {"section names", kSample, nullptr, nullptr, nullptr, 64, 4, bytes("A\0b\0\0", 5)},
      {"blanks belong to key and value", "[s]\na = b\n", "s", "a ", nullptr, 64, 3, bytes(" b\0", 3)},
      {"key without its blank is not found", "[s]\na = b\n", "s", "a", nullptr, 64, 0, bytes("\0", 1)},
      {"default", kSample, "A", "missing", "d", 64, 2, bytes("d\0", 2)},
      {"entries before the first header", "k=v\n[s]\nk=w\n", "", "k", nullptr, 64, 2, bytes("v\0", 2)},
      {"first entry wins", "[s]\nk=1\nk=2\n", "s", "k", nullptr, 64, 2, bytes("1\0", 2)},
      {"comment is no entry", kSample, "b", "c", nullptr, 64, 0, bytes("\0", 1)},
      {"CR LF lines", "[s]\r\nk=v\r\n", "s", "k", nullptr, 64, 2, bytes("v\0", 2)},
      {"value cut to size - 2", "[s]\nk=abcdef\n", "s", "k", nullptr, 4, 3, bytes("ab\0", 3)},
      {"names cut to keep the final NUL", "[s]\nlong=1\nother=2\n", "s", nullptr, nullptr, 5, 4, bytes("lon\0\0", 5)},
      {"header text after the bracket ignored", "[s] tail\nk=v\n", nullptr, nullptr, nullptr, 64, 2, bytes("s\0\0", 3)},
      {"bracket line without close is no header", "[s]\n[t\nk=v\n", "s", "k", nullptr, 64, 2, bytes("v\0", 2)},
      {"0x1A does not end the file", "[s]\n\x1a\nk=v\n", "s", "k", nullptr, 64, 2, bytes("v\0", 2)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    char out[64];
    memset(out, '#', sizeof out);
    EXPECT_EQ(readIniString(path.c_str(), row.section, row.key, row.defaultValue, out, row.size), row.result);
    EXPECT_EQ(std::string(out, row.out.size()), row.out);
  }
}

TEST(IniFile, ReadLeavesBufferAloneWhenItCannotRead) {
  ScratchFolder folder;
  std::string utf16 = folder.file("utf16.ini");
  ASSERT_TRUE(writeWholeFile(utf16, bytes("\xff\xfe[\0s\0]\0", 8)));
  struct Row {
    const char *name;
    std::string file;
  } rows[] = {{"missing file", folder.file("missing.ini")}, {"UTF-16 file", utf16}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char out[8] = "keep";
    EXPECT_EQ(readIniString(row.file.c_str(), "s", "k", "d", out, sizeof out), 0);
    EXPECT_STREQ(out, "keep");
  }
  char out[8] = "keep";
  EXPECT_EQ(readIniString(nullptr, "s", "k", "d", out, sizeof out), 0);
  EXPECT_EQ(readIniString(utf16.c_str(), "s", "k", "d", nullptr, 8), 0);
  EXPECT_STREQ(out, "keep");
}

TEST(IniFile, WriteAppliesOneChange) {
  struct Row {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    const char *value;
    const char *beforeKey;
    std::string expected;
  } rows[] = {
      {"replace a value", kSample, "b", "y", "5", nullptr, "[A]\r\nx=1\r\n[b]\r\ny=5\r\n;c=3\r\nz=4\r\n"},
      {"new key in the last section goes to the end", kSample, "b", "w", "6", nullptr,
       "[A]\r\nx=1\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\nw=6\r\n"},
      {"new key after the section's last entry", kSample, "A", "w", "6", nullptr,
       "[A]\r\nx=1\r\nw=6\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\n"},
      {"new section at the end", kSample, "C", "q", "1", nullptr,
       "[A]\r\nx=1\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\n[C]\r\nq=1\r\n"},
      {"section of other case is the same section", kSample, "B", "w", "6", nullptr,
       "[A]\r\nx=1\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\nw=6\r\n"},
      {"before key", kSample, "b", "w", "6", "z", "[A]\r\nx=1\r\n[b]\r\ny=2\r\n;c=3\r\nw=6\r\nz=4\r\n"},
      {"before key in an inner section", "[a]\nk=1\nm=2\n[b]\n", "a", "n", "3", "m",
       "[a]\r\nk=1\r\nn=3\r\nm=2\r\n[b]\r\n"},
      {"existing key moves before key", "[b]\ny=2\nz=4\n", "b", "z", "5", "y", "[b]\r\nz=5\r\ny=2\r\n"},
      {"missing before key is a plain add", kSample, "A", "w", "6", "nope",
       "[A]\r\nx=1\r\nw=6\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\n"},
      {"header without entries takes the entry after it", "[a]\n[b]\nk=1\n", "a", "n", "3", nullptr,
       "[a]\r\nn=3\r\n[b]\r\nk=1\r\n"},
      {"remove first matching entry only", "[b]\ny=1\ny=2\n", "b", "y", nullptr, nullptr, "[b]\r\ny=2\r\n"},
      {"remove a section keeps its comments", "[A]\nx=1\n[b]\ny=2\n;c\nplain\n[B]\nq=1\n[d]\ne=1\n", "b", nullptr,
       nullptr, nullptr, "[A]\r\nx=1\r\n;c\r\nplain\r\n[d]\r\ne=1\r\n"},
      {"key of other case is another key", kSample, "b", "Y", "5", nullptr,
       "[A]\r\nx=1\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\nY=5\r\n"},
      {"entries before the first header", "k=1\n[s]\nk=2\n", "", "k", "9", nullptr, "k=9\r\n[s]\r\nk=2\r\n"},
      {"new entry before the first header", "[s]\nk=2\n", "", "n", "1", nullptr, "n=1\r\n[s]\r\nk=2\r\n"},
      {"removing what is not there rewrites the same lines", kSample, "b", "nope", nullptr, nullptr,
       "[A]\r\nx=1\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\n"},
      {"0x1A does not end the file", "[s]\r\nk=1\r\n\x1a\r\n[t]\r\nm=2\r\n", "t", "m", "3", nullptr,
       "[s]\r\nk=1\r\n\x1a\r\n[t]\r\nm=3\r\n"},
      {"0x1A file is byte-identical after a change of nothing", "[s]\r\n\x1a\r\nk=1\r\n", "s", "nope", nullptr, nullptr,
       "[s]\r\n\x1a\r\nk=1\r\n"},
      {"long lines stay whole", "[s]\n" + std::string(5000, 'v') + "\nk=1\n", "s", "k", "2", nullptr,
       "[s]\r\n" + std::string(5000, 'v') + "\r\nk=2\r\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    EXPECT_TRUE(writeIniString(path.c_str(), row.section, row.key, row.value, row.beforeKey));
    EXPECT_EQ(readWholeFile(path), row.expected);
  }
}

TEST(IniFile, WriteCreatesAMissingFile) {
  ScratchFolder folder;
  std::string set = folder.file("set.ini");
  EXPECT_TRUE(writeIniString(set.c_str(), "s", "k", "v", nullptr));
  EXPECT_EQ(readWholeFile(set), "[s]\r\nk=v\r\n");
  std::string removed = folder.file("removed.ini");
  EXPECT_TRUE(writeIniString(removed.c_str(), "s", "k", nullptr, nullptr));
  EXPECT_EQ(GetFileAttributesW(wide(removed).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(readWholeFile(removed), "");
  // Nothing but the two files is left in the folder (no temporary file).
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW(wide(folder.file("*")).c_str(), &found));
  ASSERT_TRUE(find.valid());
  int files = 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      ++files;
  } while (FindNextFileW(find.get(), &found));
  find.reset();
  EXPECT_EQ(files, 2);
}

TEST(IniFile, WriteNeverDestroysAFileItCannotRead) {
  struct Row {
    const char *name;
    std::string content;
    const char *key;
  } rows[] = {
      {"UTF-16 with byte-order mark", bytes("\xff\xfe[\0s\0]\0\r\0\n\0", 12), "k"},
      {"UTF-16 big-endian mark", bytes("\xfe\xff\0[\0s\0]", 8), "k"},
      {"NUL bytes", bytes("[s]\nk=1\0\n", 9), "k"},
      {"built entry over 4095 characters", kSample, nullptr},
  };
  std::string longKey(5000, 'k');
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    EXPECT_FALSE(writeIniString(path.c_str(), "s", row.key ? row.key : longKey.c_str(), "v", nullptr));
    EXPECT_EQ(readWholeFile(path), row.content);
  }
  ScratchFolder folder;
  std::string path = folder.file("test.ini");
  ASSERT_TRUE(writeWholeFile(path, kSample));
  std::string longSection(5000, 's');
  EXPECT_FALSE(writeIniString(path.c_str(), longSection.c_str(), "k", "v", nullptr));
  EXPECT_FALSE(writeIniString(nullptr, "s", "k", "v", nullptr));
  EXPECT_FALSE(writeIniString(path.c_str(), nullptr, "k", "v", nullptr));
  EXPECT_FALSE(writeIniString(folder.path().c_str(), "s", "k", "v", nullptr)); // a folder
  EXPECT_EQ(readWholeFile(path), kSample);
}

TEST(IniFile, WriteLeavesALockedFileAlone) {
  ScratchFolder folder;
  std::string path = folder.file("locked.ini");
  ASSERT_TRUE(writeWholeFile(path, kSample));
  UniqueFileHandle lock(CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock.valid());
  EXPECT_FALSE(writeIniString(path.c_str(), "b", "y", "5", nullptr));
  lock.reset();
  EXPECT_EQ(readWholeFile(path), kSample);
  // Unlocked, the same change goes through.
  EXPECT_TRUE(writeIniString(path.c_str(), "b", "y", "5", nullptr));
  EXPECT_EQ(readWholeFile(path), "[A]\r\nx=1\r\n[b]\r\ny=5\r\n;c=3\r\nz=4\r\n");
}

TEST(IniFile, WriteKeepsTheFileAttributes) {
  ScratchFolder folder;
  std::string path = folder.file("hidden.ini");
  ASSERT_TRUE(writeWholeFile(path, kSample));
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(writeIniString(path.c_str(), "b", "y", "5", nullptr));
  EXPECT_NE(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}
