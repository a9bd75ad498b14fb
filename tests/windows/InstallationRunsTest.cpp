// Every run after the first on one machine: a second installation over the first, the copy page
// entered twice, a copy that fails and a cancelled copy; after each, one uninstallation (or
// none) leaves files, registry, environment and INI files as they were before the first run.
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/InstallationTestSupport.h"
#include "tests/windows/MappedMachineRoot.h"
#include "windows/SystemEnvironment.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

const char *const kVariables[] = {"QUIRN_TEST_FAULTS_REPLACED", "QUIRN_TEST_FAULTS_CREATED",
                                  "QUIRN_TEST_FAULTS_APPENDED"};

// Everything below the folder: each file with its bytes, each folder as "<folder>".
void listTree(const std::string &folder, const std::string &prefix, std::map<std::string, std::string> &out) {
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(wideString((folder + "\\*").c_str()).c_str(), &data));
  if (!find)
    return;
  do {
    std::string name = WideNarrowString(data.cFileName).narrow();
    if (name == "." || name == "..")
      continue;
    std::string path = folder + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[prefix + name] = "<folder>";
      listTree(path, prefix + name + "\\", out);
    } else {
      out[prefix + name] = readWholeFile(path);
    }
  } while (FindNextFileW(find.get(), &data));
}

// A registry value as type and bytes; "<none>" when it is not there.
std::string registryValue(const std::string &key, const char *name) {
  BYTE data[2048];
  DWORD size = sizeof data, type = 0;
  if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) !=
      ERROR_SUCCESS)
    return "<none>";
  return std::to_string(type) + ":" + std::string(reinterpret_cast<char *>(data), size);
}

// What the product's actions touch, as it is now.
struct MachineState {
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> values;

  static MachineState of(const std::string &app, const std::string &key) {
    MachineState state;
    listTree(app, "", state.files);
    state.values["Setting"] = registryValue(key, "Setting");
    state.values["Sub\\Added"] = registryValue(key + "\\Sub", "Added");
    UniqueKey sub;
    state.values["Sub"] =
        RegOpenKeyExA(HKEY_CURRENT_USER, (key + "\\Sub").c_str(), 0, KEY_READ, sub.put()) == ERROR_SUCCESS ? "key"
                                                                                                           : "<none>";
    for (const char *name : kVariables) {
      UniqueKey environment;
      BYTE data[2048];
      DWORD size = sizeof data, type = 0;
      bool found = RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kSystemEnvironmentKeyPath, 0,
                                 KEY_READ, environment.put()) == ERROR_SUCCESS &&
                   RegQueryValueExA(environment.get(), name, nullptr, &type, data, &size) == ERROR_SUCCESS;
      state.values[name] =
          found ? std::to_string(type) + ":" + std::string(reinterpret_cast<char *>(data), size) : "<none>";
    }
    return state;
  }
};

