#include "foundation/Md5.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

std::string samplePath() { return testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"); }

// Writes `head`, then `trailer` at `at`: the bytes between are a hole, read as zeros.
bool writeWithGap(const std::string &path, const std::string &head, uint64_t at, const std::vector<uint8_t> &trailer) {
  if (!testsupport::writeWholeFile(path, head))
    return false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(at);
  DWORD done = 0;
  bool ok = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
            WriteFile(file, trailer.data(), static_cast<DWORD>(trailer.size()), &done, nullptr) &&
            done == trailer.size();
  return CloseHandle(file) && ok;
}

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

// An installer over 2 GiB (the sample product, then zeros up to its trailer) checks its digest
// through the 64-bit trailer and installs; with the 32-bit trailer it is a broken download.
TEST(SampleInstaller, AnInstallerOverTwoGibibytesChecksItsDigestAndInstalls) {
  sampleproduct::MachineLock lock;
  struct Clean {
    Clean() { sampleproduct::removeFromMachine(); }
    ~Clean() { sampleproduct::removeFromMachine(); }
  } clean;
  std::string image = testsupport::readWholeFile(samplePath());
  // The packer's trailer: "v2sum: ", the digest and four padding bytes.
  ASSERT_GT(image.size(), 27u + 5000u);
  ASSERT_EQ(image.compare(image.size() - 27, 7, "v2sum: "), 0);
  image.resize(image.size() - 27);
  const uint64_t markerOffset = (2ull << 30) + (3 << 20);
  MD5Context context;
  md5Init(&context);
  md5Update(&context, image.data() + 5000, static_cast<uint32_t>(image.size() - 5000));
  const std::vector<uint8_t> zeros(1 << 20, 0);
  for (uint64_t at = image.size(); at < markerOffset;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(zeros.size(), markerOffset - at));
    md5Update(&context, zeros.data(), n);
    at += n;
  }
  uint8_t digest[16];
  md5Final(digest, &context);
  uint8_t written[kInstallerTrailerMaxLength];
  std::vector<uint8_t> wide(written, written + makeInstallerTrailer(markerOffset, digest, written));
  ASSERT_EQ(std::string(wide.begin(), wide.begin() + 9), "v2sum64: ");
  std::vector<uint8_t> narrow = {'v', '2', 's', 'u', 'm', ':', ' '};
  narrow.insert(narrow.end(), digest, digest + 16);
  narrow.resize(narrow.size() + 4, 0);

  struct Row {
    const char *name;
    std::vector<uint8_t> trailer;
    long exitCode;
  } rows[] = {
      {"32-bit trailer", narrow, -3},
      {"64-bit trailer", wide, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder temp;
    const std::string copy = temp.file("large-setup.exe");
    ASSERT_TRUE(writeWithGap(copy, image, markerOffset, row.trailer));
    auto result = runProcess(copy, {"-auto"}, {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    DeleteFileA(copy.c_str());
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    const bool installed =
        GetFileAttributesA((sampleproduct::installFolder() + "\\readme.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(installed, row.exitCode == 0);
    if (row.exitCode != 0) {
      EXPECT_NE(result.err.find("The checksum of the installation does not match."), std::string::npos) << result.err;
    }
  }
}
