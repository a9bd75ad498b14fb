/*
 * Pins down the layout and rules of the installer's backup files by building them byte by byte and
 * comparing them with what BackupFile writes and reads. The helpers entry, written, header and
 * endRecord form the expected bytes; addFile and restore drive a BackupFile and turn its outcome
 * into values a test can compare. A backup is created, filled with originals and closed, then
 * opened again for the restore, which weighs the checksum in an entry against the file on disk to
 * put the original back or leave the file alone. The last tests fill a backup from an action log.
 */
#include "windows/BackupFile.h"

#include "engine/InstallerUI.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

// The checksum is the XOR of the byte count, the little-endian 4-byte groups and the bytes left
// over. For "abc" that is 3 ^ 0x61 ^ 0x62 ^ 0x63 = 0x63; in the five-byte row the last byte 5
// cancels the size 5, which leaves the group 0x44332211.
TEST(BackupFile, ChecksumTable) {
  // Six bytes behind a full 32768-byte chunk make one group and two single bytes. Leftover bytes
  // are not shifted: the last one enters as 0x20, where as part of a group it would enter as
  // 0x2000.
  std::string chunkPlusTail(32768 + 6, '\0');
  chunkPlusTail[0] = 1;        // group of the first chunk
  chunkPlusTail[32768] = 2;    // first group of the second chunk
  chunkPlusTail[32772] = 0x10; // remaining bytes of the second chunk, one by one
  chunkPlusTail[32773] = 0x20;
  struct Row {
    const char *name;
    std::string content;
    uint32_t checksum;
  } rows[] = {
      {"abc", "abc", 0x63},
      {"five bytes, fifth is 5", std::string("\x11\x22\x33\x44\x05", 5), 0x44332211},
      {"empty", "", 0},
      {"one group", std::string("\x01\x00\x00\x80", 4), 0x80000005},
      {"bytes after a full chunk", chunkPlusTail, (32768u + 6u) ^ 1u ^ 2u ^ 0x10u ^ 0x20u},
  };
  ScratchFolder folder;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.file("sum.bin");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    EXPECT_EQ(BackupFile::computeChecksum(path.c_str()), row.checksum);
  }
  // A missing file and a null path give 0, the same value as an empty file, so 0 alone does not
  // tell them apart.
  EXPECT_EQ(BackupFile::computeChecksum(folder.file("missing.bin").c_str()), 0u);
  EXPECT_EQ(BackupFile::computeChecksum(nullptr), 0u);
}

// The newline belongs to the recognised line: the same text without it is refused, as is a line
// with one character changed.
TEST(BackupFile, RecognisesTheHeaderLine) {
  // Content with NUL bytes needs its explicit length, or the string would end at the first NUL: 38
  // for the line, 1 for its NUL and 3 for the end marker make 42.
  struct Row {
    const char *name;
    std::string content;
    bool backup;
  } rows[] = {
      {"header with NUL and entries", std::string("Quirn Software installer backup file.\n\0\x01\x00\x00", 42), true},
      {"header without newline", "Quirn Software installer backup file.", false},
      {"other text", "Quirn Software installer backup file!\n", false},
      {"empty", "", false},
  };
  ScratchFolder folder;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.file("backup.bin");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    EXPECT_EQ(BackupFile::isBackupFile(path.c_str()), row.backup);
  }
  EXPECT_FALSE(BackupFile::isBackupFile(folder.file("missing.bin").c_str()));
  EXPECT_FALSE(BackupFile::isBackupFile(nullptr));
}

} // namespace

#include "engine/procedures/DetailsLog.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/windows/InstallationTestSupport.h"
#include "tests/windows/MachinelessWini.h"

