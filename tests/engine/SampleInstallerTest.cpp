#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

std::string samplePath() { return testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"); }

} // namespace

// The packed sample product initialises from its own payload, unattended, and writes every
// start-up step to its debug log in order.
TEST(SampleInstaller, UnattendedRunInitialisesFromItsPayload) {
  // The run really installs the product; what it leaves is taken away again.
  sampleproduct::MachineLock lock;
  struct Clean {
    Clean() { sampleproduct::removeFromMachine(); }
    ~Clean() { sampleproduct::removeFromMachine(); }
  } clean;
  ScratchFolder temp;
  auto result = runProcess(samplePath(), {"-auto", "-debug=1"}, {"TMP=" + temp.path(), "TEMP=" + temp.path()});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::string log = testsupport::readDebugLogs(temp.path());
  ASSERT_FALSE(log.empty());
  std::vector<std::string> steps = {"Running commonMain()",
                                    "Running installationMain()",
                                    "Decompressing installation file",
                                    "Parsing installation file",
                                    "Checksum successfully verified.",
                                    "Running installer UI",
                                    "Getting product description",
                                    "Getting file sets",
                                    "Getting UI dialogs",
                                    "Initializing default values",
                                    "Starting installation Console UI",
                                    "(Un)Installation finished (res=0)"};
  size_t at = 0;
  for (const std::string &step : steps) {
    SCOPED_TRACE(step);
    size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << log;
    at = found + step.size();
  }
  EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
}

// A damaged copy fails its integrity check with the documented code.
TEST(SampleInstaller, DamagedCopyFailsTheIntegrityCheck) {
  ScratchFolder temp;
  std::string image = testsupport::readWholeFile(samplePath());
  ASSERT_GT(image.size(), 4096u);
  // A letter of the manifest's description: the program still starts, only its digest changes.
  size_t at = image.find("<description>Quirn");
  ASSERT_NE(at, std::string::npos);
  image[at + 13] = 'K';
  std::string copy = temp.file("damaged-setup.exe");
  ASSERT_TRUE(testsupport::writeWholeFile(copy, image));
  auto result = runProcess(copy, {"-auto"}, {"TMP=" + temp.path()});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, -3);
  // An unattended run reports on standard error.
  EXPECT_NE(result.err.find("The checksum of the installation does not match."), std::string::npos) << result.err;
}
