// The kill harness: the real installer and the real uninstaller of a packed product, each ended
// at a named point of its run (QUIRN_KILL_AT), then what a user does next (the installer again
// and the entry's uninstall command, or the entry's command again) leaves the machine as it was
// before the first installation.
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "windows/Journal.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::folderContents;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

constexpr char kProduct[] = "Quirn Killed Test";
// The user's INI files in UTF-16 with its mark (as Notepad's "Unicode" writes them) and in UTF-8
// with its mark, whose values the product sets.
std::string unicodeText(const std::string &ascii) {
  std::string out = "\xff\xfe";
  for (char c : ascii)
    out += std::string{c, '\0'};
  return out;
}
const std::string kUnicodeIni = unicodeText("[Main]\r\nColour=rot\r\n");
const std::string kMarkedIni = "\xef\xbb\xbf; r\xc3\xa9glages\r\n[Main]\r\nColour=rot\r\n";
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::wstring wide(const std::string &text) { return WideNarrowString(text.c_str()).wide(); }
std::string narrow(const wchar_t *text) { return WideNarrowString(text).narrow(); }

// A string value in the 64-bit view of HKEY_LOCAL_MACHINE, "<none>" when it is not there.
std::string machineValue(const wchar_t *key, const wchar_t *name) {
  wchar_t data[8192] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, data,
                   &bytes) != ERROR_SUCCESS)
    return "<none>";
  return narrow(data);
}

// What the user does after the kill.
enum class NextStep {
  kInstallThenUninstall, // the installer again, then the entry's uninstall command
  kClosedThenInstall,    // the installer, closed at its first page, then as kInstallThenUninstall
  kUninstallAgain,       // the entry's uninstall command again
  kUninstallerClosed,    // the entry's uninstall command, closed at its first page
};

using Contents = std::map<std::string, std::string>;

struct KillPoint {
  const char *name;
  const char *point;   // the value of QUIRN_KILL_AT
  bool uninstallation; // killed in the uninstallation (after a whole installation)
  NextStep next;
  // What the kill left in the product's folder, when a row says (null: nothing checked).
  bool (*left)(const Contents &contents) = nullptr;
  // What the debug log of the run after the kill says, when a row says.
  const char *says = nullptr;
  // The folder of the action log and the backup below the install folder, which the run makes;
  // null: the install folder itself, which is there.
  const char *logFolder = nullptr;
  // Killed in a reinstallation's removal of the whole installation before it (not in the first run).
  bool reinstallation = false;
};

// The staging folder of the folder with many files, with or without a working file in it.
bool stagingFolderLeft(const Contents &contents) {
  for (const auto &item : contents)
    if (item.first.rfind("parts\\.~qi", 0) == 0 && item.first.back() == '\\')
      return true;
  return false;
}

bool stagedWorkingFileLeft(const Contents &contents) {
  for (const auto &item : contents) {
    const std::string &name = item.first;
    size_t inside = name.find('\\', 6);
    if (name.rfind("parts\\.~qi", 0) == 0 && inside != std::string::npos && inside + 1 < name.size() &&
        name.find(".ini.~qi", inside) != std::string::npos)
      return true;
  }
  return false;
}

bool newFolderLeft(const Contents &contents) { return contents.count("bin\\") != 0; }

// A file of the folder the run made, written at its own name (no working file).
bool newFileLeftAtItsName(const Contents &contents) {
  for (const auto &item : contents)
    if (item.first.rfind("bin\\", 0) == 0 && item.first.size() > 4 && item.first.find(".~qi") == std::string::npos)
      return true;
  return false;
}

void PrintTo(const KillPoint &point, std::ostream *out) { *out << point.name; }

constexpr NextStep kInstall = NextStep::kInstallThenUninstall;
constexpr NextStep kAgain = NextStep::kUninstallAgain;
constexpr NextStep kClosed = NextStep::kUninstallerClosed;