namespace {

// Builds an entry without attributes: 2-byte length, name, NUL, 8-byte size, 4-byte checksum,
// data. The length counts the NUL, so a ten-character name gives 11. Size and checksum are taken
// as given, not derived from the data, so a test can build an entry that contradicts its own
// bytes.
std::string entry(const std::string &name, const std::string &data, uint32_t checksum, int64_t size) {
  std::string out;
  uint16_t length = static_cast<uint16_t>(name.size() + 1);
  out.append(reinterpret_cast<const char *>(&length), 2);
  out += name;
  out.push_back('\0');
  out.append(reinterpret_cast<const char *>(&size), 8);
  out.append(reinterpret_cast<const char *>(&checksum), 4);
  out += data;
  return out;
}

// An entry as the backup writes it now: the file's attributes, as they are, behind the name.
std::string written(const std::string &name, const std::string &data, uint32_t checksum, int64_t size) {
  // The attributes are read when this is called, so the file must still exist, with the attributes
  // it had when it was saved. For a missing file the result falls back to the layout without
  // attributes.
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return entry(name, data, checksum, size);
  std::string out;
  // The length also covers the five bytes behind the NUL, the mark 'A' and the 32-bit attributes:
  // a ten-character name gives 10 + 1 + 5 = 16. In entry() the NUL is the last byte counted.
  uint16_t length = static_cast<uint16_t>(name.size() + 1 + 5);
  out.append(reinterpret_cast<const char *>(&length), 2);
  out += name;
  out.push_back('\0');
  out.push_back('A');
  uint32_t saved = attributes;
  out.append(reinterpret_cast<const char *>(&saved), 4);
  out.append(reinterpret_cast<const char *>(&size), 8);
  out.append(reinterpret_cast<const char *>(&checksum), 4);
  out += data;
  return out;
}

// 38 characters, newline included, and a NUL, so the first entry starts at offset 39.
std::string header() { return std::string("Quirn Software installer backup file.\n", 38) + std::string(1, '\0'); }
// Laid out like an entry of length 1 whose name is just its NUL, with no size, checksum or data
// behind it. An empty name therefore cannot stand for a file.
std::string endRecord() { return std::string("\x01\x00\x00", 3); }

using VariableTestLog = enginetest::RecordingLog;

// Opens the backup, replays it and returns the result of restoreFiles. The calls parameter is
// overwritten with the "details " messages alone, so progress or status calls do not disturb a
// comparison. A failed open is recorded by EXPECT_EQ but does not end the function.
int restore(const std::string &path, VariableTestLog &log, installtest::Calls &calls, DetailsLog &details) {
  BackupFile backup;
  EXPECT_EQ(backup.open(path.c_str()), 0);
  installtest::RecordingUI ui;
  int result = backup.restoreFiles(&log, &ui, &details);
  backup.close();
  calls = ui.matching("details ");
  return result;
}

// One entry for each decision of the restore. A missing file is written back, a file whose
// checksum equals the saved one is replaced by the original, and a file with another checksum is
// left. Empty originals go through the same three cases.
TEST(BackupFile, RestoreTable) {
  ScratchFolder folder;
  std::string deleted = folder.file("deleted.txt");
  std::string unchanged = folder.file("unchanged.txt");
  std::string edited = folder.file("edited.txt");
  std::string blankMissing = folder.file("blank.txt");
  std::string blankExisting = folder.file("present.txt");
  std::string blankReplaced = folder.file("replaced.txt");
  ASSERT_TRUE(writeWholeFile(unchanged, "installed"));
  ASSERT_TRUE(writeWholeFile(edited, "edited by the user"));
  ASSERT_TRUE(writeWholeFile(blankExisting, "keep"));
  ASSERT_TRUE(writeWholeFile(blankReplaced, "installed"));
  // The entries carry the checksum of the installed content, not of the original they hold: it
  // answers whether the file on disk is still the one that was installed.
  uint32_t installedSum = BackupFile::computeChecksum(unchanged.c_str());
  // The saved checksum 7 of the deleted file matches nothing and does not matter, as there is no
  // file to compare it with. The relative name and the device name are refused but carry three
  // data bytes each; the reader has to step over them to find the next record.
  std::string content =
      header() + entry(deleted, "old deleted", 7, 11) + entry(unchanged, "old unchanged", installedSum, 13) +
      entry(edited, "old edited", installedSum, 10) + entry(blankMissing, "", 0, 0) + entry(blankExisting, "", 0, 0) +
      entry(blankReplaced, "", installedSum, 0) + entry("relative\\file.txt", "rel", 0, 3) +
      entry("\\\\?\\C:\\device.txt", "dev", 0, 3) + endRecord();
  std::string backupPath = folder.file("backup.bin");
  ASSERT_TRUE(writeWholeFile(backupPath, content));
  VariableTestLog log;
  installtest::Calls calls;
  DetailsLog details;
  // The result 1 says that some entries failed while the others went through. It is not a count,
  // since two entries fail here.
  EXPECT_EQ(restore(backupPath, log, calls, details), 1);
  EXPECT_EQ(testsupport::readWholeFile(deleted), "old deleted");
  EXPECT_EQ(testsupport::readWholeFile(unchanged), "old unchanged");
  EXPECT_EQ(testsupport::readWholeFile(edited), "edited by the user");
  // The restore leaves the backup in place with its header intact, so it can be replayed.
  EXPECT_TRUE(BackupFile::isBackupFile(backupPath.c_str()));
  // An empty original comes back as any other: where the installed file is still there, not where
  // the file changed since.
  EXPECT_EQ(testsupport::readWholeFile(blankExisting), "keep");
  // Existence is checked apart from the content, so that the test does not rest on what reading a
  // missing file would yield.
  EXPECT_NE(GetFileAttributesA(blankReplaced.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(testsupport::readWholeFile(blankReplaced), "");
  FILE *blank = fopen(blankMissing.c_str(), "rb");
  ASSERT_NE(blank, nullptr);
  fclose(blank);
  EXPECT_EQ(calls,
            (installtest::Calls{"details Restore " + deleted, "details Restore " + unchanged, "details Left " + edited,
                                "details Restore " + blankMissing, "details Left " + blankExisting,
                                "details Restore " + blankReplaced, "details FAILED to restore relative\\file.txt",
                                "details FAILED to restore \\\\?\\C:\\device.txt", "details <null> +flush"}));
  // The details log keeps the two failures; the Restore and Left messages went to the front end
  // alone.
  ASSERT_EQ(details.count(), 2);
  EXPECT_STREQ(details.line(0), "FAILED to restore relative\\file.txt");
  EXPECT_STREQ(details.line(1), "FAILED to restore \\\\?\\C:\\device.txt");
  // The indexes follow the order of the entries in the backup: 2 is the third entry, edited.txt.
  std::vector<std::string> lines = log.lines();
  EXPECT_EQ(lines.at(2), "Saved check sum different than existing one for " + edited + "; skipping");
  EXPECT_EQ(lines.at(3), "Zero saved size for " + blankMissing + "; creating blank file");
  EXPECT_EQ(lines.at(4), "Saved check sum different than existing one for " + blankExisting + "; skipping");
  EXPECT_EQ(lines.at(5), "Zero saved size for " + blankReplaced + "; creating blank file");
}

// Entries are restored as they are read, not after a check of the whole backup: the sound first
// entry is on disk again although the result is -1.
TEST(BackupFile, DamagedBackupStopsWithAnError) {
  ScratchFolder folder;
  std::string first = folder.file("first.txt");
  // The tails promise 50 bytes where 5 follow, give a size below zero, or announce a name of 0x20
  // = 32 bytes that is not there.
  struct Row {
    const char *name;
    std::string tail;
  } rows[] = {
      {"truncated entry data", entry(folder.file("second.txt"), "short", 0, 50)},
      {"negative size", entry(folder.file("second.txt"), "", 0, -5)},
      {"truncated header", std::string("\x20\x00", 2)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.file("backup.bin");
    ASSERT_TRUE(writeWholeFile(path, header() + entry(first, "one", 0, 3) + row.tail));
    VariableTestLog log;
    installtest::Calls calls;
    DetailsLog details;
    EXPECT_EQ(restore(path, log, calls, details), -1);
    EXPECT_EQ(testsupport::readWholeFile(first), "one");
    // The next row needs the file gone again. Left in place, it would still hold "one" and the
    // content check would pass without any restore.
    remove(first.c_str());
  }
  // A backup that was not opened refuses to restore, here even with a null log.
  BackupFile closed;
  EXPECT_EQ(closed.restoreFiles(nullptr, noFrontEnd()), -1);
}

} // namespace

#include "engine/Installer.h"

namespace {

// An installer that hands out temporary names inside a test folder.
class TempNameInstaller : public wintest::MachinelessWini {
public:
  explicit TempNameInstaller(std::string folder) : folder_(std::move(folder)) {}
  // Gives predictable names, temp1.tmp first, so a test can name the copy it expects. It makes up
  // the name without creating the file. Private names draw on the same counter, so the two kinds
  // cannot collide.
  int getTempFileName(char *buffer, int size) override {
    std::string name = folder_ + "\\temp" + std::to_string(++count_) + ".tmp";
    copyStringBounded(buffer, name.c_str(), size);
    return 0;
  }
  // The test folder stands in for the private folder too.
  int getPrivateFileName(char *buffer, int size) override { return getTempFileName(buffer, size); }

private:
  std::string folder_;
  int count_ = 0;
};

// Returns the text of the error chain, or an empty string when the file was added. The length
// passed on includes the NUL. With given true the entry stores the checksum as passed; with false
// the parameter is ignored and the entry gets the checksum of the file itself.
std::string addFile(BackupFile &backup, const std::string &path, uint32_t checksum, bool given) {
  ErrorRef error;
  backup.addFile(error, path.c_str(), static_cast<int>(path.size() + 1), checksum, given);
  return error ? std::string(errorChainToString(error).c_str()) : std::string();
}

// A read-only, hidden original comes back with its attributes, whether it was replaced or
// deleted since; an entry of an older backup, without attributes, restores as before.
TEST(BackupFile, RestoredOriginalGetsItsAttributesBack) {
  ScratchFolder folder;
  const std::string replaced = folder.file("replaced.txt");
  const std::string deleted = folder.file("deleted.txt");
  const std::string old = folder.file("old.txt");
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  for (const std::string &file : {replaced, deleted}) {
    // The path is part of the content, so originals restored to each other's place would show.
    ASSERT_TRUE(writeWholeFile(file, "the user's " + file));
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), kept));
  }
  const std::string installed = "installed";
  uint32_t installedSum = BackupFile::computeChecksum(installed.data(), static_cast<int64_t>(installed.size()));
  const std::string path = folder.file("attributes.bak");
  {
    // The backup is closed before its bytes are read and rewritten below.
    BackupFile backup;
    ASSERT_EQ(backup.create(path.c_str()), 0);
    EXPECT_EQ(addFile(backup, replaced, installedSum, true), "");
    EXPECT_EQ(addFile(backup, deleted, installedSum, true), "");
    backup.close();
  }
  // The old entry goes behind them, as an older backup wrote it.
  std::string bytes = testsupport::readWholeFile(path);
  // The last 3 bytes are the end marker. It has to go before another entry is appended, as a
  // reader stops at it, and a new one closes the backup again.
  bytes = bytes.substr(0, bytes.size() - 3) + entry(old, "old", installedSum, 3) + endRecord();
  ASSERT_TRUE(writeWholeFile(path, bytes));
  // Windows refuses to open a read-only file for writing, so the attributes are cleared before the
  // installed content goes in. This also proves that the restore sets them, since they are gone by
  // then.
  for (const std::string &file : {replaced, deleted}) {
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(writeWholeFile(file, installed));
  }
  ASSERT_EQ(remove(deleted.c_str()), 0);
  ASSERT_TRUE(writeWholeFile(old, installed));
  VariableTestLog log;
  installtest::Calls calls;
  DetailsLog details;
  EXPECT_EQ(restore(path, log, calls, details), 0);
  for (const std::string &file : {replaced, deleted}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(testsupport::readWholeFile(file), "the user's " + file);
    EXPECT_EQ(GetFileAttributesA(file.c_str()) & kept, kept);
    // A read-only file resists deletion on Windows, so the attributes are dropped again once they
    // are checked.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(testsupport::readWholeFile(old), "old");
  EXPECT_EQ(GetFileAttributesA(old.c_str()) & kept, 0u);
}

// The field mode is 2 while a backup is being written and 0 once it is closed. Even without a
// single file the result is complete: 39 header bytes and the 3-byte end marker.
TEST(BackupFile, EmptyBackupIsHeaderAndEndMarker) {
  ScratchFolder folder;
  std::string path = folder.file("empty.bak");
  BackupFile backup;
  ASSERT_EQ(backup.create(path.c_str()), 0);
  EXPECT_EQ(backup.mode, 2);
  EXPECT_EQ(backup.create(path.c_str()), -1) << "a backup that is not closed refuses another create";
  backup.close();
  EXPECT_EQ(backup.mode, 0);
  EXPECT_EQ(testsupport::readWholeFile(path), header() + endRecord());
  EXPECT_TRUE(BackupFile::isBackupFile(path.c_str()));
}

// Entries are written in the reader's layout: name with its NUL, 64-bit size, checksum, bytes.
TEST(BackupFile, WritesEntriesTheRestoreReadsBack) {
  ScratchFolder folder;
  std::string small = folder.file("small.txt");
  std::string large = folder.file("large.bin");
  std::string blank = folder.file("blank.txt");
  // 70001 bytes are two chunks of 32768 and a part of a third. Without the i / 251 term, bytes
  // 32768 apart would be equal, as 7 * 32768 is a multiple of 256; with it they differ by 130 or
  // 131, so a repeated or swapped chunk shows.
  std::string largeContent(70001, '\0');
  for (size_t i = 0; i < largeContent.size(); ++i)
    largeContent[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  const std::string installed = "the installed large file";
  uint32_t installedSum = BackupFile::computeChecksum(installed.data(), static_cast<int64_t>(installed.size()));
  ASSERT_TRUE(writeWholeFile(small, "old small"));
  ASSERT_TRUE(writeWholeFile(large, largeContent));
  ASSERT_TRUE(writeWholeFile(blank, ""));
  // Taken while the file still holds its original, because it is added without a given checksum
  // and the entry then carries its own.
  uint32_t smallSum = BackupFile::computeChecksum(small.c_str());
  std::string path = folder.file("files.bak");
  BackupFile backup;
  ASSERT_EQ(backup.create(path.c_str()), 0);
  EXPECT_EQ(addFile(backup, small, 0, false), "");
  EXPECT_EQ(addFile(backup, large, installedSum, true), "");
  EXPECT_EQ(addFile(backup, blank, 0, false), "");
  backup.close();
  // The expected bytes are built before the files are changed or deleted below, since written()
  // asks the disk for their attributes.
  EXPECT_EQ(testsupport::readWholeFile(path), header() + written(small, "old small", smallSum, 9) +
                                                  written(large, largeContent, installedSum, 70001) +
                                                  written(blank, "", 0, 0) + endRecord());

  // As the installation leaves them: the large file holds the installed bytes, the small one was
  // deleted since; both come back.
  ASSERT_TRUE(writeWholeFile(large, installed));
  // With the file gone the checksum is not compared. The large file still exists and comes back
  // because its content matches installedSum.
  ASSERT_EQ(remove(small.c_str()), 0);
  VariableTestLog log;
  installtest::Calls calls;
  DetailsLog details;
  EXPECT_EQ(restore(path, log, calls, details), 0);
  EXPECT_EQ(testsupport::readWholeFile(small), "old small");
  EXPECT_EQ(testsupport::readWholeFile(large), largeContent);
  // Changed after the installation: left alone.
  ASSERT_TRUE(writeWholeFile(small, "newer"));
  // Leaving a changed file counts as success: the result stays 0.
  EXPECT_EQ(restore(path, log, calls, details), 0);
  EXPECT_EQ(testsupport::readWholeFile(small), "newer");
  EXPECT_EQ(calls.at(0), "details Left " + small);
}

// A file that the run replaces twice (the copy, then a RunFiles copy over it) is saved again with
// its original's bytes and the checksum of the later content: whichever content the run left, the
// restore brings the original back; a file changed since stays.
TEST(BackupFile, FileSavedAgainKeepsItsOriginal) {
  ScratchFolder folder;
  std::string twice = folder.file("twice.ini");
  std::string blank = folder.file("blank.ini");
  // Longer than one 32768-byte chunk, so copying the original out of the earlier entry has to go
  // past a single chunk.
  const std::string original(40000, 'o');
  const std::string first = "the copy's content", second = "the later copy's content";
  auto sum = [](const std::string &text) {
    return BackupFile::computeChecksum(text.data(), static_cast<int64_t>(text.size()));
  };
  ASSERT_TRUE(writeWholeFile(twice, original));
  ASSERT_TRUE(writeWholeFile(blank, ""));
  std::string path = folder.file("twice.bak");
  BackupFile backup;
  ASSERT_EQ(backup.create(path.c_str()), 0);
  EXPECT_EQ(addFile(backup, twice, sum(first), true), "");
  EXPECT_EQ(addFile(backup, blank, sum(first), true), "");
  ASSERT_TRUE(writeWholeFile(twice, first));
  ASSERT_TRUE(writeWholeFile(blank, first));
  // By now the disk holds the first copy's content. The second entry must take its bytes from the
  // entry already in the backup, or the original would be lost under the second checksum.
  EXPECT_EQ(addFile(backup, twice, sum(second), true), "");
  EXPECT_EQ(addFile(backup, blank, sum(second), true), "");
  EXPECT_TRUE(backup.holds(twice.c_str()));
  backup.close();
  // The earlier entries stay as they were and the new ones are appended, so each file has two
  // entries with equal bytes and different checksums.
  EXPECT_EQ(testsupport::readWholeFile(path),
            header() + written(twice, original, sum(first), 40000) + written(blank, "", sum(first), 0) +
                written(twice, original, sum(second), 40000) + written(blank, "", sum(second), 0) + endRecord());

  // With the later content on disk, the first entry does not match and the second restores. With
  // the first content, the first entry restores, and the second then finds the original, which
  // does not match sum(second), and leaves it. The user's content matches neither.
  struct Row {
    const char *name;
    std::string left; // what the run (or the user) left in both files
    bool restored;
  } rows[] = {
      {"the later content", second, true},
      {"the first content (a run killed before the later copy)", first, true},
      {"changed since", "the user's newer content", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(writeWholeFile(twice, row.left));
    ASSERT_TRUE(writeWholeFile(blank, row.left));
    VariableTestLog log;
    installtest::Calls calls;
    DetailsLog details;
    EXPECT_EQ(restore(path, log, calls, details), 0);
    EXPECT_EQ(testsupport::readWholeFile(twice), row.restored ? original : row.left);
    EXPECT_EQ(testsupport::readWholeFile(blank), row.restored ? "" : row.left);
  }
}

// After a failed addition the backup stays failed: later files are refused although they could be
// read, while the entries before the failure are kept.
TEST(BackupFile, FailedAdditionDropsTheEntryAndEveryLaterOne) {
  ScratchFolder folder;
  std::string first = folder.file("first.txt");
  std::string later = folder.file("later.txt");
  ASSERT_TRUE(writeWholeFile(first, "first"));
  ASSERT_TRUE(writeWholeFile(later, "later"));
  std::string path = folder.file("failed.bak");
  BackupFile backup;
  // Refused because create has not run yet. This refusal does not stick, as the same file is
  // accepted below.
  EXPECT_EQ(addFile(backup, first, 0, false), "[BackupFile::addFile] Not in write mode");
  ASSERT_EQ(backup.create(path.c_str()), 0);
  EXPECT_EQ(addFile(backup, first, 5, true), "");
  std::string missing = addFile(backup, folder.file("missing.txt"), 0, false);
  // Only the start is compared, because the text behind the bar describes the cause. A result of 0
  // from rfind with position 0 means that the string begins with the prefix.
  EXPECT_EQ(missing.rfind("[BackupFile::addFile] Error opening file | ", 0), 0u) << missing;
  EXPECT_EQ(backup.failed, 1);
  EXPECT_EQ(addFile(backup, later, 0, false), "[BackupFile::addFile] There is a previous error");
  backup.close();
  EXPECT_EQ(testsupport::readWholeFile(path), header() + written(first, "first", 5, 5) + endRecord());
}

// An empty name would be written as length 1 and a NUL, which the reader takes for the end marker,
// hiding the entries behind it. The long name has 3 + 1560 = 1563 characters.
TEST(BackupFile, RefusesNamesTheRestoreCannotRead) {
  ScratchFolder folder;
  std::string path = folder.file("names.bak");
  struct Row {
    const char *name;
    std::string file;
  } rows[] = {
      {"empty name reads as the end marker", ""},
      {"name longer than the restore accepts", "C:\\" + std::string(1560, 'a')},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    BackupFile backup;
    ASSERT_EQ(backup.create(path.c_str()), 0);
    // Neither name belongs to a file, yet the error is about the name and not about opening: the
    // name is refused first.
    EXPECT_EQ(addFile(backup, row.file, 0, true), "[BackupFile::addFile] Error writing file name");
    backup.close();
    EXPECT_EQ(testsupport::readWholeFile(path), header() + endRecord());
    // The next row creates a backup at the same path, and create refuses a file that exists.
    ASSERT_EQ(remove(path.c_str()), 0);
  }
}

// The backup is made new: a file or a link planted at its name is never opened or truncated.
TEST(BackupFile, CreateRefusesAnExistingFile) {
  ScratchFolder folder;
  std::string path = folder.file("planted.bak");
  ASSERT_TRUE(writeWholeFile(path, "planted"));
  BackupFile backup;
  EXPECT_EQ(backup.create(path.c_str()), -1);
  // Closing after the failed create must not write an end marker into the planted file.
  backup.close();
  EXPECT_EQ(testsupport::readWholeFile(path), "planted");
}

// Each entry reaches the disk with the end marker behind it: a run that dies between two files
// leaves a backup that the restore reads to its end.
TEST(BackupFile, FileOnDiskEndsWithTheMarkerAfterEachEntry) {
  ScratchFolder folder;
  std::string first = folder.file("first.txt");
  std::string second = folder.file("second.txt");
  ASSERT_TRUE(writeWholeFile(first, "one"));
  ASSERT_TRUE(writeWholeFile(second, ""));
  std::string path = folder.file("growing.bak");
  BackupFile backup;
  // The backup stays open while the test reads it from disk, so the comparisons show what has been
  // written out already, not what close would add.
  ASSERT_EQ(backup.create(path.c_str()), 0);
  EXPECT_EQ(testsupport::readWholeFile(path), header() + endRecord());
  EXPECT_EQ(addFile(backup, first, 9, true), "");
  // The new entry takes the place of the old end marker and a new marker follows; a marker left
  // between entries would end the restore early.
  EXPECT_EQ(testsupport::readWholeFile(path), header() + written(first, "one", 9, 3) + endRecord());
  EXPECT_EQ(addFile(backup, second, 4, true), "");
  EXPECT_EQ(testsupport::readWholeFile(path),
            header() + written(first, "one", 9, 3) + written(second, "", 4, 0) + endRecord());
  // A failed entry leaves the file as it was before it.
  EXPECT_NE(addFile(backup, folder.file("missing.txt"), 0, false), "");
  EXPECT_EQ(testsupport::readWholeFile(path),
            header() + written(first, "one", 9, 3) + written(second, "", 4, 0) + endRecord());
  // The marker is already there, so close adds nothing, and it reports success in spite of the
  // refused file.
  EXPECT_EQ(backup.close(), 0);
  EXPECT_EQ(testsupport::readWholeFile(path),
            header() + written(first, "one", 9, 3) + written(second, "", 4, 0) + endRecord());
}

// Leaving out another backup is not an error: the message is empty, failed stays 0 and later files
// could still be added.
TEST(BackupFile, AnotherBackupFileIsLeftOut) {
  ScratchFolder folder;
  std::string other = folder.file("other.bak");
  ASSERT_TRUE(writeWholeFile(other, header() + endRecord()));
  std::string path = folder.file("outer.bak");
  BackupFile backup;
  ASSERT_EQ(backup.create(path.c_str()), 0);
  EXPECT_EQ(addFile(backup, other, 0, false), "");
  EXPECT_EQ(backup.failed, 0);
  backup.close();
  EXPECT_EQ(testsupport::readWholeFile(path), header() + endRecord());
}

TEST(BackupFile, OpenChecksTheWholeHeader) {
  ScratchFolder folder;
  // The second row is 39 bytes long, exactly the length of a full header, so it fails for its last
  // byte and not for being short.
  struct Row {
    const char *name;
    std::string content;
    int result;
  } rows[] = {
      {"header and end marker", header() + endRecord(), 0},
      {"header line without its NUL", std::string("Quirn Software installer backup file.\n") + "x", -1},
      {"short file", "Quirn", -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.file("open.bak");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    BackupFile backup;
    EXPECT_EQ(backup.open(path.c_str()), row.result);
    // The field mode is 1 for a backup open for reading. A refused header leaves it at 0, with the
    // backup not open.
    EXPECT_EQ(backup.mode, row.result == 0 ? 1 : 0);
    EXPECT_EQ(backup.IsOpen() != 0, row.result == 0);
    backup.close();
  }
  BackupFile backup;
  EXPECT_EQ(backup.open(folder.file("missing.bak").c_str()), -1);
}

TEST(BackupFile, ChecksumOfMemoryMatchesTheFileRule) {
  ScratchFolder folder;
  // Two full chunks and three bytes that do not fill a group, so both overloads must agree across
  // chunk borders and on the leftovers.
  std::string content(32768 * 2 + 3, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 31 + 7);
  std::string path = folder.file("sum.bin");
  ASSERT_TRUE(writeWholeFile(path, content));
  EXPECT_EQ(BackupFile::computeChecksum(content.data(), static_cast<int64_t>(content.size())),
            BackupFile::computeChecksum(path.c_str()));
  EXPECT_EQ(BackupFile::computeChecksum("abc", 3), 0x63u);
}

// The backup of an installed product before it is removed: FILE and SHORTCUT records are saved,
// DIR records go to the dirs file.
TEST(BackupFile, BackupOfInstalledFilesFromTheActionLog) {
  ScratchFolder folder;
  std::string app = folder.file("app");
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  std::string program = app + "\\program.txt";
  std::string link = app + "\\program.lnk";
  std::string otherBackup = app + "\\previous.bak";
  ASSERT_TRUE(writeWholeFile(program, "program"));
  ASSERT_TRUE(writeWholeFile(link, "link"));
  ASSERT_TRUE(writeWholeFile(otherBackup, header() + endRecord()));
  // Three heading lines, then the records. The folder app\sub and the file gone.txt are listed but
  // do not exist, and the last FILE record names another backup.
  std::string actions = folder.file("actions.log");
  ASSERT_TRUE(writeWholeFile(actions, "C:\\desc.xml\r\nC:\\old.bak\r\nNUMVARS\t0\r\n"
                                      "DIR\t2\t" +
                                          app +
                                          "\\\r\n"
                                          "FILE\tCREATE\t" +
                                          program +
                                          "\r\n"
                                          "FILE\tCREATE\t" +
                                          app +
                                          "\\gone.txt\r\n"
                                          "SHORTCUT\tCREATE\t" +
                                          link +
                                          "\r\n"
                                          "DIR\t1\t" +
                                          app +
                                          "\\sub\\\r\n"
                                          "FILE\tOVER\t" +
                                          otherBackup +
                                          "\r\n"
                                          "REGVAL\tHKEY_CURRENT_USER\tSoftware\\X\tv\r\n"));
  TempNameInstaller installer(folder.path());
  installtest::RecordingUI ui;
  std::string backupPath = folder.file("saved.bak");
  std::string dirsPath = folder.file("saved.dirs");
  // The missing gone.txt is reported but does not make the whole backup fail.
  EXPECT_TRUE(installer.backupInstalledFiles(&ui, backupPath.c_str(), dirsPath.c_str(), actions.c_str()));
  // The DIR records are copied in log order, one path a line, without a look at the disk: app\sub
  // was not created.
  EXPECT_EQ(testsupport::readWholeFile(dirsPath), app + "\\\r\n" + app + "\\sub\\\r\n");
  uint32_t programSum = BackupFile::computeChecksum(program.c_str());
  uint32_t linkSum = BackupFile::computeChecksum(link.c_str());
  EXPECT_EQ(testsupport::readWholeFile(backupPath),
            header() + written(program, "program", programSum, 7) + written(link, "link", linkSum, 4) + endRecord());
  // Progress counts the FILE and SHORTCUT records, four here, so each adds 25, the failed one
  // included; DIR and REGVAL records do not count. The other backup is announced like any file
  // although its content does not go into this one.
  EXPECT_EQ(ui.calls, (installtest::Calls{"status Creating backup of old files, in case the installation fails",
                                          "beginProgress", "details Back up " + program, "progress 25",
                                          "details FAILED to back up " + app + "\\gone.txt: File does not exist",
                                          "progress 50", "details Back up " + link, "progress 75",
                                          "details Back up " + otherBackup, "progress 100", "details <null> +flush"}));
  ASSERT_EQ(installer.getDetailsLog()->count(), 1);
  EXPECT_EQ(std::string(installer.getDetailsLog()->line(0)),
            "FAILED to back up " + app + "\\gone.txt: File does not exist");
  EXPECT_GT(ui.pendingEvents, 8);
  // The other product's backup cannot go inside this one and is kept aside instead.
  ASSERT_EQ(installer.getTemporaryCopies().count, 1);
  EXPECT_EQ(std::string(installer.getTemporaryCopies().items[0].path.c_str()), otherBackup);
  // The first name that the installer handed out, so no temporary name was used up for the
  // ordinary files.
  EXPECT_EQ(std::string(installer.getTemporaryCopies().items[0].temporaryCopy.c_str()), folder.file("temp1.tmp"));
  EXPECT_EQ(testsupport::readWholeFile(folder.file("temp1.tmp")), header() + endRecord());
}

// The first call names an action log that does not exist; in the second the log is there, but the
// folder for the dirs file is not.
TEST(BackupFile, BackupOfInstalledFilesFailsWithoutItsFiles) {
  ScratchFolder folder;
  wintest::MachinelessWini installer;
  std::string actions = folder.file("actions.log");
  ASSERT_TRUE(writeWholeFile(actions, "a\r\nb\r\nNUMVARS\t0\r\n"));
  EXPECT_FALSE(installer.backupInstalledFiles(noFrontEnd(), folder.file("b.bak").c_str(), folder.file("b.dirs").c_str(),
                                              folder.file("missing.log").c_str()));
  EXPECT_FALSE(installer.backupInstalledFiles(noFrontEnd(), folder.file("b.bak").c_str(),
                                              folder.file("no\\such\\folder\\b.dirs").c_str(), actions.c_str()));
}

} // namespace
