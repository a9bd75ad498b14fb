/*
 * Checks md5Digest and its piecewise form against known answers, runs verifyInstallerChecksum over
 * good and damaged trailers, and counts releases of a SharedByteBuffer block. patternBytes makes a
 * body, a trailer helper appends marker and digest, and TempFile puts the result on disk because
 * the verifier takes a path. The helpers get their digests from md5Digest itself, so the fixed
 * strings of the first test are what tie the trailer tests to real MD5.
 */
#include "foundation/Md5.h"

#include "foundation/SharedByteBuffer.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The high half of a byte comes first, so 0xd4 gives "d4", the usual written order of MD5 digests.
std::string hex(const uint8_t digest[16]) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

std::string digestOf(const std::string &text) {
  uint8_t digest[16];
  md5Digest(text.data(), static_cast<uint32_t>(text.size()), digest);
  return hex(digest);
}

// A file in a folder of its own under the temporary directory, removed with the object.
class TempFile {
public:
  TempFile() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    // The process id keeps apart test programs running at once, the counter keeps apart objects
    // within one program.
    folder_ =
        std::string(base) + "quirn_md5_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter_++);
    CreateDirectoryA(folder_.c_str(), nullptr);
    path_ = folder_ + "\\installer.exe";
  }
  ~TempFile() {
    // The file goes first because RemoveDirectoryA fails on a folder that is not empty.
    DeleteFileA(path_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  const std::string &path() const { return path_; }
  // Binary mode keeps 0x0A bytes from growing into line ends, which would shift the marker and
  // spoil the digest. A failed open ends this function but not the calling test.
  void write(const std::vector<uint8_t> &bytes) const {
    FILE *file = fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty())
      fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }

private:
  static int counter_;
  std::string folder_;
  std::string path_;
};
int TempFile::counter_ = 0;

// The same n and seed give the same bytes. The product alone repeats every 256 bytes; the i >> 7
// term breaks that: with seed 3, byte 0 is 3 and byte 256 is 1.
std::vector<uint8_t> patternBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 7));
  return bytes;
}

// body + marker + digest of the covered range + tail.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> body, const std::string &marker, size_t tail) {
  // "v2sum: " covers the body from byte 5000, other markers from byte 0. With nothing past the
  // start the digest stays zero, and the subtraction, which would wrap for a shorter body, is
  // skipped.
  size_t start = marker == "v2sum: " ? 5000 : 0;
  uint8_t digest[16] = {0};
  if (body.size() > start)
    md5Digest(body.data() + start, static_cast<uint32_t>(body.size() - start), digest);
  body.insert(body.end(), marker.begin(), marker.end());
  body.insert(body.end(), digest, digest + 16);
  std::vector<uint8_t> rest = patternBytes(tail, 77);
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}

// body + the trailer that makeInstallerTrailer writes for it.
std::vector<uint8_t> withWrittenTrailer(std::vector<uint8_t> body) {
  uint8_t digest[16];
  // The body must hold at least 5000 bytes, or the unsigned subtraction wraps.
  md5Digest(body.data() + 5000, static_cast<uint32_t>(body.size() - 5000), digest);
  uint8_t trailer[kInstallerTrailerMaxLength];
  size_t length = makeInstallerTrailer(body.size(), digest, trailer);
  body.insert(body.end(), trailer, trailer + length);
  return body;
}

// body + the 64-bit trailer, whose offset field says `claimedOffset`.
std::vector<uint8_t> withWideTrailer(std::vector<uint8_t> body, uint64_t claimedOffset, size_t tail) {
  uint8_t digest[16];
  md5Digest(body.data() + 5000, static_cast<uint32_t>(body.size() - 5000), digest);
  static const char marker[] = "v2sum64: ";
  // Nine characters leave out the literal's closing zero. The offset follows lowest byte first:
  // 12000 is 0x2EE0, stored as E0 2E and six zero bytes.
  body.insert(body.end(), marker, marker + 9);
  for (int i = 0; i < 8; ++i)
    body.push_back(static_cast<uint8_t>(claimedOffset >> (8 * i)));
  body.insert(body.end(), digest, digest + 16);
  std::vector<uint8_t> rest = patternBytes(tail, 78);
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}

} // namespace

