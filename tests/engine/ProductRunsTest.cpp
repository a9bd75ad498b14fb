// The shipped sample installer run again and again on one machine, as a user runs it: a second
// installation over the first, a copy that fails, and the exit codes the README promises.
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace sampleproduct;
using testsupport::readWholeFile;
using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

const char kUserSettings[] = "[user]\r\ntheme=own\r\n";

// Everything below the folder: each file with its bytes, each folder as "<folder>".
void listTree(const std::string &folder, const std::string &prefix, std::map<std::string, std::string> &out) {
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(wide(folder + "\\*").c_str(), &data));
  if (!find)
    return;
  do {
    std::string name = narrow(data.cFileName);
    if (name == "." || name == "..")
      continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[prefix + name] = "<folder>";
      listTree(folder + "\\" + name, prefix + name + "\\", out);
    } else {
      out[prefix + name] = readWholeFile(folder + "\\" + name);
    }
  } while (FindNextFileW(find.get(), &data));
}

std::map<std::string, std::string> treeOf(const std::string &folder) {
  std::map<std::string, std::string> out;
  listTree(folder, "", out);
  return out;
}

bool exists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The product folder as a user has it before the first installation: a settings file of the
// user's own where the product puts its own (the product saves it and gives it back).
void prepareUserFolder() {
  const std::string folder = installFolder();
  ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(wide(folder + "\\bin").c_str(), nullptr));
  ASSERT_TRUE(testsupport::writeWholeFile(folder + "\\bin\\settings.ini", kUserSettings));
}

struct RunOutcome {
  long exitCode;
  std::string output; // standard output and error
  std::string log;    // the debug log
};

RunOutcome runSetup(const std::vector<std::string> &arguments) {
  ScratchFolder temp;
  std::vector<std::string> all = arguments;
  all.push_back("-debug=1");
  auto result = runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"), all,
                           {"TMP=" + temp.path(), "TEMP=" + temp.path()});
  EXPECT_TRUE(result.started);
  return {result.exitCode, result.out + result.err, testsupport::readDebugLogs(temp.path())};
}

// The Uninstall entry's command as Windows runs it, unattended; the first process hands over to
// a copy of itself, waits for it and ends with its code. Done when both have ended with 0 and
// the entry is gone.
bool runUninstallation() {
  ScratchFolder temp;
  UniqueProcessInformation process;
  if (!startEntryCommand(kUninstallKey, L" -auto", temp.path(), process))
    return false;
  return waitWithItsCopies(process.process()) == 0 && !keyExists(kUninstallKey);
}

long runUninstallationFromTheEntry() { return runEntryCommandForItsChild(kUninstallKey); }

struct CleanMachine {
  CleanMachine() { removeFromMachine(); }
  ~CleanMachine() { removeFromMachine(); }
};

} // namespace

// Installed twice, then uninstalled once: the machine is as it was before the first run, the
// user's own settings file with its bytes, and the product's registry key, shortcut and
// Uninstall entry are gone.
TEST(ProductRuns, InstallingAgainThenUninstallingLeavesTheMachineAsBefore) {
  MachineLock lock;
  CleanMachine clean;
  ASSERT_NO_FATAL_FAILURE(prepareUserFolder());
  const std::map<std::string, std::string> before = treeOf(installFolder());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RunOutcome setup = runSetup({"-auto"});
    ASSERT_EQ(setup.exitCode, 0) << setup.output << setup.log;
    EXPECT_EQ(setup.log.find("ERROR: "), std::string::npos) << setup.log;
    EXPECT_NE(setup.output.find("Automatic installation was successful!"), std::string::npos) << setup.output;
    EXPECT_NE(readWholeFile(installFolder() + "\\bin\\settings.ini"), kUserSettings);
    EXPECT_TRUE(keyExists(kUninstallKey));
  }
  ASSERT_TRUE(runUninstallation()) << "the uninstallation did not end with 0 within two minutes";
  EXPECT_EQ(treeOf(installFolder()), before);
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));
}

// A copy that fails (a folder stands where the read-me must go) ends 1603, names the file and
// the system's reason on the console, says nothing about an installed product, and leaves the
// machine as it was: the user's settings file, no log, no Uninstall entry, no key, no shortcut.
TEST(ProductRuns, FailedCopyIsUndoneAndSaysWhichFileAndWhy) {
  MachineLock lock;
  CleanMachine clean;
  ASSERT_NO_FATAL_FAILURE(prepareUserFolder());
  const std::string readme = installFolder() + "\\readme.txt";
  ASSERT_TRUE(CreateDirectoryW(wide(readme).c_str(), nullptr));
  const std::map<std::string, std::string> before = treeOf(installFolder());
  RunOutcome setup = runSetup({"-auto"});
  EXPECT_EQ(setup.exitCode, 1603) << setup.output << setup.log;
  EXPECT_NE(setup.output.find("Could not write " + readme + ": "), std::string::npos) << setup.output;
  EXPECT_NE(setup.output.find("The automatic installer has encountered an ERROR!"), std::string::npos) << setup.output;
  EXPECT_EQ(setup.output.find("is installed"), std::string::npos) << setup.output;
  EXPECT_EQ(treeOf(installFolder()), before);
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));

  // With the folder out of the way the product installs, and its uninstallation gives the
  // user's settings file back.
  ASSERT_TRUE(RemoveDirectoryW(wide(readme).c_str()));
  RunOutcome again = runSetup({"-auto"});
  ASSERT_EQ(again.exitCode, 0) << again.output << again.log;
  ASSERT_TRUE(runUninstallation()) << "the uninstallation did not end with 0 within two minutes";
  EXPECT_EQ(readWholeFile(installFolder() + "\\bin\\settings.ini"), kUserSettings);
}

// An uninstallation that fails (the read-me is held open without share-delete) ends 1603 and
// keeps the Uninstall entry, its log and its backup; once the file is free, the entry's command
// run again completes and leaves the machine as it was before the installation.
TEST(ProductRuns, FailedUninstallationKeepsItsEntryAndRunsAgainOnceTheFileIsFree) {
  MachineLock lock;
  CleanMachine clean;
  ASSERT_NO_FATAL_FAILURE(prepareUserFolder());
  const std::map<std::string, std::string> before = treeOf(installFolder());
  RunOutcome setup = runSetup({"-auto"});
  ASSERT_EQ(setup.exitCode, 0) << setup.output << setup.log;
  const std::string readme = installFolder() + "\\readme.txt";
  {
    UniqueFileHandle held(CreateFileW(wide(readme).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << GetLastError();
    EXPECT_EQ(runUninstallationFromTheEntry(), 1603);
    EXPECT_TRUE(keyExists(kUninstallKey)) << "the failed uninstallation keeps its entry";
    EXPECT_TRUE(exists(installFolder() + "\\uninstall.log"));
    EXPECT_TRUE(exists(installFolder() + "\\uninstall.bak"));
    EXPECT_TRUE(exists(installFolder() + "\\QuirnSampleUninstall.exe")) << "the entry's command is kept";
  }
  EXPECT_EQ(runUninstallationFromTheEntry(), 0);
  EXPECT_EQ(treeOf(installFolder()), before);
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));
}