// A user's machine before the first installation: an INI file whose value ends in blanks, a
// configuration file of the user's own that the product replaces (and backs up), a registry
// value the product overwrites, and environment variables it replaces and appends to (one of
// them plain, which the product's Append does not make expandable).
class InstallationRuns : public ::testing::Test {
protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Setting", REG_SZ, "old", 4), ERROR_SUCCESS);
    installtest::setSystemEnvironmentValue(kVariables[0], "before", REG_EXPAND_SZ);
    installtest::setSystemEnvironmentValue(kVariables[1], nullptr, 0);
    installtest::setSystemEnvironmentValue(kVariables[2], "C:\\x", REG_SZ);
    ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((app + "\\data").c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(app + "\\data\\config.ini", "[main]\r\nkey=the user's own\r\n"));
    ASSERT_TRUE(writeWholeFile(app + "\\user.ini", "[main]\r\nkey=old  \r\n"));
    before = MachineState::of(app, key);
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    for (const char *name : kVariables)
      installtest::setSystemEnvironmentValue(name, nullptr, 0);
  }

  // A new installer of the product with registry, environment and INI actions, as a new run of
  // the installer makes it.
  std::unique_ptr<Wini> load(enginetest::RecordingLog &sink, bool keyGiven = true) {
    auto installer = std::make_unique<Wini>(0, 0, 0);
    installer->setLogConsole(&sink, 1);
    ErrorRef error;
    installer->init(error, testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/install-actions.bin").c_str(), 0,
                    Installer::kInitLoadFiles);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(installer->readFileSets(), 0);
    EXPECT_EQ(installer->readControlVariables(), 0);
    installer->setVariable("INSTALLDIR", app.c_str());
    if (keyGiven)
      installer->setVariable("KEY", key.c_str());
    installer->setVariable("WITH_ENVIRONMENT", "1");
    EXPECT_EQ(installer->uninstallPreviousInstallations(noFrontEnd()), 0);
    return installer;
  }
  // One run of the installer with the product's AdditionalInstall registry actions.
  int install(Wini &installer, InstallerUI *ui) { return installer.performInstallation(ui); }
  // The uninstallation as the uninstaller runs it: a fresh installer replays a copy of the log;
  // the log and the backup go with the rest.
  int uninstall(enginetest::RecordingLog &sink) {
    auto remover = load(sink);
    installtest::RecordingUI ui;
    std::string log = app + "\\uninstall.log", backup = app + "\\uninstall.bak";
    return remover->undoRun(&ui, log.c_str(), backup.c_str(), {log, backup});
  }
  void expectAsBefore() {
    MachineState now = MachineState::of(app, key);
    EXPECT_EQ(now.files, before.files);
    EXPECT_EQ(now.values, before.values);
  }

  installtest::MappedMachineRoot machineRoot;
  ScratchFolder folder;
  std::string app = folder.file("app");
  std::string key = "Software\\QuirnTests\\Runs\\" + std::to_string(GetCurrentProcessId());
  MachineState before;
};

// The second run finds every file as it is; it first undoes the first run, so that its own log
// and backup, which replace the first run's, hold what the machine was before either. One
// uninstallation then gives everything back byte for byte, the user's own file included.
TEST_F(InstallationRuns, SecondInstallationThenOneUninstallationLeavesTheMachineAsBefore) {
  enginetest::RecordingLog sink;
  installtest::RecordingUI ui;
  auto first = load(sink);
  ASSERT_EQ(install(*first, &ui), 0) << sink.text;
  MachineState installed = MachineState::of(app, key);
  // The product's environment changes reach the test's own machine key, never the machine's.
  EXPECT_EQ(installed.values[kVariables[0]], "2:" + app + "\\bin" + std::string(1, '\0'));
  UniqueKey machineEnvironment;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSystemEnvironmentKeyPath, 0, KEY_READ, machineEnvironment.put()) ==
      ERROR_SUCCESS) {
    EXPECT_NE(RegQueryValueExA(machineEnvironment.get(), kVariables[0], nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
  }
  auto second = load(sink);
  ASSERT_EQ(install(*second, &ui), 0) << sink.text;
  EXPECT_NE(sink.text.find("Uninstalling the earlier installation recorded in " + app + "\\uninstall.log"),
            std::string::npos)
      << sink.text;
  MachineState again = MachineState::of(app, key);
  EXPECT_EQ(again.values, installed.values) << "the second run leaves the product as the first did";
  EXPECT_EQ(again.files.count("data\\config.ini"), 1u);
  EXPECT_EQ(again.files["data\\config.ini"], installed.files["data\\config.ini"]);

  ASSERT_EQ(uninstall(sink), 0) << sink.text;
  expectAsBefore();
}

// A dialog's registry action before the copy, in each of two runs: the second run undoes the
// first before that change, so that its record keeps the user's value and not the first run's;
// each run's change survives its own copy, and one uninstallation gives the user's value back.
// The same for the copy page entered a second time after such a change.
TEST_F(InstallationRuns, RegistryChangeBeforeTheCopyOfASecondRunIsUndoneToTheUsersValue) {
  enginetest::RecordingLog sink;
  installtest::RecordingUI ui;
  auto changeThenInstall = [&](Wini &installer) {
    int registry = installer.getDescription().FindTag("Registry", -1);
    ASSERT_GE(registry, 0);
    ASSERT_EQ(installer.applyRegistryAction(&ui, registry), 0) << sink.text;
    EXPECT_EQ(registryValue(key, "Setting"), std::string("1:new", 5) + '\0');
    ASSERT_EQ(install(installer, &ui), 0) << sink.text;
    EXPECT_EQ(registryValue(key, "Setting"), std::string("1:new", 5) + '\0') << "the copy keeps the change";
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    sink.text.clear();
    auto installer = load(sink);
    ASSERT_NO_FATAL_FAILURE(changeThenInstall(*installer));
    // The first run's own records before its copy are no earlier installation.
    bool undid = sink.text.find("Uninstalling the earlier installation recorded in") != std::string::npos;
    EXPECT_EQ(undid, run == 1) << sink.text;
  }
  const std::string log = readWholeFile(app + "\\uninstall.log");
  EXPECT_NE(log.find("REGVAL\tHKEY_CURRENT_USER\t" + key + "\tSetting\t1\t6f006c0064000000\r\n"), std::string::npos)
      << log;
  ASSERT_EQ(uninstall(sink), 0) << sink.text;
  expectAsBefore();

  auto installer = load(sink);
  DialogDesc page;
  page.setTexts("CopyProgress", "");
  installer->getRecordsForUpdate().dialogs().append(page);
  int registry = installer->getDescription().FindTag("Registry", -1);
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(installer->applyRegistryAction(&ui, registry), 0) << sink.text;
    installer->enterDialog(0, -1, &ui, installer->getRecords().dialogs().items[0]);
    ASSERT_FALSE(installer->hasErrors()) << sink.text;
  }
  ASSERT_EQ(uninstall(sink), 0) << sink.text;
  expectAsBefore();
}