const KillPoint kKillPoints[] = {
    {"StartUp", "startup", false, kInstall},
    {"FirstFileListed", "file-recorded", false, kInstall},
    {"BackupOfTheReadmeBegun", "backup-entry-begun", false, kInstall},
    {"LargeFileListed", "file-recorded:1", false, kInstall},
    {"BackupOfTheLargeOriginalBegun", "backup-entry-begun:1", false, kInstall},
    {"LargeOriginalCopiedBeforeItsEndMarker", "backup-entry-copied:1", false, kInstall},
    {"LastFileListed", "file-recorded:2", false, kInstall},
    {"StagingFolderRecorded", "staging-recorded", false, kInstall},
    {"StagingFolderMade", "staging-made", false, kInstall, &stagingFolderLeft},
    {"QueuedFileRecorded", "queued-file-recorded", false, kInstall},
    {"LastQueuedFileRecorded", "queued-file-recorded:11", false, kInstall},
    {"NewFileRecorded", "new-file-recorded", false, kInstall},
    {"NewFileWrittenAtItsName", "new-file-written", false, kInstall, &newFileLeftAtItsName},
    {"ReplacedReadmeRecorded", "replaced-file-recorded", false, kInstall},
    {"StagedWorkingFileWritten", "working-written:12", false, kInstall, &stagedWorkingFileLeft},
    {"StagingFolderEmptied", "staging-emptied", false, kInstall, &stagingFolderLeft},
    {"PathRecordedBeforeItsChange", "env-recorded", false, kInstall},
    {"PathChanged", "env-changed", false, kInstall},
    {"SecondIniKeyRecorded", "ini-recorded:1", false, kInstall},
    {"SecondIniKeyChanged", "ini-changed:1", false, kInstall},
    {"RegistryValueRecorded", "registry-recorded", false, kInstall},
    {"CreatedKeyRecorded", "registry-recorded:1", false, kInstall},
    {"NewCopyRecorded", "runfile-recorded", false, kInstall},
    {"NewCopyMade", "runfile-changed", false, kInstall},
    {"CopyOverTheUsersFileRecorded", "runfile-recorded:1", false, kInstall},
    {"BackupOfTheCopiedOverFileBegun", "backup-entry-begun:2", false, kInstall},
    {"CopyOverTheUsersFileMade", "runfile-changed:1", false, kInstall},
    {"CreatedFileRecorded", "runfile-recorded:2", false, kInstall},
    {"RemovedFileRecorded", "runfile-recorded:3", false, kInstall},
    {"RemovedFileGone", "runfile-changed:3", false, kInstall},
    {"RemovedFoldersFirstFileRecorded", "runfile-recorded:4", false, kInstall},
    {"RemovedFolderRecorded", "runfile-folder-recorded", false, kInstall},
    {"RemovedFolderGone", "runfile-changed:4", false, kInstall},
    {"RunKeptBeforeItsBackupIsPlaced", "journal-committed", false, kInstall},
    {"BackupPlacedBeforeTheLog", "backup-placed", false, kInstall},
    {"LogPlacedBeforeTheEntry", "log-placed", false, kInstall},
    {"UninstallationMarked", "marker-written", true, kClosed},
    {"ReplayRemovedFoldersMadeAgain", "replay-folders", true, kAgain},
    {"ReplayRestoringTheReadme", "restore-entry", true, kAgain},
    {"ReplayRestoringTheLargeOriginal", "restore-entry:1", true, kClosed},
    {"ReplayRecordsUndone", "replay-records", true, kAgain},
    {"ReplayRecordsUndoneThenClosed", "replay-records", true, kClosed},
    {"ReplayWildcardsDeleted", "replay-wildcards", true, kAgain},
    {"EntryRemoved", "entry-removed", true, kInstall},
    {"EntryFilesDeleted", "entry-files-deleted", true, kInstall},
    {"BackupDeletedBeforeTheLog", "entry-wildcard-deleted", true, kInstall},
    {"ReplayDirectories", "replay-directories", true, kInstall},
    {"UnicodeIniWorkingFileWritten", "ini-working-written:2", false, kInstall},
    {"ShortcutFolderRecorded", "shortcut-folder-recorded", false, kInstall},
    {"ShortcutRecorded", "shortcut-recorded", false, kInstall},
    {"TextModificationSourceKept", "modify-source-recorded", false, kInstall},
    {"TextModificationRecorded", "modify-recorded", false, kInstall},
    {"FirewallExceptionRecorded", "firewall-recorded", false, kInstall},
    {"MadeKeyRecorded", "registry-key-recorded", false, kInstall},
    {"ReplayIniWorkingFileWritten", "ini-working-written", true, kAgain},
    {"ReinstallationSavedAFile", "removal-file-recorded", false, kInstall, nullptr, nullptr, nullptr, true},
    {"ReinstallationListedAFolder", "removal-folder-recorded", false, kInstall, nullptr, nullptr, nullptr, true},
    {"ReinstallationListedARemovedFolder", "removal-made-folder-recorded", false, kInstall, nullptr, nullptr, nullptr,
     true},
    {"ReinstallationSavedAValue", "removal-value-recorded", false, kInstall, nullptr, nullptr, nullptr, true},
    {"ReinstallationListedTheFirewallException", "removal-firewall-recorded", false, kInstall, nullptr, nullptr,
     nullptr, true},
    {"ReinstallationPointedTheEntryAtItsStandIn", "removal-entry-recorded", false, kInstall, nullptr, nullptr, nullptr,
     true},
};

