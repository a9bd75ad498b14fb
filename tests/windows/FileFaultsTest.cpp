// The installation and the uninstallation of a packed product with one file or registry operation
// failing, for every operation in turn and each kind of fault: nothing the machine held before is
// lost.
#include "engine/Installer.h"
#include "engine/InstallerUI.h"

#include "foundation/FileFaults.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/InstallationTestSupport.h"
#include "tests/windows/MappedMachineRoot.h"
#include "windows/BackupEntries.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace {

using FileFaults::Fault;
using FileFaults::Operation;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

// The armed fault: the Nth operation of the kind that the fault hits fails, once. Payload reads
// run on worker threads too, so the count is atomic.
struct Armed {
  Fault fault = Fault::None;
  int failAt = 0;
  std::atomic<int> seen{0};
  std::atomic<bool> fired{false};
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
  case Fault::RegistryFailure:
    return operation == Operation::Registry;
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
    armed.fault = fault;
    armed.failAt = failAt;
    armed.seen = 0;
    armed.fired = false;
    FileFaults::arm(&hook);
  }
  ~ArmedScope() { FileFaults::arm(nullptr); }
};

// The files the installation keeps for itself, which stay behind without uninstall wildcards.
bool isOwnFile(const std::string &relative) {
  for (const char *name : {"uninstall.log", "uninstall.bak"})
    if (relative == name || relative == std::string(name) + ".pending")
      return true;
  return false;
}

std::map<std::string, std::string> productFiles(const std::string &root) {
  std::map<std::string, std::string> out;
  for (const auto &item : testsupport::folderContents(root))
    if (!isOwnFile(item.first))
      out.insert(item);
  return out;
}

const char *const kFaultNames[] = {"none",          "disk full",  "short write",     "sharing violation",
                                   "failed rename", "read error", "registry failure"};

// A fault kind over one of the two packed products: files only, or files with registry,
// environment and INI actions.
struct FaultCase {
  Fault fault;
  bool actions;
  bool staged = false; // every folder's working files in a staging folder
};

void PrintTo(const FaultCase &run, std::ostream *out) {
  *out << kFaultNames[static_cast<int>(run.fault)] << (run.actions ? " with actions" : "")
       << (run.staged ? " staged" : "");
}

// The system environment, where the actions product's variables are kept.
const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char *const kVariables[] = {"QUIRN_TEST_FAULTS_REPLACED", "QUIRN_TEST_FAULTS_CREATED",
                                  "QUIRN_TEST_FAULTS_APPENDED"};

// Every value below a key (as "reg:<subkey>\\<name>" to type and bytes) and every subkey (as
// "reg:<subkey>\\").
void addRegistryState(HKEY root, const std::string &key, const std::string &prefix,
                      std::map<std::string, std::string> &out) {
  UniqueKey opened;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS)
    return;
  out["reg:" + prefix + "\\"] = "";
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    BYTE data[4096];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(opened.get(), i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
      break;
    out["reg:" + prefix + "\\" + name] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char *>(data), dataSize);
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(opened.get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    addRegistryState(root, key + "\\" + name, prefix + "\\" + name, out);
  }
}

class FaultedRun : public ::testing::TestWithParam<FaultCase> {
protected:
  void SetUp() override {
    log.text.clear();
    withEnvironment = GetParam().actions && GetParam().fault == Fault::RegistryFailure;
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    if (withEnvironment)
      for (const char *name : kVariables)
        RegDeleteKeyValueA(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kEnvironmentKey, name);
  }

  // What the runs may change: the product's folder without the installation's own files, the
  // product's registry key and its environment variables.
  std::map<std::string, std::string> machine() {
    std::map<std::string, std::string> out = productFiles(app);
    addRegistryState(HKEY_CURRENT_USER, key, "", out);
    // The variables are the machine's: only the runs that change them look at them.
    for (const char *name : kVariables) {
      if (!withEnvironment)
        break;
      char value[1024];
      DWORD size = sizeof value;
      if (RegGetValueA(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kEnvironmentKey, name,
                       RRF_RT_ANY | RRF_NOEXPAND, nullptr, value, &size) == ERROR_SUCCESS)
        out[std::string("env:") + name] = std::string(value, size);
    }
    return out;
  }

