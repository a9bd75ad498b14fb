/*
 * Checks how whole files and streams are read into memory and how each failure is worded.
 * readFileBuf hands the reading to readStream, so some of its errors carry the name of the latter.
 * Outputs start with odd values to show that a failed call leaves them alone. A final test reads a
 * command's output through a process pipe.
 */
#include "foundation/FileReading.h"

#include "TestFolder.h"
#include "foundation/PStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using FileUtilsFiles = TestFolder;

// The result is copied into the std::string before the temporary SharedString is destroyed.
std::string text(const ErrorRef &error) { return errorChainToString(error).c_str(); }

} // namespace

TEST(InstallerFileUtilsRead, ArgumentErrors) {
  int64_t size = -5;
  char *data = nullptr;
  ErrorRef error = InstallerFileUtils::readFileBuf("", &size, &data);
  EXPECT_EQ(text(error), "[InstallerFileUtils::readFileBuf] Invalid input arguments - empty file name!");
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_EQ(size, -5);

  PBufStream stream;
  char buffer[4];
  EXPECT_EQ(text(InstallerFileUtils::readStream(&stream, 4, nullptr)),
            "[InstallerFileUtils::readStream] Empty output buffer");
  // Size and buffer are checked before the stream: a zero size is reported although the stream is
  // not open either.
  EXPECT_EQ(text(InstallerFileUtils::readStream(&stream, 0, buffer)),
            "[InstallerFileUtils::readStream] Empty output buffer");
  EXPECT_EQ(text(InstallerFileUtils::readStream(&stream, 4, buffer)),
            "[InstallerFileUtils::readStream] Data stream is not opened (0)!");
}

TEST(InstallerFileUtilsRead, ShortStreamIsAnError) {
  char source[3] = {'a', 'b', 'c'};
  PBufStream stream;
  (void)stream.SetBuffer(source, sizeof source); // a memory stream: cannot fail
  (void)stream.Open();                           // a memory stream: cannot fail
  // Larger than the source on purpose: a stream that ends early is an error, not a short success.
  char buffer[8];
  ErrorRef error = InstallerFileUtils::readStream(&stream, 8, buffer);
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_EQ(text(error), "[InstallerFileUtils::readStream] Data stream ended after 3 of 8 bytes");

  (void)stream.Seek(0); // a memory stream: cannot fail
  EXPECT_FALSE(InstallerFileUtils::readStream(&stream, 3, buffer));
  EXPECT_EQ(memcmp(buffer, "abc", 3), 0);
}

TEST_F(FileUtilsFiles, ReadFileBuf) {
  std::string missing = path("missing.bin");
  int64_t size = -1;
  char *data = nullptr;
  ErrorRef error = InstallerFileUtils::readFileBuf(missing.c_str(), &size, &data);
  ASSERT_TRUE(error);
  // 2 is the code for a file that was not found.
  EXPECT_EQ(getErrorCode(error), 2);
  EXPECT_EQ(data, nullptr);

  std::string empty = path("empty.bin");
  writeFile(empty, "");
  // An empty file leads to a read of 0 bytes, which readStream refuses, so it is an error and size
  // keeps its -1.
  EXPECT_EQ(text(InstallerFileUtils::readFileBuf(empty.c_str(), &size, &data)),
            "[InstallerFileUtils::readStream] Empty output buffer");
  EXPECT_EQ(size, -1);

  std::string three = path("three.bin");
  writeFile(three, std::string("a\0c", 3));
  // The pointer passed in must be null or come from malloc, since readFileBuf frees it before
  // storing the new block.
  data = static_cast<char *>(malloc(16)); // an earlier block is freed
  error = InstallerFileUtils::readFileBuf(three.c_str(), &size, &data);
  ASSERT_FALSE(error) << text(error);
  EXPECT_EQ(size, 3);
  // The fourth byte is a terminator added after the data and not counted in size. The zero inside
  // the file shows that the length does not come from a string function.
  EXPECT_EQ(std::string(data, 4), std::string("a\0c\0", 4));
  // The block belongs to the caller.
  free(data);
}

TEST(InstallerFileUtilsProcess, PipeReadsCommandOutput) {
  FILE *pipe = InstallerFileUtils::openProcessPipe("cmd /c echo piped", "r");
  if (!pipe)
    GTEST_SKIP() << "no command interpreter for _wpopen";
  char line[64] = {0};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  // Only the first five characters are compared, because echo adds a line end.
  EXPECT_EQ(std::string(line).substr(0, 5), "piped");
  EXPECT_EQ(InstallerFileUtils::closeProcessPipe(pipe), 0);
}
