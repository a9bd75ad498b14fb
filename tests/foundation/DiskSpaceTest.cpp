/*
 * Checks the free space query for folders that may not exist yet, and the search for the common
 * parent of two paths. The query climbs to the nearest existing parent, so a planned folder is
 * measured on the volume where it would be created. If no parent exists, an error comes back that
 * names the chosen folder.
 */
#include "foundation/DiskSpace.h"

#include "TestFolder.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using FileUtilsFiles = TestFolder;

std::string text(const ErrorRef &error) { return errorChainToString(error).c_str(); }

} // namespace

TEST_F(FileUtilsFiles, DiskSpaceAndParents) {
  // None of the three levels exists, so the search has to climb back to the test folder itself.
  std::string future = path("not/yet/there");
  EXPECT_STREQ(InstallerFileUtils::findExistingParent(future.c_str()).c_str(), path().c_str());
  EXPECT_STREQ(InstallerFileUtils::findExistingParent(path().c_str()).c_str(), path().c_str());

  uint64_t freeBytes = 0;
  ErrorRef error = InstallerFileUtils::getDiskFreeSpace(future.c_str(), &freeBytes);
  ASSERT_FALSE(error) << text(error);
  ULARGE_INTEGER expected;
  std::wstring wideRoot = root.wstring();
  ASSERT_TRUE(GetDiskFreeSpaceExW(wideRoot.c_str(), nullptr, nullptr, &expected));
  // Both read the same volume a moment apart; other processes may write in between.
  EXPECT_NEAR(static_cast<double>(freeBytes), static_cast<double>(expected.QuadPart), 64.0 * 1024 * 1024);
  EXPECT_GT(freeBytes, 0u);

  // Bit 0 stands for A, so Q is bit 16. The first unused letter from Q to Y gives a path without
  // any existing parent; if all are in use, this part is skipped.
  DWORD drives = GetLogicalDrives();
  char letter = 0;
  for (char c = 'Q'; c <= 'Y' && !letter; ++c)
    if (!(drives & (1u << (c - 'A'))))
      letter = c;
  if (letter) {
    std::string nowhere = std::string(1, letter) + ":\\a\\b";
    EXPECT_STREQ(InstallerFileUtils::findExistingParent(nowhere.c_str()).c_str(), "");
    EXPECT_EQ(text(InstallerFileUtils::getDiskFreeSpace(nowhere.c_str(), &freeBytes)),
              "[InstallerFileUtils::getDiskFreeSpace] There is no parent directory of the chosen \"" + nowhere +
                  "\" directory that exists");
  }
}

TEST(InstallerFileUtilsText, CommonParentPath) {
  struct Row {
    const char *a;
    const char *b;
    const char *expected; // null: no common part
  } rows[] = {
      {"C:\\x\\y", "C:\\x\\z", "C:\\x"},
      {"C:\\a", "C:\\b", "C:"},
      {"C:\\a", "D:\\a", nullptr},
      {"C:\\x", "C:\\x\\y", "C:\\x"},
      {"C:\\x", "C:\\xy", "C:\\x"},
      {"C:/x/./y", "C:\\x\\y\\z", "C:\\x\\y"},
      {"", "C:\\a", nullptr},
      {"C:\\a", nullptr, nullptr},
  };
  for (const Row &row : rows) {
    // Adding a null pointer to a std::string is undefined, so a null second path is replaced in
    // the trace. The first path must not be null in any row.
    SCOPED_TRACE(std::string(row.a) + " & " + (row.b ? row.b : "(null)"));
    // No common part is reported as a null string, which is checked apart from the text. A shared
    // drive alone counts as a common part and comes back as C: without a backslash.
    SharedString common = InstallerFileUtils::commonParentPath(row.a, row.b);
    if (!row.expected)
      EXPECT_TRUE(common.isNull()) << common.c_str();
    else
      EXPECT_STREQ(common.c_str(), row.expected);
  }
}