  // A fresh installer over the packed test product into <scratch>\app, with two originals that
  // the product replaces and backs up, and a file of the user's that it never touches.
  void prepare(Wini &installer) {
    installer.setLogConsole(&log, 1);
    ErrorRef error;
    std::string product = GetParam().actions ? "/install-actions.bin" : "/install-files.bin";
    installer.init(error, testsupport::windowsPath(QUIRN_PAYLOADS_DIR + product).c_str(), 0, Installer::kInitLoadFiles);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    ASSERT_EQ(installer.readFileSets(), 0);
    ASSERT_EQ(installer.readControlVariables(), 0);
    installer.setVariable("INSTALLDIR", app.c_str());
    installer.setVariable("KEY", key.c_str());
    installer.setVariable("WITH_ENVIRONMENT", withEnvironment ? "1" : "0");
    ASSERT_EQ(installer.uninstallPreviousInstallations(noFrontEnd()), 0);
    if (GetParam().staged)
      installer.stagedFolderFiles = 1;
    for (int i = 0; i < installer.getRecords().files().count; ++i) {
      FileDesc &file = installer.getRecords().files().items[i];
      if (file.name == "readme.txt")
        file.backupExisting = 1;
      // Kept by the clean-up log only, it stays after an uninstallation by design.
      if (file.name == "cleanup.txt")
        file.destination.clear();
    }
  }

  void placeOriginals() {
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=old\r\n"));
    ASSERT_TRUE(writeWholeFile(app + "\\readme.txt", "the user's readme"));
    ASSERT_TRUE(writeWholeFile(app + "\\notes.txt", "the user's notes"));
    ASSERT_TRUE(writeWholeFile(app + "\\user.ini", "[main]\r\nkey=old\r\n"));
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Setting", REG_SZ, "old", 4), ERROR_SUCCESS);
    if (withEnvironment) {
      ASSERT_EQ(RegSetKeyValueA(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kEnvironmentKey, kVariables[0],
                                REG_SZ, "old", 4),
                ERROR_SUCCESS);
      RegDeleteKeyValueA(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kEnvironmentKey, kVariables[1]);
      ASSERT_EQ(RegSetKeyValueA(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kEnvironmentKey, kVariables[2],
                                REG_SZ, "C:\\existing", 12),
                ERROR_SUCCESS);
    }
  }

  // The log or backup in its final place, else under its working name.
  std::string placed(const char *name) {
    std::string final = app + "\\" + name;
    return fileExists(final.c_str()) ? final : final + ".pending";
  }

  int uninstall(Wini &installer) {
    std::string logPath = placed("uninstall.log");
    UniqueFile logFile(fopen(logPath.c_str(), "rb"));
    EXPECT_TRUE(logFile) << logPath;
    if (!logFile)
      return -2;
    installtest::RecordingUI ui;
    return installer.uninstallFromActionLog(&ui, logFile.get(), placed("uninstall.bak").c_str());
  }

