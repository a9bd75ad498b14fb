// The installation and the uninstallation of a packed product with one file operation failing,
// for every operation in turn and each kind of fault: nothing the machine held before is lost.
#include "engine/Installer.h"

#include "foundation/FileFaults.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/InstallationTestSupport.h"
#include "windows/BackupEntries.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using FileFaults::Fault;
using FileFaults::Operation;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

// The armed fault: the Nth operation of the kind that the fault hits fails, once.
struct Armed {
  Fault fault = Fault::None;
  int failAt = 0;
  int seen = 0;
  bool fired = false;
} armed;

bool hits(Fault fault, Operation operation) {
  switch (fault) {
  case Fault::DiskFull:
  case Fault::ShortWrite:
    return operation == Operation::Write;
  case Fault::SharingViolation:
    return operation == Operation::Open;
  case Fault::RenameFailure:
    return operation == Operation::Rename;
  case Fault::ReadError:
    return operation == Operation::Read;
  case Fault::None:
    break;
  }
  return false;
}

Fault hook(Operation operation, const char *) {
  if (!hits(armed.fault, operation) || ++armed.seen != armed.failAt)
    return Fault::None;
  armed.fired = true;
  return armed.fault;
}

// Arms the seam for one scope.
class ArmedScope {
public:
  ArmedScope(Fault fault, int failAt) {
    armed = Armed{fault, failAt, 0, false};
    FileFaults::arm(&hook);
  }
  ~ArmedScope() { FileFaults::arm(nullptr); }
};

// Every file below a folder (relative path to bytes), and every folder (as "name\").
std::map<std::string, std::string> snapshot(const std::string &root, const std::string &prefix = "") {
  std::map<std::string, std::string> out;
  WIN32_FIND_DATAA found;
  UniqueFindHandle search(FindFirstFileA((root + "\\*").c_str(), &found));
  if (!search)
    return out;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..")
      continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[prefix + name + "\\"] = "";
      for (const auto &item : snapshot(root + "\\" + name, prefix + name + "\\"))
        out.insert(item);
    } else {
      out[prefix + name] = readWholeFile(root + "\\" + name);
    }
  } while (FindNextFileA(search.get(), &found));
  return out;
}

// The files the installation keeps for itself, which stay behind without uninstall wildcards.
bool isOwnFile(const std::string &relative) {
  for (const char *name : {"uninstall.log", "uninstall.bak"})
    if (relative == name || relative == std::string(name) + ".pending")
      return true;
  return false;
}

std::map<std::string, std::string> productFiles(const std::string &root) {
  std::map<std::string, std::string> out;
  for (const auto &item : snapshot(root))
    if (!isOwnFile(item.first))
      out.insert(item);
  return out;
}

const char *const kFaultNames[] = {"none", "disk full", "short write", "sharing violation", "failed rename",
                                   "read error"};

class FaultedRun : public ::testing::TestWithParam<Fault> {
protected:
  void SetUp() override { log.text.clear(); }

  // A fresh installer over the packed test product into <scratch>\app, with two originals that
  // the product replaces and backs up, and a file of the user's that it never touches.
  void prepare(Wini &installer) {
    installer.setLogConsole(&log, 1);
    ErrorRef error;
    installer.init(error, testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/install-files.bin").c_str(), 0,
                   Installer::kInitLoadFiles);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    ASSERT_EQ(installer.readFileSets(), 0);
    ASSERT_EQ(installer.readControlVariables(), 0);
    installer.setVariable("INSTALLDIR", app.c_str());
    installer.previousUninstalled = 1;
    for (int i = 0; i < installer.files.count; ++i) {
      FileDesc &file = installer.files.items[i];
      if (strcmp(file.name, "readme.txt") == 0)
        file.backupExisting = 1;
      // Kept by the clean-up log only, it stays after an uninstallation by design.
      if (strcmp(file.name, "cleanup.txt") == 0)
        file.destination[0] = '\0';
    }
  }

  void placeOriginals() {
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=old\r\n"));
    ASSERT_TRUE(writeWholeFile(app + "\\readme.txt", "the user's readme"));
    ASSERT_TRUE(writeWholeFile(app + "\\notes.txt", "the user's notes"));
  }

  // The log or backup in its final place, else under its working name.
  std::string placed(const char *name) {
    std::string final = app + "\\" + name;
    return fileExists(final.c_str()) ? final : final + ".pending";
  }

  int uninstall(Wini &installer) {
    std::string logPath = placed("uninstall.log");
    installer.actionLog = fopen(logPath.c_str(), "rb");
    EXPECT_NE(installer.actionLog, nullptr) << logPath;
    if (!installer.actionLog)
      return -2;
    installtest::RecordingUI ui;
    int result = installer.uninstallFromActionLog(&ui, placed("uninstall.bak").c_str());
    fclose(installer.actionLog);
    installer.actionLog = nullptr;
    return result;
  }

  ScratchFolder folder;
  std::string app = folder.file("app");
  enginetest::RecordingLog log;
};

// Whether the backup holds `path` with `content`.
bool backupHolds(const std::string &backup, const std::string &path, const std::string &content) {
  std::string bytes = readWholeFile(backup);
  bool found = false;
  walkBackupEntries(bytes.data(), bytes.size(), [&](const BackupEntry &entry) {
    if (_stricmp(entry.name, path.c_str()) == 0 &&
        bytes.compare(static_cast<size_t>(entry.dataOffset), static_cast<size_t>(entry.dataSize), content) == 0)
      found = true;
    return true;
  });
  return found;
}

