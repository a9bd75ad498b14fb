/*
 * Checks how byte counts are worded for display and how bytes turn into hexadecimal text and back,
 * including what the output buffers hold after a failed call.
 */
#include "foundation/SizeAndHexTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Below 1024 the count is shown whole, above that with one decimal: 1536 / 1024 gives 1.5. GB is
// the largest unit, so 5 * 2^40 bytes read as 5120.0 GB.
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
  // Two bytes need four digits and a terminator, so 5 is the smallest size that works. With 4 the
  // call fails before touching the output.
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 5, bytes, 2), 0);
  EXPECT_STREQ(out, "00ab");
  strcpy(out, "keep");
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 4, bytes, 2), -1);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 8, nullptr, 2), -1);
  EXPECT_EQ(InstallerFileUtils::hexEncode(out, 8, bytes, -1), -1);

  unsigned char decoded[4] = {0x11, 0x11, 0x11, 0x11};
  EXPECT_EQ(InstallerFileUtils::hexDecode(decoded, 4, "00aB"), 0);
  EXPECT_EQ(decoded[0], 0x00);
  EXPECT_EQ(decoded[1], 0xAB);
  EXPECT_EQ(decoded[2], 0x11);
  // An odd digit count fails only after the complete pairs were decoded: "ab" has already replaced
  // the first byte when the lone "c" is met.
  EXPECT_EQ(InstallerFileUtils::hexDecode(decoded, 4, "abc"), -1);
  EXPECT_EQ(decoded[0], 0xAB);
  EXPECT_EQ(InstallerFileUtils::hexDecode(decoded, 1, "0102"), 0); // bounded by the output
  EXPECT_EQ(decoded[0], 0x01);
  EXPECT_EQ(decoded[1], 0xAB);
  EXPECT_EQ(InstallerFileUtils::hexDecode(nullptr, 1, "01"), -1);
}
