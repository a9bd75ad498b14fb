/*
 * Runs the installer's file operations against real files in a test folder and checks both their
 * results and what is left on disk. Creation and removal report counts, with -1 for failure, so
 * each test also looks at the files to show that the count matches. Much of the effort goes into
 * what removal must leave alone: files matched only by a short name, files held open, directories
 * still in use, and anything reached through a junction. The junction for that case is built by a
 * local helper, since it takes a raw device request.
 */
#include "foundation/FileOperations.h"

#include "TestFolder.h"
#include "foundation/FileReading.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using FileUtilsFiles = TestFolder;

// Makes `link` (an existing empty directory) a junction to `target`; false (with the system's
// code in *code) when the system does not support it.
bool makeJunction(const std::string &link, const std::string &target, DWORD *code) {
  *code = 0;
  // Follows the mount point form of the system's reparse data: an 8 byte header (tag, dataLength,
  // reserved), then offsets and lengths in bytes relative to path, then both names. Zero
  // initialization supplies the terminators after the names.
  struct MountPointBuffer {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    WCHAR path[1024];
  } buffer = {};
  // Each byte becomes one wide character, which is right for ASCII paths only.
  std::wstring wideTarget(target.begin(), target.end());
  // The substitute name is the one the system resolves and must be an NT path, hence the prefix.
  // The print name is the plain path for display.
  std::wstring substitute = L"\\??\\" + wideTarget;
  buffer.tag = 0xA0000003; // IO_REPARSE_TAG_MOUNT_POINT
  buffer.substituteOffset = 0;
  buffer.substituteLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
  // The print name starts after the substitute name and its terminator.
  buffer.printOffset = static_cast<WORD>(buffer.substituteLength + sizeof(WCHAR));
  buffer.printLength = static_cast<WORD>(wideTarget.size() * sizeof(WCHAR));
  memcpy(buffer.path, substitute.c_str(), buffer.substituteLength);
  memcpy(reinterpret_cast<char *>(buffer.path) + buffer.printOffset, wideTarget.c_str(), buffer.printLength);
  // Counts what follows the header: 8 bytes for the four offset and length fields, then both names
  // with terminators. For a target of 4 characters the substitute name has 8, so printOffset is
  // 18, printLength 8 and dataLength 8 + 18 + 8 + 2 = 36.
  buffer.dataLength = static_cast<WORD>(8 + buffer.printOffset + buffer.printLength + sizeof(WCHAR));
  std::wstring wideLink(link.begin(), link.end());
  // A directory can only be opened with FILE_FLAG_BACKUP_SEMANTICS. FILE_FLAG_OPEN_REPARSE_POINT
  // addresses the directory itself rather than whatever it may point to.
  UniqueFileHandle handle(CreateFileW(wideLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    *code = GetLastError();
    return false;
  }
  DWORD returned = 0;
  // The input size is dataLength plus the 8 byte header that dataLength leaves out.
  BOOL ok = DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, &buffer, buffer.dataLength + 8, nullptr, 0,
                            &returned, nullptr);
  if (!ok)
    *code = GetLastError();
  return ok != 0;
}

} // namespace

TEST_F(FileUtilsFiles, CreateParentDirectoriesCounts) {
  int created = -1;
  std::string file = path("new1/new2/file.txt");
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(file.c_str(), &created), 0);
  // new1 and new2 are counted. The last component is taken as a file name and is not created.
  EXPECT_EQ(created, 2);
  EXPECT_TRUE(isDirectory(path("new1/new2").c_str()));
  EXPECT_FALSE(fileExists(file.c_str()));
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(file.c_str(), &created), 0);
  // Directories that already exist are a success with a count of 0.
  EXPECT_EQ(created, 0);
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(path("new3/x").c_str()), 0);
  EXPECT_TRUE(isDirectory(path("new3").c_str()));

  writeFile(path("plain"), "");
  // A plain file stands where a directory is needed, so the path cannot be created.
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(path("plain/sub/file").c_str(), &created), -1);
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(nullptr, &created), -1);
}

TEST_F(FileUtilsFiles, TopEmptyDirectoryAndItsRemoval) {
  ASSERT_FALSE(createPath(path("parent/empty").c_str()));
  // This file stops the climb towards the root: without it the test folder would count as empty as
  // well.
  writeFile(path("other.txt"), "keeps the root");
  char top[kPathBufferSize] = "";
  // Two levels qualify: empty itself, and parent, which holds nothing else. The buffer receives
  // the upper one.
  EXPECT_EQ(InstallerFileUtils::findTopEmptyDirectory(path("parent/empty").c_str(), top, sizeof top), 2);
  EXPECT_STREQ(top, path("parent").c_str());

  ASSERT_FALSE(createPath(path("full").c_str()));
  writeFile(path("full/file"), "");
  char untouched[16] = "same";
  EXPECT_EQ(InstallerFileUtils::findTopEmptyDirectory(path("full").c_str(), untouched, sizeof untouched), 0);
  // A result of 0 leaves the buffer as it was, so callers must check the result before using the
  // text.
  EXPECT_STREQ(untouched, "same");

  // A trailing backslash is accepted and does not change the count.
  EXPECT_EQ(InstallerFileUtils::removeEmptyDirectories((path("parent/empty") + "\\").c_str()), 2);
  EXPECT_FALSE(fileExists(path("parent").c_str()));
  EXPECT_TRUE(fileExists(path("other.txt").c_str()));
  EXPECT_EQ(InstallerFileUtils::removeEmptyDirectories(path("full").c_str()), 0);
  EXPECT_TRUE(fileExists(path("full/file").c_str()));
}

