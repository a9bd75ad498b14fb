/*
 * Changes INI files in a scratch folder through Wini and compares the whole file contents byte for
 * byte. The usual path is applyIniValue, which fills the caller's buffer with a tab-separated
 * record, then undoIniValue with that same buffer, so the record is what carries the old state
 * from one call to the other. Each table row gets a fresh Fixture, and with it its own folder,
 * journal and list of UI calls. Later tests store one text in several encodings and compare the
 * bytes, the record and the answer of Windows' own INI reader. Failures are judged by the details
 * log and by the file, which must keep its bytes.
 */
#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/windows/JournalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

// The order of the members matters: file asks folder for its path and ui is built on calls, so
// both must come after what they use. app.ini is just a path at this point; a test that needs the
// file writes it itself.
struct Fixture {
  ScratchFolder folder;
  std::string file = folder.file("app.ini");
  Wini wini{0, 0, 0};
  dialogtest::Calls calls;
  dialogtest::RecordingUI ui{calls};
  wintest::ScratchJournal journal;

  std::vector<std::string> details() const { return dialogtest::detailsTexts(calls); }
};

// Name stands in both sections, so a change that lands in the wrong one shows in the comparison.
// Empty is a key that exists without a value, which must not be taken for a missing key.
const char *const kOriginal = "[Main]\r\nName=App\r\nEmpty=\r\nLast=1\r\n[Other]\r\nName=Else\r\n";

TEST(IniValues, SetRecordsTheUndoAndTheUndoRestoresTheBytes) {
  struct Case {
    const char *name;
    const char *key;
    const char *value;
    // Empty when the row asks for no particular place.
    const char *beforeKey;
    std::string record;   // "%F" stands for the file
    const char *modified; // the file after the set
    const char *undone;   // the file after the undo
    // The texts shown during both calls, first the set's and then the undo's.
    std::vector<std::string> details;
  };
  const Case cases[] = {
      {"a present key is replaced",
       "Name",
       "New",
       "",
       "REPLACE\t%F\tMain\tName\tApp",
       "[Main]\r\nName=New\r\nEmpty=\r\nLast=1\r\n[Other]\r\nName=Else\r\n",
       kOriginal,
       {"Replace [Main]/Name in %F", "Restore [Main]/Name in %F"}},
      {"a new key is created at the end of its section",
       "Added",
       "x y",
       "",
       "CREATE\t%F\tMain\tAdded\tx y",
       "[Main]\r\nName=App\r\nEmpty=\r\nLast=1\r\nAdded=x y\r\n[Other]\r\nName=Else\r\n",
       kOriginal,
       {"Create [Main]/Added in %F", "Remove [Main]/Added in %F"}},
      {"a new key goes before the before-key",
       "Added",
       "v",
       "Empty",
       "CREATE\t%F\tMain\tAdded\tv",
       "[Main]\r\nName=App\r\nAdded=v\r\nEmpty=\r\nLast=1\r\n[Other]\r\nName=Else\r\n",
       kOriginal,
       {"Create [Main]/Added in %F", "Remove [Main]/Added in %F"}},
      {"a before-key the section lacks places the key as usual",
       "Added",
       "v",
       "Missing",
       "CREATE\t%F\tMain\tAdded\tv",
       "[Main]\r\nName=App\r\nEmpty=\r\nLast=1\r\nAdded=v\r\n[Other]\r\nName=Else\r\n",
       kOriginal,
       {"Create [Main]/Added in %F", "Remove [Main]/Added in %F"}},
      {"a key with an empty value is replaced and comes back empty",
       "Empty",
       "set",
       "",
       "REPLACE\t%F\tMain\tEmpty\t",
       "[Main]\r\nName=App\r\nEmpty=set\r\nLast=1\r\n[Other]\r\nName=Else\r\n",
       kOriginal,
       {"Replace [Main]/Empty in %F", "Restore [Main]/Empty in %F"}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.file, kOriginal));
    // Puts the scratch path in place of the first %F, which is enough because no string of the
    // table holds two. A text without %F comes back unchanged.
    auto named = [&](std::string text) {
      size_t at = text.find("%F");
      if (at != std::string::npos)
        text.replace(at, 2, f.file);
      return text;
    };
    // No expected record equals this text, so a call that leaves the buffer alone fails the
    // comparison.
    char record[4096] = "untouched";
    EXPECT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Main", row.key, row.value, 1, record,
                                     sizeof record, &f.ui, false, row.beforeKey));
    EXPECT_EQ(std::string(record), named(row.record));
    EXPECT_EQ(readWholeFile(f.file), row.modified);
    // The undo gets nothing but the record. CREATE makes it remove the key; REPLACE makes it write
    // back the last field. For the key Empty that field has no text, so the record ends in a tab
    // and the key returns with no value.
    EXPECT_TRUE(f.wini.undoIniValue(record, &f.ui));
    EXPECT_EQ(readWholeFile(f.file), row.undone);
    std::vector<std::string> expected;
    for (const std::string &line : row.details)
      expected.push_back(named(line));
    EXPECT_EQ(f.details(), expected);
    // What was shown went to the UI; the details log of the installer gets no line while both
    // calls succeed.
    EXPECT_EQ(f.wini.getDetailsLog()->count(), 0);
  }
}

