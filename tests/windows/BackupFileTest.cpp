#include "windows/BackupFile.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

TEST(BackupFile, ChecksumTable) {
  std::string chunkPlusTail(32768 + 6, '\0');
  chunkPlusTail[0] = 1;       // group of the first chunk
  chunkPlusTail[32768] = 2;   // first group of the second chunk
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
  EXPECT_EQ(BackupFile::computeChecksum(folder.file("missing.bin").c_str()), 0u);
  EXPECT_EQ(BackupFile::computeChecksum(nullptr), 0u);
}

TEST(BackupFile, RecognisesTheHeaderLine) {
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

#include "engine/DetailsLog.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/VariableTestSupport.h"

namespace {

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

std::string header() { return std::string("Quirn Software installer backup file.\n", 38) + std::string(1, '\0'); }
std::string endRecord() { return std::string("\x01\x00\x00", 3); }

int restore(const std::string &path, VariableTestLog &log, dialogtest::Calls &calls, DetailsLog &details) {
  BackupFile backup;
  EXPECT_FALSE(backup.OpenFile(path.c_str(), 0x80000000u, 1, 0));
  backup.mode = 1;
  dialogtest::RecordingUI ui(calls);
  int result = backup.restoreFiles(&log, &ui, &details);
  backup.Close();
  return result;
}

TEST(BackupFile, RestoreTable) {
  ScratchFolder folder;
  std::string deleted = folder.file("deleted.txt");
  std::string unchanged = folder.file("unchanged.txt");
  std::string edited = folder.file("edited.txt");
  std::string blankMissing = folder.file("blank.txt");
  std::string blankExisting = folder.file("present.txt");
  ASSERT_TRUE(writeWholeFile(unchanged, "installed"));
  ASSERT_TRUE(writeWholeFile(edited, "edited by the user"));
  ASSERT_TRUE(writeWholeFile(blankExisting, "keep"));
  uint32_t installedSum = BackupFile::computeChecksum(unchanged.c_str());
  std::string content = header() + entry(deleted, "old deleted", 7, 11) + entry(unchanged, "old unchanged", installedSum, 13) +
                        entry(edited, "old edited", installedSum, 10) + entry(blankMissing, "", 0, 0) +
                        entry(blankExisting, "", 0, 0) + entry("relative\\file.txt", "rel", 0, 3) +
                        entry("\\\\?\\C:\\device.txt", "dev", 0, 3) + endRecord();
  std::string backupPath = folder.file("backup.bin");
  ASSERT_TRUE(writeWholeFile(backupPath, content));
  VariableTestLog log;
  dialogtest::Calls calls;
  DetailsLog details;
  EXPECT_EQ(restore(backupPath, log, calls, details), 1);
  EXPECT_EQ(testsupport::readWholeFile(deleted), "old deleted");
  EXPECT_EQ(testsupport::readWholeFile(unchanged), "old unchanged");
  EXPECT_EQ(testsupport::readWholeFile(edited), "edited by the user");
  EXPECT_TRUE(BackupFile::isBackupFile(backupPath.c_str()));
  EXPECT_EQ(testsupport::readWholeFile(blankExisting), "keep");
  FILE *blank = fopen(blankMissing.c_str(), "rb");
  ASSERT_NE(blank, nullptr);
  fclose(blank);
  EXPECT_EQ(calls, (dialogtest::Calls{"details Restore " + deleted, "details Restore " + unchanged,
                                      "details Left " + edited, "details Restore " + blankMissing,
                                      "details FAILED to restore relative\\file.txt",
                                      "details FAILED to restore \\\\?\\C:\\device.txt", "details <null> +flush"}));
  ASSERT_EQ(details.count(), 2);
  EXPECT_STREQ(details.line(0), "FAILED to restore relative\\file.txt");
  EXPECT_STREQ(details.line(1), "FAILED to restore \\\\?\\C:\\device.txt");
  std::vector<std::string> lines = log.lines();
  EXPECT_EQ(lines.at(2), "Saved check sum different than existing one for " + edited + "; skipping");
  EXPECT_EQ(lines.at(3), "Zero saved size for " + blankMissing + "; creating blank file");
}

TEST(BackupFile, DamagedBackupStopsWithAnError) {
  ScratchFolder folder;
  std::string first = folder.file("first.txt");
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
    dialogtest::Calls calls;
    DetailsLog details;
    EXPECT_EQ(restore(path, log, calls, details), -1);
    EXPECT_EQ(testsupport::readWholeFile(first), "one");
    remove(first.c_str());
  }
  BackupFile closed;
  EXPECT_EQ(closed.restoreFiles(nullptr, nullptr), -1);
}

} // namespace
