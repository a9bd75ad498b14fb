/*
 * Checks a clean-up that replays a log of tab-separated DIR, FILE and ENV entries, and the removal
 * of the temporary files a run has collected. The clean-up tests share a fixture that points a
 * recording installer at a log in a scratch folder. The log has to be written before the run,
 * which reads it; afterwards a test compares the disk, the log, what the UI was told and what the
 * installer recorded.
 */
#include "engine/procedures/DetailsLog.h"
#include "tests/windows/UninstallTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;
using uninstalltest::exists;

struct Cleanup {
  // Members are initialised in this order: logFile is built from folder, and ui from uiCalls, so
  // neither pair may be swapped.
  ScratchFolder folder;
  uninstalltest::RecordingInstaller installer;
  uninstalltest::Calls uiCalls;
  uninstalltest::RecordingUI ui{uiCalls};
  std::string logFile = folder.file("quirn_installs_cleanup.log");

  Cleanup() { installer.setCleanupLogPath(logFile.c_str()); }
  int run() { return installer.runInstallationCleanup(&ui); }
};

TEST(InstallationCleanup, EverythingRemovableIsRemovedAndTheLogDeleted) {
  Cleanup c;
  std::string parent = c.folder.file("Shared");
  std::string child = parent + "\\Child";
  std::string file = child + "\\left.txt";
  ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(child.c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(file, "x"));
  std::string missing = c.folder.file("never-there.txt");
  // The child is listed after its parent, so removing from the last entry empties the parent.
  ASSERT_TRUE(writeWholeFile(c.logFile, "DIR\t" + child + "\nFILE\t" + file + "\nDIR\t" + parent + "\nFILE\t" +
                                            missing + "\nENV\tQUIRN_OLD\n"));
  EXPECT_EQ(c.run(), 0);
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(child));
  EXPECT_FALSE(exists(parent));
  EXPECT_FALSE(exists(c.logFile)) << "nothing stayed, so the log is not written again";
  // The details come by kind, not in log order: files first, then directories with the child
  // before its parent, then an empty line. The variable shows up in the installer's calls instead.
  EXPECT_EQ(c.ui.details(),
            (std::vector<std::string>{"Delete " + file, "Missing " + missing, "Removed directory " + child,
                                      "Removed directory " + parent, ""}));
  EXPECT_EQ(c.installer.calls, (uninstalltest::Calls{"remove env QUIRN_OLD"}));
  // Five entries give steps of 100 / 5 = 20, and the missing file counts as one of them.
  EXPECT_EQ(c.ui.progress, (std::vector<int>{20, 40, 60, 80, 100}));
  EXPECT_EQ(c.installer.getDetailsLog()->count(), 0);
}

TEST(InstallationCleanup, WhatResistsStaysInTheRewrittenLog) {
  Cleanup c;
  std::string held = c.folder.file("held.dat");
  std::string gone = c.folder.file("gone.dat");
  std::string full = c.folder.file("Full");
  ASSERT_TRUE(writeWholeFile(held, "x"));
  ASSERT_TRUE(writeWholeFile(gone, "y"));
  ASSERT_TRUE(CreateDirectoryA(full.c_str(), nullptr));
  // The log does not name this file, so Full is not empty when its turn comes and cannot be
  // removed.
  ASSERT_TRUE(writeWholeFile(full + "\\user.txt", "keep"));
  c.installer.resistingVariables = {"STUBBORN"};
  ASSERT_TRUE(writeWholeFile(c.logFile, "FILE\t" + held + "\nFILE\t" + gone + "\nDIR\t" + full +
                                            "\nENV\tSTUBBORN\nENV\tEASY\nsomething unknown\n"));
  uninstalltest::HeldFile lock(held);
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(c.run(), 0);
  lock.release();
  EXPECT_FALSE(exists(gone));
  EXPECT_TRUE(exists(full + "\\user.txt"));
  // The survivors keep the order of the old log, although they were processed sorted; gone.dat and
  // EASY drop out, and the unknown line is carried over unchanged.
  EXPECT_EQ(readWholeFile(c.logFile), "FILE\t" + held + "\nDIR\t" + full + "\nENV\tSTUBBORN\nsomething unknown\n");
  std::vector<std::string> details = c.ui.details();
  EXPECT_EQ(details,
            (std::vector<std::string>{"Unknown action something unknown", "Delete " + gone, "FAILED to delete " + held,
                                      "FAILED to remove " + full, "", "FAILED to remove STUBBORN"}))
      << "entries are taken in sorted order";
  // Only the three FAILED lines are kept here; the unknown action, the deletion and the empty line
  // reached the UI alone.
  ASSERT_EQ(c.installer.getDetailsLog()->count(), 3);
  EXPECT_STREQ(c.installer.getDetailsLog()->line(2), "FAILED to remove STUBBORN");
}

TEST(InstallationCleanup, UnreadableLogStopsWithoutAMessage) {
  Cleanup c;
  // No log was written, so there is nothing to open; the run still returns 0 and must not create
  // the file.
  EXPECT_EQ(c.run(), 0);
  EXPECT_TRUE(c.uiCalls.empty());
  EXPECT_FALSE(exists(c.logFile));
}

TEST(InstallationCleanup, TemporaryFilesOfTheRunAreDeleted) {
  ScratchFolder folder;
  uninstalltest::RecordingInstaller installer;
  std::string backup = folder.file("b.tmp"), dirs = folder.file("d.tmp"), copy = folder.file("c.tmp");
  std::string kept = folder.file("original.txt");
  for (const std::string &path : {backup, dirs, copy, kept})
    ASSERT_TRUE(writeWholeFile(path, "x"));
  StringTriple saved;
  saved.productName = SharedString("Other");
  saved.backupFile = SharedString(backup.c_str());
  saved.directoriesFile = SharedString(dirs.c_str());
  installer.keepUninstallBackup(saved);
  // A triple that names no files must not disturb the removal of the one before it.
  installer.keepUninstallBackup(StringTriple());
  installer.keepTemporaryCopy(kept.c_str(), copy.c_str());
  std::string logPath = folder.file("open.log");
  ASSERT_TRUE(writeWholeFile(logPath, "log"));
  installer.adoptActionLog(UniqueFile(fopen(logPath.c_str(), "rb")));
  ASSERT_TRUE(installer.hasOwnActionLog());

  EXPECT_EQ(installer.removeTemporaryFiles(), 0);
  EXPECT_FALSE(installer.hasOwnActionLog());
  EXPECT_FALSE(exists(backup));
  EXPECT_FALSE(exists(dirs));
  EXPECT_FALSE(exists(copy));
  EXPECT_TRUE(exists(kept)) << "only the copy goes, never the file it was taken from";
  EXPECT_EQ(installer.getUninstallBackups().count, 0);
  EXPECT_EQ(installer.getTemporaryCopies().count, 0);
  // Windows refuses to delete a file that fopen still holds open, so this succeeds only once the
  // adopted handle is closed.
  EXPECT_TRUE(DeleteFileA(logPath.c_str())) << "the action log was closed";
}

} // namespace
