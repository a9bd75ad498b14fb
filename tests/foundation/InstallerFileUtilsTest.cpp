/*
 * Checks the InstallerFileUtils helpers for files, directories, disk space, text and processes,
 * each by its result and by what it leaves on disk or in the caller's buffer. Tests that need
 * files use the TestFolder fixture and build their own small tree under path(). Helpers that
 * return an ErrorRef give a set reference on failure, and text() turns it into the message to
 * compare; others report through integers whose meaning differs, such as a count, 0 for success,
 * or -1 or 1 for failure. The executable path is process state, so its default can be seen only
 * before a test sets it.
 */
#include "foundation/InstallerFileUtils.h"

#include "TestFolder.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using FileUtilsFiles = TestFolder;

// The returned std::string copies the characters before the temporary that errorChainToString
// returns is destroyed, so callers hold no pointer into it.
std::string text(const ErrorRef &error) { return errorChainToString(error).c_str(); }

// Makes `link` (an existing empty directory) a junction to `target`; false (with the system's
// code in *code) when the system does not support it.
bool makeJunction(const std::string &link, const std::string &target, DWORD *code) {
  *code = 0;
  // Follows the layout Windows expects for a mount point: an 8-byte header, four WORDs that locate
  // the two names, then the names themselves. Both names with their NULs share the 1024
  // characters, and the first is 4 longer than the target, so a target may have at most 509
  // characters.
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
  // Widens byte by byte, which is right only for ASCII paths; the same holds for the link below.
  std::wstring wideTarget(target.begin(), target.end());
  // The reparse point stores the target as an NT path, hence the prefix. The print name stored
  // after it is the plain path for display.
  std::wstring substitute = L"\\??\\" + wideTarget;
  buffer.tag = 0xA0000003; // IO_REPARSE_TAG_MOUNT_POINT
  buffer.substituteOffset = 0;
  // Offsets and lengths are in bytes and the lengths leave out the NUL. For the target C:\t the
  // first name takes 16 bytes, the print name starts at 18, after the NUL, and takes 8.
  buffer.substituteLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
  buffer.printOffset = static_cast<WORD>(buffer.substituteLength + sizeof(WCHAR));
  buffer.printLength = static_cast<WORD>(wideTarget.size() * sizeof(WCHAR));
  // Only the characters are copied; the NUL after each name comes from the zeroed buffer.
  memcpy(buffer.path, substitute.c_str(), buffer.substituteLength);
  memcpy(reinterpret_cast<char *>(buffer.path) + buffer.printOffset, wideTarget.c_str(), buffer.printLength);
  // The 8 stands for the four WORDs before the names, and the last term for the final NUL. For
  // C:\t this is 8 + 18 + 8 + 2 = 36.
  buffer.dataLength = static_cast<WORD>(8 + buffer.printOffset + buffer.printLength + sizeof(WCHAR));
  std::wstring wideLink(link.begin(), link.end());
  // A directory can be opened only with the backup flag. The reparse flag opens the link itself
  // even if it already points elsewhere.
  UniqueFileHandle handle(CreateFileW(wideLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    *code = GetLastError();
    return false;
  }
  DWORD returned = 0;
  // The data length leaves out the tag, the length and the reserved field, so 8 is added for the
  // whole buffer: 44 bytes in the example above.
  BOOL ok = DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, &buffer, buffer.dataLength + 8, nullptr, 0,
                            &returned, nullptr);
  if (!ok)
    *code = GetLastError();
  return ok != 0;
}

} // namespace

// The starting value of -5 shows that a refused call does not touch the size.
TEST(InstallerFileUtilsRead, ArgumentErrors) {
  int64_t size = -5;
  char *data = nullptr;
  ErrorRef error = InstallerFileUtils::readFileBuf("", &size, &data);
  EXPECT_EQ(text(error), "[InstallerFileUtils::readFileBuf] Invalid input arguments - empty file name!");
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_EQ(size, -5);

  PBufStream stream;
  char buffer[4];
  // The stream is not open either, yet the message is about the buffer: the buffer and the length
  // are checked first, and a length of 0 gives the same error as a null buffer.
  EXPECT_EQ(text(InstallerFileUtils::readStream(&stream, 4, nullptr)),
            "[InstallerFileUtils::readStream] Empty output buffer");
  EXPECT_EQ(text(InstallerFileUtils::readStream(&stream, 0, buffer)),
            "[InstallerFileUtils::readStream] Empty output buffer");
  EXPECT_EQ(text(InstallerFileUtils::readStream(&stream, 4, buffer)),
            "[InstallerFileUtils::readStream] Data stream is not opened (0)!");
}

