/*
 * Adds lines to a text file behind lines named in a source file, takes them out again and compares
 * the bytes on disk. modifyTextFile runs first and fills a tab-separated record with the command
 * word, the target and the source. undoTextFileModification works from such a record and reads the
 * source again, so the source has to outlive the change. A refused change must leave target and
 * record as they were and report its reason. The tests share a fixture with a scratch folder and
 * recorded messages.
 */
#include "engine/files/TextFileModification.h"

#include "engine/InstallerUI.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

// Members are initialised in the order they are declared: folder must come before target and
// source, which ask it for their paths, and calls before ui, which is built with it.
struct Fixture {
  ScratchFolder folder;
  dialogtest::TestInstaller installer;
  dialogtest::Calls calls;
  dialogtest::RecordingUI ui{calls};
  enginetest::RecordingLog log;
  std::string target = folder.file("settings.ini");
  std::string source = folder.file("change.txt");

  Fixture() { installer.setLogConsole(&log, installer.logDebugLevel()); }

  std::vector<std::string> details() const {
    std::vector<std::string> out;
    for (const std::string &call : calls)
      if (call.rfind("details ", 0) == 0)
        out.push_back(call);
    return out;
  }
  // Counts the files directly in the folder. The entries . and .. have the directory attribute and
  // are left out, so target plus source give 2 and a leftover temporary file would make it 3.
  size_t fileCount() const {
    WIN32_FIND_DATAA data;
    UniqueFindHandle find(FindFirstFileA((folder.path() + "\\*").c_str(), &data));
    size_t count = 0;
    if (!find)
      return 0;
    // FindFirstFileA has already delivered one entry, so it is counted before FindNextFileA asks
    // for the next.
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        ++count;
    } while (FindNextFileA(find.get(), &data));
    return count;
  }
};

// A source is a run of pairs: a count and that many lines to find, then a count and that many
// lines to add. For 1, B, 1, X the line X goes in behind B, with the CRLF of the target although
// the source uses LF.
TEST(TextFileModification, AddAfterAndUndoRestoreTheOriginalBytes) {
  struct Case {
    const char *name;
    std::string original;
    std::string source;
    std::string modified;
  };
  const Case cases[] = {
      {"a line after B", "A\r\nB\r\nC\r\n", "1\nB\n1\nX\n", "A\r\nB\r\nX\r\nC\r\n"},
      {"two lines after a two-line anchor", "A\r\nB\r\nC\r\n", "2\nA\nB\n2\nX\nY\n", "A\r\nB\r\nX\r\nY\r\nC\r\n"},
      {"a zero-line anchor adds at the top", "A\r\nB\r\n", "0\n1\nTOP\n", "TOP\r\nA\r\nB\r\n"},
      {"two pairs in order", "A\r\nB\r\nC\r\n", "1\nA\n1\nX\n1\nC\n1\nZ\n", "A\r\nX\r\nB\r\nC\r\nZ\r\n"},
      {"a line longer than the read buffer stays whole", std::string(3000, 'L') + "\r\nB\r\n", "1\nB\n1\nX\n",
       std::string(3000, 'L') + "\r\nB\r\nX\r\n"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.target, row.original));
    ASSERT_TRUE(writeWholeFile(f.source, row.source));
    char record[2048] = "";
    // The 1 selects adding after an anchor, the command that the record names as ADDAFTER.
    EXPECT_TRUE(modifyTextFile(f.installer, f.target.c_str(), f.source.c_str(), 1, record, sizeof record, &f.ui));
    EXPECT_EQ(readWholeFile(f.target), row.modified);
    EXPECT_EQ(std::string(record), "ADDAFTER\t" + f.target + "\t" + f.source);
    EXPECT_TRUE(undoTextFileModification(f.installer, record, &f.ui));
    EXPECT_EQ(readWholeFile(f.target), row.original);
    EXPECT_EQ(f.details(), (std::vector<std::string>{"details Modifying " + f.target,
                                                     "details Undoing modifications to " + f.target}));
    EXPECT_EQ(f.fileCount(), 2u) << "no temporary file is left";
  }
}

