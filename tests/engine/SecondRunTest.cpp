// A product of its own installed, installed again and upgraded by the real installer while the
// user keeps files of their own in the folders it made, with the previous-installation check and
// UseOld on and off: every run ends 0, the user's files stay, and the one uninstallation through
// the Uninstall entry leaves only them.
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::folderContents;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

const wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quirn Second Run Test";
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

struct RunOutcome {
  long exitCode;
  std::string output; // standard output and error
  std::string log;    // the debug log
};

class SecondRun : public ::testing::Test {
protected:
  void SetUp() override {
    key = "Software\\QuirnTests\\SecondRun\\" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("QUIRN_SECONDRUN_DIR", app.c_str());
    SetEnvironmentVariableA("QUIRN_SECONDRUN_KEY", key.c_str());
    clean();
  }
  void TearDown() override { clean(); }
  void clean() {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, KEY_WOW64_64KEY, 0);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    testsupport::removeTree(sampleproduct::wide(app));
  }

  // Runs version 1 or 2 unattended, with the check and UseOld as the row sets them.
  RunOutcome install(int version, const std::vector<std::string> &options = {}) {
    ScratchFolder temp;
    std::vector<std::string> arguments = options;
    arguments.push_back("-auto");
    arguments.push_back("-debug=1");
    auto result = testsupport::runProcess(
        testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/secondrun-" + std::to_string(version) + ".exe"), arguments,
        {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    EXPECT_TRUE(result.started);
    return {result.exitCode, result.out + result.err, testsupport::readDebugLogs(temp.path())};
  }

  // The files below the product folder, the value, and whether the entry is there.
  std::map<std::string, std::string> machine() {
    std::map<std::string, std::string> state = folderContents(app);
    state["value Version"] = storedValue(key, "Version");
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
    EXPECT_EQ(now["entry"], "there");
    EXPECT_EQ(now["bin\\mydata.txt"], kUserData);
    EXPECT_EQ(now["samples\\notes.txt"], kUserNotes);
  }

  sampleproduct::MachineLock lock;
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  std::string app = outside.file("app");
  std::string key;
};

// Installed, the user's files put into two folders the product made, installed again and then
// upgraded to a version that drops, adds and changes a file: each run ends 0 with the version it
// installs; the uninstallation then leaves the user's files in their folders and nothing else.
TEST_F(SecondRun, UsersFilesInMadeFoldersStayThroughReinstallUpgradeAndUninstall) {
  const struct {
    const char *name;
    const char *check;
    const char *useOld;
    std::vector<std::string> options;
  } rows[] = {
      {"check off, UseOld on", "0", "1", {}},
      {"check on, UseOld off, backup", "1", "0", {"-backup=1"}},
      {"check on, UseOld on", "1", "1", {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    clean();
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
                                                             {"entry", "<none>"}}));
  }
}

} // namespace