// Asking for 8 bytes of a 3-byte stream is an error that names both counts, not a short read that
// the caller would have to notice.
TEST(InstallerFileUtilsRead, ShortStreamIsAnError) {
  char source[3] = {'a', 'b', 'c'};
  PBufStream stream;
  (void)stream.SetBuffer(source, sizeof source); // a memory stream: cannot fail
  (void)stream.Open();                           // a memory stream: cannot fail
  char buffer[8];
  ErrorRef error = InstallerFileUtils::readStream(&stream, 8, buffer);
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_EQ(text(error), "[InstallerFileUtils::readStream] Data stream ended after 3 of 8 bytes");

  (void)stream.Seek(0); // a memory stream: cannot fail
  // The read that failed had used up the three bytes, so the stream is rewound before exactly as
  // many bytes as it holds are asked for.
  EXPECT_FALSE(InstallerFileUtils::readStream(&stream, 3, buffer));
  EXPECT_EQ(memcmp(buffer, "abc", 3), 0);
}

TEST_F(FileUtilsFiles, ReadFileBuf) {
  std::string missing = path("missing.bin");
  int64_t size = -1;
  char *data = nullptr;
  ErrorRef error = InstallerFileUtils::readFileBuf(missing.c_str(), &size, &data);
  ASSERT_TRUE(error);
  // 2 is the system's code for a file that is not found, passed through instead of the -1 used for
  // argument errors.
  EXPECT_EQ(getErrorCode(error), 2);
  EXPECT_EQ(data, nullptr);

  std::string empty = path("empty.bin");
  writeFile(empty, "");
  // An empty file is an error here: its length of 0 reaches readStream, which refuses it. The size
  // keeps its old value of -1.
  EXPECT_EQ(text(InstallerFileUtils::readFileBuf(empty.c_str(), &size, &data)),
            "[InstallerFileUtils::readStream] Empty output buffer");
  EXPECT_EQ(size, -1);

  std::string three = path("three.bin");
  writeFile(three, std::string("a\0c", 3));
  data = static_cast<char *>(malloc(16)); // an earlier block is freed
  // Since the call frees the block it is given, the pointer must be null or come from malloc, and
  // afterwards the caller owns the new block.
  error = InstallerFileUtils::readFileBuf(three.c_str(), &size, &data);
  ASSERT_FALSE(error) << text(error);
  EXPECT_EQ(size, 3);
  // Four bytes are compared for a size of 3: a NUL that the size does not count follows the
  // content, and the NUL inside the content is kept.
  EXPECT_EQ(std::string(data, 4), std::string("a\0c\0", 4));
  free(data);
}

TEST_F(FileUtilsFiles, DiskSpaceAndParents) {
  // None of the three parts exists, so the search has to climb up to the fixture's folder. A path
  // that exists is its own result.
  std::string future = path("not/yet/there");
  EXPECT_STREQ(InstallerFileUtils::findExistingParent(future.c_str()).c_str(), path().c_str());
  EXPECT_STREQ(InstallerFileUtils::findExistingParent(path().c_str()).c_str(), path().c_str());

  uint64_t freeBytes = 0;
  ErrorRef error = InstallerFileUtils::getDiskFreeSpace(future.c_str(), &freeBytes);
  ASSERT_FALSE(error) << text(error);
  ULARGE_INTEGER expected;
  std::wstring wideRoot = root.wstring();
  // The last argument receives the free bytes of the whole volume, which can be more than a user
  // with a quota may use.
  ASSERT_TRUE(GetDiskFreeSpaceExW(wideRoot.c_str(), nullptr, nullptr, &expected));
  // Both read the same volume a moment apart; other processes may write in between.
  EXPECT_NEAR(static_cast<double>(freeBytes), static_cast<double>(expected.QuadPart), 64.0 * 1024 * 1024);
  EXPECT_GT(freeBytes, 0u);

  DWORD drives = GetLogicalDrives();
  char letter = 0;
  // Bit 0 of the mask stands for A, so Q is bit 16. The first letter without a drive gives a path
  // whose root is missing too; if all nine letters are taken, this part is left out.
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
    // A null string is expected when nothing is shared, as with two drives or an empty or null
    // input. "C:/x/./y" shows that slashes become backslashes and that "." parts are dropped
    // before comparing.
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
    // A std::string is built from a here, so a row may pass null only as b.
    SCOPED_TRACE(std::string(row.a) + " & " + (row.b ? row.b : "(null)"));
    SharedString common = InstallerFileUtils::commonParentPath(row.a, row.b);
    if (!row.expected)
      EXPECT_TRUE(common.isNull()) << common.c_str();
    else
      EXPECT_STREQ(common.c_str(), row.expected);
  }
}

