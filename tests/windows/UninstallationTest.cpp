/*
 * Replays hand-written action logs through the installer's uninstallFromActionLog and checks what
 * is left on disk and in the registry, what the user interface and the logs were told, and the
 * result, 0 or -1. The usual path is to build a Replay with the description that permits the
 * changes, make the files or keys the records name, call writeLog, call run and then look. File,
 * folder and HKEY_CURRENT_USER changes are real, while environment, INI, shortcut and firewall
 * undos mostly arrive as strings in the recording installer's calls. Tests that need the machine's
 * registry keep a MappedMachineRoot alive and reach it through mappedRoot. Later tests run the
 * same replay with a removal journal attached, over a real installation's log, and through undoRun
 * and unpackBackup.
 */
#include "windows/Uninstallation.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/ErrorChain.h"
#include "foundation/FileFaults.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestFileTrust.h"
#include "tests/windows/ActionTestSupport.h"
#include "tests/windows/MappedMachineRoot.h"
#include "tests/windows/UninstallTestSupport.h"
#include "windows/RecordKinds.h"
#include "windows/RemovalJournal.h"
#include "windows/ReplayConfinement.h"
#include "windows/WinRegistryOperations.h"
#include "windows/Wini.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

// Path below HKEY_LOCAL_MACHINE. It serves both to prepare variables under the mapped root and as
// the key field expected in the journal's REGVAL lines, so the two uses must stay the same text.
const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;
using uninstalltest::actionLog;
using uninstalltest::exists;

// One replay over a hand-written action log in a scratch folder.
struct Replay {
  // Stays the first member: the initializers of logPath and backupPath call it, and since members
  // are destroyed in reverse order it outlives the open log.
  ScratchFolder folder;
  uninstalltest::RecordingInstaller installer;
  enginetest::RecordingLog log;
  // Must be declared before ui, which is constructed with it.
  uninstalltest::Calls uiCalls;
  uninstalltest::RecordingUI ui{uiCalls};
  std::string logPath = folder.file("install.log");
  std::string backupPath = folder.file("backup.bin");
  UniqueFile logFile; // the log handed to the replay; closed before the folder goes

  // The installation text is pasted unescaped between the Installation tags, so a caller can add
  // any child element, or even close the element and open it again to place something beside it.
  // The FileSet names the scratch folder as a destination, which puts the files of most tests
  // inside what the replay may touch. The control variables are read after the parse because they
  // come from the parsed description; they make UNINSTALL_ERROR the variable that uninstallError()
  // looks up.
  explicit Replay(const std::string &installation = "") {
    installer.setLogConsole(&log, 0);
    dialogtest::parse(installer, "<QuirnGroupInstallation><InstallerControlVariables>"
                                 "<UninstallError>UNINSTALL_ERROR</UninstallError></InstallerControlVariables>"
                                 "<Installation>" +
                                     installation + "</Installation><FileSet Name=\"Test\"><FN Dest=\"" +
                                     folder.path() + "\">file</FN></FileSet></QuirnGroupInstallation>");
    installer.readControlVariables();
  }
  // Writes a complete log, with a head that names install.xml and backupPath, then the records,
  // then two variable lines, and leaves it open for run(). A failed ASSERT returns from this
  // helper only, so the calling test goes on with an empty or older logFile.
  void writeLog(const std::vector<std::string> &records) {
    ASSERT_TRUE(writeWholeFile(logPath, actionLog(folder.file("install.xml"), backupPath, records, {"A\t1", "B\t2"})));
    logFile.reset(fopen(logPath.c_str(), "rb"));
    ASSERT_TRUE(logFile);
  }
  // The backup argument is null, so a replay that restores files has to take the backup's path
  // from the head that writeLog wrote. Tests expect 0 for a replay without errors and -1 when
  // something was counted as an error; the replay still goes through the remaining records in that
  // case.
  int run(bool withUI = true) {
    return installer.uninstallFromActionLog(withUI ? &ui : noFrontEnd(), logFile.get(), nullptr);
  }
  // The buffer starts empty, so a variable that was never set reads as "". The tests expect ""
  // after a good run and "1" after one with errors.
  std::string uninstallError() {
    char value[64] = "";
    installer.resolveVariableReference("UNINSTALL_ERROR", value, sizeof value);
    return value;
  }
};

// The order of the details shows the order of the work: the backup is restored first, then files
// are deleted, and folders go last although their DIR record comes first in the log. Folders have
// to wait because Windows removes a directory only when it is empty.
TEST(Uninstallation, RemovesCreatedFilesAndDirectoriesAndRestoresReplacedOnes) {
  Replay r;
  std::string root = r.folder.file("Product");
  std::string app = root + "\\App";
  ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  std::string created = app + "\\new.txt";
  std::string replaced = r.folder.file("shared.txt");
  // Never created on disk. Its CREATE record must give a "Missing" line and no error, as a file
  // that is already gone is what the undo wants.
  std::string gone = app + "\\gone.txt";
  ASSERT_TRUE(writeWholeFile(created, "new"));
  ASSERT_TRUE(writeWholeFile(replaced, "original"));
  BackupFile backup;
  ASSERT_EQ(backup.create(r.backupPath.c_str()), 0);
  // Leaves "installed" on disk and the earlier content "original" in the backup, which is the
  // state an installation that replaced the file would leave.
  uninstalltest::backUpAndReplace(backup, r.folder, replaced, "installed");
  backup.close();

  r.writeLog({"DIR\t2\t" + app + "\\", "FILE\tCREATE\t" + created, "FILE\tOVER\t" + replaced, "FILE\tCREATE\t" + gone});
  EXPECT_EQ(r.run(), 0);

  EXPECT_FALSE(exists(created));
  EXPECT_EQ(readWholeFile(replaced), "original") << "a restored file is not deleted by its OVER record";
  EXPECT_FALSE(exists(app));
  EXPECT_FALSE(exists(root)) << "both created levels go";
  EXPECT_EQ(r.ui.details(), (std::vector<std::string>{"Restore " + replaced, "Delete " + created, "Missing " + gone,
                                                      "Remove " + app, "Remove " + root}));
  EXPECT_EQ(r.ui.status, (std::vector<std::string>{"Uninstalling", "The uninstall was successful."}));
  // Fatal on purpose, because back() on an empty vector is undefined.
  ASSERT_FALSE(r.ui.progress.empty());
  EXPECT_EQ(r.ui.progress.back(), 100);
  EXPECT_EQ(r.uninstallError(), "");
  EXPECT_EQ(r.installer.getDetailsLog()->count(), 0);
}

// An OVER record deletes its file only when there is no backup file at all. In the first block
// backupPath is named in the log's head but never written, so nothing can be restored and the
// installed file goes. In the second a file is there but is no backup, and deleting would lose the
// only copy still in place.
TEST(Uninstallation, ReplacedFileIsDeletedOnlyWithoutAnyBackup) {
  {
    Replay r;
    std::string replaced = r.folder.file("shared.txt");
    ASSERT_TRUE(writeWholeFile(replaced, "installed"));
    r.writeLog({"FILE\tOVER\t" + replaced});
    EXPECT_EQ(r.run(), 0);
    EXPECT_FALSE(exists(replaced));
  }
  // A backup that cannot be read keeps the replaced file for a later run; the run says so.
  Replay r;
  std::string replaced = r.folder.file("shared.txt");
  ASSERT_TRUE(writeWholeFile(replaced, "installed"));
  ASSERT_TRUE(writeWholeFile(r.backupPath, "not a backup"));
  r.writeLog({"FILE\tOVER\t" + replaced});
  EXPECT_EQ(r.run(), -1);
  EXPECT_EQ(readWholeFile(replaced), "installed");
  EXPECT_EQ(readWholeFile(r.backupPath), "not a backup");
}

// A backup whose end was reached restores what it can; an entry it refused does not turn the
// restored files' OVER records into deletions, and counts as an error.
TEST(Uninstallation, RefusedBackupEntryKeepsTheRestoredFiles) {
  Replay r;
  std::string replaced = r.folder.file("shared.txt");
  ASSERT_TRUE(writeWholeFile(replaced, "installed"));
  // Taken while the disk still holds "installed", so the entry below carries the checksum of the
  // installed file and not that of its own data "original".
  uint32_t installedSum = BackupFile::computeChecksum(replaced.c_str());
  // Builds one entry byte by byte: a 2-byte name length that counts the final zero, the name with
  // that zero, an 8-byte data size, a 4-byte checksum, then the data. The numbers are copied in
  // the machine's own byte order. For "relative\file.txt" with "rel" the length is 18 and the
  // entry takes 2 + 18 + 8 + 4 + 3 = 35 bytes.
  auto entry = [](const std::string &name, const std::string &data, uint32_t checksum) {
    std::string out;
    uint16_t length = static_cast<uint16_t>(name.size() + 1);
    int64_t size = static_cast<int64_t>(data.size());
    out.append(reinterpret_cast<const char *>(&length), 2);
    out += name;
    out.push_back('\0');
    out.append(reinterpret_cast<const char *>(&size), 8);
    out.append(reinterpret_cast<const char *>(&checksum), 4);
    return out + data;
  };
  // The heading is 38 bytes plus one zero byte. Two entries follow, the second with a relative
  // name, which is the one to be refused. The last three bytes are a name length of 1 and an empty
  // name, which closes the list. Explicit lengths are given because a string built from a plain
  // literal would stop at the first zero byte.
  std::string content = std::string("Quirn Software installer backup file.\n", 38) + std::string(1, '\0') +
                        entry(replaced, "original", installedSum) + entry("relative\\file.txt", "rel", 0) +
                        std::string("\x01\x00\x00", 3);
  ASSERT_TRUE(writeWholeFile(r.backupPath, content));
  r.writeLog({"FILE\tOVER\t" + replaced});
  EXPECT_EQ(r.run(), -1);
  EXPECT_EQ(readWholeFile(replaced), "original");
}

