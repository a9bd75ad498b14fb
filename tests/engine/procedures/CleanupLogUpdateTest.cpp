/*
 * Updates a cleanup log in a scratch folder and compares the whole file with the expected text.
 * Each test hands the fixture the actions to parse, may seed an older log, calls updateCleanupLog
 * and then reads the file or the recorded log lines. The call returns 0 in all four tests, a
 * failed write included, so its result says nothing about success. A test that seeds the log has
 * to create the logs folder first.
 */
#include "engine/Installer.h"

#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

struct Fixture {
  ScratchFolder folder;
  dialogtest::TestInstaller installer;
  dialogtest::RecordingLog log;
  std::string file = folder.file("logs\\quirn_installs_cleanup.log");

  // The text goes inside the Installation element, so a test gives just the actions and settings
  // it is about.
  Fixture(const std::string &installation) {
    installer.setLogConsole(&log, 0);
    dialogtest::parse(installer, "<QuirnGroupInstallation><Installation>" + installation +
                                     "</Installation></QuirnGroupInstallation>");
    installer.setVariable("DIR", "C:\\App");
    installer.setCleanupLogPath(file.c_str());
  }
  bool logged(const std::string &line) const {
    for (const std::string &l : log.lines())
      if (l.find(line) != std::string::npos)
        return true;
    return false;
  }
};

// Double slashes become one backslash, and the lower-case file tag counts as File. The child and
// the second action with condition 0 do nothing: never.txt is not added and kept.txt is not
// removed. The line of no known kind survives at the end.
TEST(CleanupLogUpdate, AddsMergesThenRemovesIntoSortedUniqueLists) {
  Fixture f(
      R"(<Cleanup><Add><File>[DIR]//b.txt</File><file>[DIR]\a.txt</file><Dir>[DIR]</Dir>)"
      R"(<EnvironmentVar>NEWVAR</EnvironmentVar><File Condition="0">C:\never.txt</File><Link>x</Link></Add>)"
      R"(<Remove><EnvironmentVar>OLDVAR</EnvironmentVar><File>C:\Old\gone.txt</File></Remove></Cleanup>)"
      R"(<Cleanup Condition="0"><Add><File>C:\off.txt</File></Add><Remove><File>C:\Old\kept.txt</File></Remove></Cleanup>)");
  // The description adds this file too, yet the expected log lists it once.
  f.installer.addCleanupFile("C:\\App\\a.txt");
  CreateDirectoryA(f.folder.file("logs").c_str(), nullptr);
  ASSERT_TRUE(writeWholeFile(f.file, "FILE\tC:\\Old\\kept.txt\nFILE\tC:\\Old\\gone.txt\nENV\tOLDVAR\nENV\tKEEPVAR\n"
                                     "DIR\tC:\\Old\nsomething else\n"));
  EXPECT_EQ(f.installer.updateCleanupLog(), 0);
  EXPECT_EQ(readWholeFile(f.file), "FILE\tC:\\App\\a.txt\nFILE\tC:\\App\\b.txt\nFILE\tC:\\Old\\kept.txt\n"
                                   "DIR\tC:\\App\nDIR\tC:\\Old\nDIR\t" +
                                       f.folder.file("logs") +
                                       "\n"
                                       "ENV\tKEEPVAR\nENV\tNEWVAR\nsomething else\n");
  EXPECT_TRUE(f.logged("WARNING: Unknown Cleanup add tag: Link"));
}

TEST(CleanupLogUpdate, FalseSettingLeavesTheFileAlone) {
  Fixture f(R"(<GlobalSettings><UpdateCleanupLog>0</UpdateCleanupLog></GlobalSettings>)"
            R"(<Cleanup><Add><File>C:\x.txt</File></Add></Cleanup>)");
  CreateDirectoryA(f.folder.file("logs").c_str(), nullptr);
  ASSERT_TRUE(writeWholeFile(f.file, "FILE\tC:\\Old\\kept.txt\n"));
  EXPECT_EQ(f.installer.updateCleanupLog(), 0);
  EXPECT_EQ(readWholeFile(f.file), "FILE\tC:\\Old\\kept.txt\n");
}

// No log exists beforehand, which counts as an empty one. The log's own folder is still recorded
// as a DIR entry.
TEST(CleanupLogUpdate, EntriesWithUndefinedVariablesAreSkipped) {
  Fixture f(
      R"(<Cleanup><Add><File>[NO_SUCH_DIR]\data.db</File><Dir>[NO_SUCH_DIR]</Dir><File>[DIR]\ok.txt</File></Add></Cleanup>)");
  EXPECT_EQ(f.installer.updateCleanupLog(), 0);
  EXPECT_EQ(readWholeFile(f.file), "FILE\tC:\\App\\ok.txt\nDIR\t" + f.folder.file("logs") + "\n")
      << "the folders are created and only the complete entries recorded";
  EXPECT_TRUE(
      f.logged("WARNING: Cleanup entry skipped, its variables could not be substituted: [NO_SUCH_DIR]\\data.db"));
}

TEST(CleanupLogUpdate, UnwritableFileIsReported) {
  Fixture f(R"(<Cleanup><Add><File>C:\x.txt</File></Add></Cleanup>)");
  // An existing folder cannot be opened as a file, so the write must fail.
  f.installer.setCleanupLogPath(f.folder.path().c_str());
  EXPECT_EQ(f.installer.updateCleanupLog(), 0);
  EXPECT_TRUE(f.logged("ERROR: Unable to write cleanup log (" + f.folder.path() + ")"));
}

} // namespace