TEST_F(FileUtilsFiles, CreateParentDirectoriesCounts) {
  int created = -1;
  std::string file = path("new1/new2/file.txt");
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(file.c_str(), &created), 0);
  EXPECT_EQ(created, 2);
  EXPECT_TRUE(isDirectory(path("new1/new2").c_str()));
  EXPECT_FALSE(fileExists(file.c_str()));
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(file.c_str(), &created), 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(InstallerFileUtils::ensureParentDirectories(path("new3/x").c_str()), 0);
  EXPECT_TRUE(isDirectory(path("new3").c_str()));

  writeFile(path("plain"), "");
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(path("plain/sub/file").c_str(), &created), -1);
  EXPECT_EQ(InstallerFileUtils::createParentDirectories(nullptr, &created), -1);
}

TEST_F(FileUtilsFiles, TopEmptyDirectoryAndItsRemoval) {
  ASSERT_FALSE(createPath(path("parent/empty").c_str()));
  // Keeps the climb from reaching the fixture's folder, which would otherwise hold nothing but the
  // empty chain.
  writeFile(path("other.txt"), "keeps the root");
  char top[kPathBufferSize] = "";
  // 2 is the number of directories that would go: "empty", and "parent", which holds nothing else.
  // The topmost one is placed in the buffer.
  EXPECT_EQ(InstallerFileUtils::findTopEmptyDirectory(path("parent/empty").c_str(), top, sizeof top), 2);
  EXPECT_STREQ(top, path("parent").c_str());

  ASSERT_FALSE(createPath(path("full").c_str()));
  writeFile(path("full/file"), "");
  char untouched[16] = "same";
  // A directory with a file in it gives 0, and the buffer is not written.
  EXPECT_EQ(InstallerFileUtils::findTopEmptyDirectory(path("full").c_str(), untouched, sizeof untouched), 0);
  EXPECT_STREQ(untouched, "same");

  // The trailing backslash must not hide the directory's name. The result counts the removed
  // directories, the same two that were found above.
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
  // Windows matches a pattern against short names too, so a search for *.tmp can deliver x.tmpl,
  // which has to be left out by its long name. The 3 counts files only, not the emptied directory.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmp", true), 3);
  EXPECT_FALSE(fileExists(path("tree/a.tmp").c_str()));
  EXPECT_FALSE(fileExists(path("tree/b.TMP").c_str()));
  EXPECT_TRUE(fileExists(path("tree/x.tmpl").c_str()));
  EXPECT_FALSE(fileExists(path("tree/sub").c_str())); // emptied, so removed
  EXPECT_TRUE(isDirectory(path("tree").c_str()));

  // This was the last file, so the start directory goes as well. That is why the next call, on the
  // same path, gives -1 for a missing directory.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmpl", true), 1);
  EXPECT_FALSE(fileExists(path("tree").c_str()));
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*", true), -1);
  EXPECT_EQ(InstallerFileUtils::removeFiles(nullptr, "*", true), -1);
}

// Without the flag subdirectories are still searched, but those that become empty stay.
TEST_F(FileUtilsFiles, RemoveFilesWithoutFlagKeepsDirectories) {
  ASSERT_FALSE(createPath(path("tree/sub").c_str()));
  writeFile(path("tree/sub/c.tmp"), "");
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmp", false), 1);
  EXPECT_TRUE(isDirectory(path("tree/sub").c_str()));
}

