// The installation of a product whose solid file blob is read from the payload file through a
// window of a few pieces: the installed bytes are the payload's, a damaged chunk fails its file
// and the run and leaves the original in place, and the bytes in flight stay within the window.
#include "engine/Installer.h"

#include "engine/payload/PayloadStream.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/InstallationTestSupport.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

const char kUserBlob[] = "the user's own blob";

std::string payloadFile(const char *name) {
  return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/" + name);
}

std::string fixture(const char *name) {
  return readWholeFile(testsupport::windowsPath(std::string(QUIRN_FIXTURES_DIR) + "/install/" + name));
}

template <typename T> T peek(const std::string &bytes, size_t at) {
  T value;
  memcpy(&value, &bytes[at], sizeof value);
  return value;
}

// The window: two workers, three pieces of 4 KiB, 2 KiB of input each; no blob inflated whole.
const StreamLimits kSmallWindow{2, 3, 4096, 2048, 4096, 4 << 20, 0};
// The same window, and a blob of up to 1 MiB inflated whole when it is indexed.
const StreamLimits kWholeBlob{2, 3, 4096, 2048, 4096, 4 << 20, 1 << 20};

struct LimitRow {
  const char *name;
  StreamLimits limits;
};
const LimitRow kLimitRows[] = {{"Window", kSmallWindow}, {"Whole", kWholeBlob}};

// Each test through the small window and with the blob inflated whole.
class StreamedInstallation : public ::testing::TestWithParam<LimitRow> {
protected:
  // Installs `payload` into the app folder, which holds the user's own blob.bin.
  int install(const std::string &payload) {
    installer.setLogConsole(&log, 1);
    installer.getPayload().streamLimits = GetParam().limits;
    ErrorRef error;
    installer.init(error, payload.c_str(), 0, Installer::kInitLoadFiles);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(installer.readFileSets(), 0);
    EXPECT_EQ(installer.readControlVariables(), 0);
    installer.setVariable("INSTALLDIR", app.c_str());
    EXPECT_EQ(installer.uninstallPreviousInstallations(noFrontEnd()), 0);
    EXPECT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
    EXPECT_TRUE(writeWholeFile(app + "\\blob.bin", kUserBlob));
    resetPayloadStreamPeak();
    before = payloadStreamBytesInFlight();
    inflatedBefore = payloadStreamInflatedBytes();
    return installer.performInstallation(&ui);
  }
  bool workingFileLeft() {
    for (const auto &item : testsupport::folderContents(app))
      if (item.first.find(".~qi") != std::string::npos)
        return true;
    return false;
  }

  ScratchFolder folder;
  std::string app = folder.file("app");
  Wini installer{0, 0, 0};
  enginetest::RecordingLog log;
  installtest::RecordingUI ui;
  int64_t before = 0;
  int64_t inflatedBefore = 0;
};

} // namespace

// Through the small window the copy inflates its files; a blob inflated whole when it was
// indexed gives them out of memory, inflating nothing more.
TEST_P(StreamedInstallation, ManyChunksInstallThePayloadBytes) {
  ASSERT_EQ(install(payloadFile("install-chunks.bin")), 0) << log.text;
  std::string blob = readWholeFile(payloadFile("install-blob.bin"));
  ASSERT_EQ(blob.size(), 70001u);
  EXPECT_EQ(readWholeFile(app + "\\blob.bin"), blob);
  EXPECT_EQ(readWholeFile(app + "\\readme.txt"), fixture("readme.txt"));
  EXPECT_EQ(readWholeFile(app + "\\data\\config.ini"), fixture("config.ini"));
  EXPECT_EQ(readWholeFile(app + "\\data\\settings.txt"), "dir=" + app + "\r\n");
  EXPECT_EQ(readWholeFile(app + "\\empty.txt"), "");
  EXPECT_FALSE(workingFileLeft());
  const bool whole = GetParam().limits.wholeBytes > 0;
  EXPECT_EQ(payloadStreamInflatedBytes() == inflatedBefore, whole) << "inflated during the copy";
  const int64_t held = payloadStreamPeakBytes() - before;
  EXPECT_EQ(held > 0, !whole);
  EXPECT_LE(held, 3 * 4096 + 2 * 2048 + 4096) << "bytes in flight beyond the window";
}

TEST_P(StreamedInstallation, DamagedChunkFailsItsFileAndTheRunAndLeavesTheOriginal) {
  std::string bytes = readWholeFile(payloadFile("install-chunks.bin"));
  ASSERT_GT(bytes.size(), 72u);
  const size_t blob = 72 + static_cast<size_t>(peek<int32_t>(bytes, 40));
  ASSERT_EQ(bytes.compare(blob, 7, "SolidHD"), 0);
  ASSERT_EQ(peek<int32_t>(bytes, blob + 16), 6);
  // Chunk 3 of 6 holds only bytes of blob.bin.
  const size_t record = blob + 20 + 32 * 3;
  const size_t at = blob + static_cast<size_t>(peek<int64_t>(bytes, record + 16));
  const size_t size = static_cast<size_t>(peek<int64_t>(bytes, record + 24));
  for (size_t i = at + size / 2; i < at + size / 2 + 64 && i < at + size; ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  std::string damaged = folder.file("damaged.bin");
  ASSERT_TRUE(writeWholeFile(damaged, bytes));

  EXPECT_EQ(install(damaged), -1) << log.text;
  EXPECT_EQ(readWholeFile(app + "\\blob.bin"), kUserBlob) << "the original stays";
  EXPECT_FALSE(workingFileLeft());
  EXPECT_TRUE(ui.has("details FAILED to Overwrite " + app + "\\blob.bin"));
  // The failed run is undone at once: the other files it copied are gone again, with its log.
  EXPECT_FALSE(fileExists((app + "\\readme.txt").c_str()));
  EXPECT_FALSE(fileExists((app + "\\empty.txt").c_str()));
  EXPECT_FALSE(fileExists((app + "\\uninstall.log").c_str()));
  EXPECT_NE(log.text.find("Main installation complete, error=1"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("ERROR: Could not write " + app + "\\blob.bin: "), std::string::npos) << log.text;
}

INSTANTIATE_TEST_SUITE_P(Limits, StreamedInstallation, ::testing::ValuesIn(kLimitRows),
                         [](const ::testing::TestParamInfo<LimitRow> &info) { return std::string(info.param.name); });
