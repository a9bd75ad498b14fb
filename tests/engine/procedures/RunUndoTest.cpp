#include "engine/procedures/RunUndo.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/FileTrust.h"
#include "foundation/SharedString.h"
#include "foundation/TextEncoding.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::writeWholeFile;

namespace {

bool exists(const std::string &path) { return fileExists(path.c_str()); }

int give(const std::string &text, char *buffer, int size) {
  if (text.empty())
    return -1;
  copyStringBounded(buffer, text.c_str(), size);
  return 0;
}

// The product's texts as a description gives them; private names come from the test's folder.
class Product : public InstallExchangeInfo {
public:
  int getFullname(char *buffer, int size) override { return give(fullname, buffer, size); }
  int getInstallLogFile(char *buffer, int size) override { return give(logFile, buffer, size); }
  int getInstallBackupFile(char *buffer, int size) override { return give(backupFile, buffer, size); }
  int getUninstallXmlFile(char *buffer, int size) override { return give(descriptionCopy, buffer, size); }
  int getPrivateFileName(char *buffer, int size) override { return give(privateName, buffer, size); }
  std::string fullname = "Product";
  std::string logFile;
  std::string backupFile;
  std::string descriptionCopy;
  std::string privateName;
};

// What one replay was handed, and the replay's state while it ran.
struct Replayed {
  std::string log;
  std::string backup;
  std::vector<std::string> ownFiles;
};

// Replays by reading the log it is handed; it prepares the replay as the real one does, so that
// a test sees whether the undo forgets it.
class RecordingReplay : public RunUndoReplay {
public:
  bool copyFile(const char *source, const char *destination) override {
    calls.push_back("copyFile");
    std::string content = readWholeFile(source);
    return exists(source) && writeWholeFile(destination, content);
  }
  bool copyPinnedFile(const PinnedFile &source, const char *destination) override {
    calls.push_back("copyPinnedFile");
    std::string content;
    return !source.read(content) && writeWholeFile(destination, content);
  }
  int uninstallFromActionLog(InstallerUI *, FILE *logFile, const char *backupPath) override {
    calls.push_back("uninstallFromActionLog");
    Replayed call{"", backupPath ? backupPath : "<null>", *ownFiles};
    char block[256];
    for (size_t n; (n = fread(block, 1, sizeof block, logFile)) > 0;)
      call.log.append(block, n);
    replayed.push_back(call);
    *prepared = 1;
    copyStringBounded(preparedBackup, backupPath ? backupPath : "", kPathBufferSize);
    return result;
  }
  int revertUninstallation(InstallerUI *) override {
    calls.push_back("revertUninstallation");
    return 0;
  }
  std::vector<std::string> *ownFiles = nullptr;
  int *prepared = nullptr;
  char *preparedBackup = nullptr;
  int result = 0;
  std::vector<std::string> calls;
  std::vector<Replayed> replayed;
};

// A RunUndo over its own context, without an installer.
struct Undo {
  Undo() {
    replay.ownFiles = &ownFiles;
    replay.prepared = &prepared;
    replay.preparedBackup = backupPath;
    product.privateName = folder.file("private.log");
    product.descriptionCopy = folder.file("install.xml");
  }
  // An action log of the product: its description copy (not placed yet) and one record.
  std::string writeLog(const std::string &name, const std::string &record) {
    std::string path = folder.file(name);
    EXPECT_TRUE(writeWholeFile(path, product.descriptionCopy + "\r\n\r\nNUMVARS\t0\r\n" + record + "\r\n"));
    return path;
  }
  testsupport::ScratchFolder folder;
  Product product;
  RecordingReplay replay;
  enginetest::RecordingLog sink;
  PConsole *log = &sink;
  DetailsLog details;
  DetailsLog *detailsLog = &details;
  std::vector<std::string> ownFiles;
  int prepared = 0;
  char backupPath[kPathBufferSize] = "";
  RunUndo undo{{product, replay, log, detailsLog, ownFiles, prepared, backupPath}};
};

} // namespace

