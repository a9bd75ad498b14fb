// The real installer killed at fixed points of its run: the next run of the installer reverts
// what the killed one did, and its uninstallation then leaves the machine as it was before.
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::folderContents;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::wide;
using testsupport::writeWholeFile;

constexpr char kProduct[] = "Quirn Interrupted Test";
constexpr char kOriginalReadme[] = "the user's own readme";

std::string payload(const char *name) { return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR "/") + name); }

// A REG_SZ value in the 64-bit view of HKEY_LOCAL_MACHINE; false when it is not there.
bool readValue(const std::string &key, const char *name, std::string &value) {
  char data[2048];
  DWORD bytes = sizeof data - 1;
  DWORD type = 0;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, &type, data, &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  value.assign(data, bytes > 0 && data[bytes - 1] == '\0' ? bytes - 1 : bytes);
  return true;
}

// Ends every process that `parent` started.
void endChildrenOf(HANDLE parent) {
  for (const UniqueHandle &child : testsupport::childrenOf(parent, PROCESS_TERMINATE | SYNCHRONIZE)) {
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), 30000);
  }
}

// Whether a working file of the product's installation lies in the folder (a file cut short
// while it is written is one).
bool holdsWorkingFile(const std::map<std::string, std::string> &contents) {
  for (const auto &item : contents)
    if (item.first.find(".~qi") != std::string::npos)
      return true;
  return false;
}

// A fixed point of the run, the waited program's arguments, and when the run is there.
struct KillPoint {
  const char *name;
  bool waitsForProgram; // the program after the copy waits until it is ended
  // Checked while the installer runs: the point is reached.
  bool (*reached)(const std::string &app, const std::string &marker);
  // Checked once the installer is dead: it died at the point (not after it).
  bool (*diedThere)(const std::map<std::string, std::string> &contents);
};