constexpr char kChangedNothing[] = "changed nothing (its log holds no record)";

// The edges of a run, each followed by both of the installer's next steps: the first open of the
// working log and backup, a new folder of the copy, and each step of an INI file's replacement.
const KillPoint kEdgePoints[] = {
    {"WorkingLogOpened", "log-opened", false, kInstall, nullptr, kChangedNothing},
    {"WorkingBackupOpened", "backup-opened", false, kInstall, nullptr, kChangedNothing},
    {"NewFolderRecorded", "folder-recorded", false, kInstall},
    {"NewFolderMade", "folder-made", false, kInstall, &newFolderLeft},
    {"FirstIniKeyRecorded", "ini-recorded", false, kInstall},
    {"IniWorkingFileMade", "ini-working-made", false, kInstall},
    {"IniWorkingFileWritten", "ini-working-written", false, kInstall},
    {"FirstIniKeyChanged", "ini-changed", false, kInstall},
};

constexpr char kNewLogFolder[] = "logs\\run";
constexpr char kUnrecordedFolderRemoved[] = "that an interrupted run made for its working files are recorded only";

bool newLogFolderLeft(const Contents &contents) { return contents.count("logs\\run\\") != 0; }

// The same with the action log and the backup in a folder of two new levels, which the run makes
// before either file is there.
const KillPoint kNewLogFolderPoints[] = {
    {"NewLogFolderMarked", "folder-marked", false, kInstall, nullptr, kUnrecordedFolderRemoved, kNewLogFolder},
    {"NewLogFolderMade", "marked-folders-made", false, kInstall, &newLogFolderLeft, kUnrecordedFolderRemoved,
     kNewLogFolder},
    {"LogInItsNewFolderOpened", "log-opened", false, kInstall, &newLogFolderLeft, kUnrecordedFolderRemoved,
     kNewLogFolder},
    {"BackupBesideTheLogInItsNewFolderOpened", "backup-opened", false, kInstall, &newLogFolderLeft,
     kUnrecordedFolderRemoved, kNewLogFolder},
    {"FirstFileListedAfterTheNewLogFolder", "file-recorded", false, kInstall, &newLogFolderLeft, nullptr,
     kNewLogFolder},
};

std::vector<KillPoint> allKillPoints() {
  std::vector<KillPoint> out(std::begin(kKillPoints), std::end(kKillPoints));
  static std::vector<std::string> names;
  std::vector<KillPoint> edges(std::begin(kEdgePoints), std::end(kEdgePoints));
  edges.insert(edges.end(), std::begin(kNewLogFolderPoints), std::end(kNewLogFolderPoints));
  names.reserve(edges.size());
  for (const KillPoint &point : edges) {
    out.push_back(point);
    KillPoint closed = point;
    names.push_back(std::string(point.name) + "ThenClosedAtTheFirstPage");
    closed.name = names.back().c_str();
    closed.next = NextStep::kClosedThenInstall;
    out.push_back(closed);
  }
  return out;
}

