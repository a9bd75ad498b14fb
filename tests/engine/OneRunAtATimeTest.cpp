// Two runs of one product at once, through the real installer and the real uninstaller: the
// first is held at a named point of its run (QUIRN_PAUSE_AT with QUIRN_PAUSE_EVENT, so that the
// test knows it is there), the second starts then and either refuses at once or waits for the
// first; the machine ends as one run leaves it.
#include "tests/engine/OneRunProductSupport.h"
#include "tests/support/PauseEvents.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace onerunproduct;

const char kBusy[] = "Another installation or uninstallation of \"Quirn One Run Test\" is in progress. Nothing was "
                     "changed; run this again once it has ended.";
const char kWaiting[] =
    "Another installation or uninstallation of \"Quirn One Run Test\" is in progress; waiting up to";
constexpr long kAnotherRun = 1618;

enum class Second { kRefuses, kWaits };

struct Moment {
  const char *name;
  Kind first;
  const char *point; // where the first run is held (QUIRN_PAUSE_AT without the milliseconds)
  Kind second;
  Second behaviour;
};

void PrintTo(const Moment &moment, std::ostream *out) { *out << moment.name; }

constexpr Kind kInstall = Kind::kInstaller;
constexpr Kind kUninstall = Kind::kUninstaller;

const Moment kMoments[] = {
    {"InstallerAtStartUp_InstallerRefuses", kInstall, "startup", kInstall, Second::kRefuses},
    {"InstallerInItsCopy_InstallerRefuses", kInstall, "file-begun", kInstall, Second::kRefuses},
    {"InstallerWithItsLogPlaced_InstallerRefuses", kInstall, "log-placed", kInstall, Second::kRefuses},
    {"InstallerAtStartUp_InstallerWaits", kInstall, "startup", kInstall, Second::kWaits},
    {"InstallerInItsCopy_InstallerWaits", kInstall, "file-begun", kInstall, Second::kWaits},
    {"UninstallerMarked_UninstallerRefuses", kUninstall, "marker-written", kUninstall, Second::kRefuses},
    {"UninstallerInItsReplay_UninstallerRefuses", kUninstall, "replay-records", kUninstall, Second::kRefuses},
    {"UninstallerWithItsEntryRemoved_UninstallerRefuses", kUninstall, "entry-removed", kUninstall, Second::kRefuses},
    {"UninstallerInItsReplay_UninstallerWaits", kUninstall, "replay-records", kUninstall, Second::kWaits},
    {"UninstallerInItsReplay_InstallerRefuses", kUninstall, "replay-records", kInstall, Second::kRefuses},
};

class OneRunAtATime : public OneRunProduct, public ::testing::WithParamInterface<Moment> {};

TEST_P(OneRunAtATime, TheSecondRunRefusesOrWaitsAndTheMachineEndsAsOneRunLeavesIt) {
  const Moment &moment = GetParam();
  if (moment.first == Kind::kUninstaller || moment.second == Kind::kUninstaller) {
    ASSERT_EQ(installUnheld(), 0) << lastLog;
  }
  ScratchFolder firstTemp, secondTemp;
  testsupport::PauseEvents first, second;
  UniqueHandle firstRun =
      start(moment.first, firstTemp,
            {"QUIRN_PAUSE_AT=" + std::string(moment.point) + ":60000", "QUIRN_PAUSE_EVENT=" + first.name});
  ASSERT_TRUE(firstRun);
  ASSERT_TRUE(first.waitUntilReached()) << "the first run did not reach " << moment.point;

  testsupport::ProcessResult secondRun;
  if (moment.behaviour == Second::kRefuses) {
    secondRun = runToItsEnd(moment.second, secondTemp, {"QUIRN_PRODUCT_LOCK_WAIT=300"});
    first.letGo();
  } else {
    // The second run says that it waits, and the first goes on only then.
    std::thread runner([&] {
      secondRun =
          runToItsEnd(moment.second, secondTemp, {"QUIRN_PAUSE_AT=lock-waiting:1", "QUIRN_PAUSE_EVENT=" + second.name});
    });
    bool waits = second.waitUntilReached();
    first.letGo();
    runner.join();
    EXPECT_TRUE(waits) << "the second run did not wait";
  }
  long firstCode = waitForRun(firstRun, firstTemp);
  const std::string secondOutput = secondRun.out + secondRun.err;
  const std::string logs = testsupport::readDebugLogs(firstTemp.path()) + testsupport::readDebugLogs(secondTemp.path());
  ASSERT_TRUE(secondRun.started);
  if (moment.first == Kind::kInstaller) {
    EXPECT_EQ(firstCode, 0) << logs;
  }

  if (moment.behaviour == Second::kRefuses) {
    EXPECT_EQ(secondRun.exitCode, kAnotherRun) << secondOutput << logs;
    EXPECT_NE(secondOutput.find(kBusy), std::string::npos) << secondOutput;
    EXPECT_NE(secondOutput.find(kWaiting), std::string::npos) << secondOutput;
  } else if (moment.second == Kind::kInstaller) {
    EXPECT_EQ(secondRun.exitCode, 0) << secondOutput << logs;
    EXPECT_NE(secondOutput.find(kWaiting), std::string::npos) << secondOutput;
  } else {
    // The second uninstaller is the product's own program, which the first run removes: it is
    // stopped for that, or it gets its turn once the product is gone and finds no log. Either way
    // it has waited and not refused.
    EXPECT_NE(secondRun.exitCode, kAnotherRun) << secondOutput << logs;
  }

  if (moment.first == Kind::kInstaller) {
    expectInstalledOnce();
    ASSERT_TRUE(uninstallUnheld());
  }
  EXPECT_EQ(machine(), before) << logs;
}

INSTANTIATE_TEST_SUITE_P(AtEachMoment, OneRunAtATime, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment> &info) { return std::string(info.param.name); });

} // namespace