TEST(TextFileModification, BytesAndLineEndsSurviveAddAndUndo) {
  using namespace std::string_literals;
  struct Case {
    const char *name;
    std::string original;
    std::string source;
    std::string modified;
  };
  // Added lines take the line end of their anchor: in the mixed file B ends in CRLF, so X and Y do
  // too. When B ends the file without a line end, B gets a CRLF and X none. Literals with a NUL
  // need the s suffix, or they would be cut there, and the text after \x1A is split off because B
  // would be read as another hex digit.
  const Case cases[] = {
      {"a 0x1A byte does not end the file",
       "A\r\n\x1A"
       "B\r\nC\r\n",
       "1\nC\n1\nX\n",
       "A\r\n\x1A"
       "B\r\nC\r\nX\r\n"},
      {"a NUL does not cut its line", "A\r\nN\0L\r\nC\r\n"s, "1\nA\n1\nX\n", "A\r\nX\r\nN\0L\r\nC\r\n"s},
      {"a NUL in an anchor matches", "A\nN\0L\nC\n"s, "1\nN\0L\n1\nX\n"s, "A\nN\0L\nX\nC\n"s},
      {"CR-only lines", "A\rB\rC\r", "1\nB\n1\nX\n", "A\rB\rX\rC\r"},
      {"mixed line ends stay per line", "A\nB\r\nC\rD\n", "1\nB\n2\nX\nY\n", "A\nB\r\nX\r\nY\r\nC\rD\n"},
      {"a CRLF source matches an LF target", "A\nB\nC\n", "1\r\nB\r\n1\r\nX\r\n", "A\nB\nX\nC\n"},
      {"an anchor ending the file without a line end", "A\r\nB", "1\nB\n1\nX\n", "A\r\nB\r\nX"},
      {"LF lines added at the top of an LF file", "A\nB\n", "0\n1\nTOP\n", "TOP\nA\nB\n"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.target, row.original));
    ASSERT_TRUE(writeWholeFile(f.source, row.source));
    char record[2048] = "";
    EXPECT_TRUE(modifyTextFile(f.installer, f.target.c_str(), f.source.c_str(), 1, record, sizeof record, &f.ui));
    EXPECT_EQ(readWholeFile(f.target), row.modified);
    EXPECT_TRUE(undoTextFileModification(f.installer, record, &f.ui));
    EXPECT_EQ(readWholeFile(f.target), row.original);
    EXPECT_EQ(f.details(), (std::vector<std::string>{"details Modifying " + f.target,
                                                     "details Undoing modifications to " + f.target}));
  }
}

TEST(TextFileModification, Utf16TargetsAreRefusedUnchanged) {
  using namespace std::string_literals;
  struct Case {
    const char *name;
    std::string original;
  };
  // The last case has no byte order mark, so the alternate NULs alone must give it away. A single
  // NUL in an otherwise plain line, as in the test before, is still accepted.
  const Case cases[] = {
      {"little-endian byte order mark", "\xFF\xFE"
                                        "A\0\r\0\n\0B\0\r\0\n\0"s},
      {"big-endian byte order mark", "\xFE\xFF\0A\0\r\0\n\0B\0\r\0\n"s},
      {"no mark, NULs in alternate bytes", "A\0\r\0\n\0B\0\r\0\n\0"s},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.target, row.original));
    ASSERT_TRUE(writeWholeFile(f.source, "1\nB\n1\nX\n"));
    char record[2048] = "unchanged";
    EXPECT_FALSE(modifyTextFile(f.installer, f.target.c_str(), f.source.c_str(), 1, record, sizeof record, &f.ui));
    EXPECT_EQ(readWholeFile(f.target), row.original);
    EXPECT_STREQ(record, "unchanged");
    std::string undo = "ADDAFTER\t" + f.target + "\t" + f.source;
    EXPECT_FALSE(undoTextFileModification(f.installer, &undo[0], &f.ui));
    EXPECT_EQ(readWholeFile(f.target), row.original);
    const std::string why = ": it is UTF-16 text, which is not changed";
    EXPECT_EQ(f.details(), (std::vector<std::string>{"details ERROR modifying " + f.target + why,
                                                     "details ERROR undoing modifications to " + f.target + why}));
    EXPECT_EQ(f.fileCount(), 2u) << "no temporary file is left";
  }
}

