// The exit code and the machine after runs of the shipped sample installer that succeed, fail
// or cannot start their front end.
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace sampleproduct;
using testsupport::readWholeFile;
using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

struct CleanMachine {
  CleanMachine() { removeFromMachine(); }
  ~CleanMachine() {
    DeleteFileW(wide(installFolder()).c_str());
    removeFromMachine();
  }
};

} // namespace

TEST(ProductOutcomes, ExitCodesTellSuccessFailureAndAMissingWindow) {
  struct Row {
    const char *name;
    // Prepares the machine; returns the arguments.
    std::function<std::vector<std::string>(ScratchFolder &)> prepare;
    long exitCode;
    bool registered;
    const char *says; // in standard output or error
  };
  const Row rows[] = {
      {"unattended success", [](ScratchFolder &) { return std::vector<std::string>{"-auto"}; }, 0, true,
       "Automatic installation was successful!"},
      {"-auto into a folder that cannot be created",
       [](ScratchFolder &) {
         // A file where the product's folder would go.
         testsupport::writeWholeFile(installFolder(), "in the way");
         return std::vector<std::string>{"-auto"};
       },
       1603, false, "The automatic installer has encountered an ERROR!"},
      {"an answer file naming a folder that cannot be created",
       [](ScratchFolder &scratch) {
         testsupport::writeWholeFile(scratch.file("blocker"), "a file");
         std::string answers = scratch.file("answers.xml");
         testsupport::writeWholeFile(answers, "<?xml version=\"1.0\"?>\n<DefValues><Value Name=\"INSTALLDIR\" "
                                              "DataType=\"value\">" +
                                                  scratch.file("blocker") + "\\Product</Value></DefValues>\n");
         return std::vector<std::string>{"-configFile=" + answers};
       },
       1603, false, "The automatic installer has encountered an ERROR!"},
  };
  MachineLock lock;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CleanMachine clean;
    ScratchFolder scratch;
    std::vector<std::string> arguments = row.prepare(scratch);
    arguments.push_back("-debug=1");
    auto setup = runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"), arguments,
                            {"TMP=" + scratch.path(), "TEMP=" + scratch.path()});
    ASSERT_TRUE(setup.started);
    std::string log = readWholeFile(scratch.file("installer_debug.log"));
    EXPECT_EQ(setup.exitCode, row.exitCode) << setup.out << setup.err << log;
    EXPECT_EQ(keyExists(kUninstallKey), row.registered) << log;
    EXPECT_NE((setup.out + setup.err).find(row.says), std::string::npos) << setup.out << setup.err;
  }
}

// A double-clicked installer on a machine that cannot show a window must not end as if it had
// installed. It needs a Wine server without a display: the test run's server shares its virtual
// display with every program it starts, whatever DISPLAY the program has.
TEST(ProductOutcomes, GraphicalRunWithoutADisplaySaysSoAndFails) {
  if (!getenv("QUIRN_NO_DISPLAY"))
    GTEST_SKIP() << "the test run's Wine server has a display; run with QUIRN_NO_DISPLAY=1 under a Wine server "
                    "started without DISPLAY";
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder scratch;
  auto setup = runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"), {"-debug=1"},
                          {"TMP=" + scratch.path(), "TEMP=" + scratch.path()});
  ASSERT_TRUE(setup.started);
  EXPECT_EQ(setup.exitCode, -10) << setup.out << setup.err;
  EXPECT_FALSE(keyExists(kUninstallKey));
  EXPECT_NE(setup.err.find("ERROR: The graphical installer cannot show a window."), std::string::npos) << setup.err;
}
