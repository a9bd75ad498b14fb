// The payload-offset placeholder and the complete installers that the packer patches through it,
// run under Wine.
#include "engine/payload/PayloadOffset.h"

#include "engine/payload/PayloadEntry.h"
#include "foundation/Md5.h"
#include "tests/engine/PayloadTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace payloadtest;
using testsupport::installerPath;
using testsupport::runProcess;

namespace {

// Adding the length to i, rather than subtracting it from the size, avoids unsigned wraparound
// when the file is shorter than the text. The length is explicit, so a closing NUL can be part of
// the match.
std::vector<size_t> occurrences(const Bytes &bytes, const char *text, size_t length) {
  std::vector<size_t> found;
  for (size_t i = 0; i + length <= bytes.size(); ++i)
    if (bytes[i] == static_cast<uint8_t>(text[0]) && memcmp(&bytes[i], text, length) == 0)
      found.push_back(i);
  return found;
}

// Copied because a file offset need not be aligned. The caller must make sure that four bytes
// follow the position.
uint32_t read32(const Bytes &b, size_t at) {
  uint32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}

// Characteristics of the PE section whose raw data holds the file offset; 0 when none does.
uint32_t sectionFlagsAt(const Bytes &exe, size_t offset) {
  // The DOS header stores the position of the PE header at 0x3c.
  size_t pe = read32(exe, 0x3c);
  // 24 bytes are the signature of 4 and the file header of 20, which must fit before the fields at
  // 6 and 20 are read.
  if (pe + 24 > exe.size() || memcmp(&exe[pe], "PE\0\0", 4) != 0)
    return 0;
  uint16_t sections, optionalSize;
  memcpy(&sections, &exe[pe + 6], 2);
  memcpy(&optionalSize, &exe[pe + 20], 2);
  // The section table follows the optional header, whose size varies and therefore comes from the
  // file.
  size_t table = pe + 24 + optionalSize;
  for (uint16_t i = 0; i < sections; ++i) {
    // A section header takes 40 bytes, with the raw size at 16, the raw start at 20 and the
    // characteristics at 36.
    size_t h = table + 40u * i;
    uint32_t rawSize = read32(exe, h + 16), rawStart = read32(exe, h + 20);
    if (offset >= rawStart && offset < static_cast<size_t>(rawStart) + rawSize)
      return read32(exe, h + 36);
  }
  return 0;
}

// The PE flags IMAGE_SCN_CNT_INITIALIZED_DATA and IMAGE_SCN_MEM_WRITE.
const uint32_t kInitialisedData = 0x40, kWritable = 0x80000000u;

// Points the temporary folder of the started program at one made for this call, so the logs read
// back come from this run. They are read in the return statement, while the folder still exists.
std::string debugLogOf(const std::string &program, const std::vector<std::string> &arguments,
                       testsupport::ProcessResult *result) {
  TempFolder temp("package_log");
  ScopedEnvironment tmp("TMP", temp.path().c_str());
  ScopedEnvironment tempVar("TEMP", temp.path().c_str());
  ScopedEnvironment debug("QUIRN_INSTALLER_DEBUG", "1");
  *result = runProcess(program, arguments);
  return testsupport::readDebugLogs(temp.path());
}

} // namespace

// The placeholder has 19 characters and its NUL, which fill the 20 bytes.
extern char quirnBinaryImageOffset[20];

// Works on the placeholder of the test program itself, so the saved bytes must go back at the end
// or later tests would see a patched offset.
TEST(PayloadOffset, PatchedWhenTheFirstFourBytesChange) {
  ASSERT_STREQ(quirnBinaryImageOffset, "_BINARYIMAGEOFFSET_");
  EXPECT_FALSE(hasPatchedPayloadOffset());
  char saved[4];
  memcpy(saved, quirnBinaryImageOffset, 4);
  // Four different bytes, so a wrong byte order would show in the value read back.
  int32_t offset = 0x01234567;
  memcpy(quirnBinaryImageOffset, &offset, 4);
  EXPECT_TRUE(hasPatchedPayloadOffset());
  EXPECT_EQ(patchedPayloadOffset(), 0x01234567);
  // Differs from the placeholder in the fourth byte only, so a comparison of fewer bytes would
  // miss the change.
  memcpy(quirnBinaryImageOffset, "_BIX", 4);
  EXPECT_TRUE(hasPatchedPayloadOffset());
  memcpy(quirnBinaryImageOffset, saved, 4);
  EXPECT_FALSE(hasPatchedPayloadOffset());
}