// The product on a machine of the user's: its install folder, its registry key and the
// environment variable it appends to. A fixture names the product and the variable before SetUp.
class KilledMachine : public ::testing::Test {
protected:
  void SetUp() override {
    entryKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wide(product);
    key = "Software\\QuirnTests\\Killed\\" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("QUIRN_KILLED_DIR", app.c_str());
    SetEnvironmentVariableA("QUIRN_KILLED_KEY", key.c_str());
    SetEnvironmentVariableA("QUIRN_KILL_AT", nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, entryKey.c_str());
    variableBefore = machineValue(kEnvironmentKey, wide(variable).c_str());
    prepareMachine();
  }
  void TearDown() override {
    SetEnvironmentVariableA("QUIRN_KILL_AT", nullptr);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, entryKey.c_str());
    if (machineValue(kEnvironmentKey, wide(variable).c_str()) != variableBefore && variableBefore != "<none>")
      setVariable(variableBefore);
    testsupport::removeTree(wide(app));
  }

  // Sets the machine's environment variable that the product appends to.
  void setVariable(const std::string &value) {
    std::wstring text = wide(value);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kEnvironmentKey, wide(variable).c_str(), REG_EXPAND_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  // The machine before the installation: the user's readme, a 20 MiB data file and an INI file
  // that the product changes, a text file it adds a line to, a note it never touches, a file it copies over, a file and
  // a folder it removes, and a registry value it overwrites.
  void prepareMachine() {
    testsupport::removeTree(wide(app));
    ASSERT_TRUE(CreateDirectoryW(wide(app).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(wide(app + "\\data").c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(app + "\\readme.txt", "the user's own readme"));
    std::string original(20 << 20, '\0');
    for (size_t i = 0; i < original.size(); ++i)
      original[i] = static_cast<char>((i * 31 + i / 4096) & 0xFF);
    ASSERT_TRUE(writeWholeFile(app + "\\data\\big.bin", original));
    ASSERT_TRUE(writeWholeFile(app + "\\user.ini", "[Main]\r\nColour=red\r\n"));
    ASSERT_TRUE(writeWholeFile(app + "\\unicode.ini", kUnicodeIni));
    ASSERT_TRUE(writeWholeFile(app + "\\marked.ini", kMarkedIni));
    ASSERT_TRUE(writeWholeFile(app + "\\notes.txt", "the user's notes"));
    ASSERT_TRUE(writeWholeFile(app + "\\hosts.txt", "127.0.0.1 localhost\r\n"));
    ASSERT_TRUE(writeWholeFile(app + "\\target.ini", "[Main]\r\nOwner=user\r\n"));
    ASSERT_TRUE(writeWholeFile(app + "\\old.txt", "an old file the product removes"));
    // The product's folder of many files is the user's before: its files go through working files
    // in a staging folder, where those of the folder the run makes are made at their names.
    ASSERT_TRUE(CreateDirectoryW(wide(app + "\\parts").c_str(), nullptr));
    for (const char *folder : {"\\cache", "\\cache\\parts", "\\cache\\empty"})
      ASSERT_TRUE(CreateDirectoryW(wide(app + folder).c_str(), nullptr)) << folder;
    ASSERT_TRUE(writeWholeFile(app + "\\cache\\index.dat", "the cache's index"));
    ASSERT_TRUE(writeWholeFile(app + "\\cache\\parts\\1.dat", "a part"));
    UniqueKey opened;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              opened.put(), nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(opened.get(), "Setting", 0, REG_SZ, reinterpret_cast<const BYTE *>("old"), 4);
    before = folderContents(app);
  }

  // Packs the product under this test's product name, appending to its variable, with the action
  // log and the backup in `logFolder` below the install folder when that is not empty, into this
  // test's folder, as the build packs killed-setup.exe; the runs after it install that product.
  void packProduct(const std::string &logFolder) {
    const std::string fixtures = testsupport::windowsPath(QUIRN_FIXTURES_DIR "/killed/");
    std::string description = readWholeFile(fixtures + "install.xml");
    ASSERT_FALSE(description.empty());
    auto replaceAll = [&](const std::string &from, const std::string &to) {
      size_t found = 0;
      for (size_t at = description.find(from); at != std::string::npos; at = description.find(from, at + to.size())) {
        description.replace(at, from.size(), to);
        ++found;
      }
      EXPECT_GT(found, 0u) << from << " is not in the description";
    };
    replaceAll(std::string("<Fullname>") + kProduct + "<", "<Fullname>" + product + "<");
    replaceAll("VarName=\"Path\"", "VarName=\"" + variable + "\"");
    if (!logFolder.empty())
      for (const char *text : {"[INSTALLDIR]\\uninstall.log<", "[INSTALLDIR]\\uninstall.bak<",
                               "\"[INSTALLDIR]\">uninstall.log<", "\"[INSTALLDIR]\">uninstall.bak<"}) {
        std::string moved = text;
        moved.insert(moved.find(']') + 1, "\\" + logFolder);
        replaceAll(text, moved);
      }
    const std::string written = packed.file("install.xml");
    ASSERT_TRUE(writeWholeFile(written, description));
    const std::string installer = testsupport::testInstallerPath();
    setup = packed.file("setup.exe");
    auto run =
        testsupport::runProcess(testsupport::windowsPath(QUIRN_PACKER_EXE),
                                {"--out",         setup,
                                 "--installer",   installer,
                                 "--level",       "1",
                                 "--description", written,
                                 "--file",        "readme.txt=" + fixtures + "readme.txt",
                                 "--file",        "big.bin=" + testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/big.bin"),
                                 "--file",        "settings.ini=" + fixtures + "settings.ini",
                                 "--file",        "change.txt=" + fixtures + "change.txt",
                                 "--file",        "QuirnKilledUninstall.exe=" + installer,
                                 "--file",        "uninstall.xml=" + written});
    ASSERT_TRUE(run.started && run.exitCode == 0) << run.out << run.err;
  }

  // Runs the installer (the tests' build unless `release`); -1000 when it did not start.
  long install(const char *killAt = nullptr, bool release = false) {
    SetEnvironmentVariableA("QUIRN_KILL_AT", killAt);
    auto run = testsupport::runProcess(
        release ? testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/killed-release-setup.exe") : setup,
        {"-auto", "-debug=1"}, {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    SetEnvironmentVariableA("QUIRN_KILL_AT", nullptr);
    if (!run.started)
      return -1000;
    lastLog = testsupport::readDebugLogs(temp.path());
    return run.exitCode;
  }

  // Runs the command of the product's Uninstall entry as Windows does; it waits for its copy and
  // ends with the copy's code: 0, or the kill's 99 when the copy (a killable build) was killed at
  // a point of its own. False when there is no entry or the runs did not end within two minutes.
  bool uninstallFromTheEntry(const char *killAt = nullptr, bool killable = true) {
    std::string command = machineValue(entryKey.c_str(), L"UninstallString");
    if (command == "<none>")
      return false;
    ScratchFolder uninstallTemp;
    // The uninstaller's copy signals the machine-wide event that the direct-uninstaller tests
    // wait for: it runs under the machine lock.
    sampleproduct::MachineLock lock;
    SetEnvironmentVariableA("QUIRN_KILL_AT", killAt);
    long code = sampleproduct::runCommandLine(command + " -auto", uninstallTemp.path());
    SetEnvironmentVariableA("QUIRN_KILL_AT", nullptr);
    if (code == -1001)
      return false;
    EXPECT_EQ(code, killAt && killable ? 99 : 0) << "the command ends with the code of its copy";
    return true;
  }

  bool entryExists() {
    UniqueKey opened;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, entryKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, opened.put()) ==
           ERROR_SUCCESS;
  }

  // The machine is as before the first installation.
  void expectAsBefore() {
    std::map<std::string, std::string> now = folderContents(app);
    EXPECT_EQ(now.size(), before.size());
    for (const auto &file : before)
      EXPECT_TRUE(now.count(file.first) && now[file.first] == file.second) << file.first << " differs or is gone";
    for (const auto &file : now)
      EXPECT_TRUE(before.count(file.first)) << file.first << " is left";
    UniqueKey opened;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, opened.put()),
              ERROR_SUCCESS);
    opened.reset();
    EXPECT_EQ(machineValue(wide(key).c_str(), L"Setting"), "old");
    for (const char *made : {"\\Created", "\\Made"}) {
      EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (key + made).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, opened.put()),
                ERROR_FILE_NOT_FOUND)
          << made;
    }
    EXPECT_EQ(machineValue(kEnvironmentKey, wide(variable).c_str()), variableBefore) << variable;
    EXPECT_FALSE(entryExists());
  }

  std::string product = kProduct;
  std::string variable = "Path";
  std::wstring entryKey;
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  ScratchFolder temp;
  ScratchFolder packed;
  std::string setup = testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/killed-setup.exe");
  std::string app = outside.file("app");
  std::string key;
  std::string variableBefore;
  std::string lastLog;
  std::map<std::string, std::string> before;
};

