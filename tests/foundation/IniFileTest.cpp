/*
 * Checks reading and changing INI files with real files on disk: a test writes exact bytes to a
 * file in a scratch folder, calls readIniString, writeIniString or removeIniKeyAndEmptySection on
 * it, and compares the return value and the bytes in the buffer or the file. Where a table of rows
 * writes files, each row has a ScratchFolder of its own, so one row's change cannot reach the
 * next. A null key or section asks the reader for a list, and a null key or value asks
 * writeIniString for a removal. The last two tests also ask Windows' own reader, through
 * systemValue, whether it sees the same values.
 */
#include "foundation/IniFile.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::wide;
using testsupport::writeWholeFile;

namespace {

// The sections differ in case so that lookups with "a" or "B" prove that case is ignored, and
// ";c=3" looks like an entry so that a reader or writer that takes comments for entries is caught.
// Expected strings in several tables repeat this text with one line changed, so an edit here means
// editing them too.
const std::string kSample = "[A]\nx=1\n[b]\ny=2\n;c=3\nz=4\n";

// The length is passed because a std::string made from a plain literal stops at its first NUL. For
// the list "A\0b\0\0" the length is 5: two names, their two NULs and the NUL that ends the list.
std::string bytes(const char *text, size_t length) { return std::string(text, length); }

} // namespace

// A null section lists the section names, a null key lists the keys of the section, and otherwise
// one value is read. Names are matched without regard to case or to blanks around them, and only
// the first section of a name is searched: with "[s] a=1 [t] [S] k=1", asking for s/k gives the
// default.
TEST(IniFile, ReadsValuesKeysAndSections) {
  struct Row {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    const char *defaultValue;
    // Passed on as the buffer size, so it must not exceed the 64 bytes of the buffer in the loop.
    int size;
    // A single value counts its NUL: "80" gives 3. A list counts each name with its NUL but not
    // the NUL that ends the list, so "a\0b\0\0" gives 4 although 5 bytes are placed. 0 means that
    // nothing was found and no default was given; the buffer then holds just a NUL.
    int result;
    std::string out; // the bytes placed plus the final NUL
  } rows[] = {
      {"value", kSample, "A", "x", nullptr, 64, 2, bytes("1\0", 2)},
      {"section in other case", kSample, "a", "X", nullptr, 64, 2, bytes("1\0", 2)},
      {"keys of a section, any case", kSample, "B", nullptr, nullptr, 64, 4, bytes("y\0z\0\0", 5)},
      {"section names", kSample, nullptr, nullptr, nullptr, 64, 4, bytes("A\0b\0\0", 5)},
      {"blanks around = belong to neither", "[s]\na = b\n", "s", "a", nullptr, 64, 2, bytes("b\0", 2)},
      {"blanks of the asked names are ignored", "[s]\na = b\n", " s ", "a ", nullptr, 64, 2, bytes("b\0", 2)},
      {"indented entry and spaced header", "[ s\t]\n\t Port\t=  80  \n", "S", "port", nullptr, 64, 3, bytes("80\0", 3)},
      {"keys are listed without blanks", "[s]\n a = 1\nb=2\n", "s", nullptr, nullptr, 64, 4, bytes("a\0b\0\0", 5)},
      {"indented comment", "[s]\n  ;k=1\nk=2\n", "s", "k", nullptr, 64, 2, bytes("2\0", 2)},
      {"a UTF-8 mark before the first section", "\xef\xbb\xbf[s]\nk=v\n", "s", "k", nullptr, 64, 2, bytes("v\0", 2)},
      {"a UTF-8 mark is no part of a section name", "\xef\xbb\xbf[s]\nk=v\n", nullptr, nullptr, nullptr, 64, 2,
       bytes("s\0\0", 3)},
      {"default", kSample, "A", "missing", "d", 64, 2, bytes("d\0", 2)},
      {"entries before the first header", "k=v\n[s]\nk=w\n", "", "k", nullptr, 64, 2, bytes("v\0", 2)},
      {"first entry wins", "[s]\nk=1\nk=2\n", "s", "k", nullptr, 64, 2, bytes("1\0", 2)},
      {"a later section of the same name is not read", "[s]\na=1\n[t]\n[S]\nk=1\n", "s", "k", "d", 64, 2,
       bytes("d\0", 2)},
      {"keys of the first section of a name only", "[s]\na=1\n[S]\nb=1\n", "S", nullptr, nullptr, 64, 2,
       bytes("a\0\0", 3)},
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
    // The fill makes a missing NUL visible: a terminator that was not written would show up as '#'
    // in the comparison below, instead of passing because the stack happened to hold zero there.
    memset(out, '#', sizeof out);
    // Two rows pass less than 64 to test cutting. With size 4, "abcdef" becomes "ab" plus NUL and
    // the result is 3, one byte less than the size. With size 5, the list "long", "other" becomes
    // "lon\0\0" with result 4, so the list still ends in two NULs.
    EXPECT_EQ(readIniString(path.c_str(), row.section, row.key, row.defaultValue, out, row.size), row.result);
    EXPECT_EQ(std::string(out, row.out.size()), row.out);
  }
}

