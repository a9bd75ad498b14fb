/*
 * Builds small solid blobs in memory and checks that the decompressor restores intact ones and
 * rejects damaged ones with the expected code, location and text. A blob is a 20-byte header, a
 * table of 32-byte chunk entries and then the zlib streams. SolidBlob keeps the table separate
 * from the packed streams, so a test can edit an entry or the version and call bytes() to
 * serialise the altered blob. Those bytes go through decompress() into a Result, which holds the
 * error and owns the output buffer.
 */
#include "engine/payload/SolidDecompressor.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Chunk = StripedSolidDecompressor::Chunk;

// Repeats a 14-character text whose byte values shift by 0, 1 or 2 from one 997-byte run to the
// next. Byte 997 is text index 3, 'i', plus 1, giving 'j'. The result depends only on the index,
// so it is identical on each run.
Bytes content(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>("solid payload "[i % 14] + (i / 997) % 3);
  return out;
}

Bytes deflate(const uint8_t *data, size_t size) {
  // Holds the capacity going into compress2 and the real compressed length coming out, which is
  // why the vector is resized to it afterwards.
  uLongf bound = compressBound(static_cast<uLong>(size));
  Bytes out(bound);
  EXPECT_EQ(compress2(out.data(), &bound, data, static_cast<uLong>(size), 6), Z_OK);
  out.resize(bound);
  return out;
}

// Appends the low byte first, whatever the byte order of the host.
void put32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A blob as the packaging step writes it: the content cut into `count` chunks.
struct SolidBlob {
  Bytes plain;
  std::vector<Chunk> table;
  std::vector<Bytes> packed;
  uint32_t version = 0x20121111u;

  SolidBlob(size_t size, int count) : plain(content(size)) {
    size_t per = size / count;
    // Streams start right after the header and table: 8 magic bytes plus three 32-bit words make
    // 20, and 3 chunks give 20 + 96 = 116.
    int64_t at = 20 + 32 * count;
    for (int i = 0; i < count; ++i) {
      // The last chunk takes the division remainder, so the ranges cover the content without a
      // gap: 100000 bytes in 3 chunks become 33333, 33333 and 33334.
      size_t start = per * i, end = i + 1 == count ? size : start + per;
      packed.push_back(deflate(plain.data() + start, end - start));
      table.push_back({int64_t(start), int64_t(end - start), at, int64_t(packed.back().size())});
      at += packed.back().size();
    }
  }
  // Serialises the current table and version but leaves the packed streams as they were built, so
  // an edited entry can deliberately disagree with the data it describes.
  Bytes bytes() const {
    Bytes out = {'S', 'o', 'l', 'i', 'd', 'H', 'D', 0};
    put32(out, 100);
    put32(out, version);
    put32(out, static_cast<uint32_t>(table.size()));
    // The entries are copied as raw memory, so the layout of Chunk is the format on disk, and the
    // 20 + 32 * count offsets hold only while it stays 32 bytes.
    const uint8_t *t = reinterpret_cast<const uint8_t *>(table.data());
    out.insert(out.end(), t, t + table.size() * sizeof(Chunk));
    for (const Bytes &p : packed)
      out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

// Releases the output with free(), so the buffer must come from the malloc family. Pass it by
// reference, as a copy would free the same pointer twice.
struct Result {
  ErrorRef error;
  uint8_t *output = nullptr;
  int64_t size = -1;
  ~Result() { free(output); }
};

void decompress(const Bytes &blob, Result &result) {
  ZlibSolidDecompressor decompressor;
  decompressor.decompressData(result.error, blob.data(), static_cast<int64_t>(blob.size()), &result.output,
                              &result.size);
}

} // namespace

TEST(SolidDecompressor, RecognisesOnlyItsOwnHeader) {
  Bytes good = SolidBlob(1000, 2).bytes();
  auto with = [&](size_t at, uint32_t value) {
    Bytes b = good;
    // Writes the value in host byte order, which matches the layout from put32 on a little-endian
    // machine. Offsets 8, 12 and 16 are the three words after the magic.
    memcpy(&b[at], &value, 4);
    return b;
  };
  Bytes badText = good;
  badText[7] = 'X';
  struct Row {
    const char *name;
    Bytes blob;
    bool recognised;
  } rows[] = {
      {"valid header", good, true},
      {"second word not 100", with(8, 101), false},
      {"other version", with(12, 0x20121112u), false},
      {"chunk count 0", with(16, 0), false},
      {"chunk count 257", with(16, 257), false},
      {"chunk count 256", with(16, 256), true},
      {"no NUL after SolidHD", badText, false},
      {"shorter than the header", Bytes(good.begin(), good.begin() + 19), false},
  };
  // Recognition looks at the header alone: a count of 256 is accepted although this blob carries
  // just two table entries, while 0 and 257 fall outside the limits.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<SolidDecompressor> d(createSolidDecompressor(row.blob.data(), int64_t(row.blob.size())));
    EXPECT_EQ(d != nullptr, row.recognised);
  }
}