// Whether a backup is restored is the file-trust decision's (owner and DACL on Windows): one
// that ordinary users can change is not opened, restores nothing, keeps the files it answers for
// and fails the run.
TEST(Uninstallation, BackupThatOrdinaryUsersCanChangeIsNotUsed) {
  // Both rounds prepare the same files and the same backup. Only the UnprotectedFile object
  // differs, so the protected round proves that the backup itself could have been restored.
  for (bool unprotected : {true, false}) {
    SCOPED_TRACE(unprotected ? "ordinary users can change it" : "protected");
    Replay r;
    std::string replaced = r.folder.file("shared.txt");
    ASSERT_TRUE(writeWholeFile(replaced, "original"));
    BackupFile backup;
    ASSERT_EQ(backup.create(r.backupPath.c_str()), 0);
    uninstalltest::backUpAndReplace(backup, r.folder, replaced, "installed");
    backup.close();
    r.writeLog({"FILE\tOVER\t" + replaced});
    // Declared outside the if so that it lasts through the run, and after r so that it ends before
    // the scratch folder is removed.
    std::unique_ptr<testsupport::UnprotectedFile> trust;
    if (unprotected)
      trust = std::make_unique<testsupport::UnprotectedFile>(r.backupPath);
    int result = r.run();
    if (!unprotected) {
      EXPECT_EQ(result, 0) << r.log.text;
      EXPECT_EQ(readWholeFile(replaced), "original");
      continue;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(readWholeFile(replaced), "installed") << "neither restored nor deleted";
    EXPECT_TRUE(exists(r.backupPath)) << "kept for a later run";
    // The same sentence is expected twice: in the log with a prefix that names where it arose, and
    // alone as the first line of the details log.
    std::string refusal = "The backup file " + r.backupPath + " can be changed by ordinary users; it is not used";
    EXPECT_TRUE(r.log.has("ERROR: Uninstall: [PinnedFile::pin] " + refusal)) << r.log.text;
    ASSERT_GE(r.installer.getDetailsLog()->count(), 1);
    EXPECT_STREQ(r.installer.getDetailsLog()->line(0), refusal.c_str());
    EXPECT_EQ(r.uninstallError(), "1");
  }
}

// An AddValue over an existing value records its old type and bytes; the replay writes them back
// instead of deleting the value.
TEST(Uninstallation, OverwrittenRegistryValuesComeBackWithTheirTypeAndData) {
  actiontest::TestRegistryKey key("UninstallOldValues");
  key.create("");
  struct Row {
    const char *name;
    DWORD type;
    // The rows give explicit lengths to keep the zeros inside the data. "\x2a\0\0\0" with length 4
    // is the DWORD 42; without the length the string would hold one byte.
    std::string bytes;
  } rows[] = {
      {"Text", REG_SZ, std::string("o\0l\0d\0\0\0", 8)},
      {"Path", REG_EXPAND_SZ, std::string("%\0T\0%\0\0\0", 8)},
      {"Count", REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {"Empty", REG_BINARY, std::string()},
  };
  UniqueKey handle;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, testsupport::wide(key.path).c_str(), 0, KEY_ALL_ACCESS, handle.put()), 0);
  // The ANSI calls convert string types to wide text when storing and back when reading. As the
  // final check reads with the ANSI call too, each row's bytes must come back exactly, zeros
  // included; the other types are stored as given.
  for (const Row &row : rows)
    ASSERT_EQ(RegSetValueExA(handle.get(), row.name, 0, row.type, reinterpret_cast<const BYTE *>(row.bytes.data()),
                             static_cast<DWORD>(row.bytes.size())),
              0);
  std::vector<std::string> records;
  for (const Row &row : rows) {
    unsigned long type = 0;
    std::string hex;
    ASSERT_TRUE(WinRegistryOperations::readStoredValue("HKEY_CURRENT_USER", key.path.c_str(), row.name, type, hex));
    EXPECT_EQ(type, row.type);
    // The old type and data follow the value's name as two more fields. Empty data is written as
    // "-" so that the last field is still there: the row "Empty" ends in its type number 3, a tab
    // and "-".
    records.push_back("REGVAL\tHKEY_CURRENT_USER\t" + key.path + "\t" + row.name + "\t" + std::to_string(type) + "\t" +
                      (hex.empty() ? "-" : hex));
    // What an installation writes over it.
    ASSERT_EQ(WinRegistryOperations::setValue("HKEY_CURRENT_USER", key.path.c_str(), nullptr, row.name,
                                              std::string(3000, 'n').c_str(), nullptr),
              0);
  }
  // The description names the key, so that the replay may write there.
  Replay r("<Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" + key.path + "\"/></Registry>");
  r.writeLog(records);
  EXPECT_EQ(r.run(), 0);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // 64 bytes hold every row's old data but not the 3000 characters written over it. A value that
    // was not restored therefore already fails the query with ERROR_MORE_DATA.
    DWORD type = 0, size = 64;
    BYTE data[64] = {};
    ASSERT_EQ(RegQueryValueExA(handle.get(), row.name, nullptr, &type, data, &size), 0);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), size), row.bytes);
  }
}

// Calls removeCreatedDirectories directly, without a log or a user interface. A final separator
// must not count as a level of its own: if it did, the count of 2 would be used up at B and A
// would stay.
TEST(Uninstallation, DirectoryLevelsWithAndWithoutFinalSeparator) {
  struct Row {
    const char *name;
    const char *suffix;
  } rows[] = {{"with separator", "\\"}, {"without separator", ""}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    // Keeps the scratch folder from being one of the parents left empty.
    ASSERT_TRUE(writeWholeFile(folder.file("marker.txt"), ""));
    std::string a = folder.file("A");
    std::string b = a + "\\B";
    ASSERT_TRUE(CreateDirectoryA(a.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(b.c_str(), nullptr));
    StringIntPair record;
    record.text = SharedString((b + row.suffix).c_str());
    // The text names the deepest folder and the value says how many levels to remove from there
    // upwards, here B and then A.
    record.value = 2;
    EXPECT_EQ(removeCreatedDirectories(record, nullptr, noFrontEnd(), nullptr), 0);
    EXPECT_FALSE(exists(b));
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(folder.path())) << "only the recorded levels go";
  }
}

// A folder the installation made that still holds a file it did not make stays, with the levels
// above it, and the replay succeeds; the kept levels are there for the next copy to take over. A
// file where the record names a folder is no folder that holds files: that stays an error.
TEST(Uninstallation, DirectoryThatHoldsOtherFilesStaysWithoutAnError) {
  enum class Content { kUserFile, kEmpty, kFileInTheWay };
  const struct {
    const char *name;
    Content content;
  } rows[] = {{"a user's file in the deepest level", Content::kUserFile},
              {"empty levels", Content::kEmpty},
              {"a file where the folder was", Content::kFileInTheWay}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Replay r;
    std::string app = r.folder.file("App");
    std::string data = app + "\\Data";
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    if (row.content == Content::kFileInTheWay) {
      ASSERT_TRUE(writeWholeFile(data, "in the way"));
    } else {
      ASSERT_TRUE(CreateDirectoryA(data.c_str(), nullptr));
    }
    if (row.content == Content::kUserFile) {
      ASSERT_TRUE(writeWholeFile(data + "\\user-data.txt", "keep"));
    }
    r.writeLog({"DIR\t2\t" + data + "\\"});
    int result = r.run();
    std::vector<std::string> details;
    std::string keptFolder;
    int keptLevels = 0;
    switch (row.content) {
    case Content::kUserFile:
      // Only one line is expected for two kept levels: once Data stays, App cannot be empty
      // either, so the climb ends there. The kept entry names the deepest kept folder and counts 2
      // levels, Data and App.
      details = {"Keep " + data + " (it holds other files)"};
      keptFolder = data;
      keptLevels = 2;
      break;
    case Content::kEmpty:
      details = {"Remove " + data, "Remove " + app};
      break;
    case Content::kFileInTheWay:
      // Two different outcomes in one record. Data is a file and cannot be removed as a folder,
      // which is the error. App still contains that file, so it is kept like any folder with other
      // content, and the kept entry covers App alone with 1 level.
      details = {"FAILED to remove " + data, "Keep " + app + " (it holds other files)"};
      keptFolder = app;
      keptLevels = 1;
      break;
    }
    const bool fails = row.content == Content::kFileInTheWay;
    EXPECT_EQ(result, fails ? -1 : 0);
    EXPECT_EQ(r.ui.details(), details);
    EXPECT_EQ(exists(data + "\\user-data.txt"), row.content == Content::kUserFile);
    EXPECT_EQ(exists(app), row.content != Content::kEmpty);
    EXPECT_EQ(r.uninstallError(), fails ? "1" : "");
    EXPECT_EQ(r.ui.status.back(), fails ? "There were errors during the uninstall." : "The uninstall was successful.");
    // One DIR record gives at most one kept entry, however many levels stay, so the expected count
    // is 1 or 0 and the number of levels is in the entry's value.
    ASSERT_EQ(r.installer.keptDirectories.count, keptLevels > 0 ? 1 : 0);
    if (keptLevels > 0) {
      EXPECT_EQ(std::string(r.installer.keptDirectories.items[0].text.c_str()), keptFolder);
      EXPECT_EQ(r.installer.keptDirectories.items[0].value, keptLevels);
    }
  }
}