  installtest::MappedMachineRoot machineRoot;
  ScratchFolder folder;
  std::string app = folder.file("app");
  std::string key = "Software\\QuirnTests\\Faults\\" + std::to_string(GetCurrentProcessId());
  bool withEnvironment = false;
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
  const Fault fault = GetParam().fault;
  std::map<std::string, std::string> installed;
  std::map<std::string, std::string> before;
  {
    placeOriginals();
    before = machine();
    Wini clean(0, 0, 0);
    prepare(clean);
    ASSERT_EQ(clean.performInstallation(noFrontEnd()), 0) << log.text;
    installed = machine();
    ASSERT_NE(installed, before);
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
      result = installer.performInstallation(noFrontEnd());
      fired = armed.fired;
    }
    std::map<std::string, std::string> after = machine();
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
    // The log lists every file, value and variable that is new or changed.
    std::string records = readWholeFile(placed("uninstall.log"));
    for (const auto &item : after) {
      bool changed = !before.count(item.first) || before[item.first] != item.second;
      // A replaced original is listed by its backup entry, which the restore replays.
      if (!changed || item.first.back() == '\\' || saved.count(item.first))
        continue;
      bool listed;
      if (item.first.rfind("reg:", 0) == 0) {
        std::string value = item.first.substr(4);
        size_t cut = value.rfind('\\');
        listed = records.find("REGVAL\tHKEY_CURRENT_USER\t" + key + value.substr(0, cut) + "\t" +
                              value.substr(cut + 1)) != std::string::npos;
      } else if (item.first.rfind("env:", 0) == 0) {
        std::string name = item.first.substr(4);
        listed = records.find("ENV\tCREATE\t" + name + "\r\n") != std::string::npos ||
                 records.find("ENV\tREPLACE\t" + name + "\t") != std::string::npos ||
                 records.find("ENV\tAPPEND\t" + name + "\t") != std::string::npos ||
                 records.find("ENV\tINSERT\t" + name + "\t") != std::string::npos;
      } else {
        std::string path = app + "\\" + item.first;
        listed = records.find("FILE\tCREATE\t" + path + "\r\n") != std::string::npos ||
                 records.find("FILE\tOVER\t" + path + "\r\n") != std::string::npos ||
                 records.find("TEMPFILE\t" + path + "\r\n") != std::string::npos ||
                 records.find("INI\tCREATE\t" + path + "\t") != std::string::npos ||
                 records.find("INI\tREPLACE\t" + path + "\t") != std::string::npos;
      }
      EXPECT_TRUE(listed) << item.first << " changed without a record\n" << records;
    }
    // The uninstallation puts the machine back as it was; a run that made no log changed nothing.
    if (fileExists(placed("uninstall.log").c_str())) {
      Wini remover(0, 0, 0);
      prepare(remover);
      uninstall(remover);
    }
    EXPECT_EQ(machine(), before) << log.text;
  }
  EXPECT_FALSE(fired) << "the product has more operations than the test tries";
}

TEST_P(FaultedRun, UninstallationNeverDeletesARestoredOriginalAndCompletesWhenRunAgain) {
  const Fault fault = GetParam().fault;
  bool fired = true;
  for (int n = 1; fired && n < 400; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    testsupport::removeTree(wideString(app.c_str()));
    placeOriginals();
    std::map<std::string, std::string> before = machine();
    {
      Wini installer(0, 0, 0);
      prepare(installer);
      ASSERT_EQ(installer.performInstallation(noFrontEnd()), 0) << log.text;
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
    std::map<std::string, std::string> after = machine();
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
    EXPECT_EQ(machine(), before) << log.text;
  }
  EXPECT_FALSE(fired) << "the uninstallation has more operations than the test tries";
}

std::string caseName(const ::testing::TestParamInfo<FaultCase> &info) {
  std::string name = kFaultNames[static_cast<int>(info.param.fault)];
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
}

INSTANTIATE_TEST_SUITE_P(EachFault, FaultedRun,
                         ::testing::Values(FaultCase{Fault::DiskFull, false}, FaultCase{Fault::ShortWrite, false},
                                           FaultCase{Fault::SharingViolation, false},
                                           FaultCase{Fault::RenameFailure, false}, FaultCase{Fault::ReadError, false}),
                         caseName);
// The same over registry values, environment variables and INI entries; only the registry
// fault reaches the system environment, so only its runs change it.
INSTANTIATE_TEST_SUITE_P(EachFaultWithActions, FaultedRun,
                         ::testing::Values(FaultCase{Fault::DiskFull, true}, FaultCase{Fault::ShortWrite, true},
                                           FaultCase{Fault::SharingViolation, true},
                                           FaultCase{Fault::RenameFailure, true}, FaultCase{Fault::ReadError, true},
                                           FaultCase{Fault::RegistryFailure, true}),
                         caseName);
// The same with the working files of each folder made in a staging folder inside it.
INSTANTIATE_TEST_SUITE_P(EachFaultStaged, FaultedRun,
                         ::testing::Values(FaultCase{Fault::DiskFull, false, true},
                                           FaultCase{Fault::ShortWrite, false, true},
                                           FaultCase{Fault::SharingViolation, false, true},
                                           FaultCase{Fault::RenameFailure, false, true},
                                           FaultCase{Fault::ReadError, false, true}),
                         caseName);

} // namespace
