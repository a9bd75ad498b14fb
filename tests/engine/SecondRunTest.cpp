// A product of its own installed, installed again and upgraded by the real installer while the
// user keeps files of their own in the folders it made, with the previous-installation check and
// UseOld on and off: a second run that ends 0 installs its version and keeps the user's files, one
// that fails, is cancelled by Ctrl-C in its copy or is killed leaves the earlier installation whole
// (its machine-wide variable too), one that cannot stop any more says so and ends installed, and
// the uninstallation through the Uninstall entry leaves only the user's files.
#include "foundation/ProcessStart.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::folderContents;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

const wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quirn Second Run Test";
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char kUserData[] = "the user's own data";
const char kUserNotes[] = "the user's own notes";

std::string fixture(const char *name) { return readWholeFile(std::string(QUIRN_FIXTURES_DIR "/secondrun/") + name); }

std::string storedValue(const std::string &key, const char *name) {
  char data[4096];
  DWORD size = sizeof data;
  if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return "<none>";
  return data;
}

BOOL WINAPI ignoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

// The product's machine-wide variable as the registry holds it; "<none>" when it is not there.
std::string environmentVariable() {
  wchar_t data[4096] = L"";
  DWORD size = sizeof data - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"QUIRN_SECONDRUN_PATH",
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, data, &size) != ERROR_SUCCESS)
    return "<none>";
  return WideNarrowString(data).narrow();
}

struct RunOutcome {
  long exitCode;
  std::string output; // standard output and error
  std::string log;    // the debug log
};