// A key whose set added its section is recorded so; its undo takes the section away again
// unless another line has come to stand in it.
TEST(IniValues, UndoOfAKeyInASectionItAddedRemovesTheSection) {
  struct Case {
    const char *name;
    std::string original;
    const char *record; // its word
    std::string modified;
    std::string later; // the file as the user left it before the undo ("": as modified)
    std::string undone;
  };
  // Added lines take the line end the file already uses, LF in the first row and CRLF in the
  // others. In the second row the file has no final line end, so the new last line gets none, and
  // the undo also removes the CRLF that was put behind Name=App.
  const Case cases[] = {
      {"a new section at the end", "[Main]\nName=App\n\n", "CREATESECTION", "[Main]\nName=App\n\n[Extra]\nKey=v\n", "",
       "[Main]\nName=App\n\n"},
      {"after a last line without end", "[Main]\r\nName=App", "CREATESECTION", "[Main]\r\nName=App\r\n[Extra]\r\nKey=v",
       "", "[Main]\r\nName=App"},
      {"a section that was there empty stays", "[Extra]\r\n[Main]\r\n", "CREATE", "[Extra]\r\nKey=v\r\n[Main]\r\n", "",
       "[Extra]\r\n[Main]\r\n"},
      {"a line the user added keeps the section", "[Main]\r\n", "CREATESECTION", "[Main]\r\n[Extra]\r\nKey=v\r\n",
       "[Main]\r\n[Extra]\r\nKey=v\r\nOwn=1\r\n", "[Main]\r\n[Extra]\r\nOwn=1\r\n"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.file, row.original));
    char record[4096] = "";
    EXPECT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Extra", "Key", "v", 1, record, sizeof record,
                                     &f.ui, false, ""));
    // Both words are followed by the same fields, so the word alone says whether the section
    // header was created along with the key.
    EXPECT_EQ(std::string(record), std::string(row.record) + "\t" + f.file + "\tExtra\tKey\tv");
    EXPECT_EQ(readWholeFile(f.file), row.modified);
    // Plays the user's edit between the set and the undo. Own=1 did not come from the set, so the
    // undo takes out Key=v and leaves the header for the line that still needs it.
    if (!row.later.empty()) {
      ASSERT_TRUE(writeWholeFile(f.file, row.later));
    }
    EXPECT_TRUE(f.wini.undoIniValue(record, &f.ui));
    EXPECT_EQ(readWholeFile(f.file), row.undone);
  }
}