// Lengths matter too: 62 characters leave no room for padding and length in the first 64-byte
// block, and 80 characters run into a second one.
TEST(Md5, Rfc1321TestSuite) {
  struct Row {
    const char *name;
    std::string input;
    const char *digest;
  } rows[] = {
      {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"alphanumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(digestOf(row.input), row.digest);
  }
}

TEST(Md5, PiecewiseUpdateMatchesOneShotAcrossBlockEdges) {
  std::vector<uint8_t> data = patternBytes(1000, 3);
  uint8_t whole[16];
  md5Digest(data.data(), static_cast<uint32_t>(data.size()), whole);
  // The sizes sit on both sides of 64, the block size, and of 56, where the length field begins in
  // a padded block. With 129, seven full pieces leave a last one of 97 bytes.
  for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 129u}) {
    SCOPED_TRACE(piece);
    MD5Context context;
    md5Init(&context);
    for (size_t at = 0; at < data.size(); at += piece) {
      size_t n = std::min(piece, data.size() - at);
      md5Update(&context, data.data() + at, static_cast<uint32_t>(n));
    }
    uint8_t digest[16];
    md5Final(digest, &context);
    EXPECT_EQ(hex(digest), hex(whole));
    // The context is wiped after the digest.
    EXPECT_EQ(context.state[0], 0u);
    EXPECT_EQ(context.bitCount[0], 0u);
  }
}

TEST(Md5, VerifyInstallerChecksumTrailers) {
  std::vector<uint8_t> body = patternBytes(12000, 1);
  // The marker is at 12000, the digest at 12007 to 12022, and the tail ends at 12026. The row
  // offsets below rely on this layout.
  std::vector<uint8_t> current = withTrailer(body, "v2sum: ", 4);
  std::vector<uint8_t> older = withTrailer(body, "MD5SUM: ", 4);
  auto changed = [](std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x5a;
    return bytes;
  };
  // Both markers in the window: the one nearer the end decides.
  std::vector<uint8_t> both = withTrailer(withTrailer(body, "MD5SUM: ", 10), "v2sum: ", 4);
  // The v2sum marker lies at 12034 and its digest at 12041, the byte flipped here. The MD5SUM
  // trailer stays valid, so a false result shows that the verifier does not fall back to it.
  std::vector<uint8_t> bothBadLast = both;
  bothBadLast[both.size() - 4 - 16] ^= 1; // a stored digest byte of the last trailer

  // These 24 bytes just hold marker and digest; with the marker at offset 0 there is no byte to
  // cover.
  std::vector<uint8_t> olderOnlyHeader = {'M', 'D', '5', 'S', 'U', 'M', ':', ' '};
  olderOnlyHeader.resize(24, 0);

  // The long tails pin the search window to the last 20000 bytes: marker and digest take 23, so
  // 19977 more put the marker exactly at the edge and 19978 push it one byte out. Bytes before
  // 5000 and in the tail are outside the digest, so changing them must still pass.
  struct Row {
    const char *name;
    std::vector<uint8_t> bytes;
    bool expected;
  } rows[] = {
      {"v2sum matches", current, true},
      {"v2sum byte at 5000 changed", changed(current, 5000), false},
      {"v2sum byte before marker changed", changed(current, 11999), false},
      {"v2sum byte before 5000 changed", changed(current, 4999), true},
      {"v2sum tail changed", changed(current, current.size() - 1), true},
      {"v2sum stored digest changed", changed(current, 12000 + 7), false},
      {"MD5SUM matches", older, true},
      {"MD5SUM first byte changed", changed(older, 0), false},
      {"v2sum followed by 19000 bytes", withTrailer(body, "v2sum: ", 19000), true},
      {"v2sum followed by 19977 bytes", withTrailer(body, "v2sum: ", 19977), true},
      {"v2sum followed by 19978 bytes", withTrailer(body, "v2sum: ", 19978), false},
      {"nearer marker decides (good)", both, true},
      {"nearer marker decides (bad)", bothBadLast, false},
      {"23 bytes", patternBytes(23, 0), false},
      {"MD5SUM with nothing covered", olderOnlyHeader, false},
      {"v2sum at offset 5000", withTrailer(patternBytes(5000, 2), "v2sum: ", 0), false},
      {"v2sum at offset 5001", withTrailer(patternBytes(5001, 2), "v2sum: ", 0), true},
      {"no marker", patternBytes(30000, 9), false},
      {"digest cut short", std::vector<uint8_t>(current.begin(), current.end() - 4 - 3), false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempFile file;
    file.write(row.bytes);
    EXPECT_EQ(verifyInstallerChecksum(file.path().c_str()), row.expected);
  }
}

// The old form takes 27 bytes: marker 7, digest 16 and four zeros. A marker at 0x7fffffff - 27
// ends the file at exactly 0x7fffffff; one byte later the 37-byte form with the stored offset is
// expected.
TEST(Md5, WrittenTrailerKeepsTheOldFormUpToTwoGibibytes) {
  const uint8_t digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Row {
    const char *name;
    uint64_t markerOffset;
    std::string marker;
    bool offsetStored;
  } rows[] = {
      {"small installer", 12000, "v2sum: ", false},
      {"file of exactly 0x7fffffff bytes", 0x7fffffffull - 27, "v2sum: ", false},
      {"one byte more", 0x7fffffffull - 26, "v2sum64: ", true},
      {"3 GiB", 3ull << 30, "v2sum64: ", true},
      {"above 4 GiB", (5ull << 30) + 0x123, "v2sum64: ", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    uint8_t out[kInstallerTrailerMaxLength];
    // The fill is not zero, so closing zero bytes that were left unwritten would be noticed.
    memset(out, 0xcc, sizeof out);
    size_t length = makeInstallerTrailer(row.markerOffset, digest, out);
    ASSERT_EQ(length, row.marker.size() + (row.offsetStored ? 8 : 0) + 16 + 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), row.marker.size()), row.marker);
    size_t at = row.marker.size();
    if (row.offsetStored) {
      uint64_t stored = 0;
      for (int i = 0; i < 8; ++i)
        stored |= uint64_t(out[at + i]) << (8 * i);
      EXPECT_EQ(stored, row.markerOffset);
      at += 8;
    }
    EXPECT_EQ(memcmp(out + at, digest, 16), 0);
    for (size_t i = at + 16; i < length; ++i)
      EXPECT_EQ(out[i], 0) << i;
    // The whole file ends within 32-bit offsets exactly when the old form is written.
    EXPECT_EQ(row.markerOffset + length <= 0x7fffffffull, !row.offsetStored);
  }
}

