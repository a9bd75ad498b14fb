#pragma once
// The product whose runs start side by side, into other folders and into failures: its folder,
// its key below the test's and its Uninstall entry, made for each test and taken away after it;
// runs of its installer and of its uninstaller as the entry's command starts them.
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace onerunproduct {

using sampleproduct::narrow;
using sampleproduct::wide;
using testsupport::folderContents;
using testsupport::ScratchFolder;

constexpr char kProduct[] = "Quirn One Run Test";
const wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quirn One Run Test";
const char kReadme[] = "Quirn One Run Test: the product's readme.\r\n";
inline std::string machineValue(HKEY root, const std::string &key, const char *name) {
  char data[4096] = "";
  DWORD bytes = sizeof data - 1;
  if (RegGetValueA(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS)
    return "<none>";
  return data;
}

enum class Kind { kInstaller, kUninstaller };

// The product's folder, key and entry, made for each test and taken away after it.
class OneRunProduct : public ::testing::Test {
protected:
  void SetUp() override {
    key = "Software\\QuirnTests\\OneRun\\" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("QUIRN_ONERUN_DIR", app.c_str());
    SetEnvironmentVariableA("QUIRN_ONERUN_KEY", key.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey);
    // The product makes its own key below a key of the test's.
    UniqueKey parent;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QuirnTests\\OneRun", 0, nullptr, 0, KEY_WRITE, nullptr,
                              parent.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryW(wide(app).c_str(), nullptr));
    ASSERT_TRUE(testsupport::writeWholeFile(app + "\\readme.txt", "the user's own readme"));
    before = machine();
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    testsupport::removeTree(wide(app));
  }

  // The product's folder, its registry value and its Uninstall entry.
  std::map<std::string, std::string> machine() {
    std::map<std::string, std::string> state;
    // Large files (the uninstaller) by their size, so that a difference stays readable.
    for (const auto &file : folderContents(app))
      state["file " + file.first] =
          file.second.size() < 4096 ? file.second : "<" + std::to_string(file.second.size()) + " bytes>";
    state["value"] = machineValue(HKEY_CURRENT_USER, key, "Folder");
    state["entry"] = machineValue(HKEY_LOCAL_MACHINE, narrow(kEntryKey), "UninstallString");
    return state;
  }

  // What one installation leaves: the product's files, its value and an entry naming its log.
  void expectInstalledOnce() {
    std::map<std::string, std::string> now = machine();
    EXPECT_EQ(now["file readme.txt"], kReadme);
    EXPECT_EQ(now.count("file bin\\settings.ini"), 1u);
    EXPECT_EQ(now.count("file bin\\notes.txt"), 1u);
    EXPECT_EQ(now.count("file uninstall.log"), 1u);
    EXPECT_EQ(now["value"], app);
    EXPECT_NE(now["entry"].find(app + "\\uninstall.log"), std::string::npos) << now["entry"];
    for (const auto &item : now)
      EXPECT_EQ(item.first.find(".~qi"), std::string::npos) << item.first << " is a working file left behind";
  }

  std::vector<std::string> uninstallArguments() const {
    return {"-uninstall=" + app + "\\uninstall.log", std::string("-uninstallApp=") + kProduct, "-auto", "-debug=1"};
  }

  // The process of one run, with the extra environment entries: the installer, or the entry's
  // command (whose copy runs from a private folder in `temp`).
  UniqueHandle start(Kind kind, const ScratchFolder &temp, const std::vector<std::string> &extra = {}) const {
    std::vector<std::string> environment = {"TMP=" + temp.path(), "TEMP=" + temp.path()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    void *process =
        kind == Kind::kInstaller
            ? testsupport::startProcess(installer(), {"-auto", "-debug=1"}, environment)
            : testsupport::startProcess(app + "\\QuirnOneRunUninstall.exe", uninstallArguments(), environment);
    return UniqueHandle(static_cast<HANDLE>(process));
  }

  testsupport::ProcessResult runToItsEnd(Kind kind, const ScratchFolder &temp,
                                         const std::vector<std::string> &extra = {}) const {
    std::vector<std::string> environment = {"TMP=" + temp.path(), "TEMP=" + temp.path()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return kind == Kind::kInstaller
               ? testsupport::runProcess(installer(), {"-auto", "-debug=1"}, environment)
               : testsupport::runProcess(app + "\\QuirnOneRunUninstall.exe", uninstallArguments(), environment);
  }

  // Waits for the process and, for the entry's command, for the copy it handed over to; the
  // process's own exit code, -1000 when a run did not end within two minutes.
  static long waitForRun(UniqueHandle &process, const ScratchFolder &temp) {
    if (!process || WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0)
      return -1000;
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    for (int waited = 0; sampleproduct::processRunsFrom(temp.path()); waited += 100) {
      if (waited > 120000)
        return -1000;
      Sleep(100);
    }
    return static_cast<long>(code);
  }

  long installUnheld() {
    ScratchFolder temp;
    auto run = runToItsEnd(Kind::kInstaller, temp);
    lastLog = testsupport::readDebugLogs(temp.path());
    return run.started ? run.exitCode : -1000;
  }

  bool uninstallUnheld() {
    ScratchFolder temp;
    UniqueHandle parent = start(Kind::kUninstaller, temp);
    return waitForRun(parent, temp) == 0;
  }

  std::string installer() const { return testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/" + setup); }

  sampleproduct::MachineLock lock;
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  std::string app = outside.file("app");
  std::string key;
  std::string lastLog;
  std::string setup = "onerun-setup.exe";
  std::map<std::string, std::string> before;
};

} // namespace onerunproduct