// The old value is read byte for byte: non-ASCII text and quotes come back unchanged.
TEST(IniValues, UndoRestoresNonAsciiAndQuotedValuesByteForByte) {
  // Windows' own reader strips quotes around a value, so an old value fetched that way would lose
  // them. The tab in x\ty also separates the fields of a record, so the undo has to take all that
  // follows the key as the value.
  const std::string original = "[Main]\r\nName=caf\xc3\xa9\r\nQuoted=\"a  b\"\r\nTabbed=x\ty\r\n";
  for (const char *key : {"Name", "Quoted", "Tabbed"}) {
    SCOPED_TRACE(key);
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.file, original));
    char record[4096] = "";
    ASSERT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Main", key, "new", 1, record, sizeof record,
                                     &f.ui, false, ""));
    // Without this check a set that did nothing would let the comparison after the undo pass.
    EXPECT_NE(readWholeFile(f.file), original);
    EXPECT_TRUE(f.wini.undoIniValue(record, &f.ui));
    EXPECT_EQ(readWholeFile(f.file), original);
  }
}

TEST(IniValues, FolderTestFindsTheFolderUnderAnyKeyOfTheSection) {
  Fixture f;
  ScratchFolder other;
  // First, the key to be set, names a folder that is expected not to exist, so a match can come
  // only from Second.
  std::string original = "[Paths]\r\nFirst=C:\\nowhere\\quirn\r\nSecond=" + other.path() + "\r\n";
  ASSERT_TRUE(writeWholeFile(f.file, original));
  char record[4096] = "";
  // The added backslash makes the text differ from the one under Second, so the two match as
  // folders and not as strings.
  std::string sameFolder = other.path() + "\\";
  EXPECT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Paths", "First", sameFolder.c_str(), 1, record,
                                   sizeof record, &f.ui, true, ""));
  // The folder is already listed in the section, so the set writes nothing and its record says so.
  EXPECT_EQ(std::string(record), "NONE");
  EXPECT_EQ(readWholeFile(f.file), original);
  EXPECT_TRUE(f.details().empty());
  EXPECT_TRUE(f.wini.undoIniValue(record, &f.ui)) << "a NONE record changed nothing, and its undo neither";
  EXPECT_EQ(readWholeFile(f.file), original);
  EXPECT_EQ(testsupport::readWholeFile(other.file("test$$$$.$$$file")), "") << "the test file is removed";

  // A value that is no writable folder fails the test; the key is written normally.
  EXPECT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Paths", "First", "C:\\nowhere\\else", 1, record,
                                   sizeof record, &f.ui, true, ""));
  // The buffer still held NONE from the first call and is now filled anew. The old value in it is
  // the one First has had since the start.
  EXPECT_EQ(std::string(record), "REPLACE\t" + f.file + "\tPaths\tFirst\tC:\\nowhere\\quirn");
  EXPECT_EQ(readWholeFile(f.file), "[Paths]\r\nFirst=C:\\nowhere\\else\r\nSecond=" + other.path() + "\r\n");
}

TEST(IniValues, FailuresKeepTheRecordAndReportTheLine) {
  Fixture f;
  // A folder in place of the file cannot be rewritten.
  std::string file = f.folder.path();
  // The path of the scratch folder itself stands in for the INI file in this first call.
  char record[4096] = "";
  EXPECT_FALSE(
      f.wini.applyIniValue(f.journal.get(), file.c_str(), "S", "K", "v", 1, record, sizeof record, &f.ui, false, ""));
  EXPECT_EQ(std::string(record), "CREATESECTION\t" + file + "\tS\tK\tv") << "the record is filled before the write";
  ASSERT_EQ(f.wini.getDetailsLog()->count(), 1);
  EXPECT_EQ(std::string(f.wini.getDetailsLog()->line(0)), "FAILED to create [S]/K in " + file + ": it is a folder");

  // Sixteen bytes could not hold a real record, as CREATESECTION and its tab take 14 before the
  // path begins. The call must therefore leave the buffer alone and not just shorten what it puts
  // there.
  char untouched[16] = "same";
  EXPECT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "S", "K", "v", 2, untouched, sizeof untouched,
                                   &f.ui, false, ""))
      << "kinds other than 1 do nothing";
  EXPECT_EQ(std::string(untouched), "same");
  EXPECT_EQ(readWholeFile(f.file), "");
}