TEST(Md5, VerifyInstallerChecksumWideTrailer) {
  std::vector<uint8_t> body = patternBytes(12000, 4);
  std::vector<uint8_t> wide = withWideTrailer(body, body.size(), 4);
  auto changed = [](std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x5a;
    return bytes;
  };
  // The offset above 4 GiB has the right low 32 bits, so a comparison cut to 32 bits would let it
  // through. In the last row, digest byte 12020 of the inner trailer is damaged before the outer
  // digest is computed, so the outer one still matches.
  struct Row {
    const char *name;
    std::vector<uint8_t> bytes;
    bool expected;
  } rows[] = {
      {"written small trailer", withWrittenTrailer(body), true},
      {"v2sum64 matches", wide, true},
      {"v2sum64 covered byte changed", changed(wide, 6000), false},
      {"v2sum64 byte before 5000 changed", changed(wide, 4999), true},
      {"v2sum64 offset names another place", withWideTrailer(body, body.size() - 1, 4), false},
      {"v2sum64 offset above 4 GiB", withWideTrailer(body, body.size() + (1ull << 32), 4), false},
      {"v2sum64 stored digest changed", changed(wide, 12000 + 9 + 8), false},
      {"v2sum64 digest cut short", std::vector<uint8_t>(wide.begin(), wide.end() - 4 - 1), false},
      {"v2sum64 nearer than v2sum decides", withWideTrailer(withTrailer(body, "v2sum: ", 4), 12000 + 27, 4), true},
      {"v2sum nearer than a bad v2sum64 decides",
       withTrailer(changed(withWideTrailer(body, body.size(), 4), 12000 + 20), "v2sum: ", 4), true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempFile file;
    file.write(row.bytes);
    EXPECT_EQ(verifyInstallerChecksum(file.path().c_str()), row.expected);
  }
}

TEST(Md5, VerifyInstallerChecksumMissingFileIsFalse) {
  EXPECT_FALSE(verifyInstallerChecksum("Z:\\nonexistent\\quirn\\installer.exe"));
  EXPECT_FALSE(verifyInstallerChecksum(nullptr));
}

TEST(SharedByteBuffer, LastReferenceReleasesBlock) {
  static int releases = 0;
  // The static keeps its value between repeated runs of the test, so it is set back here.
  releases = 0;
  uint8_t *block = static_cast<uint8_t *>(malloc(8));
  {
    SharedByteBuffer first;
    ASSERT_TRUE(first.adopt(
        block, 8,
        [](uint8_t *data, int32_t size, void *user) {
          EXPECT_EQ(size, 8);
          EXPECT_EQ(user, reinterpret_cast<void *>(42));
          free(data);
          ++releases;
        },
        reinterpret_cast<void *>(42)));
    SharedByteBuffer second(first);
    // Two objects hold the block here. Releasing one empties that object but leaves the block
    // alive for the other, whose end of scope then runs the callback once.
    first.release();
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(second.data(), block);
  }
  EXPECT_EQ(releases, 1);
  SharedByteBuffer owned;
  ASSERT_TRUE(owned.allocate(16));
  EXPECT_EQ(owned.size(), 16);
}
