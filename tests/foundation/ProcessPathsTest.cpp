/*
 * Tests the process-wide executable path and the temporary path copied into a caller's buffer.
 */
#include "foundation/ProcessPaths.h"

#include "foundation/Paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(InstallerFileUtilsProcess, ExecutablePathDefaultsAndIsBounded) {
  // The default is visible only until the first setExecutablePath in this process, so this check
  // must come first.
  EXPECT_STREQ(InstallerFileUtils::getExecutablePath(), "bla");
  std::string longPath(2000, 'p');
  InstallerFileUtils::setExecutablePath(longPath.c_str());
  // Longer text is cut to 1559 characters.
  EXPECT_EQ(strlen(InstallerFileUtils::getExecutablePath()), 1559u);
  InstallerFileUtils::setExecutablePath("C:\\x\\installer.exe");
  EXPECT_STREQ(InstallerFileUtils::getExecutablePath(), "C:\\x\\installer.exe");
}

TEST(InstallerFileUtilsProcess, TempPathWithoutTrailingSeparator) {
  char buffer[kPathBufferSize];
  ASSERT_EQ(InstallerFileUtils::getTempPath(buffer, sizeof buffer), 0);
  std::string expected = getTempDirectory();
  expected.pop_back();
  EXPECT_EQ(std::string(buffer), expected);
  char tiny[4] = "abc";
  // Too small a buffer gives 1 and keeps its old text.
  EXPECT_EQ(InstallerFileUtils::getTempPath(tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "abc");
}
