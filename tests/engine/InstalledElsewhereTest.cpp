// The product installed again into another folder while its Uninstall entry names the first:
// with the check of previous installations off the run refuses before any change, naming the
// installed folder; with it on the first installation is removed first.
#include "tests/engine/OneRunProductSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace {

using namespace onerunproduct;

struct SecondFolder {
  const char *name;
  const char *setup; // the installer of both runs
  bool refused;      // the second run refuses; otherwise it removes the first installation first
};

void PrintTo(const SecondFolder &row, std::ostream *out) { *out << row.name; }

const SecondFolder kSecondFolders[] = {
    {"WithTheCheckOff", "onerun-setup.exe", true},
    {"WithTheCheckOn", "onerun-checked-setup.exe", false},
};

class InstalledElsewhere : public OneRunProduct, public ::testing::WithParamInterface<SecondFolder> {};

// The product installed into a second folder while its entry names the first: afterwards there is
// exactly one installation with a working entry, and its uninstallation leaves the machine as
// before (the first folder with the user's readme, the second as it was).
TEST_P(InstalledElsewhere, AfterwardsExactlyOneInstallationHasTheEntryAndItsUninstallationLeavesTheMachineAsBefore) {
  const SecondFolder &row = GetParam();
  setup = row.setup;
  const std::string second = outside.file("second");
  ASSERT_EQ(installUnheld(), 0) << lastLog;
  const std::map<std::string, std::string> first = machine();
  const std::map<std::string, std::string> secondBefore = folderContents(second);

  ScratchFolder temp;
  auto run = runToItsEnd(Kind::kInstaller, temp, {"QUIRN_ONERUN_DIR=" + second});
  const std::string output = run.out + run.err;
  const std::string log = testsupport::readDebugLogs(temp.path());
  ASSERT_TRUE(run.started);
  if (row.refused) {
    EXPECT_EQ(run.exitCode, 1603) << output << log;
    EXPECT_NE(output.find(std::string("\"") + kProduct + "\" is already installed in " + app), std::string::npos)
        << output;
    EXPECT_NE(output.find("Nothing was changed."), std::string::npos) << output;
    EXPECT_EQ(machine(), first) << "the first installation is untouched";
    EXPECT_EQ(folderContents(second), secondBefore) << "nothing went into the second folder";
    ASSERT_TRUE(uninstallUnheld());
  } else {
    EXPECT_EQ(run.exitCode, 0) << output << log;
    std::map<std::string, std::string> now = machine();
    EXPECT_NE(now["entry"].find(second + "\\uninstall.log"), std::string::npos) << now["entry"];
    EXPECT_EQ(testsupport::readWholeFile(second + "\\readme.txt"), kReadme);
    // The first installation is gone: its folder holds the user's readme again.
    std::map<std::string, std::string> firstNow = folderContents(app);
    EXPECT_EQ(firstNow, (std::map<std::string, std::string>{{"readme.txt", "the user's own readme"}}));
    SetEnvironmentVariableA("QUIRN_ONERUN_DIR", second.c_str());
    std::string saved = app;
    app = second;
    bool uninstalled = uninstallUnheld();
    app = saved;
    SetEnvironmentVariableA("QUIRN_ONERUN_DIR", app.c_str());
    ASSERT_TRUE(uninstalled);
    EXPECT_EQ(folderContents(second), secondBefore);
  }
  EXPECT_EQ(machine(), before) << log;
  testsupport::removeTree(wide(second));
}

INSTANTIATE_TEST_SUITE_P(SecondFolder, InstalledElsewhere, ::testing::ValuesIn(kSecondFolders),
                         [](const ::testing::TestParamInfo<SecondFolder> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