// Anchors are looked for behind the pair applied last. C is found and X added, but A lies above
// that point, so the second pair is dropped. The call still returns true and writes a record; the
// message alone tells of the miss.
TEST(TextFileModification, ReversedAnchorsApplyTheFirstPairAndGiveResult2) {
  Fixture f;
  ASSERT_TRUE(writeWholeFile(f.target, "A\r\nB\r\nC\r\n"));
  ASSERT_TRUE(writeWholeFile(f.source, "1\nC\n1\nX\n1\nA\n1\nY\n"));
  char record[2048] = "";
  EXPECT_TRUE(modifyTextFile(f.installer, f.target.c_str(), f.source.c_str(), 1, record, sizeof record, &f.ui));
  EXPECT_EQ(readWholeFile(f.target), "A\r\nB\r\nC\r\nX\r\n");
  EXPECT_EQ(std::string(record), "ADDAFTER\t" + f.target + "\t" + f.source);
  EXPECT_EQ(f.details(), std::vector<std::string>{"details Missing modification source " + f.target});
}

// Runs a change that must fail, then an undo for the same files. A source that holds no
// modification leaves nothing to remove, so that undo succeeds; an unreadable source or a
// read-only target makes it fail too.
TEST(TextFileModification, FailuresLeaveTheTargetByteIdenticalAndSayWhy) {
  struct Case {
    const char *name;
    const char *source; // null: no source file
    bool readOnly;
    const char *why; // after the target, with the source's path for SOURCE
    bool undone;     // the undo of its record: a source without a modification has nothing to remove
  };
  const char *const noModification = "its source SOURCE holds no modification (a count and that many lines to "
                                     "find, then a count and that many lines to add after them)";
  // The third case shows that the source is checked as a whole: its first pair would match B, yet
  // the broken second one keeps X out of the target.
  const Case cases[] = {
      {"count line with fewer lines", "2\nB\n", false, noModification, true},
      {"anchor without its block", "1\nB\n", false, noModification, true},
      {"a good pair before a broken one", "1\nB\n1\nX\n1\nC\n", false, noModification, true},
      {"lines to add without counts", "heron-host 127.0.0.1\r\n", false, noModification, true},
      {"empty source", "", false, noModification, true},
      {"missing source", nullptr, false, "its source SOURCE cannot be read", false},
      {"read-only target", "1\nB\n1\nX\n", true, "it is read-only", false},
  };
  const std::string original = "A\nB\r\nC";
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ASSERT_TRUE(writeWholeFile(f.target, original));
    if (row.source) {
      ASSERT_TRUE(writeWholeFile(f.source, row.source));
    }
    if (row.readOnly) {
      // Set after the target is written, since a read-only file cannot be opened for writing.
      ASSERT_TRUE(SetFileAttributesA(f.target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    std::string why = row.why;
    if (size_t at = why.find("SOURCE"); at != std::string::npos)
      why.replace(at, 6, f.source);
    char record[2048] = "unchanged";
    EXPECT_FALSE(modifyTextFile(f.installer, f.target.c_str(), f.source.c_str(), 1, record, sizeof record, &f.ui));
    EXPECT_EQ(readWholeFile(f.target), original);
    EXPECT_STREQ(record, "unchanged");
    EXPECT_EQ(f.details(), std::vector<std::string>{"details ERROR modifying " + f.target + ": " + why});
    EXPECT_EQ(f.fileCount(), row.source ? 2u : 1u) << "no temporary file is left";
    EXPECT_TRUE(f.log.has("ERROR: FAILED to modify " + f.target + ": " + why)) << f.log.text;

    // The record that the log holds before the change: its undo after this failure.
    f.calls.clear();
    std::string undo = "ADDAFTER\t" + f.target + "\t" + f.source;
    EXPECT_EQ(undoTextFileModification(f.installer, &undo[0], &f.ui), row.undone);
    EXPECT_EQ(readWholeFile(f.target), original);
    EXPECT_EQ(f.details(),
              std::vector<std::string>{row.undone ? "details Nothing to undo in " + f.target + ": " + why
                                                  : "details ERROR undoing modifications to " + f.target + ": " + why});
    if (!row.undone) {
      EXPECT_TRUE(f.log.has("ERROR: FAILED to undo the modification of " + f.target + ": " + why)) << f.log.text;
    }
    EXPECT_EQ(f.fileCount(), row.source ? 2u : 1u) << "no temporary file is left";
    // Windows does not delete a read-only file, so the attribute goes before the scratch folder
    // does.
    SetFileAttributesA(f.target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// EDITED stands where X would have been added. The undo finds no X behind B, leaves the file alone
// and still returns true, so an edit made later is not lost.
TEST(TextFileModification, UndoKeepsEditedLinesAndNeedsTheSource) {
  Fixture f;
  ASSERT_TRUE(writeWholeFile(f.target, "A\r\nB\r\nEDITED\r\nC\r\n"));
  ASSERT_TRUE(writeWholeFile(f.source, "1\nB\n1\nX\n"));
  // Two tabs follow the command: the empty field between them is skipped and the target is still
  // found.
  std::string text = "ADDAFTER\t\t" + f.target + "\t" + f.source;
  // The undo takes a writable buffer, so the record is copied out of text with its own NUL, and
  // copied anew for the second call.
  std::vector<char> record(text.begin(), text.end());
  record.push_back('\0');
  EXPECT_TRUE(undoTextFileModification(f.installer, record.data(), &f.ui));
  EXPECT_EQ(readWholeFile(f.target), "A\r\nB\r\nEDITED\r\nC\r\n");
  EXPECT_EQ(f.details(), std::vector<std::string>{"details Undoing modifications to " + f.target});

  f.calls.clear();
  ASSERT_TRUE(DeleteFileA(f.source.c_str()));
  record.assign(text.begin(), text.end());
  record.push_back('\0');
  EXPECT_FALSE(undoTextFileModification(f.installer, record.data(), &f.ui));
  EXPECT_EQ(readWholeFile(f.target), "A\r\nB\r\nEDITED\r\nC\r\n");
  EXPECT_EQ(f.details(), std::vector<std::string>{"details ERROR undoing modifications to " + f.target +
                                                  ": its source " + f.source + " cannot be read"});
}

// Neither command 2 nor a REPLACE record is carried out, yet both calls return true and report a
// missing source. The absent source file itself draws no error.
TEST(TextFileModification, OtherCommandsAreMissingSources) {
  Fixture f;
  ASSERT_TRUE(writeWholeFile(f.target, "A\r\n"));
  char record[64] = "unchanged";
  EXPECT_TRUE(modifyTextFile(f.installer, f.target.c_str(), f.source.c_str(), 2, record, sizeof record, &f.ui));
  EXPECT_STREQ(record, "unchanged");
  char undo[] = "REPLACE\tx\ty";
  EXPECT_TRUE(undoTextFileModification(f.installer, undo, &f.ui));
  EXPECT_EQ(f.details(), (std::vector<std::string>{"details Missing modification source " + f.target,
                                                   "details Missing modification source in x\ty"}));
  EXPECT_EQ(readWholeFile(f.target), "A\r\n");
}

} // namespace