TEST_P(FaultedRun, InstallationKeepsEveryOriginalAndItsLogListsEveryChange) {
  const Fault fault = GetParam();
  std::map<std::string, std::string> installed;
  std::map<std::string, std::string> before;
  {
    placeOriginals();
    before = productFiles(app);
    Wini clean(0, 0, 0);
    prepare(clean);
    ASSERT_EQ(clean.performInstallation(nullptr), 0) << log.text;
    installed = productFiles(app);
  }
  bool fired = true;
  for (int n = 1; fired && n < 400; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    testsupport::removeTree(wideString(app.c_str()));
    placeOriginals();
    Wini installer(0, 0, 0);
    prepare(installer);
    log.text.clear();
    int result;
    {
      ArmedScope scope(fault, n);
      result = installer.performInstallation(nullptr);
      fired = armed.fired;
    }
    std::map<std::string, std::string> after = productFiles(app);
    if (!fired) {
      EXPECT_EQ(result, 0) << log.text;
    } else {
      EXPECT_TRUE(result != 0 || after == installed) << "a fault that changed the outcome is reported\n" << log.text;
    }
    // Every original is untouched, or replaced and saved in the backup.
    std::string backup = placed("uninstall.bak");
    std::set<std::string> saved;
    for (const char *original : {"data\\config.ini", "readme.txt"}) {
      SCOPED_TRACE(original);
      ASSERT_TRUE(after.count(original)) << "an original is gone\n" << log.text;
      if (after[original] != before[original]) {
        EXPECT_TRUE(backupHolds(backup, app + "\\" + original, before[original])) << log.text;
        saved.insert(original);
      }
    }
    EXPECT_EQ(after["notes.txt"], before["notes.txt"]);
    // The log lists every file that is new or changed.
    std::string records = readWholeFile(placed("uninstall.log"));
    for (const auto &item : after) {
      bool changed = !before.count(item.first) || before[item.first] != item.second;
      // A replaced original is listed by its backup entry, which the restore replays.
      if (!changed || item.first.back() == '\\' || saved.count(item.first))
        continue;
      std::string path = app + "\\" + item.first;
      bool listed = records.find("FILE\tCREATE\t" + path + "\r\n") != std::string::npos ||
                    records.find("FILE\tOVER\t" + path + "\r\n") != std::string::npos ||
                    records.find("TEMPFILE\t" + path + "\r\n") != std::string::npos;
      EXPECT_TRUE(listed) << item.first << " changed without a record\n" << records;
    }
    // The uninstallation puts the machine back as it was; a run that made no log changed nothing.
    if (fileExists(placed("uninstall.log").c_str())) {
      Wini remover(0, 0, 0);
      prepare(remover);
      uninstall(remover);
    }
    EXPECT_EQ(productFiles(app), before) << log.text;
  }
  EXPECT_FALSE(fired) << "the product has more operations than the test tries";
}

TEST_P(FaultedRun, UninstallationNeverDeletesARestoredOriginalAndCompletesWhenRunAgain) {
  const Fault fault = GetParam();
  bool fired = true;
  for (int n = 1; fired && n < 400; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    testsupport::removeTree(wideString(app.c_str()));
    placeOriginals();
    std::map<std::string, std::string> before = productFiles(app);
    {
      Wini installer(0, 0, 0);
      prepare(installer);
      ASSERT_EQ(installer.performInstallation(nullptr), 0) << log.text;
    }
    Wini remover(0, 0, 0);
    prepare(remover);
    log.text.clear();
    int result;
    {
      ArmedScope scope(fault, n);
      result = uninstall(remover);
      fired = armed.fired;
    }
    std::map<std::string, std::string> after = productFiles(app);
    for (const char *original : {"data\\config.ini", "readme.txt"}) {
      SCOPED_TRACE(original);
      EXPECT_TRUE(after.count(original)) << "an original is gone\n" << log.text;
    }
    if (!fired) {
      EXPECT_EQ(result, 0) << log.text;
    } else {
      EXPECT_TRUE(result != 0 || after == before) << "a fault that changed the outcome is reported\n" << log.text;
    }
    Wini again(0, 0, 0);
    prepare(again);
    EXPECT_EQ(uninstall(again), 0) << log.text;
    EXPECT_EQ(productFiles(app), before) << log.text;
  }
  EXPECT_FALSE(fired) << "the uninstallation has more operations than the test tries";
}

INSTANTIATE_TEST_SUITE_P(EachFault, FaultedRun,
                         ::testing::Values(Fault::DiskFull, Fault::ShortWrite, Fault::SharingViolation,
                                           Fault::RenameFailure, Fault::ReadError),
                         [](const ::testing::TestParamInfo<Fault> &info) {
                           std::string name = kFaultNames[static_cast<int>(info.param)];
                           std::string out;
                           bool upper = true;
                           for (char c : name) {
                             if (c == ' ') {
                               upper = true;
                               continue;
                             }
                             out += upper ? static_cast<char>(toupper(c)) : c;
                             upper = false;
                           }
                           return out;
                         });

} // namespace