// The built product, "Quirn Killed Test", which appends to the machine's Path: one test at a
// time has it.
class KilledProduct : public KilledMachine {
protected:
  sampleproduct::MachineLock lock;
};

// A product of each row's own, with an environment variable of its own, so that the rows run
// beside each other.
class KilledAnywhere : public KilledMachine, public ::testing::WithParamInterface<KillPoint> {
protected:
  void SetUp() override {
    product = std::string(kProduct) + " " + GetParam().name;
    variable = std::string("QuirnKilled") + GetParam().name;
    // The user's own value, which the product appends to.
    setVariable("C:\\Tools\\bin;C:\\Tools\\lib");
    KilledMachine::SetUp();
    ASSERT_NO_FATAL_FAILURE(packProduct(GetParam().logFolder ? GetParam().logFolder : ""));
  }
  void TearDown() override {
    KilledMachine::TearDown();
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kEnvironmentKey, wide(variable).c_str());
  }
};

TEST_P(KilledAnywhere, TheUsersNextStepLeavesTheMachineAsBefore) {
  const KillPoint &point = GetParam();
  if (point.reinstallation) {
    ASSERT_EQ(install(), 0) << lastLog;
    EXPECT_EQ(install(point.point), 99) << "the run did not reach " << point.point << "\n" << lastLog;
  } else if (!point.uninstallation) {
    EXPECT_EQ(install(point.point), 99) << "the run did not reach " << point.point << "\n" << lastLog;
    EXPECT_FALSE(entryExists()) << "a killed installation registers nothing";
    if (point.left) {
      EXPECT_TRUE(point.left(folderContents(app))) << "the kill left what the row names";
    }
  } else {
    ASSERT_EQ(install(), 0) << lastLog;
    ASSERT_TRUE(uninstallFromTheEntry(point.point));
  }
  if (point.next == NextStep::kInstallThenUninstall || point.next == NextStep::kClosedThenInstall) {
    ASSERT_FALSE(point.uninstallation && entryExists()) << "the run did not reach " << point.point;
    // Closed at its first page, the installer has undone the killed run at its start.
    if (point.next == NextStep::kClosedThenInstall) {
      ASSERT_EQ(install("first-page"), 99) << lastLog;
    }
    std::string nextLog = lastLog;
    ASSERT_EQ(install(), 0) << lastLog;
    if (point.next == NextStep::kInstallThenUninstall)
      nextLog = lastLog;
    bool reverted = nextLog.find("Reverting the interrupted installation") != std::string::npos ||
                    nextLog.find("Uninstalling the earlier installation") != std::string::npos ||
                    nextLog.find(kUnrecordedFolderRemoved) != std::string::npos;
    // Killed before its first change or after its last one, a run leaves nothing to undo.
    std::string at = point.point;
    EXPECT_TRUE(reverted || at == "startup" || at == "replay-directories")
        << "the next run undoes what the killed one left before anything else\n"
        << nextLog;
    if (point.says) {
      EXPECT_NE(nextLog.find(point.says), std::string::npos) << nextLog;
    }
    ASSERT_TRUE(uninstallFromTheEntry());
  } else {
    // The killed uninstallation keeps its entry and its command.
    ASSERT_TRUE(entryExists()) << "the killed uninstallation stranded its entry";
    // Closed at its first page, the uninstaller has finished the killed run before it.
    ASSERT_TRUE(uninstallFromTheEntry(point.next == NextStep::kUninstallerClosed ? "first-page" : nullptr));
  }
  expectAsBefore();
}

