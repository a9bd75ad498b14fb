/*
 * Runs the helper program once with a mix of options and checks what comes back: both output
 * streams, the exit code, and the environment and arguments it wrote to files.
 */
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

using testsupport::childProgramPath;
using testsupport::readWholeFile;
using testsupport::runProcess;

// The helper program's reports are what the program-run tests rely on.
TEST(ChildProgram, ReportsStreamsExitCodeAndEnvironment) {
  testsupport::ScratchFolder folder;
  std::string envFile = folder.file("env.txt");
  std::string argsFile = folder.file("args.txt");
  testsupport::ProcessResult result =
      runProcess(childProgramPath(),
                 {"--stdout=hello", "--stderr=oops", "--env-to=" + envFile + ";CHILD_SET;CHILD_UNSET",
                  "--args-to=" + argsFile, "two words", "--exit=-7", "--stdout=never"},
                 {"CHILD_SET=a value"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, -7);
  // The options are carried out in order and --exit ends the program, so the --stdout=never behind
  // it must leave no trace.
  EXPECT_EQ(result.out, "hello\n");
  EXPECT_EQ(result.err, "oops\n");
  // A variable that is not set is listed by name without an equals sign.
  EXPECT_EQ(readWholeFile(envFile), "CHILD_SET=a value\nCHILD_UNSET\n");
  std::string args = readWholeFile(argsFile);
  EXPECT_NE(args.find("\ntwo words\n"), std::string::npos) << args;
  EXPECT_NE(args.find("\n--exit=-7\n"), std::string::npos) << args;
}

} // namespace