// The copy page entered a second time (Back onto it) is a run over an installed product too.
TEST_F(InstallationRuns, CopyPageEnteredTwiceThenOneUninstallationLeavesTheMachineAsBefore) {
  enginetest::RecordingLog sink;
  installtest::RecordingUI ui;
  auto installer = load(sink);
  DialogDesc page;
  page.setTexts("CopyProgress", "");
  installer->getRecordsForUpdate().dialogs().append(page);
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry);
    installer->enterDialog(0, -1, &ui, installer->getRecords().dialogs().items[0]);
    ASSERT_FALSE(installer->hasErrors()) << sink.text;
    ASSERT_TRUE(fileExists((app + "\\uninstall.log").c_str()));
  }
  ASSERT_EQ(uninstall(sink), 0) << sink.text;
  expectAsBefore();
}

// A copy that fails (a folder stands where a file must go) is undone at once from the run's own
// log and backup: the replaced original is back, the registry value set before the copy is
// old again, nothing of the run is left, and the front end is told which file and why.
TEST_F(InstallationRuns, FailedCopyIsUndoneAtOnceAndNamesTheFileAndTheReason) {
  ASSERT_TRUE(CreateDirectoryA((app + "\\readme.txt").c_str(), nullptr));
  before = MachineState::of(app, key);
  enginetest::RecordingLog sink;
  struct MessageUI : installtest::RecordingUI {
    int showMessage(const char *text, const char *, int severity, int) override {
      messages.push_back(std::to_string(severity) + " " + (text ? text : ""));
      return 0;
    }
    std::vector<std::string> messages;
  } ui;
  auto installer = load(sink);
  int registry = installer->getDescription().FindTag("Registry", -1);
  ASSERT_GE(registry, 0);
  ASSERT_EQ(installer->applyRegistryAction(noFrontEnd(), registry), 0) << sink.text;
  EXPECT_EQ(install(*installer, &ui), -1);
  ASSERT_EQ(ui.messages.size(), 1u) << sink.text;
  const std::string expected = "2 Could not write " + app + "\\readme.txt: ";
  EXPECT_EQ(ui.messages[0].rfind(expected, 0), 0u) << ui.messages[0];
  EXPECT_GT(ui.messages[0].size(), expected.size()) << "the system's reason follows";
  EXPECT_NE(sink.text.find("ERROR: " + ui.messages[0].substr(2)), std::string::npos) << sink.text;
  EXPECT_NE(sink.text.find("Installation failed: undoing the files copied so far"), std::string::npos);
  EXPECT_EQ(sink.text.find("Updating environment variables"), std::string::npos) << "no step runs after the copy";
  char value[16] = "";
  installer->resolveVariableReference("INSTALL_ERROR", value, sizeof value);
  EXPECT_STREQ(value, "1");
  expectAsBefore();

  // Once the folder is out of the way the next run installs.
  ASSERT_TRUE(RemoveDirectoryA((app + "\\readme.txt").c_str()));
  before = MachineState::of(app, key);
  auto next = load(sink);
  installtest::RecordingUI nextUI;
  ASSERT_EQ(install(*next, &nextUI), 0) << sink.text;
  ASSERT_EQ(uninstall(sink), 0) << sink.text;
  expectAsBefore();
}

