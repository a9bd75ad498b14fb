/*
 * Checks how the clean-up log moves between its file and its sorted lists in memory. Reading sorts
 * each line by its leading word into files, directories, environment variables or unrecognised
 * lines, merging joins two logs, and writing puts the lists back in a fixed order. setPath() has
 * to come before read() or write(). The later tests cover a log refused because of who can change
 * it, and the replacement of the file at the log's name.
 */
#include "engine/InstallsCleanupLog.h"

#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFileTrust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

// Copies one list into plain strings for comparison; a null item shows as "<null>" instead of
// breaking std::string.
std::vector<std::string> entries(InstallsCleanupLog &log, int kind) {
  std::vector<std::string> out;
  for (int i = 0; i < log.getList(kind).count; ++i)
    out.push_back(log.getList(kind).items[i].c_str() ? log.getList(kind).items[i].c_str() : "<null>");
  return out;
}

TEST(InstallsCleanupLogFile, ReadSortsAndKeepsOtherLines) {
  ScratchFolder folder;
  std::string file = folder.file("cleanup.log");
  // Mixes what a reader may meet: surrounding spaces, both line endings, several tabs and an empty
  // line. C:\b.txt occurs twice, once with spaces around its line, and ends up in the list once.
  ASSERT_TRUE(writeWholeFile(file, "  FILE\tC:\\b.txt  \r\nFILE\t\t\tC:\\a.txt\n\nFILE\tC:\\b.txt\nDIR\nENV\tPATHX\n"
                                   "DIRECTORY\tC:\\d\nnote line\n"));
  InstallsCleanupLog log;
  log.setPath(file.c_str());
  ASSERT_EQ(log.read(), 0);
  EXPECT_EQ(entries(log, InstallsCleanupLog::kFiles), (std::vector<std::string>{"C:\\a.txt", "C:\\b.txt"}));
  EXPECT_EQ(entries(log, InstallsCleanupLog::kDirectories), std::vector<std::string>{"C:\\d"})
      << "a DIR line without text is dropped; DIRECTORY counts as DIR";
  EXPECT_EQ(entries(log, InstallsCleanupLog::kEnvironment), std::vector<std::string>{"PATHX"});
  EXPECT_EQ(entries(log, InstallsCleanupLog::kUnrecognised), std::vector<std::string>{"note line"});

  InstallsCleanupLog missing;
  missing.setPath(folder.file("none.log").c_str());
  EXPECT_EQ(missing.read(), -1);
}

TEST(InstallsCleanupLogFile, MergeIsTheSortedUnionAndWriteCreatesFolders) {
  ScratchFolder folder;
  InstallsCleanupLog mine, theirs;
  mine.addFile("C:\\c.txt");
  mine.addFile("C:\\a.txt");
  // Added twice on purpose: the merged list holds it once.
  mine.addFile("C:\\c.txt");
  mine.addEnvironmentVariable("B");
  theirs.addFile("C:\\b.txt");
  theirs.addFile("C:\\a.txt");
  theirs.addEnvironmentVariable("A");
  theirs.addOtherLine("x");
  mine.merge(theirs);
  EXPECT_EQ(entries(mine, InstallsCleanupLog::kFiles),
            (std::vector<std::string>{"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"}));
  EXPECT_EQ(entries(mine, InstallsCleanupLog::kEnvironment), (std::vector<std::string>{"A", "B"}));
  // Neither "deep" nor "er" exists yet, so write() has to create both.
  std::string file = folder.file("deep\\er\\cleanup.log");
  mine.setPath(file.c_str());
  mine.addDirectory("C:\\z");
  ASSERT_EQ(mine.write(), 0);
  // The order is files, directories, environment variables, then other lines, which are written
  // without a leading word. The "x" came from the other log through the merge.
  EXPECT_EQ(readWholeFile(file), "FILE\tC:\\a.txt\nFILE\tC:\\b.txt\nFILE\tC:\\c.txt\nDIR\tC:\\z\nENV\tA\nENV\tB\nx\n");
}

} // namespace

namespace {

// The elevated run deletes what the clean-up log lists: a log that ordinary users can change is
// refused with its reason, and its entries are not taken.
TEST(InstallsCleanupLogFile, ALogThatOrdinaryUsersCanChangeIsNotRead) {
  ScratchFolder folder;
  std::string file = folder.file("cleanup.log");
  ASSERT_TRUE(writeWholeFile(file, "FILE\tC:\\Windows\\system.ini\n"));
  InstallsCleanupLog log;
  log.setPath(file.c_str());
  {
    // Holds the file open to change for this block; once it is gone the same file reads normally,
    // so the refusal depends on the protection and not on the content.
    testsupport::UnprotectedFile unprotected(file);
    // The code is the same -1 that a missing file gives; the reason is in refusal.
    EXPECT_EQ(log.read(), -1);
    EXPECT_NE(log.refusal.find("can be changed by ordinary users"), std::string::npos) << log.refusal;
    EXPECT_TRUE(entries(log, InstallsCleanupLog::kFiles).empty());
  }
  EXPECT_EQ(log.read(), 0);
  // A successful read leaves no reason from the earlier refusal behind.
  EXPECT_TRUE(log.refusal.empty());
  EXPECT_EQ(entries(log, InstallsCleanupLog::kFiles), std::vector<std::string>{"C:\\Windows\\system.ini"});
}

// The log is written as a new file moved over the old one: a file linked at its name keeps its
// content, and no working file is left.
TEST(InstallsCleanupLogFile, WriteReplacesTheNameAndNeverWritesThroughALink) {
  ScratchFolder folder;
  ScratchFolder outside;
  std::string file = folder.file("cleanup.log");
  std::string victim = outside.file("victim.txt");
  ASSERT_TRUE(writeWholeFile(victim, "victim"));
  // Both names now lead to the same content, so writing in place would change victim.txt too.
  ASSERT_TRUE(CreateHardLinkA(file.c_str(), victim.c_str(), nullptr)) << GetLastError();
  InstallsCleanupLog log;
  log.setPath(file.c_str());
  log.addFile("C:\\App\\left.txt");
  ASSERT_EQ(log.write(), 0);
  EXPECT_EQ(readWholeFile(victim), "victim");
  EXPECT_EQ(readWholeFile(file), "FILE\tC:\\App\\left.txt\n");
  EXPECT_EQ(testsupport::folderContents(folder.path()).size(), 1u) << "no working file is left";
}

} // namespace