// A patch is placed by finding the marker, so a second copy in the file would make its position
// ambiguous.
TEST(PayloadOffset, PlaceholderAndOverrideBlockOccurOnceInWritableData) {
  Bytes exe = readFile(installerPath());
  ASSERT_GT(exe.size(), 100000u);
  static const char offsetMark[] = "_BINARYIMAGEOFFSET_";
  // The size includes the NUL here, so the whole field of 20 bytes is matched; the markers below
  // are searched without theirs.
  std::vector<size_t> placeholder = occurrences(exe, offsetMark, sizeof offsetMark);
  ASSERT_EQ(placeholder.size(), 1u);
  uint32_t flags = sectionFlagsAt(exe, placeholder[0]);
  EXPECT_EQ(flags & (kInitialisedData | kWritable), kInitialisedData | kWritable) << std::hex << flags;

  static const char blockMark[] = "_INSTALL_STATIC_CMD_OVERRIDE_";
  static const char endMark[] = "_INSTALL_CMD_OVERRIDE_BUFFER_END_";
  std::vector<size_t> block = occurrences(exe, blockMark, sizeof blockMark - 1);
  ASSERT_EQ(block.size(), 1u);
  // The end marker must start exactly 4096 bytes after the start of the block, and the bytes
  // between the two markers must be zero.
  EXPECT_EQ(occurrences(exe, endMark, sizeof endMark - 1), std::vector<size_t>{block[0] + 4096});
  for (size_t i = sizeof blockMark - 1; i < 4096; ++i)
    ASSERT_EQ(exe[block[0] + i], 0) << i;
  flags = sectionFlagsAt(exe, block[0]);
  EXPECT_EQ(flags & (kInitialisedData | kWritable), kInitialisedData | kWritable) << std::hex << flags;
  // The text has 26 characters, so the match leaves out a NUL.
  EXPECT_EQ(occurrences(exe, "SupportsSolid64bitSizeZlib", 26).size(), 1u);
}

TEST(PayloadOffset, PackedInstallerVerifiesItsTrailer) {
  const std::string setup = payloadPath("setup.exe");
  EXPECT_TRUE(verifyInstallerChecksum(setup.c_str()));
  testsupport::ProcessResult result;
  std::string log = debugLogOf(setup, {"-gui=0"}, &result);
  ASSERT_TRUE(result.started);
  // The payload is appended directly to the bare installer, so its offset equals the installer's
  // size.
  EXPECT_NE(log.find("Early initialization installation with file: " + setup +
                     " and offset: " + std::to_string(readFile(installerPath()).size()) + "\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Checksum successfully verified.\r\n"), std::string::npos) << log;

  // -bin names the payload: no integrity check.
  log = debugLogOf(installerPath(), {"-gui=0", "-bin=" + payloadPath("solid.bin")}, &result);
  // A payload in a file of its own starts at that file's beginning.
  EXPECT_NE(log.find("and offset: 0\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Checksum successfully verified."), std::string::npos);
}