TEST_F(FileUtilsFiles, RemovalNeverFollowsJunctions) {
  ASSERT_FALSE(createPath(path("outside").c_str()));
  writeFile(path("outside/keep.tmp"), "outside");
  writeFile(path("outside/data.txt"), "outside");
  // Has to be a directory of its own and empty, because makeJunction turns an existing one into
  // the link.
  ASSERT_FALSE(createPath(path("tree/link").c_str()));
  writeFile(path("tree/own.tmp"), "");
  DWORD code = 0;
  if (!makeJunction(path("tree/link"), path("outside"), &code))
    GTEST_SKIP() << "FSCTL_SET_REPARSE_POINT fails with error " << code
                 << " (Wine 8 has no reparse points), so no junction can be made";
  // Proves that the junction works: the outside file is visible through it. Otherwise the checks
  // below would hold even if links were followed.
  ASSERT_TRUE(fileExists(path("tree/link/data.txt").c_str()));

  // Only own.tmp counts. keep.tmp also matches and can be reached through the link, so a result of
  // 2 would mean that the link was followed.
  EXPECT_EQ(InstallerFileUtils::removeFiles(path("tree").c_str(), "*.tmp", true), 1);
  EXPECT_TRUE(fileExists(path("outside/keep.tmp").c_str()));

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
  // deleteFile leaves errno set for the caller, so errno is read right after the call, before
  // another one can change it.
  EXPECT_EQ(InstallerFileUtils::deleteFile(path("c").c_str()), -1);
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

// Below 1024 bytes the number is whole, and from KB on it has one decimal: 1536 / 1024 = 1.5. GB
// is the largest unit, so 5 * 2^40 bytes become 5120.0 GB.
TEST(InstallerFileUtilsText, FormatSize) {
  struct Row {
    int64_t bytes;
    const char *expected;
  } rows[] = {{0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},        {1536, "1.5 KB"},
              {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {5LL << 40, "5120.0 GB"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_STREQ(InstallerFileUtils::formatSize(row.bytes).c_str(), row.expected);
  }
}

TEST(InstallerFileUtilsText, HexEncodeAndDecode) {
  const unsigned char bytes[] = {0x00, 0xAB};
  char out[8];
  // Two digits per byte and the NUL make 2 * 2 + 1 = 5, so 5 is just enough. With 4 the call fails
  // before it writes anything.
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 5, bytes, 2), 0);
  EXPECT_STREQ(out, "00ab");
  strcpy(out, "keep");
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 4, bytes, 2), -1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 8, nullptr, 2), -1);
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 8, bytes, -1), -1);

  // The fill shows which bytes a call leaves alone: two are decoded from "00aB" and the third
  // stays 0x11.
  unsigned char decoded[4] = {0x11, 0x11, 0x11, 0x11};
  EXPECT_EQ(InstallerFileUtils::hexDecode(decoded, 4, "00aB"), 0);
  EXPECT_EQ(decoded[0], 0x00);
  EXPECT_EQ(decoded[1], 0xAB);
  EXPECT_EQ(decoded[2], 0x11);
  // An odd number of digits fails, but only after the whole pairs have been decoded: "ab" has
  // already been stored when the lone "c" is found. After -1 the output can therefore be changed,
  // unlike with hexEncode.
  EXPECT_EQ(InstallerFileUtils::hexDecode(decoded, 4, "abc"), -1);
  EXPECT_EQ(decoded[0], 0xAB);
  // Decoding stops when the output is full and still gives 0. The second byte keeps the 0xAB of
  // the first call.
  EXPECT_EQ(InstallerFileUtils::hexDecode(decoded, 1, "0102"), 0); // bounded by the output
  EXPECT_EQ(decoded[0], 0x01);
  EXPECT_EQ(decoded[1], 0xAB);
  EXPECT_EQ(InstallerFileUtils::hexDecode(nullptr, 1, "01"), -1);
}

