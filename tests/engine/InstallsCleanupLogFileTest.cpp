#include "engine/InstallsCleanupLog.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

std::vector<std::string> entries(InstallsCleanupLog &log, int kind) {
  std::vector<std::string> out;
  for (int i = 0; i < log.getList(kind).count; ++i)
    out.push_back(log.getList(kind).items[i].c_str() ? log.getList(kind).items[i].c_str() : "<null>");
  return out;
}

TEST(InstallsCleanupLogFile, ReadSortsAndKeepsOtherLines) {
  ScratchFolder folder;
  std::string file = folder.file("cleanup.log");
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
  std::string file = folder.file("deep\\er\\cleanup.log");
  mine.setPath(file.c_str());
  mine.addDirectory("C:\\z");
  ASSERT_EQ(mine.write(), 0);
  EXPECT_EQ(readWholeFile(file), "FILE\tC:\\a.txt\nFILE\tC:\\b.txt\nFILE\tC:\\c.txt\nDIR\tC:\\z\nENV\tA\nENV\tB\nx\n");
}

} // namespace