// The undo of a text modification needs the source file that describes the added lines. The replay
// therefore has to undo MODIFYFILE records before it deletes created files, whatever their order
// in the log.
TEST(Uninstallation, ModificationsAreUndoneBeforeTheSourceFileIsDeleted) {
  Replay r;
  std::string target = r.folder.file("config.txt");
  std::string source = r.folder.file("addition.txt");
  ASSERT_TRUE(writeWholeFile(target, "[anchor]\r\nkept line\r\n"));
  ASSERT_TRUE(writeWholeFile(source, "1\n[anchor]\n1\nadded line\n"));
  char record[2604] = "";
  // The modification is made by the engine itself, which also fills in the record's fields. The
  // log then holds exactly what an installation would write, and the test only puts the kind in
  // front.
  ASSERT_TRUE(r.installer.modifyTextFile(target.c_str(), source.c_str(), 1, record, sizeof record, noFrontEnd()));
  // Makes sure the line was really added; otherwise the check after the replay would pass without
  // any undo.
  ASSERT_NE(readWholeFile(target).find("added line"), std::string::npos);
  // The source is deleted by a record that comes first in the log.
  r.writeLog({"FILE\tCREATE\t" + source, std::string("MODIFYFILE\t") + record});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(readWholeFile(target).find("added line"), std::string::npos);
  EXPECT_NE(readWholeFile(target).find("kept line"), std::string::npos);
  EXPECT_FALSE(exists(source));
}

// A modification whose target is held cannot be undone: its source stays, so that the run again
// once the target is free undoes it and then deletes the source.
TEST(Uninstallation, ModificationThatCannotBeUndoneKeepsItsSourceForTheRunAgain) {
  Replay r;
  std::string target = r.folder.file("config.txt");
  std::string source = r.folder.file("addition.txt");
  ASSERT_TRUE(writeWholeFile(target, "[anchor]\r\nkept line\r\n"));
  ASSERT_TRUE(writeWholeFile(source, "1\n[anchor]\n1\nadded line\n"));
  char record[2604] = "";
  ASSERT_TRUE(r.installer.modifyTextFile(target.c_str(), source.c_str(), 1, record, sizeof record, noFrontEnd()));
  r.writeLog({"FILE\tCREATE\t" + source, std::string("MODIFYFILE\t") + record});
  {
    // The block ends the hold on the target before the second run. Only this makes that run
    // succeed, as the log and both files are otherwise unchanged.
    uninstalltest::HeldFile lock(target);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(r.run(), -1);
  }
  EXPECT_TRUE(exists(source)) << "the source of the modification that stays is kept";
  EXPECT_NE(readWholeFile(target).find("added line"), std::string::npos);
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(readWholeFile(target), "[anchor]\r\nkept line\r\n");
  EXPECT_FALSE(exists(source));
}

// The run again of an uninstallation that undid a modification and deleted its source before it
// failed (its marker is there) takes the modification as undone; without the marker a missing
// source is an error, as the modification stays.
TEST(Uninstallation, MissingModificationSourceIsUndoneOnlyWhenAnEarlierRunBeganTheUninstallation) {
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "not marked");
    // A folder of its own for the log that the description names as InstallLogFile. It comes
    // before the Replay because its path goes into the description, and the marker is looked for
    // beside that path, not beside the log being replayed.
    ScratchFolder logs;
    std::string logPath = logs.file("uninstall.log");
    Replay r("<Uninstall><InstallLogFile>" + logPath + "</InstallLogFile></Uninstall>");
    std::string target = r.folder.file("config.txt");
    std::string source = r.folder.file("addition.txt");
    ASSERT_TRUE(writeWholeFile(target, "[anchor]\r\nkept line\r\n"));
    if (marked) {
      ASSERT_TRUE(writeWholeFile(logPath + ".uninstalling", "An uninstallation of this installation has begun.\r\n"));
    }
    // The source is never written and the target never gets the added line, so the target ends the
    // same in both rounds and only the result tells them apart. The CREATE record of the missing
    // source is no error in itself, so the -1 comes from the modification.
    r.writeLog({"FILE\tCREATE\t" + source, "MODIFYFILE\tADDAFTER\t" + target + "\t" + source});
    EXPECT_EQ(r.run(), marked ? 0 : -1);
    EXPECT_EQ(readWholeFile(target), "[anchor]\r\nkept line\r\n");
  }
}

// One file that cannot be deleted must not end the replay: the record after it is still carried
// out and the run reports -1 at the end.
TEST(Uninstallation, HeldFileStaysAsErrorAndTheReplayGoesOn) {
  Replay r;
  std::string held = r.folder.file("locked.dat");
  std::string after = r.folder.file("after.txt");
  ASSERT_TRUE(writeWholeFile(held, "x"));
  ASSERT_TRUE(writeWholeFile(after, "y"));
  // Declared after r, so the hold ends before the scratch folder is cleaned up.
  uninstalltest::HeldFile lock(held);
  ASSERT_TRUE(lock.held());
  r.writeLog({"FILE\tCREATE\t" + held, "FILE\tCREATE\t" + after});
  EXPECT_EQ(r.run(), -1);
  EXPECT_TRUE(exists(held));
  EXPECT_FALSE(exists(after));
  std::vector<std::string> details = r.ui.details();
  ASSERT_EQ(details.size(), 2u);
  // The file and the system's reason in words.
  EXPECT_EQ(details[0], "FAILED to delete " + held + ": " + systemErrorText(ERROR_SHARING_VIOLATION, "", true).c_str());
  EXPECT_EQ(details[1], "Delete " + after);
  // Both files give a line in the user interface, but only the failure goes into the details log,
  // with the same words.
  ASSERT_EQ(r.installer.getDetailsLog()->count(), 1);
  EXPECT_EQ(r.installer.getDetailsLog()->line(0), details[0]);
  for (const std::string &call : r.installer.calls)
    EXPECT_EQ(call.find("terminateApp"), std::string::npos) << "a file that is no executable stops nothing";
}