// The shipped build of the same product (installer and uninstaller) with the kill switches set
// in its environment, as a user's unelevated program can set them for the elevated run: it
// neither ends nor stops at the points, installs, and its entry's command uninstalls.
TEST_F(KilledProduct, TheShippedBuildIgnoresTheKillSwitches) {
  SetEnvironmentVariableA("QUIRN_PAUSE_AT", "file-begun:3600000");
  EXPECT_EQ(install("file-recorded", true), 0) << lastLog;
  EXPECT_TRUE(entryExists());
  EXPECT_TRUE(uninstallFromTheEntry("marker-written", false));
  SetEnvironmentVariableA("QUIRN_PAUSE_AT", nullptr);
  expectAsBefore();
}

// The shipped installer holds no code that reads the switches; the tests' build does.
TEST(KillSwitches, OnlyTheTestsBuildReadsThem) {
  const std::string shipped = readWholeFile(testsupport::installerPath());
  const std::string tests = readWholeFile(testsupport::testInstallerPath());
  ASSERT_FALSE(shipped.empty());
  ASSERT_FALSE(tests.empty());
  for (const char *name : {"QUIRN_KILL_AT", "QUIRN_PAUSE_AT"}) {
    EXPECT_EQ(shipped.find(name), std::string::npos) << name << " is read by the shipped installer";
    EXPECT_NE(tests.find(name), std::string::npos) << name << " is missing from the tests' build";
  }
}

