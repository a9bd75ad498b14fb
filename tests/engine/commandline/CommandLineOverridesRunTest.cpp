/*
 * Runs a packed installer with different arguments and checks that the overrides in its
 * description decide the exit code and the message. A printed version ends with 0, a refused value
 * with the code from the description, and an option that is not admitted with -2.
 */
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string overridesPath() { return testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/overrides-setup.exe"); }

// The packed installer applies its description's overrides before anything else runs.
TEST(CommandLineOverridesRun, PackedInstallerEndsWithTheOverridesExitCodes) {
  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    long exitCode;
    std::string output;
  };
  const Case cases[] = {
      {"print ends with 0", {"-version", "-auto"}, 0, "Overrides Product 1.0"},
      {"verify rejects c", {"-mode=c", "-auto"}, 3, "Mode must be a or b"},
      {"unadmitted option", {"-auto", "-bogus"}, -2, "Unrecognized command line arguments: "},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    // TMP and TEMP lead to a new folder for each run, so the runs share no temporary files.
    testsupport::ScratchFolder temp;
    auto result =
        testsupport::runProcess(overridesPath(), row.arguments, {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.out << result.err;
    // The streams are joined because the message may arrive on either of them.
    EXPECT_NE((result.out + result.err).find(row.output), std::string::npos) << result.out << result.err;
  }
}

} // namespace