TEST(PayloadOffset, StartFailures) {
  const Bytes setup = readFile(payloadPath("setup.exe"));
  const Bytes installer = readFile(installerPath());
  ASSERT_FALSE(installer.empty());
  // Guards the copy of the header, which is read from where the bare installer ends.
  ASSERT_GT(setup.size(), installer.size());
  PayloadHeader header;
  memcpy(&header, &setup[installer.size()], sizeof header);
  TempFolder folder("package");

  // One byte of the file blob, which the start does not read, changed behind offset 5000.
  Bytes changed = setup;
  // Skips the installer, 72 bytes and the stored description, then goes 100 bytes into the file
  // blob. Flipping one bit guarantees a different byte.
  changed[installer.size() + 72 + header.descriptionBlobStoredSize + 100] ^= 0x01;
  ASSERT_TRUE(writeFile(folder.file("changed.exe"), changed));

  // Makes an installer with a filled override block: "ICO1" replaces the first four bytes of the
  // marker and the rule count the next four. Without a marker it returns a text that is no
  // program, so the row fails when it is started.
  auto withBlock = [&](const char *name, int32_t ruleCount) {
    Bytes exe = installer;
    static const char mark[] = "_INSTALL_STATIC_CMD_OVERRIDE_";
    auto at = std::search(exe.begin(), exe.end(), mark, mark + sizeof mark - 1);
    if (at == exe.end())
      return std::string("<no override block>");
    memcpy(&*at, "ICO1", 4);
    memcpy(&*at + 4, &ruleCount, 4);
    EXPECT_TRUE(writeFile(folder.file(name), exe));
    return folder.file(name);
  };

  struct Row {
    const char *name;
    std::string program;
    std::vector<std::string> arguments;
    long exitCode;
    std::string err;
  } rows[] = {
      // Lines of one chain are joined by CR LF; text-mode standard error adds a CR before each LF.
      // The console front end prints its errors on standard output under the error caption.
      {"one byte changed after 5000",
       folder.file("changed.exe"),
       {"-gui=0"},
       -3,
       "[Quirn Group Installer Error]\nThe checksum of the installation does not match. This could indicate a broken "
       "download.\n"},
      {"unpatched without -bin",
       installerPath(),
       {"-gui=0"},
       -2,
       "[Quirn Group Installer Error]\nThe installer is missing the installer binary and has none specified on the "
       "command line.\n"},
      {"override implies auto: a console run",
       payloadPath("setup-auto.exe"),
       {},
       -1,
       // The fixture description has no product description: full initialisation stops and says why.
       "[Quirn Group Installer Error]\r\nInstallation UI run failed.\r\r\nThe installation description has no "
       "<ProductDesc> element.\r\n"},
      {"invalid implied values",
       payloadPath("setup-bad-implied.exe"),
       {"-gui=0", "-silent"},
       -2,
       "Invalid value set to parameter quiet from override (value: x)\r\r\n"
       "Invalid value set to parameter gui from override (value: abc)\r\n"},
      {"rule count 0",
       withBlock("count0.exe", 0),
       {"-gui=0"},
       -1,
       "Error reading command line overrides\r\r\nInvalid number of overrides read: 0\r\n"},
      {"rule count 33",
       withBlock("count33.exe", 33),
       {"-gui=0"},
       -1,
       "Error reading command line overrides\r\r\nInvalid number of overrides read: 33\r\n"},
  };
  // Both counts, 0 and 33, are refused with the count in the message, and the missing payload is
  // not reported in those runs.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    auto result = runProcess(row.program, row.arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, row.exitCode);
    // Standard error comes first, then standard output, so a row fails on unexpected text in
    // either stream.
    EXPECT_EQ(result.err + result.out, row.err);
  }
}

TEST(PayloadOffset, HelpWithPayloadShowsUsageAfterReadingIt) {
  auto result = runProcess(payloadPath("setup.exe"), {"-gui=0", "-help=2"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("-uninstallApp=<name_of_application>"), std::string::npos);
  // A damaged payload header stops the run before the usage.
  Bytes setup = readFile(payloadPath("setup.exe"));
  // Inverts the first byte of the payload header, which lies right behind the bare installer.
  setup[readFile(installerPath()).size()] ^= 0xff;
  TempFolder folder("package_help");
  ASSERT_TRUE(writeFile(folder.file("damaged.exe"), setup));
  result = runProcess(folder.file("damaged.exe"), {"-gui=0", "-help=2"});
  // The installer wraps the reader's failure in a link of its own with code -1.
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.out, "[Quirn Group Installer Error]\nFailed to initialize decompression.\r\nBinary header control "
                        "values mismatch!\n");
}