bool waiting(const std::string &, const std::string &marker) {
  return GetFileAttributesW(wide(marker).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool copyingTheLargeFile(const std::string &app, const std::string &) {
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(wide(app + "\\data\\big.bin.~qi*").c_str(), &found));
  return static_cast<bool>(search);
}

bool everythingCopied(const std::map<std::string, std::string> &contents) {
  return contents.count("data\\big.bin") && !holdsWorkingFile(contents);
}

bool largeFileCut(const std::map<std::string, std::string> &contents) {
  return !contents.count("data\\big.bin") && holdsWorkingFile(contents);
}

void PrintTo(const KillPoint &point, std::ostream *out) { *out << point.name; }

const KillPoint kKillPoints[] = {
    // After the copy and the registry values, before the log is placed.
    {"WhileWaitingForAProgramAfterTheCopy", true, &waiting, &everythingCopied},
    {"InTheMiddleOfTheLargeFile", false, &copyingTheLargeFile, &largeFileCut},
};

class KilledInstallation : public ::testing::TestWithParam<KillPoint> {
protected:
  void SetUp() override {
    key = std::string("Software\\QuirnTests\\Interrupted\\") + GetParam().name + "-" +
          std::to_string(GetCurrentProcessId());
    prepareMachine();
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    testsupport::removeTree(wide(app));
  }

  // The machine before the installation: a readme of the user's that the product replaces, a
  // file of the user's that it never touches, and a registry value that it overwrites.
  void prepareMachine() {
    testsupport::removeTree(wide(app));
    DeleteFileW(wide(marker).c_str());
    ASSERT_TRUE(CreateDirectoryW(wide(app).c_str(), nullptr));
    ASSERT_TRUE(writeWholeFile(app + "\\readme.txt", kOriginalReadme));
    ASSERT_TRUE(writeWholeFile(app + "\\notes.txt", "the user's notes"));
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    UniqueKey opened;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              opened.put(), nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(opened.get(), "Setting", 0, REG_SZ, reinterpret_cast<const BYTE *>("old"), 4);
    before = folderContents(app);
  }

  // Each of the child's arguments comes in a variable of its own: a value reaches it as one argument.
  std::vector<std::string> environment(const std::string &childArguments, const std::string &more = "") const {
    return {"TMP=" + temp.path(),
            "TEMP=" + temp.path(),
            "QUIRN_INTERRUPTED_DIR=" + app,
            "QUIRN_INTERRUPTED_KEY=" + key,
            "QUIRN_INTERRUPTED_CHILD=" + testsupport::childProgramPath(),
            "QUIRN_INTERRUPTED_CHILD_ARGUMENTS=" + childArguments,
            "QUIRN_INTERRUPTED_CHILD_MORE=" + more};
  }

  // Starts the installation and kills it at the point; true when it died there.
  bool killAt(const KillPoint &point) {
    std::string arguments = point.waitsForProgram ? "--cwd-to=" + marker : "--exit=0";
    std::string more = point.waitsForProgram ? "--sleep=120000" : "";
    UniqueHandle installer(static_cast<HANDLE>(testsupport::startProcess(
        payload("interrupted-setup.exe"), {"-auto", "-debug=1"}, environment(arguments, more))));
    EXPECT_TRUE(installer.valid());
    if (!installer)
      return false;
    bool reached = false;
    for (ULONGLONG deadline = GetTickCount64() + 90000; !reached && GetTickCount64() < deadline;) {
      reached = point.reached(app, marker);
      if (!reached && WaitForSingleObject(installer.get(), point.waitsForProgram ? 20 : 0) == WAIT_OBJECT_0)
        break;
    }
    TerminateProcess(installer.get(), 1);
    WaitForSingleObject(installer.get(), 30000);
    endChildrenOf(installer.get());
    return reached && point.diedThere(folderContents(app));
  }

  long install(std::string &debugLog) {
    auto run =
        testsupport::runProcess(payload("interrupted-setup.exe"), {"-auto", "-debug=1"}, environment("--exit=0"));
    debugLog = testsupport::readDebugLogs(temp.path());
    return run.started ? run.exitCode : -1000;
  }

  // Replays a copy of the log, as the uninstaller's parent hands one to its child, so that the
  // replay can delete the log in the folder.
  long uninstall() {
    std::string copy = outside.file("uninstall-copy.log");
    if (!CopyFileW(wide(app + "\\uninstall.log").c_str(), wide(copy).c_str(), FALSE))
      return -1001;
    // The child signals the machine-wide events that the direct-uninstaller tests wait for: it
    // runs under the machine lock.
    sampleproduct::MachineLock lock;
    auto run = testsupport::runProcess(
        testsupport::installerPath(),
        {"-uninstall=" + copy, std::string("-uninstallApp=") + kProduct, "-child", "-auto", "-gui=0"},
        environment("--exit=0"));
    return run.started ? run.exitCode : -1000;
  }

  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  ScratchFolder temp;
  std::string app = outside.file("app");
  std::string marker = outside.file("waiting.txt");
  std::string key;
  std::map<std::string, std::string> before;
};

TEST_P(KilledInstallation, NextRunRevertsItAndTheUninstallationLeavesTheMachineAsBefore) {
  const KillPoint &point = GetParam();
  // A write of 50 MB is short; a run that ends the copy before the kill lands is tried again.
  bool diedThere = false;
  for (int attempt = 0; attempt < 5 && !diedThere; ++attempt) {
    if (attempt > 0)
      prepareMachine();
    diedThere = killAt(point);
  }
  if (!diedThere && !point.waitsForProgram)
    GTEST_SKIP() << "the installer wrote the 50 MB file before the kill landed in five runs";
  ASSERT_TRUE(diedThere) << "the installer never waited for its program";

  std::map<std::string, std::string> killed = folderContents(app);
  EXPECT_TRUE(killed.count("uninstall.log.pending")) << "the killed run left its working log";
  EXPECT_FALSE(killed.count("uninstall.log"));
  std::string value;
  if (point.waitsForProgram) {
    ASSERT_TRUE(readValue(key, "Setting", value));
    EXPECT_EQ(value, "new") << "the kill came after the registry values";
  }

  std::string debugLog;
  ASSERT_EQ(install(debugLog), 0) << debugLog;
  EXPECT_NE(debugLog.find("Reverting the interrupted installation"), std::string::npos) << debugLog;
  std::map<std::string, std::string> installed = folderContents(app);
  EXPECT_FALSE(holdsWorkingFile(installed)) << "the revert deletes the cut working file";
  EXPECT_FALSE(installed.count("uninstall.log.pending"));
  EXPECT_FALSE(installed.count("uninstall.bak.pending"));
  EXPECT_TRUE(installed.count("uninstall.log"));
  EXPECT_EQ(installed["readme.txt"],
            readWholeFile(testsupport::windowsPath(QUIRN_FIXTURES_DIR "/interrupted/readme.txt")));
  EXPECT_TRUE(installed["data\\big.bin"] == readWholeFile(payload("interrupted-big.bin")));
  ASSERT_TRUE(readValue(key, "Setting", value));
  EXPECT_EQ(value, "new");

  // The original the killed run had replaced came back before the second run saved it again.
  EXPECT_EQ(uninstall(), 0);
  EXPECT_EQ(folderContents(app), before);
  ASSERT_TRUE(readValue(key, "Setting", value)) << "the overwritten value is put back";
  EXPECT_EQ(value, "old");
  EXPECT_FALSE(readValue(key, "Added", value)) << "the created value goes";
}

INSTANTIATE_TEST_SUITE_P(AtEachPoint, KilledInstallation, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillPoint> &info) { return std::string(info.param.name); });

} // namespace