// The undo of a run replays a private copy of its log, made from the pin when one is handed (and
// the pin released), with the run's own files named for the replay only while it runs; the
// prepared replay is forgotten after it, and the copy goes. The replay's result is the undo's.
TEST(RunUndo, ReplaysAPrivateCopyWithTheRunsOwnFilesAndForgetsThePreparedReplay) {
  const struct Row {
    const char *name;
    bool pinned;
    int result;
  } rows[] = {
      {"from the log's path", false, 0},
      {"from the pin of its check", true, 0},
      {"a replay that failed", false, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Undo u;
    u.replay.result = row.result;
    const std::string log = u.writeLog("run.log", "FILE\tCREATE\tC:\\App\\a.txt");
    const std::string backup = u.folder.file("run.bak");
    PinnedFile pin;
    if (row.pinned) {
      ASSERT_FALSE(pin.pin(log.c_str(), "action log"));
    }
    EXPECT_EQ(u.undo.undoRun(noFrontEnd(), log.c_str(), backup.c_str(), {log, "", backup}, row.pinned ? &pin : nullptr),
              row.result);
    EXPECT_EQ(u.replay.calls,
              (std::vector<std::string>{row.pinned ? "copyPinnedFile" : "copyFile", "uninstallFromActionLog"}));
    ASSERT_EQ(u.replay.replayed.size(), 1u);
    EXPECT_EQ(u.replay.replayed[0].log, readWholeFile(log));
    EXPECT_EQ(u.replay.replayed[0].backup, backup);
    EXPECT_EQ(u.replay.replayed[0].ownFiles, (std::vector<std::string>{log, backup}));
    EXPECT_TRUE(u.ownFiles.empty());
    EXPECT_EQ(u.prepared, 0);
    EXPECT_STREQ(u.backupPath, "");
    EXPECT_FALSE(pin.pinned());
    EXPECT_FALSE(exists(u.product.privateName)) << "the private copy goes";
    EXPECT_TRUE(exists(log)) << "the log is the replay's to remove";
  }
}

// Without a private copy nothing is replayed, and the undo fails saying which log.
TEST(RunUndo, ReplaysNothingWithoutAPrivateCopyOfTheLog) {
  const struct Row {
    const char *name;
    bool privateName;
    bool logThere;
    std::vector<std::string> calls;
  } rows[] = {
      {"no private name", false, true, {}},
      {"a log that is not there", true, false, {"copyFile"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Undo u;
    if (!row.privateName)
      u.product.privateName.clear();
    const std::string log = row.logThere ? u.writeLog("run.log", "DIR\tC:\\App\t1") : u.folder.file("missing.log");
    EXPECT_EQ(u.undo.undoRun(noFrontEnd(), log.c_str(), "", {log}), -1);
    EXPECT_EQ(u.replay.calls, row.calls);
    EXPECT_TRUE(u.replay.replayed.empty());
    EXPECT_TRUE(u.sink.has("ERROR: Unable to copy the installation log " + log + " for its undo")) << u.sink.text;
    EXPECT_FALSE(exists(u.folder.file("private.log"))) << "no copy stays";
  }
}

// The Revert page undoes the run's own installation from its final log (or from its working log
// and backup, when it could not place them), then what its integrated uninstallations removed.
// The uninstaller's run has no installation of its own: its log is not replayed. A log that names
// another product is refused, in the log and the details.
TEST(RunUndo, RevertsTheRunsOwnInstallationOnlyWhenItInstalls) {
  const struct Row {
    const char *name;
    RunMode mode;
    const char *finalLog;   // written at the product's log name; null: none
    const char *pendingLog; // written at its working name; null: none
    bool otherProduct;
    const char *replayedBackup; // null: no replay
    int result;
  } rows[] = {
      {"an installation's final log", RunMode::kInstallation, "FILE\tCREATE\tC:\\App\\final.txt", nullptr, false,
       "final.bak", 0},
      {"an installation's working log", RunMode::kInstallation, nullptr, "FILE\tCREATE\tC:\\App\\pending.txt", false,
       "final.bak.pending", 0},
      {"the uninstaller's run", RunMode::kUninstallation, "FILE\tCREATE\tC:\\App\\final.txt", nullptr, false, nullptr,
       1},
      {"no log", RunMode::kInstallation, nullptr, nullptr, false, nullptr, 1},
      {"another product's log", RunMode::kInstallation, "FILE\tCREATE\tC:\\App\\final.txt", nullptr, true, nullptr, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Undo u;
    u.product.logFile = u.folder.file("final.log");
    u.product.backupFile = u.folder.file("final.bak");
    std::string written;
    if (row.finalLog)
      written = readWholeFile(u.writeLog("final.log", row.finalLog));
    if (row.pendingLog) {
      written = readWholeFile(u.writeLog("final.log.pending", row.pendingLog));
      ASSERT_TRUE(writeWholeFile(u.folder.file("final.bak.pending"), "backup"));
    }
    if (row.otherProduct) {
      ASSERT_TRUE(writeWholeFile(u.product.descriptionCopy,
                                 "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Other</Fullname></ProductDesc>"
                                 "</Desc></QuirnGroupInstallation>"));
    }
    EXPECT_EQ(u.undo.revertInstallation(noFrontEnd(), row.mode), row.result) << u.sink.text;
    if (row.replayedBackup) {
      ASSERT_EQ(u.replay.replayed.size(), 1u);
      EXPECT_EQ(u.replay.replayed[0].log, written);
      EXPECT_EQ(u.replay.replayed[0].backup, u.folder.file(row.replayedBackup));
      EXPECT_TRUE(u.replay.replayed[0].ownFiles.empty());
      EXPECT_TRUE(u.sink.has("Uninstalling current installation (Revert)")) << u.sink.text;
    } else {
      EXPECT_TRUE(u.replay.replayed.empty());
    }
    ASSERT_FALSE(u.replay.calls.empty());
    EXPECT_EQ(u.replay.calls.back(), "revertUninstallation");
    EXPECT_FALSE(exists(u.product.privateName)) << "the private copy goes";
    if (row.otherProduct) {
      ASSERT_EQ(u.details.count(), 1);
      EXPECT_NE(std::string(u.details.line(0)).find("names another product (Other, not Product)"), std::string::npos)
          << u.details.line(0);
      EXPECT_NE(u.sink.text.find("ERROR: The installation is not reverted: "), std::string::npos) << u.sink.text;
    } else {
      EXPECT_EQ(u.details.count(), 0);
    }
  }
}

// The installer hands the undo its own virtuals: a derived installer's replay and copy take part,
// and its run's mode decides whether the Revert page replays.
TEST(RunUndo, TheInstallersOwnReplayTakesPart) {
  class ReplayingInstaller : public enginetest::MachinelessInstaller {
  public:
    int getPrivateFileName(char *buffer, int size) override { return give(privateName, buffer, size); }
    bool copyFile(const char *source, const char *destination) override {
      calls.push_back("copyFile");
      return Installer::copyFile(source, destination);
    }
    int uninstallFromActionLog(InstallerUI *, FILE *logFile, const char *) override {
      char line[512] = "";
      calls.push_back(std::string("uninstallFromActionLog ") + (fgets(line, sizeof line, logFile) ? line : ""));
      return 0;
    }
    int revertUninstallation(InstallerUI *) override {
      calls.push_back("revertUninstallation");
      return 0;
    }
    std::string privateName;
    std::vector<std::string> calls;
  };
  testsupport::ScratchFolder folder;
  const std::string log = folder.file("run.log");
  ASSERT_TRUE(writeWholeFile(log, "first line\r\n"));
  ReplayingInstaller installer;
  installer.privateName = folder.file("private.log");
  EXPECT_EQ(installer.undoRun(noFrontEnd(), log.c_str(), "", {log}), 0);
  EXPECT_EQ(installer.calls, (std::vector<std::string>{"copyFile", "uninstallFromActionLog first line\r\n"}));

  installer.calls.clear();
  ErrorRef opened;
  installer.init(opened, log.c_str(), 0, Installer::kInitUninstall);
  ASSERT_FALSE(opened) << errorChainToString(opened).c_str();
  EXPECT_EQ(installer.revertInstallation(noFrontEnd()), 1);
  EXPECT_EQ(installer.calls, (std::vector<std::string>{"revertUninstallation"}));
}