TEST_F(FileUtilsFiles, RemoveFilesMatchesLongNamesOnly) {
  ASSERT_FALSE(createPath(path("tree/sub").c_str()));
  writeFile(path("tree/a.tmp"), "");
  writeFile(path("tree/b.TMP"), "");
  writeFile(path("tree/x.tmpl"), "kept: only its 8.3 name ends in .TMP");
  writeFile(path("tree/sub/c.tmp"), "");
  // Only the three files are counted, not the removed directory sub. The system's own wildcard
  // search also looks at 8.3 names, so the long name has to be checked separately to spare x.tmpl.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmp", true), 3);
  EXPECT_FALSE(fileExists(path("tree/a.tmp").c_str()));
  EXPECT_FALSE(fileExists(path("tree/b.TMP").c_str()));
  EXPECT_TRUE(fileExists(path("tree/x.tmpl").c_str()));
  EXPECT_FALSE(fileExists(path("tree/sub").c_str())); // emptied, so removed
  EXPECT_TRUE(isDirectory(path("tree").c_str()));

  // Removing the last file empties the starting directory, which then goes too. The next call
  // therefore fails with -1.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmpl", true), 1);
  EXPECT_FALSE(fileExists(path("tree").c_str()));
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*", true), -1);
  EXPECT_EQ(InstallerFileUtils::removeFiles(nullptr, "*", true), -1);
}

// A matching file that cannot be deleted (held open without delete sharing) is counted as failed;
// the others go.
TEST_F(FileUtilsFiles, RemoveFilesCountsTheFilesItCouldNotDelete) {
  ASSERT_FALSE(createPath(path("tree/sub").c_str()));
  writeFile(path("tree/held.tmp"), "held");
  writeFile(path("tree/sub/free.tmp"), "");
  // Sharing only reads makes deletion fail for as long as this handle is open.
  HANDLE held = CreateFileW(wideString(path("tree/held.tmp").c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int failed = 0;
  // The result counts matching files including those that stayed: held.tmp and free.tmp give 2,
  // and failed tells that one of them remains.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmp", true, &failed), 2);
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(fileExists(path("tree/held.tmp").c_str()));
  EXPECT_FALSE(fileExists(path("tree/sub").c_str()));
  // The handle must be closed first, or the second pass would fail on the same file.
  CloseHandle(held);
  failed = 0;
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*", true, &failed), 1);
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(fileExists(path("tree").c_str()));
}

TEST_F(FileUtilsFiles, RemoveFilesWithoutFlagKeepsDirectories) {
  ASSERT_FALSE(createPath(path("tree/sub").c_str()));
  writeFile(path("tree/sub/c.tmp"), "");
  // Subdirectories are still searched without the flag; they are just not removed once empty.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmp", false), 1);
  EXPECT_TRUE(isDirectory(path("tree/sub").c_str()));
}

TEST_F(FileUtilsFiles, RemovalNeverFollowsJunctions) {
  ASSERT_FALSE(createPath(path("outside").c_str()));
  writeFile(path("outside/keep.tmp"), "outside");
  writeFile(path("outside/data.txt"), "outside");
  ASSERT_FALSE(createPath(path("tree/link").c_str()));
  writeFile(path("tree/own.tmp"), "");
  DWORD code = 0;
  if (!makeJunction(path("tree/link"), path("outside"), &code))
    GTEST_SKIP() << "FSCTL_SET_REPARSE_POINT fails with error " << code
                 << " (Wine 8 has no reparse points), so no junction can be made";
  // Shows that the junction really leads outside. Otherwise the checks below would pass without
  // testing anything.
  ASSERT_TRUE(fileExists(path("tree/link/data.txt").c_str()));

  // Only own.tmp counts. Following the link would also find keep.tmp and give 2.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmp", true), 1);
  EXPECT_TRUE(fileExists(path("outside/keep.tmp").c_str()));

  // The link is removed as an entry of its own and counted once, while its target keeps its files.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*", true), 1); // the link itself
  EXPECT_FALSE(fileExists(path("tree").c_str()));
  EXPECT_EQ(readFile(path("outside/keep.tmp")), "outside");
  EXPECT_EQ(readFile(path("outside/data.txt")), "outside");
}

TEST_F(FileUtilsFiles, RenameAndRemoveSingleFiles) {
  writeFile(path("a"), "A");
  writeFile(path("b"), "B");
  EXPECT_EQ(InstallerFileUtils::renameFile(path("a").c_str(), path("b").c_str()), -1); // never replaces
  EXPECT_EQ(readFile(path("b")), "B");
  EXPECT_EQ(InstallerFileUtils::renameFile(path("a").c_str(), path("c").c_str()), 0);
  EXPECT_EQ(readFile(path("c")), "A");
  EXPECT_EQ(InstallerFileUtils::removeFile(path("c").c_str()), 0);
  // Removing a missing file is a failure, and errno tells the reason.
  EXPECT_EQ(InstallerFileUtils::removeFile(path("c").c_str()), -1); // gone already
  EXPECT_EQ(errno, ENOENT);
  ASSERT_FALSE(createPath(path("d").c_str()));
  EXPECT_EQ(InstallerFileUtils::removeDirectory(path("d").c_str()), 0);
  EXPECT_EQ(InstallerFileUtils::removeDirectory(path("d").c_str()), -1);

  FILE *file = InstallerFileUtils::openFile(path("b").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fgetc(file), 'B');
  fclose(file);
  EXPECT_EQ(InstallerFileUtils::openFile(path("none").c_str(), "rb"), nullptr);
}