// A file that cannot be read differs from a key that is not found: the result is 0 and the buffer
// keeps its old content, even though the default "d" is given. In a readable file the same call
// would place the default and return 2.
TEST(IniFile, ReadLeavesBufferAloneWhenItCannotRead) {
  ScratchFolder folder;
  std::string utf16 = folder.file("utf16.ini");
  // The mark takes 2 bytes, the three characters of the header 6, and the last byte is half a
  // character, so the 9 bytes do not divide into 16-bit units.
  ASSERT_TRUE(writeWholeFile(utf16, bytes("\xff\xfe[\0s\0]\0x", 9))); // cut inside a character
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
  // A null buffer is refused whatever size is given with it.
  EXPECT_EQ(readIniString(utf16.c_str(), "s", "k", "d", nullptr, 8), 0);
  EXPECT_STREQ(out, "keep");
}

// Each row makes one call to writeIniString and compares the whole file, so a line that should
// have stayed untouched is checked as strictly as the changed one. A new entry goes after the last
// entry of the first section of its name, and a section that does not exist is added at the end of
// the file.
TEST(IniFile, WriteAppliesOneChange) {
  struct Row {
    const char *name;
    std::string content;
    const char *section;
    // Null removes each section of the given name, header and entries, while comments and other
    // lines that are not entries stay. In the row with ";c" and "plain" these two lines therefore
    // end up under [A].
    const char *key;
    // Null removes the first entry of the key, and only in the first section of the name. With
    // "y=1" and "y=2" in the section, "y=2" is left.
    const char *value;
    // When the section has this key, the entry is written in front of it and older entries of the
    // written key in that section are dropped: "k=1, m=1, K=2" with k=3 before m gives "k=3, m=1".
    // When the key is not found, the call acts as if null had been passed.
    const char *beforeKey;
    // Line ends are part of the expectation. Adding n=2 after "[s]\nk=1" gives "k=1" the "\n" it
    // lacked and leaves the new line without an end, so a file that had no final line end still
    // has none.
    std::string expected;
  } rows[] = {
      {"replace a value", kSample, "b", "y", "5", nullptr, "[A]\nx=1\n[b]\ny=5\n;c=3\nz=4\n"},
      {"new key in the last section goes to the end", kSample, "b", "w", "6", nullptr,
       "[A]\nx=1\n[b]\ny=2\n;c=3\nz=4\nw=6\n"},
      {"new key after the section's last entry", kSample, "A", "w", "6", nullptr,
       "[A]\nx=1\nw=6\n[b]\ny=2\n;c=3\nz=4\n"},
      {"new section at the end", kSample, "C", "q", "1", nullptr, "[A]\nx=1\n[b]\ny=2\n;c=3\nz=4\n[C]\nq=1\n"},
      {"section of other case is the same section", kSample, "B", "w", "6", nullptr,
       "[A]\nx=1\n[b]\ny=2\n;c=3\nz=4\nw=6\n"},
      {"before key", kSample, "b", "w", "6", "z", "[A]\nx=1\n[b]\ny=2\n;c=3\nw=6\nz=4\n"},
      {"before key in an inner section", "[a]\nk=1\nm=2\n[b]\n", "a", "n", "3", "m", "[a]\nk=1\nn=3\nm=2\n[b]\n"},
      {"existing key moves before key", "[b]\ny=2\nz=4\n", "b", "z", "5", "y", "[b]\nz=5\ny=2\n"},
      {"missing before key is a plain add", kSample, "A", "w", "6", "nope", "[A]\nx=1\nw=6\n[b]\ny=2\n;c=3\nz=4\n"},
      {"header without entries takes the entry after it", "[a]\n[b]\nk=1\n", "a", "n", "3", nullptr,
       "[a]\nn=3\n[b]\nk=1\n"},
      {"remove first matching entry only", "[b]\ny=1\ny=2\n", "b", "y", nullptr, nullptr, "[b]\ny=2\n"},
      {"remove a section keeps its comments", "[A]\nx=1\n[b]\ny=2\n;c\nplain\n[B]\nq=1\n[d]\ne=1\n", "b", nullptr,
       nullptr, nullptr, "[A]\nx=1\n;c\nplain\n[d]\ne=1\n"},
      {"key of other case is the same key, spelt as the file spells it", kSample, "b", "Y", "5", nullptr,
       "[A]\nx=1\n[b]\ny=5\n;c=3\nz=4\n"},
      {"replacing keeps the blanks around = and after the value", "[s]\n  Port\t=  80  \nhost = a\n", "s", "port",
       "8080", nullptr, "[s]\n  Port\t=  8080  \nhost = a\n"},
      {"an empty value is replaced after the blanks", "[s]\nport = \n", "s", "port", "1", nullptr, "[s]\nport = 1\n"},
      {"a spaced header is the section", "[ s ]\nk = 1\n", "S", "n", "2", nullptr, "[ s ]\nk = 1\nn=2\n"},
      {"removing a spaced key", "[s]\nk = 1\nm=2\n", "s", "K", nullptr, nullptr, "[s]\nm=2\n"},
      {"before a spaced key", "[s]\nk = 1\nm = 2\n", "s", "n", "3", "M", "[s]\nk = 1\nn=3\nm = 2\n"},
      {"the UTF-8 mark stays and the section is found", "\xef\xbb\xbf[s]\nk=1\n", "s", "n", "2", nullptr,
       "\xef\xbb\xbf[s]\nk=1\nn=2\n"},
      {"the UTF-8 mark stays when its line goes", "\xef\xbb\xbf[s]\nk=1\n[t]\nm=1\n", "s", nullptr, nullptr, nullptr,
       "\xef\xbb\xbf[t]\nm=1\n"},
      {"entries before the first header", "k=1\n[s]\nk=2\n", "", "k", "9", nullptr, "k=9\n[s]\nk=2\n"},
      {"a new key goes to the first section of its name", "[s]\na=1\n[S]\nk=1\n", "S", "k", "2", nullptr,
       "[s]\na=1\nk=2\n[S]\nk=1\n"},
      {"removing a key leaves a later section of its name alone", "[s]\na=1\n[S]\nk=1\n", "s", "k", nullptr, nullptr,
       "[s]\na=1\n[S]\nk=1\n"},
      {"removing a section removes every section of its name", "[s]\na=1\n[t]\nb=1\n[S]\nk=1\n", "s", nullptr, nullptr,
       nullptr, "[t]\nb=1\n"},
      {"moving before a key removes every entry of the key in the section", "[s]\nk=1\nm=1\nK=2\n", "s", "k", "3", "m",
       "[s]\nk=3\nm=1\n"},
      {"new entry before the first header", "[s]\nk=2\n", "", "n", "1", nullptr, "n=1\n[s]\nk=2\n"},
      {"removing what is not there rewrites the same lines", kSample, "b", "nope", nullptr, nullptr,
       "[A]\nx=1\n[b]\ny=2\n;c=3\nz=4\n"},
      {"0x1A does not end the file", "[s]\r\nk=1\r\n\x1a\r\n[t]\r\nm=2\r\n", "t", "m", "3", nullptr,
       "[s]\r\nk=1\r\n\x1a\r\n[t]\r\nm=3\r\n"},
      {"0x1A file is byte-identical after a change of nothing", "[s]\r\n\x1a\r\nk=1\r\n", "s", "nope", nullptr, nullptr,
       "[s]\r\n\x1a\r\nk=1\r\n"},
      {"long lines stay whole", "[s]\n" + std::string(5000, 'v') + "\nk=1\n", "s", "k", "2", nullptr,
       "[s]\n" + std::string(5000, 'v') + "\nk=2\n"},
      // Every line keeps its own end; a new line takes the end of the line before it.
      {"CR LF lines stay CR LF", "[s]\r\nk=1\r\n", "s", "n", "2", nullptr, "[s]\r\nk=1\r\nn=2\r\n"},
      {"mixed ends stay, a new line takes its neighbour's", "[s]\r\nk=1\nm=1\r\n", "s", "n", "2", "m",
       "[s]\r\nk=1\nn=2\nm=1\r\n"},
      {"a replaced value keeps the missing end of the last line", "[s]\nk=1", "s", "k", "2", nullptr, "[s]\nk=2"},
      {"after a last line without end the new line is the last without one", "[s]\nk=1", "s", "n", "2", nullptr,
       "[s]\nk=1\nn=2"},
      {"a new section after a last line without end", "[s]\r\nk=1", "t", "n", "2", nullptr, "[s]\r\nk=1\r\n[t]\r\nn=2"},
      {"removing a last line without end", "[s]\nk=1\nm=1", "s", "m", nullptr, nullptr, "[s]\nk=1"},
      {"a file of one line without end takes CR LF", "k=1", "", "n", "2", nullptr, "k=1\r\nn=2"},
      {"a new entry at the top takes the file's first end", "[s]\nk=1\r\n", "", "n", "2", nullptr, "n=2\n[s]\nk=1\r\n"},
      {"lone CRs stay in their lines", "[s]\nx=1\r;c\r\r\nk=1\n", "s", "k", "3", nullptr, "[s]\nx=1\r;c\r\r\nk=3\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    // True is expected for each row, including those where the key to remove does not exist:
    // finding nothing to change is a success, and the file is left with the same bytes.
    EXPECT_TRUE(writeIniString(path.c_str(), row.section, row.key, row.value, row.beforeKey));
    EXPECT_EQ(readWholeFile(path), row.expected);
  }
}

// What an installation's undo does: a key added and removed again, or a value replaced and set
// back, leaves the file's bytes as they were, whatever its line ends, blanks and mark.
TEST(IniFile, AChangeAndItsUndoGiveBackTheBytes) {
  // The contents mix line ends, blanks around "=", comments, blank lines and a missing final line
  // end, because these are the details that a rewrite could normalise without changing what the
  // entries mean.
  struct Row {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    const char *old; // null: the key is new
  } rows[] = {
      {"LF, new key", "[server]\nport = 80\n\n[paths]\nlog = C:\\logs\n\n", "Server", "timeout", nullptr},
      {"LF, replaced value", "[server]\nport = 80\n\n[paths]\nlog = C:\\logs\n\n", "server", "Port", "80"},
      {"CR LF with comments, new key", "; by hand\r\n[A]\r\n; note\r\nx = 1\r\n\r\n", "a", "y", nullptr},
      {"no end after the last line, new key", "[s]\r\nk=1", "s", "n", nullptr},
      {"no end after the last line, replaced value", "[s]\nk =\t1", "s", "K", "1"},
      {"mixed ends, new key", "[s]\r\nk=1\nm=2\r\n[t]\n", "s", "n", nullptr},
      {"UTF-8 mark, new key", "\xef\xbb\xbf[s]\nk=1\n", "s", "n", nullptr},
      {"entries before the first header", "k = 1\n[s]\n", "", "k", "1"},
      {"a new section after a blank last line", "[server]\nport = 80\n\n", "paths", "data", nullptr},
      {"a new section after a last line without end", "[s]\r\nk=1", "t", "n", nullptr},
      {"a new section in a new file", "", "s", "k", nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    // The lines have to be read before the change. Afterwards the section exists in either case,
    // and it could no longer be told whether this change added its header.
    IniFileLines before;
    ASSERT_TRUE(readIniFileLines(path.c_str(), before));
    bool sectionAdded = !hasIniSection(before, row.section);
    ASSERT_TRUE(writeIniString(path.c_str(), row.section, row.key, "changed value", nullptr));
    // Guards the final comparison: if the first write had changed nothing, the file would equal
    // its original content without the undo having done anything.
    ASSERT_NE(readWholeFile(path), row.content);
    // A replaced value is set back. A new key is removed alone if its section was there before,
    // and together with the header if the change added it; removing just the key would leave an
    // empty header behind in that case.
    if (row.old)
      ASSERT_TRUE(writeIniString(path.c_str(), row.section, row.key, row.old, nullptr));
    else if (sectionAdded)
      ASSERT_TRUE(removeIniKeyAndEmptySection(path.c_str(), row.section, row.key));
    else
      ASSERT_TRUE(writeIniString(path.c_str(), row.section, row.key, nullptr, nullptr));
    // In the row "[s]\r\nk=1" with a new section t, the change gives the "k=1" line an end so that
    // the header can follow. The undo has to take that end away again along with the two added
    // lines.
    EXPECT_EQ(readWholeFile(path), row.content);
  }
}

// The removal of a key with its section takes the header only when no line is left under it.
TEST(IniFile, RemovalWithTheSectionKeepsASectionThatHoldsOtherLines) {
  // The removed key is "k" in all rows. The header goes only if the key was found and was the last
  // line of its section: a comment or even a blank line keeps it, and "[s]" without the key stays
  // although it is empty.
  struct Row {
    const char *name;
    std::string content;
    const char *section;
    std::string expected;
  } rows[] = {
      {"the key was all", "[a]\n[s]\nk=1\n[t]\n", "S", "[a]\n[t]\n"},
      {"another entry", "[s]\nk=1\nm=2\n", "s", "[s]\nm=2\n"},
      {"a comment", "[s]\n;c\nk=1\n", "s", "[s]\n;c\n"},
      {"a blank line", "[s]\nk=1\n\n", "s", "[s]\n\n"},
      {"the key is not there", "[s]\n", "s", "[s]\n"},
      {"only the first section of the name", "[s]\nk=1\n[S]\n", "s", "[S]\n"},
      {"the section with the empty name has no header", "k=1\n[s]\n", "", "[s]\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    EXPECT_TRUE(removeIniKeyAndEmptySection(path.c_str(), row.section, "k"));
    EXPECT_EQ(readWholeFile(path), row.expected);
  }
  ScratchFolder folder;
  std::string path = folder.file("test.ini");
  // A null key is an error here, unlike in writeIniString, where it asks for the removal of whole
  // sections.
  EXPECT_FALSE(removeIniKeyAndEmptySection(path.c_str(), nullptr, "k"));
  EXPECT_FALSE(removeIniKeyAndEmptySection(path.c_str(), "s", nullptr));
}

// A new file has no line whose end could be copied, so its lines get CR LF. Removing a key from a
// missing file also succeeds and leaves an empty file behind.
TEST(IniFile, WriteCreatesAMissingFile) {
  ScratchFolder folder;
  std::string set = folder.file("set.ini");
  EXPECT_TRUE(writeIniString(set.c_str(), "s", "k", "v", nullptr));
  EXPECT_EQ(readWholeFile(set), "[s]\r\nk=v\r\n");
  std::string removed = folder.file("removed.ini");
  EXPECT_TRUE(writeIniString(removed.c_str(), "s", "k", nullptr, nullptr));
  // For a missing file GetFileAttributesW returns a value with all bits set, the directory bit
  // among them. The comparison with 0 thus proves both that the file exists and that it is no
  // directory.
  EXPECT_EQ(GetFileAttributesW(wide(removed).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(readWholeFile(removed), "");
  // Nothing but the two files is left in the folder (no temporary file).
  WIN32_FIND_DATAW found;
  UniqueFindHandle find(FindFirstFileW(wide(folder.file("*")).c_str(), &found));
  ASSERT_TRUE(find.valid());
  int files = 0;
  // FindFirstFileW has already delivered the first entry, so the body runs before the first
  // FindNextFileW. The "." and ".." entries match "*" as well and are left out by their directory
  // bit.
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      ++files;
  } while (FindNextFileW(find.get(), &found));
  find.reset();
  EXPECT_EQ(files, 2);
}

// When the content cannot be taken apart into lines of text or the new line would be too long, the
// call has to return false with the file's bytes unchanged, not write back the part it understood.
TEST(IniFile, WriteNeverDestroysAFileItCannotRead) {
  struct Row {
    const char *name;
    std::string content;
    // Null stands for the 5000-character key built below. In that row the file is readable and the
    // entry to write is at fault.
    const char *key;
  } rows[] = {
      {"UTF-16 cut inside a character", bytes("\xff\xfe[\0s\0]\0\r\0\n\0x", 13), "k"},
      {"UTF-16 big-endian with a NUL character", bytes("\xfe\xff\0[\0\0\0]", 8), "k"},
      {"NUL bytes", bytes("[s]\nk=1\0\n", 9), "k"},
      {"built entry over 4095 characters", kSample, nullptr},
  };
  std::string longKey(5000, 'k');
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    // The limit concerns the line that is built, not the lines already in the file: a
    // 5000-character line in the file passes through a change whole, as a row of
    // WriteAppliesOneChange shows.
    EXPECT_FALSE(writeIniString(path.c_str(), "s", row.key ? row.key : longKey.c_str(), "v", nullptr));
    EXPECT_EQ(readWholeFile(path), row.content);
  }
  ScratchFolder folder;
  std::string path = folder.file("test.ini");
  ASSERT_TRUE(writeWholeFile(path, kSample));
  std::string longSection(5000, 's');
  // A section name that is too long is refused like a long key, since a new header would have to
  // be built from it. The calls that follow are refused as well, and the comparison after them
  // covers all those that name this file.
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
  // Share mode 0 keeps others from opening the file for reading, writing or deleting while this
  // handle is open, which makes the write below fail.
  UniqueFileHandle lock(CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock.valid());
  EXPECT_FALSE(writeIniString(path.c_str(), "b", "y", "5", nullptr));
  // The lock also shuts out this test's own reading, so it must be released before the content is
  // compared.
  lock.reset();
  EXPECT_EQ(readWholeFile(path), kSample);
  // Unlocked, the same change goes through.
  EXPECT_TRUE(writeIniString(path.c_str(), "b", "y", "5", nullptr));
  EXPECT_EQ(readWholeFile(path), "[A]\nx=1\n[b]\ny=5\n;c=3\nz=4\n");
}

// A change that puts a new file in the place of the old one would lose the hidden attribute unless
// it is carried over, so the attribute is checked after a successful write.
TEST(IniFile, WriteKeepsTheFileAttributes) {
  ScratchFolder folder;
  std::string path = folder.file("hidden.ini");
  ASSERT_TRUE(writeWholeFile(path, kSample));
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(writeIniString(path.c_str(), "b", "y", "5", nullptr));
  EXPECT_NE(GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

namespace {

// What Windows' own reader gives for the key; "<none>" when it finds nothing.
std::string systemValue(const std::string &path, const char *section, const char *key) {
  wchar_t value[256];
  GetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), L"<none>", value, 256, wide(path).c_str());
  return testsupport::narrow(value);
}

// Counts line feeds, so CR LF counts once and a last line without an end is not counted. Adding a
// line after such a last line still raises the count, because that line then gets an end.
int lineCount(const std::string &text) {
  int lines = 0;
  for (char c : text)
    lines += c == '\n';
  return lines;
}

} // namespace

// Files in the styles people write: each key is found as Windows' reader finds it, and a changed
// value replaces its line, which Windows then reads, instead of adding a second entry.
TEST(IniFile, FilesInTheUsualStylesReadAndChangeAsWindowsSeesThem) {
  struct Row {
    const char *file;
    const char *section;
    const char *key;
    const char *value;
    // In the row for byte-order-mark.ini this is the header line with its mark instead, which
    // proves that the mark survives the change.
    const char *changedLine; // the line after the value became "changed"
  } rows[] = {
      {"windows.ini", "Settings", "name", "Quirn", "Name=changed"},
      {"windows.ini", "settings", " Port ", "80", "Port=changed"},
      {"configparser.ini", "server", "port", "80", "port = changed"},
      {"configparser.ini", "Server", "Host Name", "localhost", "host name = changed"},
      {"configparser.ini", "paths", "log", "C:\\logs", "log = changed"},
      {"indented.ini", "main", "key", "value", "\tKey\t=\tchanged\t"},
      {"indented.ini", "Main", "other", "1", "  Other = changed"},
      {"byte-order-mark.ini", "server", "port", "80", "\xef\xbb\xbf[server]"},
      {"comments.ini", "A", "x", "1", "x = changed"},
      {"comments.ini", "b", "Y", "2", "y=changed"},
      {"gitconfig.ini", "core", "filemode", "true", "\tfileMode = changed"},
      {"gitconfig.ini", "remote \"origin\"", "url", "https://example.invalid/repo.git", "\turl = changed"},
      {"mixed-case.ini", "mysection", "mykey", "Value", "MyKey = changed"},
      {"mixed-case.ini", "", "TOP", "before any section", "top = changed"},
      {"hand-written-crlf.ini", "general", "language", "en", "Language = changed   "},
      {"hand-written-crlf.ini", "PATHS", "data", "C:\\Data", "Data=changed"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.file) + " [" + row.section + "] " + row.key);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    std::string original = readWholeFile(std::string(QUIRN_FIXTURES_DIR) + "/ini/styles/" + row.file);
    // A fixture that is missing or empty stops the test here, so that it is not mistaken for an
    // INI file without the key.
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(writeWholeFile(path, original));
    char out[256];
    EXPECT_EQ(readIniString(path.c_str(), row.section, row.key, nullptr, out, sizeof out),
              static_cast<int>(strlen(row.value)) + 1);
    EXPECT_STREQ(out, row.value);
    // Entries before the first header are reached with an empty section name, which is this
    // reader's own rule, so Windows' reader is asked only for named sections.
    if (row.section[0]) {
      EXPECT_EQ(systemValue(path, row.section, row.key), row.value) << "Windows' reader disagrees";
    }

    ASSERT_TRUE(writeIniString(path.c_str(), row.section, row.key, "changed", nullptr));
    std::string changed = readWholeFile(path);
    // An equal count shows that the line was replaced: a second entry for a key that was not
    // recognised would raise it by one.
    EXPECT_EQ(lineCount(changed), lineCount(original)) << changed;
    // The expected line is searched together with its end, so that blanks after the value are
    // checked too: "Language = changed   " has to keep its three. One CR LF in the original is
    // enough to expect CR LF.
    const char *lineEnd = original.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    EXPECT_NE(changed.find(std::string(row.changedLine) + lineEnd), std::string::npos) << changed;
    // 8 is the seven letters of "changed" plus the NUL.
    EXPECT_EQ(readIniString(path.c_str(), row.section, row.key, nullptr, out, sizeof out), 8);
    EXPECT_STREQ(out, "changed");
    if (row.section[0]) {
      EXPECT_EQ(systemValue(path, row.section, row.key), "changed") << changed;
    }
  }
}

namespace {

// The names of a key or section list.
std::vector<std::string> listedNames(const char *out, int used) {
  std::vector<std::string> names;
  // Each step skips the name just added and its NUL. For "a\0b\0\0" with used 4 the loop reads at
  // 0 and 2 and stops at 4, before the NUL that ends the list; with used 0 it does not run, so
  // back() is not called on an empty vector.
  for (int at = 0; at < used; at += static_cast<int>(names.back().size()) + 1)
    names.push_back(out + at);
  return names;
}

} // namespace

// Odd lines (a CR inside a line, "[" inside a section name, text after "]", a header without
// "]", repeated sections, a key already there in other case): a key that was set is listed in its
// section under the spelling the file then holds and reads back, by this reader and by Windows';
// removed, it reads as missing.
TEST(IniFile, AKeySetInOddLinesIsListedAndReadBack) {
  std::string fuzzInput =
      readWholeFile(std::string(QUIRN_FIXTURES_DIR) + "/../fuzz/corpus/ini/set-key-listed-in-odd-sections");
  // The first row takes the input from its second byte on, and substr(1) throws on an empty
  // string, so an input that was not read has to end the test before the table is built.
  ASSERT_FALSE(fuzzInput.empty());
  struct Row {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    const char *listedAs;           // the key in the section's list after the change
    // Rows that leave this out expect Windows to read the value just set; only the section name
    // with a CR inside differs.
    const char *systemSees = "set"; // what Windows' reader gives for it
  } rows[] = {
      {"the fuzz input: the key is there in other case", fuzzInput.substr(1), "M`aiSt Qui[Main", "\x01quirn-fuzz-key",
       "\x01Quirn-fuzz-key"},
      {"the fuzz input reduced", "[`]\n\x01Quirn-fuzz-key=\n", "`", "\x01quirn-fuzz-key", "\x01Quirn-fuzz-key"},
      {"a CR inside a header line", "[Main]\r Sle Produkt\nk=1\n[t]\n", "Main", "n", "n"},
      // Wine's reader ends a line at a lone CR, so it sees no section "a\rb".
      {"a CR inside a section name", "[a\rb]\nk=1\n", "a\rb", "n", "n", "<none>"},
      {"a CR inside an entry", "[s]\nk=1\rm=2\n", "s", "n", "n"},
      {"a [ inside a section name", "[a[b]\nk=1\n[a]\n", "a[b", "n", "n"},
      {"a [ inside a section name, the shorter one set", "[a[b]\nk=1\n[a]\nm=1\n", "a", "n", "n"},
      {"text after ]", "[s] ; note\nk=1\n", "s", "n", "n"},
      {"a header without ] is no header", "[s\nk=1\n[t]\n", "s", "k", "k"},
      {"the same section twice", "[s]\na=1\n[t]\nb=1\n[S]\nk=1\n", "s", "n", "n"},
      {"the key in the second of two same sections", "[s]\na=1\n[t]\n[S]\nk=1\n", "s", "K", "K"},
      {"a blank section name", "k=1\n[ ]\nm=1\n", " ", "n", "n"},
      {"an indented spaced header", "  [ s ]\n k = 1\n", "s", "K", "k"},
      {"two UTF-8 marks", "\xef\xbb\xbf\xef\xbb\xbf[s]\nk=1\n[t]\n", "s", "n", "n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("test.ini");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    // The key may exist in the file in other case, or only in a later section of the same name.
    // For "K" with "k=1" under the second [S], a new entry goes into the first [s], because that
    // is the section the reader looks in.
    ASSERT_TRUE(writeIniString(path.c_str(), row.section, row.key, "set", nullptr));
    std::string changed = readWholeFile(path);
    char out[4096];
    EXPECT_EQ(readIniString(path.c_str(), row.section, row.key, nullptr, out, sizeof out), 4) << changed;
    EXPECT_STREQ(out, "set");
    int used = readIniString(path.c_str(), row.section, nullptr, nullptr, out, sizeof out);
    std::vector<std::string> keys = listedNames(out, used);
    // The comparison is exact in case, unlike the lookup. In "[ s ]" with " k = 1", setting "K"
    // replaces the value and keeps the file's spelling, so "k" is listed; where the key is new,
    // the caller's own spelling is.
    EXPECT_NE(std::find(keys.begin(), keys.end(), row.listedAs), keys.end()) << changed;
    EXPECT_EQ(systemValue(path, row.section, row.key), row.systemSees) << "Windows' reader disagrees: " << changed;

    ASSERT_TRUE(writeIniString(path.c_str(), row.section, row.key, nullptr, nullptr));
    changed = readWholeFile(path);
    // 5 is "gone" plus its NUL, so the default was used. In the row with two same sections "k=1"
    // still stands under [S], but the reader does not look there, and the key counts as missing.
    EXPECT_EQ(readIniString(path.c_str(), row.section, row.key, "gone", out, sizeof out), 5) << changed;
    EXPECT_STREQ(out, "gone");
  }
}