class SecondRunMachine {
protected:
  void prepare() {
    // The product makes its own key, one level below a key that is there.
    UniqueKey parent;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QuirnTests\\SecondRun", 0, nullptr, 0, KEY_WRITE, nullptr,
                              parent.put(), nullptr),
              ERROR_SUCCESS);
    key = "Software\\QuirnTests\\SecondRun\\" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("QUIRN_SECONDRUN_DIR", app.c_str());
    SetEnvironmentVariableA("QUIRN_SECONDRUN_KEY", key.c_str());
    clean();
  }
  void clean() {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, KEY_WOW64_64KEY, 0);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"QUIRN_SECONDRUN_PATH");
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    testsupport::removeTree(sampleproduct::wide(app));
    testsupport::removeTree(sampleproduct::wide(otherDefault));
    SetEnvironmentVariableA("QUIRN_SECONDRUN_DIR", app.c_str());
  }

  // Runs version 1 or 2 unattended, with the check and UseOld as the row sets them.
  RunOutcome install(int version, const std::vector<std::string> &options = {}, const char *killAt = nullptr) {
    ScratchFolder temp;
    SetEnvironmentVariableA("QUIRN_KILL_AT", killAt);
    std::vector<std::string> arguments = options;
    arguments.push_back("-auto");
    arguments.push_back("-debug=1");
    auto result = testsupport::runProcess(
        testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/secondrun-" + std::to_string(version) + ".exe"), arguments,
        {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    SetEnvironmentVariableA("QUIRN_KILL_AT", nullptr);
    EXPECT_TRUE(result.started);
    return {result.exitCode, result.out + result.err, testsupport::readDebugLogs(temp.path())};
  }

  // Runs version 1 or 2 unattended on this process's console as install() does, with the pause
  // point set, and presses Ctrl-C as a person does once `ready` holds for its debug log. `why`
  // says why no Ctrl-C could be sent (the outcome's code is then -1).
  RunOutcome installAndPressCtrlC(int version, const std::vector<std::string> &options, const char *pauseAt,
                                  const std::function<bool(const std::string &log)> &ready, std::string &why) {
    if (!GetConsoleWindow()) {
      // The console this program was started with has no window and takes no Ctrl-C of its own:
      // a console of its own is made, this program's standard streams kept.
      const HANDLE streams[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                GetStdHandle(STD_ERROR_HANDLE)};
      FreeConsole();
      const bool made = AllocConsole() != FALSE;
      SetStdHandle(STD_INPUT_HANDLE, streams[0]);
      SetStdHandle(STD_OUTPUT_HANDLE, streams[1]);
      SetStdHandle(STD_ERROR_HANDLE, streams[2]);
      if (!made) {
        why = "no console to send Ctrl-C to";
        return {-1, "", ""};
      }
    }
    SetConsoleCtrlHandler(ignoreCtrlC, TRUE);
    ScratchFolder temp;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const std::string outPath = temp.file("output.txt");
    UniqueFileHandle out(CreateFileW(sampleproduct::wide(outPath).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
    UniqueFileHandle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = out.get();
    std::string line =
        "\"" + testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/secondrun-" + std::to_string(version) + ".exe") + "\"";
    for (const std::string &option : options)
      line += " " + option;
    line += " -auto -debug=3";
    std::wstring command = sampleproduct::wide(line);
    SetEnvironmentVariableA("QUIRN_PAUSE_AT", pauseAt);
    std::wstring environment = sampleproduct::environmentWithTemp(temp.path());
    SetEnvironmentVariableA("QUIRN_PAUSE_AT", nullptr);
    UniqueProcessInformation process;
    BOOL created = startProcess(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                &environment[0], nullptr, &startup, process.put());
    in.reset();
    out.reset();
    if (!created) {
      ADD_FAILURE() << "the installer could not be started: " << GetLastError();
      return {-1, "", ""};
    }
    bool cued = false;
    for (int waited = 0; waited < 60000 && !cued; waited += 50) {
      if (WaitForSingleObject(process.process(), 0) == WAIT_OBJECT_0)
        break;
      cued = ready(testsupport::readDebugLogs(temp.path()));
      if (!cued)
        Sleep(50);
    }
    bool sent = cued && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    if (!sent) {
      why = cued ? "GenerateConsoleCtrlEvent failed" : "the run never came where Ctrl-C is pressed";
      TerminateProcess(process.process(), 99);
    }
    if (WaitForSingleObject(process.process(), 120000) != WAIT_OBJECT_0) {
      why = "Ctrl-C did not end the run";
      TerminateProcess(process.process(), 98);
      sent = false;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.process(), &code);
    process.reset();
    RunOutcome outcome{sent ? static_cast<long>(code) : -1, testsupport::readWholeFile(outPath),
                       testsupport::readDebugLogs(temp.path())};
    return outcome;
  }

  // The command of the product's Uninstall entry as Windows starts it, unattended: its exit code
  // (the code of the copy it waits for; -1000 when it could not start) and its runs' debug logs.
  RunOutcome uninstallFromTheEntry() {
    ScratchFolder temp;
    UniqueProcessInformation parent;
    if (!sampleproduct::startEntryCommand(kEntryKey, L" -auto -debug=1", temp.path(), parent))
      return {-1000, "", ""};
    long code = sampleproduct::waitWithItsCopies(parent.process());
    parent.reset();
    return {code, "", testsupport::readDebugLogs(temp.path())};
  }

  // The program that the entry's command starts: the text between its first quotes.
  std::string entryProgram() {
    wchar_t command[4096] = L"";
    DWORD bytes = sizeof command - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kEntryKey, L"UninstallString", RRF_RT_REG_SZ, nullptr, command, &bytes) !=
        ERROR_SUCCESS)
      return "<no entry>";
    std::string text = WideNarrowString(command).narrow();
    size_t end = text.find('"', 1);
    return text.empty() || text[0] != '"' || end == std::string::npos ? text : text.substr(1, end - 1);
  }

  // Version 1 installed with the check as given and UseOld on, the user's file put into its bin.
  void installTheFirstVersionWithTheUsersFile(const char *check) {
    SetEnvironmentVariableA("QUIRN_SECONDRUN_CHECK", check);
    SetEnvironmentVariableA("QUIRN_SECONDRUN_USEOLD", "1");
    RunOutcome first = install(1);
    ASSERT_EQ(first.exitCode, 0) << first.output << first.log;
    ASSERT_TRUE(writeWholeFile(app + "\\bin\\mydata.txt", kUserData));
  }

  // The entry's command started at once after a kill: the program it names is there, and it ends
  // 0; its outcome.
  RunOutcome expectTheEntryToUninstall(const std::string &killedLog) {
    const std::string program = entryProgram();
    EXPECT_NE(GetFileAttributesW(sampleproduct::wide(program).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the entry's program " << program << " is not there";
    RunOutcome uninstalled = uninstallFromTheEntry();
    EXPECT_EQ(uninstalled.exitCode, 0) << killedLog << uninstalled.log;
    return uninstalled;
  }

  // Only the user's file stays, in the folder that holds it.
  std::map<std::string, std::string> onlyTheUsersFile() const {
    return {{"bin\\", ""},
            {"bin\\mydata.txt", kUserData},
            {"value Version", "<none>"},
            {"variable", "<none>"},
            {"entry", "<none>"}};
  }

  // The files below the product folder, the value, and whether the entry is there.
  std::map<std::string, std::string> machine() {
    std::map<std::string, std::string> state = folderContents(app);
    // Large files (the uninstaller, the backup) compare by their size and a hash of their bytes.
    for (auto &file : state)
      if (file.second.size() > 200)
        file.second = std::to_string(file.second.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>()(file.second));
    state["value Version"] = storedValue(key, "Version");
    state["variable"] = environmentVariable();
    state["entry"] = sampleproduct::keyExists(kEntryKey) ? "there" : "<none>";
    return state;
  }

  // What version 1 or 2 leaves, with the user's files beside it.
  void expectInstalled(int version) {
    std::map<std::string, std::string> now = machine();
    EXPECT_EQ(now["bin\\app.txt"], fixture(version == 1 ? "app-1.txt" : "app-2.txt"));
    EXPECT_EQ(now.count("bin\\tool.txt"), version == 1 ? 1u : 0u);
    EXPECT_EQ(now.count("bin\\extra.txt"), version == 2 ? 1u : 0u);
    EXPECT_EQ(now["samples\\sample.txt"], fixture("sample.txt"));
    EXPECT_EQ(now.count("links\\App.lnk"), 1u);
    EXPECT_EQ(now.count("uninstall.log"), 1u);
    EXPECT_EQ(now.count("uninstall.bak"), 1u);
    EXPECT_EQ(now["value Version"], std::to_string(version) + " in " + app);
    EXPECT_EQ(now["variable"], app + "\\bin");
    EXPECT_EQ(now["entry"], "there");
    EXPECT_EQ(now["bin\\mydata.txt"], kUserData);
    EXPECT_EQ(now["samples\\notes.txt"], kUserNotes);
  }

  sampleproduct::MachineLock lock;
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  std::string app = outside.file("app");
  // The default folder of the runs after the first one of a product the user put elsewhere.
  std::string otherDefault = outside.file("default");
  std::string key;
};

// A test of the machine, of gtest's `Base`: the machine prepared before, cleaned after.
template <typename Base> class SecondRunFixture : public SecondRunMachine, public Base {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare()); }
  void TearDown() override { clean(); }
};

// A row of the runs that end 0: the previous-installation check, UseOld and the options.
struct KeptRow {
  const char *name;
  const char *check;
  const char *useOld;
  std::vector<std::string> options;
};

void PrintTo(const KeptRow &row, std::ostream *out) { *out << row.name; }

using SecondRunKeeps = SecondRunFixture<::testing::TestWithParam<KeptRow>>;

// Installed, the user's files put into two folders the product made, installed again and then
// upgraded to a version that drops, adds and changes a file: each run ends 0 with the version it
// installs; the uninstallation then leaves the user's files in their folders and nothing else.
TEST_P(SecondRunKeeps, UsersFilesInMadeFoldersStayThroughReinstallUpgradeAndUninstall) {
  const KeptRow &row = GetParam();
  SetEnvironmentVariableA("QUIRN_SECONDRUN_CHECK", row.check);
  SetEnvironmentVariableA("QUIRN_SECONDRUN_USEOLD", row.useOld);
  RunOutcome first = install(1, row.options);
  ASSERT_EQ(first.exitCode, 0) << first.output << first.log;
  ASSERT_TRUE(writeWholeFile(app + "\\bin\\mydata.txt", kUserData));
  ASSERT_TRUE(writeWholeFile(app + "\\samples\\notes.txt", kUserNotes));
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    RunOutcome again = install(version, row.options);
    EXPECT_EQ(again.exitCode, 0) << again.output << again.log;
    EXPECT_EQ(again.log.find("ERROR: "), std::string::npos) << again.log;
    EXPECT_NE(again.output.find("Automatic installation was successful!"), std::string::npos) << again.output;
    expectInstalled(version);
  }
  EXPECT_EQ(sampleproduct::runEntryCommandForItsChild(kEntryKey), 0);
  EXPECT_EQ(machine(), (std::map<std::string, std::string>{{"bin\\", ""},
                                                           {"bin\\mydata.txt", kUserData},
                                                           {"samples\\", ""},
                                                           {"samples\\notes.txt", kUserNotes},
                                                           {"value Version", "<none>"},
                                                           {"variable", "<none>"},
                                                           {"entry", "<none>"}}));
}