// What Windows' own reader gives for the key.
std::string profileValue(const std::string &path, const wchar_t *section, const wchar_t *key) {
  wchar_t value[256];
  GetPrivateProfileStringW(section, key, L"<none>", value, 256, wide(path).c_str());
  return narrow(value);
}

// The product's changes, INI keys in the user's UTF-16 and UTF-8-with-mark files among them, are
// made (the INI keys in each file's own encoding, as Windows' reader reads them); the entry's
// uninstall gives every file back byte for byte.
TEST_F(KilledProduct, ItsChangesAreMadeAndTheUninstallationGivesTheMachineBack) {
  ASSERT_EQ(install(), 0) << lastLog;
  EXPECT_EQ(profileValue(app + "\\user.ini", L"Main", L"Colour"), "green");
  EXPECT_EQ(profileValue(app + "\\user.ini", L"Main", L"Added"), "yes");
  for (const char *file : {"\\unicode.ini", "\\marked.ini"}) {
    EXPECT_EQ(profileValue(app + file, L"Main", L"Colour"), "gr\xc3\xbcn") << file;
  }
  EXPECT_EQ(readWholeFile(app + "\\unicode.ini").substr(0, 2), "\xff\xfe");
  EXPECT_EQ(readWholeFile(app + "\\marked.ini").substr(0, 3), "\xef\xbb\xbf");
  EXPECT_NE(GetFileAttributesW(wide(app + "\\links\\Killed readme.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(readWholeFile(app + "\\hosts.txt"), "127.0.0.1 localhost\r\n127.0.0.1 quirn.killed\r\n");
  {
    UniqueKey made;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (key + "\\Made").c_str(), 0, KEY_READ | KEY_WOW64_64KEY, made.put()),
              ERROR_SUCCESS);
  }
  EXPECT_NE(machineValue(kEnvironmentKey, wide(variable).c_str()).find(app + "\\bin"), std::string::npos);
  EXPECT_EQ(machineValue(wide(key).c_str(), L"Setting"), "new");
  ASSERT_TRUE(uninstallFromTheEntry());
  expectAsBefore();
}

// Every point at which the journal lets a change go after its records is one the harness kills at,
// in the run that passes it.
TEST(KillHarness, KillsAtEveryPointTheJournalPasses) {
  const std::vector<KillPoint> points = allKillPoints();
  for (const JournalPointRow &row : kJournalPoints) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    const bool reinstallation = row.run == JournalRun::kEarlierRemoval;
    bool killed = false;
    for (const KillPoint &point : points) {
      const std::string at = point.point;
      killed |= !point.uninstallation && point.reinstallation == reinstallation &&
                (at == name || at.rfind(name + ":", 0) == 0);
    }
    EXPECT_TRUE(killed) << "no row of the harness kills the installation at " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachPoint, KilledAnywhere, ::testing::ValuesIn(allKillPoints()),
                         [](const ::testing::TestParamInfo<KillPoint> &info) { return std::string(info.param.name); });

} // namespace