// Cuts in place at the last dot, so "a.b.c" becomes "a.b". The dot must lie in the last part of
// the path, and must not be its first character or follow another dot.
TEST(InstallerFileUtilsText, StripExtension) {
  struct Row {
    const char *input;
    bool cut;
    const char *expected;
  } rows[] = {
      {"C:\\a\\b.txt", true, "C:\\a\\b"},
      {"C:\\a.b\\c", false, "C:\\a.b\\c"},
      {".profile", false, ".profile"},
      {"a..b", false, "a..b"},
      {"a.b.c", true, "a.b"},
      {"dir/.x", false, "dir/.x"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.input);
    char buffer[32];
    strcpy(buffer, row.input);
    EXPECT_EQ(InstallerFileUtils::stripExtension(buffer), row.cut);
    EXPECT_STREQ(buffer, row.expected);
  }
  EXPECT_FALSE(InstallerFileUtils::stripExtension(nullptr));
}

TEST(InstallerFileUtilsText, SmallTextHelpers) {
  char buffer[8] = "ab";
  // The size is that of the whole buffer. After "ab" there is room for five characters and the
  // NUL, and the result of 6 counts both.
  EXPECT_EQ(InstallerFileUtils::appendString(buffer, "cdefghij", sizeof buffer), 6);
  EXPECT_STREQ(buffer, "abcdefg");
  char full[3] = {'x', 'y', 'z'};
  // The buffer is full and has no NUL, so there is nowhere to append; the result is 0 and its
  // bytes stay.
  EXPECT_EQ(InstallerFileUtils::appendString(full, "a", sizeof full), 0);
  EXPECT_EQ(full[2], 'z');

  char mixed[] = "MiXeD\xC3\x84";
  InstallerFileUtils::toLowerCase(mixed);
  // Only ASCII letters are lowered. The last two bytes are one UTF-8 character and have to stay as
  // they are, or the text would be damaged.
  EXPECT_STREQ(mixed, "mixed\xC3\x84");
  InstallerFileUtils::toLowerCase(nullptr);

  EXPECT_STREQ(InstallerFileUtils::concatStrings("a", "b").c_str(), "ab");
  EXPECT_STREQ(InstallerFileUtils::concatStrings("a", nullptr, "c").c_str(), "ac");
  EXPECT_EQ(InstallerFileUtils::getPathSeparator(), '\\');
}

TEST(InstallerFileUtilsProcess, ExecutablePathDefaultsAndIsBounded) {
  // Needs a process in which the path has not been set yet, so a test that sets it must not run
  // earlier in the same process.
  EXPECT_STREQ(InstallerFileUtils::getExecutablePath(), "bla");
  std::string longPath(2000, 'p');
  InstallerFileUtils::setExecutablePath(longPath.c_str());
  // A longer path is cut, not refused. The shorter path set next must replace it with nothing of
  // the old text left behind.
  EXPECT_EQ(strlen(InstallerFileUtils::getExecutablePath()), 1559u);
  InstallerFileUtils::setExecutablePath("C:\\x\\installer.exe");
  EXPECT_STREQ(InstallerFileUtils::getExecutablePath(), "C:\\x\\installer.exe");
}

TEST(InstallerFileUtilsProcess, TempPathWithoutTrailingSeparator) {
  char buffer[kPathBufferSize];
  ASSERT_EQ(InstallerFileUtils::getTempPath(buffer, sizeof buffer), 0);
  std::string expected = getTempDirectory();
  // getTempDirectory ends with a separator, and getTempPath leaves it out.
  expected.pop_back();
  EXPECT_EQ(std::string(buffer), expected);
  char tiny[4] = "abc";
  // A buffer that is too small gives 1 and keeps its content.
  EXPECT_EQ(InstallerFileUtils::getTempPath(tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "abc");
}

TEST(InstallerFileUtilsProcess, PipeReadsCommandOutput) {
  FILE *pipe = InstallerFileUtils::openProcessPipe("cmd /c echo piped", "r");
  if (!pipe)
    GTEST_SKIP() << "no command interpreter for _wpopen";
  char line[64] = {0};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  // The line from echo still carries its line end, so only the first five characters are compared.
  EXPECT_EQ(std::string(line).substr(0, 5), "piped");
  EXPECT_EQ(InstallerFileUtils::closeProcessPipe(pipe), 0);
}
