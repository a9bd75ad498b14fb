// A packed product installed twice by the real installer and then uninstalled once through the
// command of its Uninstall entry: the machine is as it was before the first installation, byte
// for byte, registry values set by a page before the copy included.
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/MappedMachineRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using testsupport::folderContents;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

const wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quirn Reinstall Test";
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char kReplaced[] = "QUIRN_REINSTALL_REPLACED";
const char kAppended[] = "QUIRN_REINSTALL_APPENDED";

// A value as its type and bytes, "<none>" when it is not there.
std::string storedValue(HKEY root, const std::string &key, const char *name) {
  BYTE data[4096];
  DWORD size = sizeof data, type = 0;
  if (RegGetValueA(root, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) != ERROR_SUCCESS)
    return "<none>";
  return std::to_string(type) + ":" + std::string(reinterpret_cast<char *>(data), size);
}

bool keyThere(HKEY root, const std::string &key) {
  UniqueKey opened;
  return RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, opened.put()) == ERROR_SUCCESS;
}

class ReinstalledProduct : public ::testing::Test {
protected:
  // The user's machine: a readme and an empty file the product replaces, an INI file it changes,
  // a note it never touches; registry values it overwrites before and after its copy (one of
  // another type), and environment variables it replaces and appends to.
  void SetUp() override {
    key = "Software\\QuirnTests\\Reinstall\\" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("QUIRN_REINSTALL_DIR", app.c_str());
    SetEnvironmentVariableA("QUIRN_REINSTALL_KEY", key.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    ASSERT_TRUE(CreateDirectoryW(sampleproduct::wide(app).c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(app + "\\readme.txt", "the user's own readme"));
    ASSERT_TRUE(writeWholeFile(app + "\\user.ini", "[Main]\r\nColour=red  \r\n"));
    ASSERT_TRUE(writeWholeFile(app + "\\notes.txt", "the user's notes"));
    ASSERT_TRUE(writeWholeFile(app + "\\empty.ini", ""));
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Early", REG_SZ, "the user's early", 17), ERROR_SUCCESS);
    const DWORD late = 7;
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Late", REG_DWORD, &late, sizeof late), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(installtest::setSystemEnvironmentValue(kReplaced, "before", REG_SZ));
    ASSERT_NO_FATAL_FAILURE(installtest::setSystemEnvironmentValue(kAppended, "C:\\x", REG_SZ));
    before = machine();
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    installtest::setSystemEnvironmentValue(kReplaced, nullptr, 0);
    installtest::setSystemEnvironmentValue(kAppended, nullptr, 0);
    testsupport::removeTree(sampleproduct::wide(app));
  }

  // What the product touches, as it is now: the folder's files and every value and key.
  std::map<std::string, std::string> machine() {
    std::map<std::string, std::string> state;
    for (const auto &file : folderContents(app))
      state["file " + file.first] = file.second;
    for (const char *name : {"Early", "EarlyNew", "Late", "LateNew"})
      state[std::string("value ") + name] = storedValue(HKEY_CURRENT_USER, key, name);
    state["key EarlyMade"] = keyThere(HKEY_CURRENT_USER, key + "\\EarlyMade") ? "there" : "<none>";
    for (const char *name : {kReplaced, kAppended})
      state[std::string("environment ") + name] =
          storedValue(HKEY_LOCAL_MACHINE, sampleproduct::narrow(kEnvironmentKey), name);
    state["entry"] = keyThere(HKEY_LOCAL_MACHINE, sampleproduct::narrow(kEntryKey)) ? "there" : "<none>";
    return state;
  }

  // Runs the installer unattended, as Windows starts it and without pipes: a process that the run
  // starts (Wine's desktop, at a first broadcast) would hold a pipe open after the run ended.
  long install() {
    ScratchFolder temp;
    long code = sampleproduct::runCommandLine(
        "\"" + testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/reinstall-setup.exe") + "\" -auto -debug=1", temp.path());
    lastLog = testsupport::readDebugLogs(temp.path());
    return code;
  }

  sampleproduct::MachineLock lock;
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  std::string app = outside.file("app");
  std::string key;
  std::string lastLog;
  std::map<std::string, std::string> before;
};

// The second run undoes the first before its page's registry change, so its records hold the
// user's values and not the first run's; the one uninstallation then gives back every value with
// its type, takes away the values and the key that were not there, and restores the files.
TEST_F(ReinstalledProduct, InstallTwiceThenUninstallLeavesTheMachineByteForByteAsBefore) {
  std::map<std::string, std::string> installed;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(install(), 0) << lastLog;
    EXPECT_EQ(lastLog.find("ERROR: "), std::string::npos) << lastLog;
    EXPECT_EQ(lastLog.find("Uninstalling the earlier installation") != std::string::npos, run == 1) << lastLog;
    std::map<std::string, std::string> now = machine();
    EXPECT_EQ(now["value Early"], "1:early " + app + std::string(1, '\0'));
    EXPECT_EQ(now["value EarlyNew"], std::string("1:early new", 11) + '\0');
    EXPECT_EQ(now["key EarlyMade"], "there");
    EXPECT_EQ(now["value Late"], "1:late " + app + std::string(1, '\0'));
    EXPECT_EQ(now["file readme.txt"], now["file bin\\settings.ini"]) << "the copy after the file copy";
    EXPECT_NE(now["file empty.ini"], "");
    EXPECT_EQ(now["entry"], "there");
    // The log and the backup name this run's own files; the rest is as the first run left it.
    now.erase("file uninstall.log");
    now.erase("file uninstall.bak");
    if (run == 1) {
      EXPECT_EQ(now, installed) << "the second installation is the first one again";
    }
    installed = now;
  }
  EXPECT_EQ(sampleproduct::runEntryCommandForItsChild(kEntryKey), 0);
  EXPECT_EQ(machine(), before);
}

} // namespace