TEST(Uninstallation, WorkingFilesLeftByARunAreDeletedAfterOthersWereFoundGoneWithTheirFolder) {
  Replay r;
  // The copy's staging folder ".~qi1-1" is gone with its files; one whose name begins like it, a
  // product folder and the product's own folder each still hold a working file of a run that died.
  std::string gone = r.folder.file(".~qi1-1");
  std::string like = r.folder.file(".~qi1-10");
  std::string app = r.folder.file("App");
  ASSERT_TRUE(CreateDirectoryA(like.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  std::vector<std::string> left = {like + "\\a.txt.~qi1-4", app + "\\b.txt.~qi1-5", r.folder.file("c.txt.~qi1-6")};
  for (const std::string &file : left)
    ASSERT_TRUE(writeWholeFile(file, "cut"));
  // Records of the missing folder stand between those of files that are there. Whatever the replay
  // remembers about a folder found gone must apply to that folder alone: ".~qi1-10" starts with
  // ".~qi1-1", so a comparison of names without the separator would skip left[0].
  r.writeLog({"TEMPFILE\t" + gone + "\\a.txt.~qi1-2", "TEMPFILE\t" + gone + "\\b.txt.~qi1-3", "TEMPFILE\t" + left[0],
              "TEMPFILE\t" + gone + "\\c.txt.~qi1-7", "TEMPFILE\t" + left[1], "TEMPFILE\t" + left[2]});
  EXPECT_EQ(r.run(), 0);
  for (const std::string &file : left)
    EXPECT_FALSE(exists(file)) << file;
  EXPECT_EQ(r.uninstallError(), "");
}

// The executable is held when the replay reaches it, so deleting it can only work after the
// program was asked to end. The question and the request both name the program and its folder, so
// that a program of the same name elsewhere is not meant.
TEST(Uninstallation, RunningExecutableFromItsOwnFolderIsStoppedAndDeleted) {
  Replay r;
  std::string tool = r.folder.file("tool.exe");
  ASSERT_TRUE(writeWholeFile(tool, "MZ"));
  uninstalltest::HeldFile lock(tool);
  ASSERT_TRUE(lock.held());
  r.installer.running.insert("tool.exe");
  // Stands for the program's exit: the file becomes free only when terminateApp is called. Without
  // that call the deletion would fail and the run would return -1.
  r.installer.onTerminate = [&] { lock.release(); };
  r.writeLog({"FILE\tCREATE\t" + tool});
  EXPECT_EQ(r.run(), 0);
  EXPECT_FALSE(exists(tool));
  EXPECT_EQ(r.ui.details(), (std::vector<std::string>{"Delete " + tool}));
  ASSERT_GE(r.installer.calls.size(), 2u);
  EXPECT_EQ(r.installer.calls[0], "isAppRunning tool.exe " + r.folder.path());
  EXPECT_EQ(r.installer.calls[1], "terminateApp tool.exe " + r.folder.path());
}

TEST(Uninstallation, PlatformRecordsGoToTheirUndoAndOneBroadcastFollows) {
  // The description has to name each thing the records touch, since the replay stays within it:
  // the link, the program folder, the INI key and both variables. Nothing here exists on disk; the
  // recording installer takes the calls.
  Replay r("<Shortcuts><Add Type=\"File\" Dest=\"C:\\Links\" Target=\"C:\\App\\app.exe\">App.lnk</Add></Shortcuts>"
           "<Files Dest=\"C:\\App\"/>"
           "<IniFiles><Add FileName=\"C:\\App\\a.ini\" Section=\"Sec\" Key=\"Key\">new</Add></IniFiles>"
           "<Environment><Replace VarName=\"MY_HOME\">C:\\App</Replace>"
           "<Append VarName=\"PATH\" IsPath=\"1\">C:\\App</Append></Environment>");
  r.installer.firewallResult = 0;
  // "OTHER" is no known kind. It must be passed over without an error and without a call.
  r.writeLog({"ENV\tCREATE\tMY_HOME", "INI\tREPLACE\tC:\\App\\a.ini\tSec\tKey\told", "ENV\tADD\tPATH\tC:\\App;",
              "SHORTCUT\tCREATE\tC:\\Links\\App.lnk", "FIREWALL\tAPP\tC:\\App\\server.exe", "OTHER\tignored"});
  EXPECT_EQ(r.run(), 0);
  // Each undo gets its record without the first field and with the inner tabs kept. There are two
  // ENV records but a single broadcast, which comes after everything else, so running programs are
  // told once when the environment is final.
  EXPECT_EQ(r.installer.calls,
            (uninstalltest::Calls{"env CREATE\tMY_HOME", "ini REPLACE\tC:\\App\\a.ini\tSec\tKey\told",
                                  "env ADD\tPATH\tC:\\App;", "shortcut CREATE\tC:\\Links\\App.lnk",
                                  "firewall app C:\\App\\server.exe", "broadcast"}));
  EXPECT_EQ(r.ui.status,
            (std::vector<std::string>{"Uninstalling", "Updating environment", "The uninstall was successful."}));
}

// Records are read whole: a replaced variable of 3000 characters comes back in full.
TEST(Uninstallation, LongRecordsReachTheirUndoWhole) {
  Replay r("<Environment><Replace VarName=\"QUIRN_LONG\">x</Replace><Replace VarName=\"QUIRN_AFTER\">y</Replace>"
           "</Environment>");
  // Grows by whole entries until it has at least 3000 characters. The entries take 17 characters
  // up to folder9, 18 up to folder99 and 19 after that, so it stops after 164 of them with 3006
  // characters.
  std::string value;
  for (int i = 0; value.size() < 3000; ++i)
    value += "C:\\Tools\\folder" + std::to_string(i) + ";";
  // A REPLACE is undone only over a variable that is there; the machine's environment is the
  // test's own.
  installtest::MappedMachineRoot machine;
  ASSERT_EQ(RegSetKeyValueA(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kEnvironmentKey, "QUIRN_LONG",
                            REG_SZ, "x", 2),
            ERROR_SUCCESS);
  // The short record after the long one shows that reading goes on at the start of the next line
  // and not somewhere inside the long one.
  r.writeLog({"ENV\tREPLACE\tQUIRN_LONG\t" + value, "ENV\tCREATE\tQUIRN_AFTER"});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.installer.calls,
            (uninstalltest::Calls{"env REPLACE\tQUIRN_LONG\t" + value, "env CREATE\tQUIRN_AFTER", "broadcast"}));
}

TEST(Uninstallation, FailedFirewallUndoIsLoggedAndCounted) {
  Replay r;
  // A result other than 0 is a failed undo; tests that expect success set it to 0.
  r.installer.firewallResult = 2;
  r.writeLog({"FIREWALL\tPORT\t8080\tTCP\tWeb rule"});
  EXPECT_EQ(r.run(), -1);
  EXPECT_TRUE(
      uninstalltest::logged(r.log, "ERROR: Uninstall: Failed to undo a FirwallAction (PORT\t8080\tTCP\tWeb rule)!"));
  // No environment record is in this log, so no broadcast may follow the firewall call.
  EXPECT_EQ(r.installer.calls, (uninstalltest::Calls{"firewall port 8080\tTCP\tWeb rule"}));
}

// The removal of an earlier installation lists what it takes of the machine's settings in the
// journal of the new run first: an environment variable as its value is, a firewall exception as
// a record that opens it again. The journal's replay brings both back; the same record in any
// other log is refused, so that no log of a product opens an exception.
TEST(Uninstallation, RemovalJournalListsVariablesAndFirewallExceptionsAndItsReplayBringsThemBack) {
  installtest::MappedMachineRoot machine;
  UniqueKey environment;
  ASSERT_EQ(RegCreateKeyExA(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kEnvironmentKey, 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, environment.put(), nullptr),
            ERROR_SUCCESS);
  // The size of 15 is the 14 characters of the text and its final zero. The type matters as much
  // as the text, because the way back must give REG_EXPAND_SZ again and keep %X% unexpanded.
  ASSERT_EQ(RegSetValueExA(environment.get(), "QUIRN_JOURNALED", 0, REG_EXPAND_SZ,
                           reinterpret_cast<const BYTE *>("C:\\own;%X%\\bin"), 15),
            ERROR_SUCCESS);
  Replay r("<Environment><Append VarName=\"QUIRN_JOURNALED\">%X%\\bin</Append></Environment>");
  const std::string program = r.folder.file("app.exe");
  RemovalJournal journal;
  ASSERT_TRUE(journal.open(r.installer, r.folder.file("new.log").c_str())) << journal.failure;
  r.writeLog(
      {"FIREWALL\tAPP\t" + program, "FIREWALL\tPORT\t8080\tTCP\tWeb rule", "ENV\tAPPEND\tQUIRN_JOURNALED\t;%X%\\bin"});
  // While this pointer is set, the replay saves what it is about to change into the journal. The
  // installer holds only the address of a local object that is destroyed before r, so it is set
  // back to null right after the run.
  r.installer.removalJournal = &journal;
  EXPECT_EQ(r.run(), 0) << r.log.text;
  r.installer.removalJournal = nullptr;
  // The journal is closed before its text is read and before it is opened for the replay below.
  ASSERT_TRUE(journal.close());
  EXPECT_EQ(r.installer.calls, (uninstalltest::Calls{"firewall app " + program, "firewall port 8080\tTCP\tWeb rule",
                                                     "env APPEND\tQUIRN_JOURNALED\t;%X%\\bin", "broadcast"}));
  const std::string listed = readWholeFile(journal.logPath());
  EXPECT_NE(listed.find("FIREWALL\tADDBACK\tAPP\t" + program + "\r\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("FIREWALL\tADDBACK\tPORT\t8080\tTCP\tWeb rule\r\n"), std::string::npos) << listed;
  // The record holds the variable as a plain registry value. The 2 is the number of REG_EXPAND_SZ,
  // and the data follows it, so the replay can write both back without knowing what the
  // environment undo did.
  EXPECT_NE(listed.find("REGVAL\tHKEY_LOCAL_MACHINE\t" + std::string(kEnvironmentKey) + "\tQUIRN_JOURNALED\t2\t"),
            std::string::npos)
      << listed;

  // The variable changed meanwhile (the fake undo left it); the way back gives its bytes back.
  ASSERT_EQ(RegSetValueExA(environment.get(), "QUIRN_JOURNALED", 0, REG_SZ, reinterpret_cast<const BYTE *>("other"), 6),
            ERROR_SUCCESS);
  // From here the journal takes the place of the product's log: reset() closes the old file, and
  // run() now reads the journal's records.
  r.logFile.reset(fopen(journal.logPath().c_str(), "rb"));
  ASSERT_TRUE(r.logFile);
  r.installer.calls.clear();
  // Only with this flag may an ADDBACK record open a firewall exception. It is cleared after the
  // run so that it covers this one replay.
  r.installer.restoringJournal = true;
  EXPECT_EQ(r.run(), 0) << r.log.text;
  r.installer.restoringJournal = false;
  // The program comes back under its file name as the exception's name, and the port with its
  // protocol TCP passed as 1. The broadcast shows that a REGVAL record on the environment key
  // counts as an environment change too.
  EXPECT_EQ(r.installer.calls, (uninstalltest::Calls{"add firewall app " + program + " as app.exe",
                                                     "add firewall port 8080 1 Web rule", "broadcast"}));
  char value[64] = "";
  DWORD size = sizeof value;
  DWORD type = 0;
  ASSERT_EQ(
      RegQueryValueExA(environment.get(), "QUIRN_JOURNALED", nullptr, &type, reinterpret_cast<BYTE *>(value), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_STREQ(value, "C:\\own;%X%\\bin");

  // In a product's own log the record opens nothing.
  Replay other;
  other.writeLog({"FIREWALL\tADDBACK\tAPP\t" + other.folder.file("app.exe")});
  EXPECT_NE(other.run(), 0);
  for (const std::string &call : other.installer.calls)
    EXPECT_EQ(call.find("add firewall"), std::string::npos) << call;
}

// Before it removes anything, the removal of an earlier installation points the product's
// Uninstall entry at a stand-in of this run's program beside the journal, the entry's command and
// the copy listed first: a wildcard of the removal that matches the copy leaves it, and the
// journal's replay gives the entry its command back and deletes the copy.
TEST(Uninstallation, RemovalJournalKeepsTheEntryRunnableAndItsReplayGivesTheCommandBack) {
  installtest::MappedMachineRoot machine;
  const wchar_t kProduct[] = L"Quirn Stand-in Test";
  const std::string arguments = "-uninstall=\"C:\\old\\u.log\" -uninstallApp=\"Quirn Stand-in Test\"";
  const std::string command = "\"C:\\old\\u.exe\" " + arguments;
  UniqueKey entry;
  ASSERT_EQ(RegCreateKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE),
                            (std::wstring(kUninstallKeyPath) + L"\\" + kProduct).c_str(), 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, entry.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_TRUE(writeUninstallString("Quirn Stand-in Test", command));
  auto entryCommand = [] {
    char text[4096] = "";
    return readUninstallString("Quirn Stand-in Test", text, sizeof text, 0) ? std::string(text) : "<none>";
  };
  // Declared before r and journal, so both are gone before this folder is. That matters at the
  // end, when r still has the journal's log in here open.
  ScratchFolder place;
  // The removal's wildcard names every program in the journal's folder.
  Replay r("</Installation><UninstallWildcards><File Dest=\"" + place.path() +
           "\">*.exe</File></UninstallWildcards><Installation>");
  RemovalJournal journal;
  ASSERT_TRUE(journal.open(r.installer, place.file("new.log").c_str())) << journal.failure;
  // Needs the open journal, as it lists the copy and the entry's old command there before it
  // changes the entry.
  ASSERT_TRUE(journal.keepEntryRunnable("Quirn Stand-in Test")) << journal.failure;
  const std::string standIn = place.file("new.log.undone.exe");
  EXPECT_EQ(journal.standInPath(), standIn);
  EXPECT_TRUE(exists(standIn));
  EXPECT_EQ(entryCommand(), "\"" + standIn + "\" " + arguments);
  const std::string listed = readWholeFile(journal.logPath());
  EXPECT_NE(listed.find("FILE\tCREATE\t" + standIn + "\r\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\tUninstallString\t"), std::string::npos) << listed;

  r.writeLog({});
  r.installer.removalJournal = &journal;
  EXPECT_EQ(r.run(), 0) << r.log.text;
  r.installer.removalJournal = nullptr;
  EXPECT_TRUE(exists(standIn)) << "the wildcard took the stand-in";
  EXPECT_EQ(entryCommand(), "\"" + standIn + "\" " + arguments);
  ASSERT_TRUE(journal.close());

  r.logFile.reset(fopen(journal.logPath().c_str(), "rb"));
  ASSERT_TRUE(r.logFile);
  r.installer.restoringJournal = true;
  EXPECT_EQ(r.run(), 0) << r.log.text;
  r.installer.restoringJournal = false;
  EXPECT_EQ(entryCommand(), command);
  EXPECT_FALSE(exists(standIn));
}

// Gives each test a key of its own below HKEY_CURRENT_USER, named after the test, so that tests
// cannot see each other's values. The key is deleted before the test as well as after it, because
// a run that was broken off may have left it; that there may be nothing to delete is fine, so the
// results are not looked at.
class UninstallationRegistry : public ::testing::Test {
protected:
  // The test's own key.
  const std::string base = std::string("Software\\QuirnTests\\UninstallationRegistry\\") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, base.c_str()); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, base.c_str()); }
  static bool keyExists(const std::string &path) {
    UniqueKey key;
    return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  }
  // Asks for no data and no type, only whether the value is there. A null name means the key's
  // default value.
  static bool valueExists(const std::string &path, const char *name) {
    return RegGetValueA(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
  // Creates the levels of the path that are missing. A null name sets the default value. As the
  // ASSERTs are in a helper, a failure returns from it and does not stop the test.
  static void setValue(const std::string &path, const char *name) {
    UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>("v"), 2), ERROR_SUCCESS);
  }
};

// Every kind of the table is undone by the replay, each in a row of its own here.
TEST_F(UninstallationRegistry, EveryKindOfRecordIsUndone) {
  using Records = std::vector<std::string>;
  struct Row {
    const char *name;
    std::function<Records(Replay &r)> prepare; // makes what the records name; the records
    std::function<void(Replay &r)> check;
    // What a reinstall's removal saves into its journal before the undo changes it: the records,
    // each as its line begins; none where the undo changes nothing that the way back brings back.
    std::function<Records(Replay &r)> saved;
  };
  auto none = [](Replay &) { return Records{}; };
  auto called = [](Replay &r, const std::string &call) {
    return std::find(r.installer.calls.begin(), r.installer.calls.end(), call) != r.installer.calls.end();
  };
  const std::string made = base + "\\Made";
  // Each saved record undoes the undo. A folder to be removed is saved as RMDIR, which makes it
  // again, and a folder to be made as DIR, which removes it. Files that exist are saved as OVER,
  // to come from the journal's backup, and a.ini, which does not exist yet, as CREATE, so the way
  // back deletes it. An expected text that ends in a line break has to match the whole line; the
  // others only its beginning.
  const Row rows[] = {
      {"text modification",
       [](Replay &r) {
         std::string target = r.folder.file("config.txt"), source = r.folder.file("addition.txt");
         EXPECT_TRUE(writeWholeFile(target, "[anchor]\r\nkept line\r\n"));
         EXPECT_TRUE(writeWholeFile(source, "1\n[anchor]\n1\nadded line\n"));
         char record[2604] = "";
         EXPECT_TRUE(
             r.installer.modifyTextFile(target.c_str(), source.c_str(), 1, record, sizeof record, noFrontEnd()));
         return Records{std::string("MODIFYFILE\t") + record};
       },
       [](Replay &r) { EXPECT_EQ(readWholeFile(r.folder.file("config.txt")), "[anchor]\r\nkept line\r\n"); },
       [](Replay &r) { return Records{"FILE\tOVER\t" + r.folder.file("config.txt") + "\r\n"}; }},
      {"made folder",
       [](Replay &r) {
         EXPECT_TRUE(CreateDirectoryA(r.folder.file("made").c_str(), nullptr));
         return Records{"DIR\t1\t" + r.folder.file("made") + "\\"};
       },
       [](Replay &r) { EXPECT_FALSE(exists(r.folder.file("made"))); },
       [](Replay &r) { return Records{"RMDIR\t" + r.folder.file("made") + "\r\n"}; }},
      {"removed folder", [](Replay &r) { return Records{"RMDIR\t" + r.folder.file("removed")}; },
       [](Replay &r) { EXPECT_TRUE(exists(r.folder.file("removed"))); },
       [](Replay &r) { return Records{"DIR\t1\t" + r.folder.file("removed") + "\r\n"}; }},
      {"created file",
       [](Replay &r) {
         EXPECT_TRUE(writeWholeFile(r.folder.file("new.txt"), "new"));
         return Records{"FILE\tCREATE\t" + r.folder.file("new.txt")};
       },
       [](Replay &r) { EXPECT_FALSE(exists(r.folder.file("new.txt"))); },
       [](Replay &r) { return Records{"FILE\tOVER\t" + r.folder.file("new.txt") + "\r\n"}; }},
      {"working file",
       [](Replay &r) {
         EXPECT_TRUE(writeWholeFile(r.folder.file("a.txt.~qi1-1"), "cut"));
         return Records{"TEMPFILE\t" + r.folder.file("a.txt.~qi1-1")};
       },
       [](Replay &r) { EXPECT_FALSE(exists(r.folder.file("a.txt.~qi1-1"))); }, none},
      {"environment", [](Replay &) { return Records{"ENV\tCREATE\tQUIRN_EVERY"}; },
       [&](Replay &r) { EXPECT_TRUE(called(r, "env CREATE\tQUIRN_EVERY")); },
       [](Replay &) {
         // The variable does not exist, so the line ends after its name. Without type and data the
         // record means that the way back deletes the value, as REGVAL does for an added one.
         return Records{"REGVAL\tHKEY_LOCAL_MACHINE\t" + std::string(kEnvironmentKey) + "\tQUIRN_EVERY\r\n"};
       }},
      {"INI key", [](Replay &r) { return Records{"INI\tCREATE\t" + r.folder.file("a.ini") + "\tSec\tKey\tv"}; },
       [&](Replay &r) { EXPECT_TRUE(called(r, "ini CREATE\t" + r.folder.file("a.ini") + "\tSec\tKey\tv")); },
       [](Replay &r) { return Records{"FILE\tCREATE\t" + r.folder.file("a.ini") + "\r\n"}; }},
      {"shortcut",
       [](Replay &r) {
         EXPECT_TRUE(writeWholeFile(r.folder.file("App.lnk"), "link"));
         return Records{"SHORTCUT\tCREATE\t" + r.folder.file("App.lnk")};
       },
       [&](Replay &r) { EXPECT_TRUE(called(r, "shortcut CREATE\t" + r.folder.file("App.lnk"))); },
       [](Replay &r) { return Records{"FILE\tOVER\t" + r.folder.file("App.lnk") + "\r\n"}; }},
      {"firewall exception", [](Replay &r) { return Records{"FIREWALL\tAPP\t" + r.folder.file("server.exe")}; },
       [&](Replay &r) { EXPECT_TRUE(called(r, "firewall app " + r.folder.file("server.exe"))); },
       [](Replay &r) { return Records{"FIREWALL\tADDBACK\tAPP\t" + r.folder.file("server.exe") + "\r\n"}; }},
      {"made key",
       [&](Replay &) {
         UniqueKey key;
         EXPECT_EQ(
             RegCreateKeyExA(HKEY_CURRENT_USER, made.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
             ERROR_SUCCESS);
         return Records{"REGKEY\t1\tHKEY_CURRENT_USER\t" + made};
       },
       [&](Replay &) { EXPECT_FALSE(keyExists(made)); }, none},
      {"registry value",
       [&](Replay &) {
         setValue(base, "Added");
         return Records{"REGVAL\tHKEY_CURRENT_USER\t" + base + "\tAdded"};
       },
       [&](Replay &) { EXPECT_FALSE(valueExists(base, "Added")); },
       [&](Replay &) { return Records{"REGVAL\tHKEY_CURRENT_USER\t" + base + "\tAdded\t"}; }},
  };
  const std::string description = std::string("<Environment><Insert VarName=\"QUIRN_EVERY\">x</Insert></Environment>"
                                              "<Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"") +
                                  base + "\"/></Registry>";
  // Collects the table entries that the rows' records belong to. The loop after the rows compares
  // it with the whole table, so a kind added to the table without a row here fails the test.
  std::set<const ActionLog::RecordKind *> undone;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Replay r(description);
    r.installer.firewallResult = 0;
    Records records = row.prepare(r);
    ASSERT_EQ(records.size(), 1u);
    undone.insert(ActionLog::findRecordKind(records[0].c_str()));
    r.writeLog(records);
    EXPECT_EQ(r.run(), 0) << r.log.text;
    row.check(r);
  }
  int count = 0;
  const ActionLog::RecordKind *kinds = ActionLog::recordKinds(count);
  for (int i = 0; i < count; ++i)
    EXPECT_TRUE(undone.count(&kinds[i])) << "no row undoes " << kinds[i].name;
  // The same undo in the removal of an earlier installation: what it changes is saved first.
  installtest::MappedMachineRoot machine;
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", removed before a reinstall");
    Replay r(description);
    r.installer.firewallResult = 0;
    RemovalJournal journal;
    ASSERT_TRUE(journal.open(r.installer, r.folder.file("new.log").c_str())) << journal.failure;
    // The files and keys are prepared after the journal is opened but before it is attached, so
    // only what the replay changes can be saved into it.
    r.writeLog(row.prepare(r));
    r.installer.removalJournal = &journal;
    EXPECT_EQ(r.run(), 0) << r.log.text;
    r.installer.removalJournal = nullptr;
    EXPECT_TRUE(journal.close());
    // The journal's records (its head holds none), each beginning as the row says, none more.
    const std::string listed = readWholeFile(journal.logPath());
    Records journaled;
    // Steps from line to line over the two characters of the line break. If a last line has no
    // break, find() returns npos, min() turns it into the end of the text, and the next start lies
    // beyond it and ends the loop.
    for (size_t start = 0, end; start < listed.size(); start = end + 2) {
      end = std::min(listed.find("\r\n", start), listed.size());
      // Lines of the journal's head belong to no kind and are left out. The kept text includes its
      // line break so that whole lines can be compared.
      if (ActionLog::findRecordKind(listed.substr(start, end - start).c_str()))
        journaled.push_back(listed.substr(start, end + 2 - start));
    }
    const Records expected = row.saved(r);
    EXPECT_EQ(journal.holdsRecords(), !expected.empty()) << listed;
    EXPECT_EQ(journaled.size(), expected.size()) << listed;
    // The sizes were only compared with EXPECT, so the loop must stop at the shorter list.
    for (size_t i = 0; i < std::min(journaled.size(), expected.size()); ++i)
      EXPECT_EQ(journaled[i].compare(0, expected[i].size(), expected[i]), 0) << journaled[i];
  }
}

// The key's record comes before that of the value inside it, as an installation would write them,
// yet both go: values have to be deleted before keys, since a key that still holds something
// stays.
TEST_F(UninstallationRegistry, CreatedKeysAndValuesAreDeleted) {
  std::string created = base + "\\Made\\Deep";
  std::string existing = base + "\\Existing";
  setValue(created, "Setting");
  setValue(existing, "Added");
  setValue(existing, "Kept");
  setValue(existing, nullptr);
  Replay r(std::string("<Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"") + base + "\"/></Registry>");
  // REGKEY with 2 removes Deep and Made but not the key above. REGVAL with only root and path
  // means the default value. The last two records have the wrong number of fields: they are
  // skipped with a warning, change nothing and do not make the run fail, so the key Existing
  // stays.
  r.writeLog({"REGKEY\t2\tHKEY_CURRENT_USER\t" + created, "REGVAL\tHKEY_CURRENT_USER\t" + created + "\tSetting",
              "REGVAL\tHKEY_CURRENT_USER\t" + existing + "\tAdded", "REGVAL\tHKEY_CURRENT_USER\t" + existing,
              "REGKEY\tHKEY_CURRENT_USER\t" + existing, "REGVAL\tonly-one-field"});
  EXPECT_EQ(r.run(), 0);
  EXPECT_FALSE(keyExists(created));
  EXPECT_FALSE(keyExists(base + "\\Made"));
  EXPECT_TRUE(keyExists(base)) << "only the two created levels go";
  EXPECT_FALSE(valueExists(existing, "Added"));
  EXPECT_FALSE(valueExists(existing, nullptr)) << "two fields delete the default value";
  EXPECT_TRUE(valueExists(existing, "Kept"));
  EXPECT_TRUE(keyExists(existing));
  EXPECT_TRUE(uninstalltest::logged(r.log, "WARNING: (Dev) Wrong number of tokens in the install.log for REGKEY"));
  EXPECT_TRUE(uninstalltest::logged(r.log, "WARNING: (Dev) Wrong number of tokens in the install.log for REGVAL"));
}

// A created key that gained a subkey or a value from elsewhere stays and is no error; one that
// could not be deleted fails the run, and the run again deletes it.
TEST_F(UninstallationRegistry, KeyThatCannotBeDeletedFailsTheRunButOneThatGainedContentStays) {
  std::string subkey = base + "\\GainedSubkey";
  std::string value = base + "\\GainedValue";
  std::string stuck = base + "\\Stuck";
  setValue(subkey + "\\Foreign", "Other");
  setValue(value, "Foreign");
  setValue(stuck, "Setting");
  Replay r(std::string("<Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"") + base + "\"/></Registry>");
  r.writeLog({"REGKEY\t1\tHKEY_CURRENT_USER\t" + subkey, "REGKEY\t1\tHKEY_CURRENT_USER\t" + value,
              "REGKEY\t1\tHKEY_CURRENT_USER\t" + stuck, "REGVAL\tHKEY_CURRENT_USER\t" + stuck + "\tSetting"});
  // Makes one step fail: a registry operation on Stuck once its value "Setting" is gone. The
  // deletion of the value itself still goes through because the value is there when the hook is
  // asked. What follows on that path is the deletion of the key, which gets the fault.
  struct Once {
    static FileFaults::Fault hook(FileFaults::Operation operation, const char *path) {
      bool hit = operation == FileFaults::Operation::Registry && path && strstr(path, "\\Stuck") &&
                 !valueExists(path, "Setting");
      return hit ? FileFaults::Fault::RegistryFailure : FileFaults::Fault::None;
    }
  };
  FileFaults::arm(&Once::hook);
  int failedRun = r.run();
  // Switched off before the checks and the second run, which must meet no more faults.
  FileFaults::arm(nullptr);
  EXPECT_EQ(failedRun, -1);
  EXPECT_EQ(r.uninstallError(), "1");
  EXPECT_TRUE(keyExists(stuck));
  EXPECT_FALSE(valueExists(stuck, "Setting"));
  EXPECT_TRUE(keyExists(subkey + "\\Foreign"));
  EXPECT_TRUE(valueExists(value, "Foreign"));
  std::string failure = "FAILED to delete the registry key HKEY_CURRENT_USER\\" + stuck;
  // The two keys that gained content give no line at all; only the real failure is named.
  EXPECT_EQ(r.ui.details(), (std::vector<std::string>{failure}));
  ASSERT_EQ(r.installer.getDetailsLog()->count(), 1);
  EXPECT_EQ(r.installer.getDetailsLog()->line(0), failure);

  fseek(r.logFile.get(), 0, SEEK_SET);
  // The value went in the first run, so this run also shows that a REGVAL record with nothing left
  // to delete is no error.
  EXPECT_EQ(r.run(), 0) << "the kept log deletes the key on the next run";
  EXPECT_FALSE(keyExists(stuck));
  EXPECT_TRUE(keyExists(subkey + "\\Foreign"));
  EXPECT_TRUE(valueExists(value, "Foreign"));
}

TEST(Uninstallation, WildcardsDeleteMatchingFilesWhereTheirConditionHolds) {
  Replay r("<UninstallWildcards><Wildcard Dest=\"[CACHE]\" DeleteDirs=\"1\">*.tmp</Wildcard>"
           "<Wildcard Dest=\"[CACHE]\" Condition=\"0\">*.log</Wildcard></UninstallWildcards>");
  std::string cache = r.folder.file("Cache");
  ASSERT_TRUE(CreateDirectoryA(cache.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((cache + "\\sub").c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(cache + "\\a.tmp", "1"));
  ASSERT_TRUE(writeWholeFile(cache + "\\sub\\b.tmp", "2"));
  ASSERT_TRUE(writeWholeFile(cache + "\\keep.txt", "3"));
  ASSERT_TRUE(writeWholeFile(cache + "\\c.log", "4"));
  // Set after the constructor because the folder's path is known only then. The description keeps
  // "[CACHE]" as text, and the replay resolves it when it runs the wildcard.
  r.installer.setVariable("CACHE", cache.c_str());
  r.writeLog({});
  EXPECT_EQ(r.run(), 0);
  EXPECT_FALSE(exists(cache + "\\a.tmp"));
  EXPECT_FALSE(exists(cache + "\\sub")) << "emptied directories go with DeleteDirs";
  EXPECT_TRUE(exists(cache + "\\keep.txt"));
  EXPECT_TRUE(exists(cache + "\\c.log")) << "a false condition leaves its pattern alone";
  // A pattern gives one line however many files it matched; here it took a.tmp and sub\b.tmp. The
  // pattern with the false condition gives none.
  EXPECT_EQ(r.ui.details(), (std::vector<std::string>{"Delete: " + cache + "\\*.tmp"}));
}

// A matching file that cannot be deleted stays, is named in the details and fails the run; the
// other matches go.
TEST(Uninstallation, WildcardMatchThatCannotBeDeletedFailsTheRun) {
  Replay r("<UninstallWildcards><Wildcard Dest=\"[CACHE]\">*.tmp</Wildcard></UninstallWildcards>");
  std::string cache = r.folder.file("Cache");
  ASSERT_TRUE(CreateDirectoryA(cache.c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(cache + "\\held.tmp", "1"));
  ASSERT_TRUE(writeWholeFile(cache + "\\free.tmp", "2"));
  r.installer.setVariable("CACHE", cache.c_str());
  uninstalltest::HeldFile lock(cache + "\\held.tmp");
  ASSERT_TRUE(lock.held());
  r.writeLog({});
  EXPECT_EQ(r.run(), -1);
  EXPECT_TRUE(exists(cache + "\\held.tmp"));
  EXPECT_FALSE(exists(cache + "\\free.tmp"));
  // The number counts the matches that stayed, one of two here. This line takes the place of the
  // "Delete:" line for the pattern, although free.tmp was deleted.
  const std::string line = "FAILED to delete 1 of " + cache + "\\*.tmp";
  EXPECT_EQ(r.ui.details(), (std::vector<std::string>{line}));
  ASSERT_EQ(r.installer.getDetailsLog()->count(), 1);
  EXPECT_EQ(r.installer.getDetailsLog()->line(0), line);
  EXPECT_EQ(r.uninstallError(), "1");
  lock.release();
  fseek(r.logFile.get(), 0, SEEK_SET);
  EXPECT_EQ(r.run(), 0) << "once released, a second run deletes it";
  EXPECT_FALSE(exists(cache + "\\held.tmp"));
}

// A record of a change that found nothing to change ("NONE") is undone as done.
TEST(Uninstallation, NoneRecordsAreNoError) {
  Replay r;
  // The recording installer only notes such calls, so the real undo functions are asked directly
  // here. The replay below then covers the same records in a log.
  Wini real(0, 0, 0);
  EXPECT_TRUE(real.undoSystemEnvironmentVariable("NONE", noFrontEnd()));
  EXPECT_TRUE(real.undoIniValue("NONE", noFrontEnd()));
  r.writeLog({"ENV\tNONE", "INI\tNONE"});
  EXPECT_EQ(r.run(), 0);
}

// A removal that goes through a folder and all below it never takes an empty, relative, root,
// share, profile or system folder, nor one above them; a product's own folder is fine.
TEST(Uninstallation, RecursiveRemovalsRefuseFoldersThatReachTooFar) {
  // Returns an empty string when the folder cannot be found. The rows that use such a folder
  // unchanged still hold then, because an empty path must be refused as well.
  auto known = [](REFKNOWNFOLDERID id) {
    UniqueCoTaskMemory<wchar_t> path;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, path.put())) || !path)
      return std::string();
    return std::string(WideNarrowString(path.get()).narrow());
  };
  const std::string windows = known(FOLDERID_Windows);
  ASSERT_FALSE(windows.empty());
  ScratchFolder product;
  // The rows with a final separator, a bare drive and ".." show that the path's form must not get
  // around the check: "\..\x" below the Windows folder is refused although it leads out of it. A
  // folder inside Program Files is accepted while Program Files itself is not.
  struct Row {
    std::string folder;
    bool refused;
  } rows[] = {
      {"", true},
      {"relative\\dir", true},
      {"C:", true},
      {"C:\\", true},
      {"\\\\server\\share", true},
      {windows, true},
      {windows + "\\", true},
      {known(FOLDERID_System), true},
      {known(FOLDERID_ProgramFiles), true},
      {known(FOLDERID_Profile), true},
      {known(FOLDERID_UserProfiles), true},
      {windows + "\\..\\x", true},
      {known(FOLDERID_ProgramFiles) + "\\Quirn Product", false},
      {product.path(), false},
  };
  for (const Row &row : rows)
    EXPECT_EQ(isProtectedFolder(row.folder.c_str()), row.refused) << row.folder;

  // Wildcards in such a folder are refused, count as errors, and delete nothing.
  Replay r("<UninstallWildcards><Wildcard Dest=\"[NOT_DEFINED_DIR]\">*.tmp</Wildcard>"
           "<Wildcard Dest=\"[SYSTEM_DIR]\">quirn-sentinel-*.tmp</Wildcard>"
           "<Wildcard Dest=\"[CACHE]\">*.tmp</Wildcard></UninstallWildcards>");
  // Matches the second wildcard, so it would go if the Windows folder were not refused. The
  // process number keeps test runs at the same time apart. Writing it needs the right to create
  // files in the Windows folder.
  std::string sentinel = windows + "\\quirn-sentinel-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  ASSERT_TRUE(writeWholeFile(sentinel, "system"));
  ASSERT_TRUE(writeWholeFile(r.folder.file("own.tmp"), "own"));
  r.installer.setVariable("SYSTEM_DIR", windows.c_str());
  r.installer.setVariable("CACHE", r.folder.path().c_str());
  r.writeLog({});
  EXPECT_EQ(r.run(), -1);
  EXPECT_TRUE(exists(sentinel));
  // The file lies outside the scratch folder, so the test has to delete it itself. The checks just
  // before are EXPECTs, so a failure there does not skip this.
  DeleteFileA(sentinel.c_str());
  EXPECT_FALSE(exists(r.folder.file("own.tmp"))) << "the product's own wildcard still runs";
  // A refused wildcard is named as the description writes it, with the variable unresolved, while
  // the accepted one shows the real folder.
  EXPECT_EQ(r.ui.details(), (std::vector<std::string>{"FAILED (wildcard folder): [NOT_DEFINED_DIR]",
                                                      "FAILED (wildcard folder): [SYSTEM_DIR]",
                                                      "Delete: " + r.folder.path() + "\\*.tmp"}));
}

TEST(Uninstallation, TailOfAnOverlongLineIsNoRecord) {
  Replay r;
  std::string victim = r.folder.file("victim.txt");
  ASSERT_TRUE(writeWholeFile(victim, "keep"));
  std::string head = "INI\tCREATE\t" + r.folder.path() + "\\";
  // The filler brings the first part to exactly 2603 characters. A reader that cut the line there
  // would find "FILE", "CREATE" and the victim's path at the start of the next piece and delete
  // the file.
  std::string overlong = head + std::string(2603 - head.size(), 'x') + "FILE\tCREATE\t" + victim;
  r.writeLog({overlong});
  EXPECT_EQ(r.run(), 0);
  EXPECT_TRUE(exists(victim));
  ASSERT_EQ(r.installer.calls.size(), 1u);
  // substr(4) drops "INI" and its tab; everything after that must reach the undo, the part that
  // looks like a record included.
  EXPECT_EQ(r.installer.calls[0], "ini " + overlong.substr(4)) << "the record is read whole";
}

// With no records there is nothing to divide the progress by, yet it must still end at 100, and no
// undo and no broadcast may be called.
TEST(Uninstallation, LogWithoutRecordsSucceedsWithFullProgress) {
  Replay r;
  r.writeLog({});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.ui.status.back(), "The uninstall was successful.");
  EXPECT_EQ(r.ui.progress.back(), 100);
  EXPECT_TRUE(r.installer.calls.empty());
}

TEST(Uninstallation, LogWithoutVariableBlockIsReplayedFromTheTop) {
  Replay r;
  std::string file = r.folder.file("a.txt");
  ASSERT_TRUE(writeWholeFile(file, "x"));
  // Written without writeLog so that the record is the very first line. A replay that skipped a
  // head that is not there would miss it.
  ASSERT_TRUE(writeWholeFile(r.logPath, "FILE\tCREATE\t" + file + "\r\n"));
  r.logFile.reset(fopen(r.logPath.c_str(), "rb"));
  ASSERT_TRUE(r.logFile);
  // Also covers a replay without a user interface.
  EXPECT_EQ(r.run(false), 0);
  EXPECT_FALSE(exists(file));
}

TEST(Uninstallation, UnpackBackupRecreatesDirectoriesAndRestoresFiles) {
  ScratchFolder folder;
  uninstalltest::RecordingInstaller installer;
  enginetest::RecordingLog log;
  installer.setLogConsole(&log, 0);
  std::string dir = folder.file("Old\\Nested\\");
  std::string file = folder.file("Old\\Nested\\data.txt");
  ASSERT_TRUE(CreateDirectoryA(folder.file("Old").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(file, "saved"));
  std::string backupPath = folder.file("files.bak");
  BackupFile backup;
  ASSERT_EQ(backup.create(backupPath.c_str()), 0);
  ErrorRef error;
  // The length passed with the name counts its final zero.
  backup.addFile(error, file.c_str(), static_cast<int>(file.size() + 1), 0, false);
  ASSERT_FALSE(error);
  backup.close();
  DeleteFileA(file.c_str());
  // Deepest folder first, as a directory is removed only when it is empty. Afterwards neither Old
  // nor Nested exists, so restoring the file depends on the list of directories.
  RemoveDirectoryA(dir.c_str());
  RemoveDirectoryA(folder.file("Old").c_str());
  std::string dirsPath = folder.file("dirs.txt");
  // Only the deepest folder is listed, so unpacking has to make its missing parent Old as well.
  ASSERT_TRUE(writeWholeFile(dirsPath, dir + "\r\n"));

  StringTriple saved;
  saved.productName = SharedString("Old Product");
  saved.backupFile = SharedString(backupPath.c_str());
  saved.directoriesFile = SharedString(dirsPath.c_str());
  EXPECT_TRUE(installer.unpackBackup(noFrontEnd(), saved));
  EXPECT_EQ(readWholeFile(file), "saved");
  EXPECT_TRUE(uninstalltest::logged(log, "Unpacking backup for application: \"Old Product\""));

  // The list of directories is required: the call fails when the file is missing and when no name
  // is given, even though the backup is still good.
  saved.directoriesFile = SharedString(folder.file("missing.txt").c_str());
  EXPECT_FALSE(installer.unpackBackup(noFrontEnd(), saved));
  EXPECT_TRUE(
      uninstalltest::logged(log, "ERROR: Could not open backup dirs file (" + folder.file("missing.txt") + ")!"));
  saved.directoriesFile = SharedString("");
  EXPECT_FALSE(installer.unpackBackup(noFrontEnd(), saved));
}

// The installation run's own log and backup undo it: created files and folders go, the replaced
// file gets its earlier content back, the user's file next to it stays.
TEST(Uninstallation, UndoesWhatTheInstallationRunRecorded) {
  ScratchFolder folder;
  std::string app = folder.file("app");
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=old\r\n"));
  ASSERT_TRUE(writeWholeFile(app + "\\data\\user.txt", "mine"));
  enginetest::RecordingLog log;
  {
    // Lives in a block of its own, so that it is destroyed, and its log and backup are closed,
    // before the two files are moved and read.
    Wini installer(0, 0, 0);
    installer.setLogConsole(&log, 1);
    ErrorRef error;
    installer.init(error, testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/install-files.bin").c_str(), 0,
                   Installer::kInitLoadFiles);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    ASSERT_EQ(installer.readFileSets(), 0);
    installer.readControlVariables();
    installer.setVariable("INSTALLDIR", app.c_str());
    ASSERT_EQ(installer.uninstallPreviousInstallations(noFrontEnd()), 0);
    ASSERT_EQ(installer.performInstallation(noFrontEnd()), 0) << log.text;
  }
  ASSERT_TRUE(exists(app + "\\readme.txt"));
  // Checks that the installation really replaced the file; otherwise finding the old content at
  // the end would prove nothing.
  ASSERT_NE(readWholeFile(app + "\\data\\config.ini"), "[main]\r\nkey=old\r\n");
  // The uninstaller works on copies; the originals would keep the folder from going.
  std::string logCopy = folder.file("uninstall.log"), backupCopy = folder.file("uninstall.bak");
  ASSERT_TRUE(MoveFileA((app + "\\uninstall.log").c_str(), logCopy.c_str()));
  ASSERT_TRUE(MoveFileA((app + "\\uninstall.bak").c_str(), backupCopy.c_str()));

  Wini uninstaller(0, 0, 0);
  uninstaller.setLogConsole(&log, 1);
  // The replay stays inside the folders of the description it loaded.
  ErrorRef loaded;
  uninstaller.init(loaded, testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/install-files.bin").c_str(), 0, 0);
  ASSERT_FALSE(loaded) << errorChainToString(loaded).c_str();
  // Must be the same folder as for the installation: the description's folders are resolved with
  // it, and the recorded paths have to lie inside them.
  uninstaller.setVariable("INSTALLDIR", app.c_str());
  UniqueFile logFile(fopen(logCopy.c_str(), "rb"));
  ASSERT_TRUE(logFile);
  uninstalltest::Calls calls;
  uninstalltest::RecordingUI ui(calls);
  // The backup was moved, so its new path is passed here, unlike in Replay::run, which leaves it
  // to the log.
  EXPECT_EQ(uninstaller.uninstallFromActionLog(&ui, logFile.get(), backupCopy.c_str()), 0) << log.text;
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), "[main]\r\nkey=old\r\n");
  EXPECT_EQ(readWholeFile(app + "\\data\\user.txt"), "mine");
  for (const char *name : {"readme.txt", "blob.bin", "data\\settings.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(exists(app + "\\" + name));
  }
  EXPECT_EQ(ui.status.back(), "The uninstall was successful.");
}

// The undo of a run replays the copy of the log it names; the installer's own open log is neither
// replayed nor moved.
TEST(Uninstallation, UndoOfARunReplaysItsLogAndLeavesTheInstallersOwnLog) {
  Replay r;
  r.installer.tempFolder = &r.folder;
  std::string own = r.folder.file("own.txt"), undone = r.folder.file("undone.txt");
  ASSERT_TRUE(writeWholeFile(own, "own"));
  ASSERT_TRUE(writeWholeFile(undone, "undone"));
  r.writeLog({"FILE\tCREATE\t" + own});
  // The installer owns the file from here on and r.logFile is empty, so the log cannot be closed
  // twice.
  r.installer.adoptActionLog(std::move(r.logFile));
  // An arbitrary position other than the start. If the undo read or rewound this log, the position
  // checked at the end would no longer be 7.
  ASSERT_EQ(fseek(r.installer.ownActionLog(), 7, SEEK_SET), 0);
  FILE *const ownLog = r.installer.ownActionLog();
  std::string other = r.folder.file("other.log");
  ASSERT_TRUE(writeWholeFile(other, actionLog(r.folder.file("install.xml"), "", {"FILE\tCREATE\t" + undone})));

  EXPECT_EQ(r.installer.undoRun(&r.ui, other.c_str(), "", {}), 0) << r.log.text;
  EXPECT_FALSE(exists(undone)) << "the named log's record is undone";
  EXPECT_EQ(readWholeFile(own), "own") << "the installer's own log is not replayed";
  EXPECT_EQ(r.installer.ownActionLog(), ownLog);
  EXPECT_EQ(ftell(ownLog), 7) << "nor read";
}

// The undo of a checked log replays what was checked: while it is pinned, a log whose folder is
// moved away and replaced by one with a forged log of the same name is not what is undone.
TEST(Uninstallation, UndoOfACheckedLogReplaysThePinnedContent) {
  Replay r;
  r.installer.tempFolder = &r.folder;
  std::string logs = r.folder.file("logs");
  std::string log = logs + "\\install.log";
  std::string checked = r.folder.file("checked.txt"), forged = r.folder.file("forged.txt");
  ASSERT_TRUE(CreateDirectoryA(logs.c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(checked, "checked"));
  ASSERT_TRUE(writeWholeFile(forged, "forged"));
  ASSERT_TRUE(writeWholeFile(log, actionLog(r.folder.file("install.xml"), "", {"FILE\tCREATE\t" + checked})));
  PinnedFile pin;
  ASSERT_FALSE(pin.pin(log.c_str(), "action log"));
  // The pinned file itself cannot be renamed or deleted; its folder may be, on some systems.
  if (!MoveFileA(logs.c_str(), r.folder.file("moved").c_str()))
    GTEST_SKIP() << "the folder of a pinned file cannot be renamed here (" << GetLastError()
                 << "), so its log cannot be swapped";
  ASSERT_TRUE(CreateDirectoryA(logs.c_str(), nullptr));
  // Same path as the checked log but other content, so which of the two files is deleted tells
  // which log was replayed.
  ASSERT_TRUE(writeWholeFile(log, actionLog(r.folder.file("install.xml"), "", {"FILE\tCREATE\t" + forged})));

  // The path now leads to the forged log; the pin passed last is what ties the undo to the content
  // that was checked.
  EXPECT_EQ(r.installer.undoRun(&r.ui, log.c_str(), "", {}, &pin), 0) << r.log.text;
  EXPECT_FALSE(exists(checked)) << "the checked log's record is undone";
  EXPECT_EQ(readWholeFile(forged), "forged") << "the forged log at the same path is not read";
  EXPECT_FALSE(pin.pinned()) << "the pin is released once its content is copied";
}

} // namespace
