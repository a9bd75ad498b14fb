#include "foundation/FileTrust.h"

#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "tests/foundation/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Accepts every file, so that the test's folder (a user's) can be pinned.
struct TrustingEverything : FileTrust {
  bool isProtected(void *, const char *) override { return true; }
};

std::string readStream(FILE *file) {
  std::string content;
  char block[7];
  for (size_t count; file && (count = fread(block, 1, sizeof block, file)) > 0;)
    content.append(block, count);
  if (file)
    fclose(file);
  return content;
}

class PinnedFileTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    setFileTrust(&trusting);
  }
  void TearDown() override {
    setFileTrust(nullptr);
    TestFolder::TearDown();
  }
  TrustingEverything trusting;
};

} // namespace

// What a reader takes from a pinned file is the file that was checked: read and the streams go
// through the pin itself, each from the start, and nobody can write, replace or delete the file
// while it is pinned.
TEST_F(PinnedFileTest, ReadersTakeTheCheckedContentThroughThePin) {
  const std::string file = path("checked.log"), other = path("other.log");
  const std::string content = "first line\r\nsecond line\r\n";
  writeFile(file, content);
  writeFile(other, "forged\r\n");
  PinnedFile pin;
  ASSERT_FALSE(pin.pin(file.c_str(), "action log"));

  std::string read;
  ASSERT_FALSE(pin.read(read));
  EXPECT_EQ(read, content);
  ASSERT_FALSE(pin.read(read, 5));
  EXPECT_EQ(read, "first") << "a limit reads no more";
  EXPECT_EQ(readStream(pin.openStream()), content);
  EXPECT_EQ(readStream(pin.openStream(true)), "first line\nsecond line\n") << "text mode translates CR LF";
  ASSERT_FALSE(pin.read(read));
  EXPECT_EQ(read, content) << "a stream read to its end leaves the next read at the start";

  std::wstring wideFile = wideString(file.c_str()), wideOther = wideString(other.c_str());
  EXPECT_FALSE(MoveFileExW(wideOther.c_str(), wideFile.c_str(), MOVEFILE_REPLACE_EXISTING)) << "not replaced";
  EXPECT_FALSE(DeleteFileW(wideFile.c_str())) << "not deleted";
  HANDLE writer = CreateFileW(wideFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "not opened for writing";
  if (writer != INVALID_HANDLE_VALUE)
    CloseHandle(writer);
  EXPECT_EQ(readFile(file), content);

  pin.release();
  EXPECT_TRUE(pin.read(read)) << "nothing is pinned";
  EXPECT_EQ(pin.openStream(), nullptr);
}