const KeptRow kKeptRows[] = {
    {"CheckOffUseOldOn", "0", "1", {}},
    {"CheckOnUseOldOffBackup", "1", "0", {"-backup=1"}},
    {"CheckOnUseOldOn", "1", "1", {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecondRunKeeps, ::testing::ValuesIn(kKeptRows),
                         [](const ::testing::TestParamInfo<KeptRow> &info) { return std::string(info.param.name); });

enum class Ending { kHeldProductFile, kHeldFileInTheWay, kKilled, kCtrlCInTheCopy };

// What the user does after a killed run: starts the installer again, or the Uninstall entry's
// command as the list of installed programs does, or that command when the program it starts
// holds no installation (as after a run whose payload was a file of its own).
enum class Next { kInstaller, kEntry, kEntryWithoutPayload };

// A row of the runs that fail or are killed: the check, the options, the version of the second
// run and how it ends.
struct FailedRow {
  const char *name;
  const char *check;
  std::vector<std::string> options;
  int version;
  Ending ending;
  const char *killAt;
  // The first run's folder is not the default of the later runs, as a folder the user chose:
  // only UseOld brings them back to it.
  bool chosenFolder;
  Next next = Next::kInstaller;
  // What the entry's command says of the killed run (Next::kEntry).
  const char *entrySays = "The earlier installation is back";
};

void PrintTo(const FailedRow &row, std::ostream *out) { *out << row.name; }

using SecondRunFails = SecondRunFixture<::testing::TestWithParam<FailedRow>>;

// A reinstall or an upgrade that fails (a held file of the product, which the removal of the
// earlier installation cannot delete, or a held file of the user's where the new version puts
// one) or that is killed in its copy takes back the removal of the earlier installation with its
// own changes: afterwards the earlier installation is there as it was, every file with its bytes,
// its log, backup, shortcut, value and entry, and the entry's command removes it. After a kill,
// the entry's command started at once (not the installer) takes the killed run back itself and
// then removes the installation as well.
TEST_P(SecondRunFails, TheEarlierInstallationIsWholeAndItsEntryRemovesIt) {
  const FailedRow &row = GetParam();
  SetEnvironmentVariableA("QUIRN_SECONDRUN_CHECK", row.check);
  SetEnvironmentVariableA("QUIRN_SECONDRUN_USEOLD", "1");
  RunOutcome first = install(1, row.options);
  ASSERT_EQ(first.exitCode, 0) << first.output << first.log;
  ASSERT_TRUE(writeWholeFile(app + "\\bin\\mydata.txt", kUserData));
  const std::string held = app + (row.ending == Ending::kHeldProductFile ? "\\bin\\app.txt" : "\\bin\\extra.txt");
  if (row.ending == Ending::kHeldFileInTheWay) {
    ASSERT_TRUE(writeWholeFile(held, kUserNotes));
  }
  const std::map<std::string, std::string> before = machine();
  ASSERT_EQ(before.at("entry"), "there");
  if (row.chosenFolder)
    SetEnvironmentVariableA("QUIRN_SECONDRUN_DIR", otherDefault.c_str());

  RunOutcome second;
  if (row.ending == Ending::kKilled) {
    second = install(row.version, row.options, row.killAt);
    EXPECT_EQ(second.exitCode, 99) << "the run did not reach " << row.killAt << "\n" << second.log;
    if (row.next == Next::kEntry) {
      RunOutcome uninstalled = expectTheEntryToUninstall(second.log);
      EXPECT_NE(uninstalled.log.find(row.entrySays), std::string::npos) << uninstalled.log;
      EXPECT_EQ(machine(), onlyTheUsersFile()) << uninstalled.log;
      EXPECT_TRUE(folderContents(otherDefault).empty()) << "nothing goes into the default folder";
      return;
    }
    if (row.next == Next::kEntryWithoutPayload) {
      const std::string program = entryProgram();
      ASSERT_TRUE(CopyFileW(sampleproduct::wide(testsupport::testInstallerPath()).c_str(),
                            sampleproduct::wide(program).c_str(), FALSE))
          << program << ": " << GetLastError();
      // It says what happened and what to do, ends non-zero and uninstalls nothing.
      RunOutcome refused = uninstallFromTheEntry();
      EXPECT_NE(refused.exitCode, 0) << refused.log;
      EXPECT_NE(refused.log.find("was interrupted while it replaced the installation that this entry uninstalls"),
                std::string::npos)
          << refused.log;
      EXPECT_NE(refused.log.find("Run the product's installer again"), std::string::npos) << refused.log;
      EXPECT_EQ(machine().count("uninstall.log.undone"), 1u) << "the journal stays for the installer";
    }
    // The next start of the installer takes back what the killed run did, before its first page.
    RunOutcome next = install(row.version, row.options, "first-page");
    EXPECT_EQ(next.exitCode, 99) << next.log;
    EXPECT_NE(next.log.find("The earlier installation is back"), std::string::npos) << next.log;
  } else if (row.ending == Ending::kCtrlCInTheCopy) {
    // Each file of the copy waits a moment, so that Ctrl-C comes while the copy runs.
    std::string why;
    second = installAndPressCtrlC(
        row.version, row.options, "file-begun:300",
        [](const std::string &log) { return log.find("Copying the files") != std::string::npos; }, why);
    if (second.exitCode == -1 &&
        (why.find("GenerateConsoleCtrlEvent") != std::string::npos || why.find("no console") != std::string::npos))
      GTEST_SKIP() << why;
    ASSERT_NE(second.exitCode, -1) << why << "\n" << second.output << second.log;
    EXPECT_EQ(second.exitCode, 1602) << second.output << second.log;
    EXPECT_NE(second.output.find("Stopping the installation and undoing what it did"), std::string::npos)
        << second.output;
    EXPECT_NE(second.log.find("The earlier installation is back"), std::string::npos) << second.log;
    EXPECT_EQ(second.output.find("successful"), std::string::npos) << second.output;
  } else {
    UniqueFileHandle holding(CreateFileW(sampleproduct::wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holding) << GetLastError();
    second = install(row.version, row.options);
    EXPECT_EQ(second.exitCode, 1603) << second.output << second.log;
    EXPECT_NE(second.log.find("The earlier installation is back"), std::string::npos) << second.log;
    EXPECT_NE(second.output.find(held), std::string::npos) << "the held file is named\n" << second.output;
    EXPECT_EQ(second.output.find("successful"), std::string::npos) << second.output;
  }
  EXPECT_EQ(machine(), before) << second.log;
  EXPECT_TRUE(folderContents(otherDefault).empty()) << "nothing goes into the default folder";
  EXPECT_EQ(sampleproduct::runEntryCommandForItsChild(kEntryKey), 0);
  std::map<std::string, std::string> left = onlyTheUsersFile();
  if (row.ending == Ending::kHeldFileInTheWay)
    left["bin\\extra.txt"] = kUserNotes;
  EXPECT_EQ(machine(), left);
}

const FailedRow kFailedRows[] = {
    {"UpgradeHeldProductFileCheckOff", "0", {}, 2, Ending::kHeldProductFile, nullptr, false},
    {"UpgradeHeldFileInTheWayCheckOnBackup", "1", {"-backup=1"}, 2, Ending::kHeldFileInTheWay, nullptr, false},
    {"ReinstallKilledInTheCopyCheckOff", "0", {}, 1, Ending::kKilled, "file-begun:1", false},
    {"UpgradeKilledInTheCopyCheckOn", "1", {}, 2, Ending::kKilled, "file-begun:1", false},
    {"UpgradeKilledInTheRemovalOfTheEarlierInstallation",
     "0",
     {},
     2,
     Ending::kKilled,
     "removal-file-recorded:4",
     false},
    {"UpgradeOfAChosenFolderKilledInTheCopyCheckOn", "1", {}, 2, Ending::kKilled, "file-begun:1", true},
    // Killed before its first file: the removal has taken the description copy the journal names.
    {"UpgradeOfAChosenFolderKilledAtItsFirstFileCheckOn", "1", {}, 2, Ending::kKilled, "file-begun", true},
    // Killed once the entry's command is listed, before the entry is pointed at the run's stand-in.
    {"UpgradeKilledPointingTheEntryAtItsStandIn", "0", {}, 2, Ending::kKilled, "removal-entry-recorded", false},
    {"ReinstallKilledInTheCopyThenUninstalledFromTheEntry",
     "0",
     {},
     1,
     Ending::kKilled,
     "file-begun:1",
     false,
     Next::kEntry},
    {"UpgradeKilledInTheCopyThenUninstalledFromTheEntry",
     "1",
     {},
     2,
     Ending::kKilled,
     "file-begun:1",
     false,
     Next::kEntry},
    {"UpgradeKilledPointingTheEntryAtItsStandInThenUninstalledFromTheEntry",
     "0",
     {},
     2,
     Ending::kKilled,
     "removal-entry-recorded",
     false,
     Next::kEntry,
     "of a removal that took nothing is removed"},
    {"UpgradeKilledAtTheRemovalsFirstFileThenUninstalledFromTheEntry",
     "0",
     {},
     2,
     Ending::kKilled,
     "removal-file-recorded",
     false,
     Next::kEntry},
    {"UpgradeKilledInTheRemovalThenUninstalledFromTheEntry",
     "0",
     {},
     2,
     Ending::kKilled,
     "removal-file-recorded:4",
     false,
     Next::kEntry},
    {"UpgradeOfAChosenFolderKilledInTheCopyThenUninstalledFromTheEntry",
     "1",
     {},
     2,
     Ending::kKilled,
     "file-begun:1",
     true,
     Next::kEntry},
    {"UpgradeOfAChosenFolderKilledAtItsFirstFileThenUninstalledFromTheEntry",
     "1",
     {},
     2,
     Ending::kKilled,
     "file-begun",
     true,
     Next::kEntry},
    {"UpgradeKilledInTheCopyThenTheEntryWithoutPayloadSaysSo",
     "1",
     {},
     2,
     Ending::kKilled,
     "file-begun:1",
     false,
     Next::kEntryWithoutPayload},
    {"ReinstallCtrlCInTheCopyCheckOff", "0", {}, 1, Ending::kCtrlCInTheCopy, nullptr, false},
    {"UpgradeCtrlCInTheCopyCheckOnBackup", "1", {"-backup=1"}, 2, Ending::kCtrlCInTheCopy, nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecondRunFails, ::testing::ValuesIn(kFailedRows),
                         [](const ::testing::TestParamInfo<FailedRow> &info) { return std::string(info.param.name); });

using SecondRunAfterTheCopy = SecondRunFixture<::testing::Test>;

// Ctrl-C once the upgrade has placed its files and its log cannot stop it any more: the console
// says so, the run ends 0 as a success, and the new version is installed with its entry, whose
// command removes it.
TEST_F(SecondRunAfterTheCopy, CtrlCOnceTheUpgradeIsPlacedSaysSoAndTheRunEndsInstalled) {
  ASSERT_NO_FATAL_FAILURE(installTheFirstVersionWithTheUsersFile("1"));
  ASSERT_TRUE(writeWholeFile(app + "\\samples\\notes.txt", kUserNotes));
  const std::string placedLog = app + "\\uninstall.log";
  std::string why;
  // The run holds after it has placed its log, where the Ctrl-C comes.
  RunOutcome second = installAndPressCtrlC(
      2, {}, "log-placed:3000",
      [&](const std::string &log) {
        return log.find("Main installation complete") != std::string::npos &&
               GetFileAttributesW(sampleproduct::wide(placedLog).c_str()) != INVALID_FILE_ATTRIBUTES;
      },
      why);
  if (second.exitCode == -1 &&
      (why.find("GenerateConsoleCtrlEvent") != std::string::npos || why.find("no console") != std::string::npos))
    GTEST_SKIP() << why;
  ASSERT_NE(second.exitCode, -1) << why << "\n" << second.output << second.log;
  EXPECT_EQ(second.exitCode, 0) << second.output << second.log;
  EXPECT_NE(second.output.find("[CTRL-C] The installation is running and can not be aborted!"), std::string::npos)
      << second.output;
  EXPECT_NE(second.output.find("Automatic installation was successful!"), std::string::npos) << second.output;
  expectInstalled(2);
  EXPECT_EQ(sampleproduct::runEntryCommandForItsChild(kEntryKey), 0);
  EXPECT_EQ(machine(), (std::map<std::string, std::string>{{"bin\\", ""},
                                                           {"bin\\mydata.txt", kUserData},
                                                           {"samples\\", ""},
                                                           {"samples\\notes.txt", kUserNotes},
                                                           {"value Version", "<none>"},
                                                           {"variable", "<none>"},
                                                           {"entry", "<none>"}}));
}

// An upgrade killed once it has committed its removal of the earlier installation, before its
// backup and log are placed: the next start of the installer finishes the placement rather than
// bringing the earlier installation back over the new one, and the new version is there whole,
// its entry's command removing it.
TEST_F(SecondRunAfterTheCopy, KilledOnceItsRemovalIsCommittedTheNextStartFinishesTheUpgrade) {
  ASSERT_NO_FATAL_FAILURE(installTheFirstVersionWithTheUsersFile("0"));
  ASSERT_TRUE(writeWholeFile(app + "\\samples\\notes.txt", kUserNotes));
  RunOutcome killed = install(2, {}, "journal-committed");
  ASSERT_EQ(killed.exitCode, 99) << "the run did not reach journal-committed\n" << killed.log;
  EXPECT_EQ(machine().count("uninstall.log.undone.commit"), 1u) << "the kill left the committed journal";
  RunOutcome next = install(2, {}, "first-page");
  EXPECT_EQ(next.exitCode, 99) << next.log;
  EXPECT_NE(next.log.find("Finishing the placement of the run that"), std::string::npos) << next.log;
  EXPECT_EQ(next.log.find("The earlier installation is back"), std::string::npos) << next.log;
  expectInstalled(2);
  EXPECT_EQ(machine().count("uninstall.log.undone.commit"), 0u);
  EXPECT_EQ(machine().count("uninstall.log.undone.bak"), 0u);
  EXPECT_EQ(sampleproduct::runEntryCommandForItsChild(kEntryKey), 0);
  EXPECT_EQ(machine(), (std::map<std::string, std::string>{{"bin\\", ""},
                                                           {"bin\\mydata.txt", kUserData},
                                                           {"samples\\", ""},
                                                           {"samples\\notes.txt", kUserNotes},
                                                           {"value Version", "<none>"},
                                                           {"variable", "<none>"},
                                                           {"entry", "<none>"}}));
}

using SecondRunKeptThenKilled = SecondRunFixture<::testing::TestWithParam<const char *>>;

// An upgrade killed once it has committed its removal of the earlier installation (before its
// backup or log is placed, or after both, before its own entry): the entry's command, started at
// once, runs, finishes the upgrade's placement where it is not finished and removes the new
// version, leaving only the user's files and no stand-in of the upgrade.
TEST_P(SecondRunKeptThenKilled, TheEntrysCommandRemovesTheNewVersion) {
  ASSERT_NO_FATAL_FAILURE(installTheFirstVersionWithTheUsersFile("0"));
  RunOutcome killed = install(2, {}, GetParam());
  ASSERT_EQ(killed.exitCode, 99) << "the run did not reach " << GetParam() << "\n" << killed.log;
  RunOutcome uninstalled = expectTheEntryToUninstall(killed.log);
  EXPECT_EQ(uninstalled.log.find("The earlier installation is back"), std::string::npos) << uninstalled.log;
  EXPECT_EQ(machine(), onlyTheUsersFile()) << uninstalled.log;
}

INSTANTIATE_TEST_SUITE_P(AtEachPoint, SecondRunKeptThenKilled,
                         ::testing::Values("journal-committed", "backup-placed", "log-placed"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name;
                           for (const char *c = info.param; *c; ++c)
                             if (*c != '-')
                               name += (c == info.param || c[-1] == '-') ? static_cast<char>(toupper(*c)) : *c;
                           return name;
                         });

// A reinstall or upgrade of a product the user put elsewhere (UseOld brings the later runs back to
// its folder, whose default is another), killed once it has committed its removal of the earlier
// installation and before its log is placed: the next start of the installer, and the entry's
// command, find the kept run by the entry's log, finish its placement and go on; nothing is
// refused and nothing goes into the default folder.
struct KeptElsewhereRow {
  const char *name;
  int version;
  const char *killAt;
  bool fromTheEntry; // the entry's command next, else the installer
};

void PrintTo(const KeptElsewhereRow &row, std::ostream *out) { *out << row.name; }

using SecondRunKeptElsewhere = SecondRunFixture<::testing::TestWithParam<KeptElsewhereRow>>;

TEST_P(SecondRunKeptElsewhere, TheNextRunFinishesThePlacement) {
  const KeptElsewhereRow &row = GetParam();
  ASSERT_NO_FATAL_FAILURE(installTheFirstVersionWithTheUsersFile("1"));
  ASSERT_TRUE(writeWholeFile(app + "\\samples\\notes.txt", kUserNotes));
  SetEnvironmentVariableA("QUIRN_SECONDRUN_DIR", otherDefault.c_str());
  RunOutcome killed = install(row.version, {}, row.killAt);
  ASSERT_EQ(killed.exitCode, 99) << "the run did not reach " << row.killAt << "\n" << killed.log;
  ASSERT_EQ(machine().count("uninstall.log.undone.commit"), 1u) << "the kill left the committed journal";
  if (row.fromTheEntry) {
    RunOutcome uninstalled = expectTheEntryToUninstall(killed.log);
    EXPECT_NE(uninstalled.log.find("Finishing the placement of the run that"), std::string::npos) << uninstalled.log;
    std::map<std::string, std::string> left = onlyTheUsersFile();
    left["samples\\"] = "";
    left["samples\\notes.txt"] = kUserNotes;
    EXPECT_EQ(machine(), left) << uninstalled.log;
  } else {
    RunOutcome next = install(row.version, {}, "first-page");
    EXPECT_EQ(next.exitCode, 99) << next.output << next.log;
    EXPECT_NE(next.log.find("Finishing the placement of the run that"), std::string::npos) << next.log;
    expectInstalled(row.version);
    EXPECT_EQ(machine().count("uninstall.log.undone.commit"), 0u);
  }
  EXPECT_TRUE(folderContents(otherDefault).empty()) << "nothing goes into the default folder";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SecondRunKeptElsewhere,
    ::testing::Values(KeptElsewhereRow{"ReinstallKilledOnceCommittedThenTheInstaller", 1, "journal-committed", false},
                      KeptElsewhereRow{"ReinstallKilledOnceItsBackupIsPlacedThenTheInstaller", 1, "backup-placed",
                                       false},
                      KeptElsewhereRow{"UpgradeKilledOnceItsBackupIsPlacedThenTheInstaller", 2, "backup-placed", false},
                      KeptElsewhereRow{"UpgradeKilledOnceItsBackupIsPlacedThenTheEntry", 2, "backup-placed", true}),
    [](const ::testing::TestParamInfo<KeptElsewhereRow> &info) { return std::string(info.param.name); });

} // namespace