TEST(IniValues, UndoOfACreateInAFileThatIsGoneCreatesNothing) {
  Fixture f;
  std::string record = "CREATE\t" + f.file + "\tMain\tKey\tvalue";
  // The key to be removed is gone with its file, so the undo counts as done, and it must not leave
  // a new empty file behind.
  EXPECT_TRUE(f.wini.undoIniValue(record.c_str(), noFrontEnd()));
  EXPECT_EQ(GetFileAttributesA(f.file.c_str()), INVALID_FILE_ATTRIBUTES);
  record = "REPLACE\t" + f.file + "\tMain\tKey\told";
  // A REPLACE has an old value to put back, so its undo makes the file, the section and the key
  // again.
  EXPECT_TRUE(f.wini.undoIniValue(record.c_str(), noFrontEnd()));
  EXPECT_EQ(readWholeFile(f.file), "[Main]\r\nKey=old\r\n");
  // An empty record names neither a word nor a file, so it is refused.
  EXPECT_FALSE(f.wini.undoIniValue("", noFrontEnd()));
}

// The kinds of writeIniValue go further than those of applyIniValue, where 2 does nothing. Each
// step works on the file the step before it left, so they cannot be reordered.
TEST(IniValues, WriteKindsSetSetBeforeAndRemove) {
  Fixture f;
  ASSERT_TRUE(writeWholeFile(f.file, "[S]\r\nA=1\r\nB=2\r\n"));
  EXPECT_TRUE(f.wini.writeIniValue(f.file.c_str(), "S", "C", "3", 1, "A"));
  EXPECT_EQ(readWholeFile(f.file), "[S]\r\nA=1\r\nB=2\r\nC=3\r\n") << "kind 1 ignores the before-key";
  EXPECT_TRUE(f.wini.writeIniValue(f.file.c_str(), "S", "D", "4", 2, "A"));
  EXPECT_EQ(readWholeFile(f.file), "[S]\r\nD=4\r\nA=1\r\nB=2\r\nC=3\r\n");
  // Kind 3 removes the key; the value is not looked at and the before-key may be null.
  EXPECT_TRUE(f.wini.writeIniValue(f.file.c_str(), "S", "B", "ignored", 3, nullptr));
  EXPECT_EQ(readWholeFile(f.file), "[S]\r\nD=4\r\nA=1\r\nC=3\r\n");
  // 4 is no kind it knows: the call fails and the file keeps its text.
  EXPECT_FALSE(f.wini.writeIniValue(f.file.c_str(), "S", "E", "5", 4, nullptr));
  EXPECT_EQ(readWholeFile(f.file), "[S]\r\nD=4\r\nA=1\r\nC=3\r\n");
}

// How a test file stores its text.
enum class Stored { Utf16Le, Utf16Be, Utf8Mark, Utf8, Ansi };

// The UTF-8 text in the stored form; empty when the ANSI code page cannot hold it.
std::string storedBytes(Stored form, const std::string &text) {
  std::wstring units = testsupport::wide(text);
  switch (form) {
  case Stored::Utf16Le:
  case Stored::Utf16Be: {
    // The byte order mark comes first, FF FE for little-endian and FE FF for big-endian.
    std::string out = form == Stored::Utf16Le ? "\xff\xfe" : "\xfe\xff";
    // Split by hand so that one loop serves both orders: U+00F6 gives F6 00 in little-endian and
    // 00 F6 in big-endian. A character beyond U+FFFF is already two units here and comes out as
    // two pairs of bytes.
    for (wchar_t unit : units) {
      char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      out += form == Stored::Utf16Le ? low : high;
      out += form == Stored::Utf16Le ? high : low;
    }
    return out;
  }
  case Stored::Utf8Mark:
    return "\xef\xbb\xbf" + text;
  case Stored::Utf8:
    return text;
  case Stored::Ansi: {
    BOOL defaulted = FALSE;
    char out[1024];
    // WC_NO_BEST_FIT_CHARS stops Windows from putting in a look-alike, so a character the code
    // page lacks sets defaulted and the result is empty. A text longer than the buffer gives a
    // count of 0 and ends the same way.
    int count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units.c_str(), static_cast<int>(units.size()), out,
                                    sizeof out, nullptr, &defaulted);
    return count > 0 && !defaulted ? std::string(out, static_cast<size_t>(count)) : std::string();
  }
  }
  return std::string();
}