TEST(SolidDecompressor, InflatesChunksIntoPlaceInAnyTableOrder) {
  for (int count : {1, 3, 16}) {
    SCOPED_TRACE(count);
    SolidBlob blob(100000, count);
    // The streams stay where they are; a swapped entry takes its compressed offset along and so
    // still points at its own data.
    std::swap(blob.table.front(), blob.table.back()); // each chunk lands at its own offset
    Result result;
    decompress(blob.bytes(), result);
    ASSERT_FALSE(result.error) << errorChainToString(result.error).c_str();
    ASSERT_EQ(result.size, int64_t(blob.plain.size()));
    EXPECT_EQ(memcmp(result.output, blob.plain.data(), blob.plain.size()), 0);
  }
}

TEST(SolidDecompressor, TouchingRangesPass) {
  // Ranges are half-open: 0 + 2500 equals the second offset, 2500, and that must not count as an
  // overlap.
  SolidBlob blob(5000, 2); // the first chunk ends where the second begins
  ASSERT_EQ(blob.table[0].uncompressedOffset + blob.table[0].uncompressedSize, blob.table[1].uncompressedOffset);
  Result result;
  decompress(blob.bytes(), result);
  EXPECT_FALSE(result.error);
}

TEST(SolidDecompressor, RejectsDamagedChunkTables) {
  const char *where = "StripedSolidDecompressor::stripedDecompressData";
  struct Row {
    const char *name;
    // Receives the blob and its serialised bytes. An entry either patches the bytes directly or
    // edits the table and serialises again; a table edit without the second step would have no
    // effect.
    void (*damage)(SolidBlob &, Bytes &);
    int code;
    const char *where;
    // Null means that only the code and location are compared.
    const char *message;
  } rows[] = {
      {"fewer than 20 bytes", [](SolidBlob &, Bytes &b) { b.resize(19); }, -11, "ZlibSolidDecompressor::decompressData",
       "Could not read the zlib compression header!"},
      {"other version", [](SolidBlob &s, Bytes &b) { s.version = 1, b = s.bytes(); }, -21,
       "ZlibSolidDecompressor::decompressData", "Invalid zlib compression header!"},
      {"chunk count 300",
       [](SolidBlob &, Bytes &b) {
         uint32_t n = 300;
         memcpy(&b[16], &n, 4);
       },
       -21, "ZlibSolidDecompressor::decompressData", "Invalid zlib compression header!"},
      {"table cut short", [](SolidBlob &, Bytes &b) { b.resize(20 + 32 * 2 - 1); }, -11,
       "ZlibSolidDecompressor::decompressData", "Could not read the thread number info!"},
      {"compressed offset inside the table",
       [](SolidBlob &s, Bytes &b) { s.table[1].compressedOffset = 40, b = s.bytes(); }, -22, where,
       "Compressed offset is less than total header size (corrupted header - 1)"},
      {"negative compressed size", [](SolidBlob &s, Bytes &b) { s.table[0].compressedSize = -5, b = s.bytes(); }, -22,
       where, "Invalid compressed offset/size range (corrupted header - 0)"},
      {"compressed range overflowing",
       [](SolidBlob &s, Bytes &b) { s.table[2].compressedSize = INT64_MAX - 10, b = s.bytes(); }, -22, where,
       "Invalid compressed offset/size range (corrupted header - 2)"},
      {"negative uncompressed offset",
       [](SolidBlob &s, Bytes &b) { s.table[0].uncompressedOffset = -1, b = s.bytes(); }, -23, where,
       "Uncompressed offset is negative (corrupted header - 0)"},
      {"negative uncompressed size", [](SolidBlob &s, Bytes &b) { s.table[1].uncompressedSize = -100, b = s.bytes(); },
       -23, where, "Invalid uncompressed offset/size range (corrupted header - 1)"},
      {"uncompressed range overflowing",
       [](SolidBlob &s, Bytes &b) { s.table[2].uncompressedOffset = INT64_MAX - 3, b = s.bytes(); }, -23, where,
       "Invalid uncompressed offset/size range (corrupted header - 2)"},
      {"uncompressed ranges share a byte",
       [](SolidBlob &s, Bytes &b) { s.table[1].uncompressedOffset -= 1, b = s.bytes(); }, -24, where,
       "Overlapping offset/size ranges (corrupted header - 0 1)"},
      {"compressed ranges overlap",
       [](SolidBlob &s, Bytes &b) { s.table[2].compressedOffset = s.table[0].compressedOffset, b = s.bytes(); }, -24,
       where, "Overlapping offset/size ranges (corrupted header - 0 2)"},
      {"gap between chunks", [](SolidBlob &s, Bytes &b) { s.table[2].uncompressedOffset += 10, b = s.bytes(); }, -25,
       where, "Accounted size (3000) differs from uncompressed size (3010) as reporterd (corrupted header)"},
      {"compressed offset past the blob",
       [](SolidBlob &s, Bytes &b) {
         b = s.bytes();
         // Takes the offset from the serialised size, 7 bytes past the end, so it cannot overlap
         // another stream and the overlap check does not fire first.
         s.table[2].compressedOffset = int64_t(b.size()) + 7;
         s.table[2].compressedSize = 1;
         b = s.bytes();
       },
       -27, where, nullptr},
      {"compressed data cut short", [](SolidBlob &s, Bytes &b) { b = s.bytes(), b.resize(b.size() - 3); }, -28, where,
       nullptr},
      {"chunk inflates short",
       [](SolidBlob &s, Bytes &b) {
         // Moving chunk 2 along by one keeps the ranges contiguous at 3001 bytes in total, so the
         // table checks pass and the fault shows only when chunk 1 yields 1000 bytes instead of
         // 1001.
         s.table[1].uncompressedSize += 1, s.table[2].uncompressedOffset += 1, b = s.bytes();
       },
       -29, where, nullptr},
      {"corrupted chunk data",
       [](SolidBlob &s, Bytes &b) {
         b = s.bytes();
         // Skips the two-byte zlib header, so the damage hits the deflate data behind it.
         b[s.table[1].compressedOffset + 2] ^= 0xff;
         b[s.table[1].compressedOffset + 3] ^= 0xff;
       },
       -29, where, nullptr},
      {"uncompressed size more than the chunk can inflate to",
       [](SolidBlob &s, Bytes &b) {
         // Deflate expands at most about 1032 to 1, so this size is out of reach for the stream.
         // Growing the last chunk opens no gap and causes no overlap.
         s.table[2].uncompressedSize = s.table[2].compressedSize * 1032 + 1;
         b = s.bytes();
       },
       -29, where, nullptr},
      {"chunk of 4 GiB",
       [](SolidBlob &s, Bytes &b) {
         // This is 2^32, one more than 32 bits can hold; cut to 32 bits it would become 0.
         s.table[2].uncompressedSize = 0x100000000LL;
         s.table.resize(3);
         b = s.bytes();
         uint32_t n = 3;
         memcpy(&b[16], &n, 4);
       },
       -29, where, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Three chunks of 1000 bytes at 0, 1000 and 2000 underlie the expected messages. Moving the
    // last by 10 ends it at 3010 while the sizes still add up to 3000.
    SolidBlob blob(3000, 3);
    Bytes bytes = blob.bytes();
    row.damage(blob, bytes);
    Result result;
    decompress(bytes, result);
    // Stops the test here when there is no error, because the lines below dereference it.
    ASSERT_TRUE(result.error);
    EXPECT_EQ(getErrorCode(result.error, 0), row.code);
    EXPECT_STREQ(result.error.get()->where, row.where);
    if (row.message) {
      EXPECT_STREQ(result.error.get()->message, row.message);
    }
    EXPECT_EQ(result.output, nullptr);
  }
}

TEST(SolidDecompressor, FailureMessagesNameChunkAndCause) {
  SolidBlob blob(3000, 3);
  Bytes bytes = blob.bytes();
  // The last stream loses its final 3 bytes, so the failure names chunk 2 and reports 3 bytes
  // fewer read than its size. The blob itself stays whole for the second half.
  bytes.resize(bytes.size() - 3);
  Result cut;
  decompress(bytes, cut);
  char expected[256];
  snprintf(expected, sizeof expected,
           "Decompressor (chunk 2): Reading compressed data failed (Error: -11) : (off: %lld, size: %lld, read: %lld)",
           (long long)blob.table[2].compressedOffset, (long long)blob.table[2].compressedSize,
           (long long)blob.table[2].compressedSize - 3);
  EXPECT_STREQ(cut.error.get()->message, expected);

  // As chunk 1 now claims one byte too many, decoding ends with result 0 and no zlib error, which
  // the message renders as "unknown error".
  blob.table[1].uncompressedSize += 1;
  blob.table[2].uncompressedOffset += 1;
  Result shortChunk;
  decompress(blob.bytes(), shortChunk);
  snprintf(expected, sizeof expected,
           "Decompressor (chunk 1) : Uncompressing data failed (compressed size: %lld bytes, "
           "result: 0, unknown error)",
           (long long)blob.table[1].compressedSize);
  EXPECT_STREQ(shortChunk.error.get()->message, expected);

  ZlibSolidDecompressor codec;
  // The codes are zlib's own: -5 is Z_BUF_ERROR, -4 is Z_MEM_ERROR and -3 is Z_DATA_ERROR. A value
  // without a text of its own, such as 7, gets the fallback.
  EXPECT_STREQ(codec.getErrorText(-5), "output buffer is not big enough");
  EXPECT_STREQ(codec.getErrorText(-4), "insufficient memory");
  EXPECT_STREQ(codec.getErrorText(-3), "corrupted compressed data");
  EXPECT_STREQ(codec.getErrorText(7), "unknown error");
}