// A registry change whose key names a variable that nothing defines would make a key of the
// reference's text ("HKEY_CURRENT_USER\[KEY]"): it is refused, naming the reference, and the run
// fails and is undone.
TEST_F(InstallationRuns, RegistryChangeUnderAnUndefinedVariableIsRefusedAndTheRunUndone) {
  RegDeleteTreeA(HKEY_CURRENT_USER, "[KEY]");
  enginetest::RecordingLog sink;
  auto installer = load(sink, false);
  installtest::RecordingUI ui;
  EXPECT_EQ(install(*installer, &ui), -1) << sink.text;
  EXPECT_NE(sink.text.find("ERROR: The registry change AddValue of HKEY_CURRENT_USER\\[KEY] is refused: its Path "
                           "holds the reference [KEY], which no variable defines"),
            std::string::npos)
      << sink.text;
  UniqueKey literal;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "[KEY]", 0, KEY_READ, literal.put()), ERROR_SUCCESS)
      << "a key of the reference's text";
  expectAsBefore();
}

// A cancel during the copy into a folder that the run makes: everything is undone, the run's
// working log and backup (which lie in that folder) go last and the folder with them, the run
// counts as cancelled and not failed, and a later run into the folder installs.
TEST_F(InstallationRuns, CancelledCopyIsUndoneCompletelyAndALaterRunInstalls) {
  const std::string fresh = folder.file("fresh");
  app = fresh;
  before = MachineState::of(app, key);
  enginetest::RecordingLog sink;
  auto installer = load(sink);
  installtest::CancellingUI cancelling(*installer, 2);
  DialogDesc page;
  page.setTexts("CopyProgress", "");
  installer->getRecordsForUpdate().dialogs().append(page);
  installer->enterDialog(0, -1, &cancelling, installer->getRecords().dialogs().items[0]);
  EXPECT_TRUE(installer->isExitConfirmed());
  EXPECT_FALSE(installer->hasErrors()) << "a cancel that was undone is no failure (1602, not 1603)\n" << sink.text;
  EXPECT_NE(sink.text.find("Installation cancelled: undoing the files copied so far"), std::string::npos);
  EXPECT_FALSE(fileExists(fresh.c_str())) << "the folder the run made goes with its pending files";
  expectAsBefore();

  auto next = load(sink);
  installtest::RecordingUI ui;
  ASSERT_EQ(install(*next, &ui), 0) << sink.text;
  EXPECT_EQ(sink.text.find("could not be reverted"), std::string::npos) << sink.text;
  ASSERT_EQ(uninstall(sink), 0) << sink.text;
  expectAsBefore();
}

// A destination that the uninstallation would refuse is refused before anything changes.
TEST_F(InstallationRuns, DestinationsTheUninstallationWouldRefuseAreRefusedBeforeAnyChange) {
  struct Row {
    const char *name;
    std::string destination;
    std::string file;
  } rows[] = {
      {"a step up", "[INSTALLDIR]\\..\\elsewhere", "readme.txt"},
      {"a stream", "[INSTALLDIR]", "a:b"},
      {"a device name", "[INSTALLDIR]\\nul", "readme.txt"},
      {"as long as MAX_PATH", "[INSTALLDIR]\\" + std::string(260, 'd'), "readme.txt"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    enginetest::RecordingLog sink;
    auto installer = load(sink);
    FileDesc &readme = installer->getRecords().files().items[0];
    readme.destination = row.destination;
    readme.name = row.file;
    installtest::RecordingUI ui;
    EXPECT_EQ(install(*installer, &ui), -1);
    EXPECT_NE(sink.text.find("ERROR: The destination "), std::string::npos) << sink.text;
    EXPECT_NE(sink.text.find(" is refused: "), std::string::npos) << sink.text;
    EXPECT_EQ(sink.text.find("Main installation complete"), std::string::npos) << "no copy began";
    expectAsBefore();
  }
}

} // namespace