// What Windows' own reader gives for the key.
std::string systemValue(const std::string &path, const char *section, const char *key) {
  wchar_t value[256];
  GetPrivateProfileStringW(testsupport::wide(section).c_str(), testsupport::wide(key).c_str(), L"<none>", value, 256,
                           testsupport::wide(path).c_str());
  return testsupport::narrow(value);
}

// INI files in the encodings Windows' INI functions take (UTF-16 with its mark, as Notepad's
// "Unicode" and Explorer's desktop.ini; UTF-8 with or without its mark; the ANSI code page): a
// value is replaced and a key added in the file's own encoding, Windows' reader reads both back
// (it takes a file without a mark for ANSI text, so a UTF-8 file without one is not asked), the
// record holds the old value as the file held it, and the undo gives back the file byte for byte.
TEST(IniValues, FilesAreChangedInTheirOwnEncodingAndRestoredByteForByte) {
  // The comment line stands before the first section and holds a non-ASCII letter as well, so text
  // that no call asks to change must survive the rewriting too.
  const std::string original = "; r\xc3\xa9glages\r\n[Main]\r\nColour=r\xc3\xb6t\r\n[Other]\r\nName=Else\r\n";
  const std::string asciiOnly = "[Main]\r\nColour=red\r\n[Other]\r\nName=Else\r\n";
  struct Row {
    const char *name;
    Stored form;
    std::string text;
    bool systemReads;
  } rows[] = {
      {"UTF-16 with its mark", Stored::Utf16Le, original, true},
      {"big-endian UTF-16 with its mark", Stored::Utf16Be, original, true},
      {"UTF-8 with its mark", Stored::Utf8Mark, original, true},
      {"UTF-8 without a mark", Stored::Utf8, original, false},
      {"the ANSI code page", Stored::Ansi, original, true},
      {"ASCII text, which is ANSI text", Stored::Ansi, asciiOnly, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    std::string before = storedBytes(row.form, row.text);
    if (before.empty()) {
      ADD_FAILURE() << "the ANSI code page " << GetACP() << " holds no \xc3\xb6";
      continue;
    }
    ASSERT_TRUE(writeWholeFile(f.file, before));
    // Passed as UTF-8 whatever the file holds; the set turns it into the file's encoding.
    const char *colour = "gr\xc3\xbcn";
    char replaced[4096] = "", created[4096] = "";
    ASSERT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Main", "Colour", colour, 1, replaced,
                                     sizeof replaced, &f.ui, false, ""))
        << (f.wini.getDetailsLog()->count() ? f.wini.getDetailsLog()->line(0) : "");
    // The old value as the file holds it: UTF-8 from a UTF-16 file, else the file's own bytes.
    std::string old = row.text == original ? "r\xc3\xb6t" : "red";
    // In code page 1252, for example, the middle letter is the single byte F6 and not C3 B6.
    if (row.form == Stored::Ansi)
      old = storedBytes(Stored::Ansi, old);
    EXPECT_EQ(std::string(replaced), "REPLACE\t" + f.file + "\tMain\tColour\t" + old);
    ASSERT_TRUE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Main", "Added", "ja", 1, created, sizeof created,
                                     &f.ui, false, ""));
    std::string changed = row.text;
    // Works on the UTF-8 text, where the old value takes 4 bytes (r, C3, B6, t) and red takes 3.
    // The 7 steps over Colour= to the start of the value.
    changed.replace(changed.find("Colour=") + 7, row.text == original ? 4 : 3, colour);
    // The 2 steps over the CRLF of the Colour line, which is the last of its section, so the new
    // key lands just before [Other].
    changed.insert(changed.find("\r\n", changed.find("Colour=")) + 2, "Added=ja\r\n");
    EXPECT_EQ(readWholeFile(f.file), storedBytes(row.form, changed)) << "written in the file's own encoding";
    if (row.systemReads) {
      EXPECT_EQ(systemValue(f.file, "Main", "Colour"), colour) << "Windows' reader disagrees";
      EXPECT_EQ(systemValue(f.file, "Main", "Added"), "ja");
      EXPECT_EQ(systemValue(f.file, "Other", "Name"), "Else");
    }
    // The newest change goes first, each from its own record.
    EXPECT_TRUE(f.wini.undoIniValue(created, &f.ui));
    EXPECT_TRUE(f.wini.undoIniValue(replaced, &f.ui));
    EXPECT_EQ(readWholeFile(f.file), before) << "the undo gives back the bytes";
    // The working file of the rewriting must not stay beside the INI file.
    EXPECT_EQ(GetFileAttributesW(testsupport::wide(f.file + ".~qi0").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// A file that cannot take the change is left as it was, and the failure names the file and why.
TEST(IniValues, AFileThatCannotTakeTheChangeStaysAndTheFailureSaysWhy) {
  // The mark and the text fill whole two-byte units, so the extra x leaves half a unit at the end.
  std::string oddUtf16 = storedBytes(Stored::Utf16Le, "[Main]\r\nColour=red\r\n") + "x";
  struct Row {
    const char *name;
    // A std::string, because one row holds a NUL. Its length is given as 20 since a plain literal
    // would end at the NUL: 8 bytes for the section line, 8 for Colour=r, then NUL, d and CRLF.
    std::string bytes;
    const char *value;
    const char *line; // the details line after the file's path
  } rows[] = {
      {"UTF-16 cut inside a character", oddUtf16, "green",
       "FAILED to read [Main]/Colour in %F: its UTF-16 text ends inside a character"},
      {"NUL bytes without a UTF-16 mark", std::string("[Main]\r\nColour=r\0d\r\n", 20), "green",
       "FAILED to read [Main]/Colour in %F: it holds NUL bytes and no UTF-16 mark"},
      {"a value the ANSI code page lacks", "[Main]\r\nColour=red\r\n", "\xe2\x98\x83",
       "FAILED to change [Main]/Colour in %F: \"\xe2\x98\x83\" has no form in the file's ANSI code page"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The last row works only where the code page lacks its character. Elsewhere the set could
    // succeed, so the row reports that and the loop goes on.
    if (std::string(row.value) != "green" && !storedBytes(Stored::Ansi, row.value).empty()) {
      ADD_FAILURE() << "the ANSI code page " << GetACP() << " holds a snowman";
      continue;
    }
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.file, row.bytes));
    char record[4096] = "";
    EXPECT_FALSE(f.wini.applyIniValue(f.journal.get(), f.file.c_str(), "Main", "Colour", row.value, 1, record,
                                      sizeof record, &f.ui, false, ""));
    // The bytes are compared whole, so a change made in part would show as well.
    EXPECT_EQ(readWholeFile(f.file), row.bytes);
    std::string line = row.line;
    line.replace(line.find("%F"), 2, f.file);
    // The next check reads the first line of the log, so the test must stop here if there is none.
    ASSERT_EQ(f.wini.getDetailsLog()->count(), 1);
    EXPECT_EQ(std::string(f.wini.getDetailsLog()->line(0)), line);
    EXPECT_EQ(GetFileAttributesW(testsupport::wide(f.file + ".~qi0").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

} // namespace
