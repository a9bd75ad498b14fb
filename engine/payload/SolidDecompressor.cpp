/*
 * Recognises a blob that starts with a chunk table, checks the table against the blob's size and
 * inflates the chunks one after another into a single block. createSolidDecompressor looks at the
 * fixed header alone; decompressData then goes through readTable, validateTable and the inflating
 * loop, in that order, because the loop adds offsets and narrows sizes without checks of its own.
 * The decompressors hold no state between calls. On failure `error` is set and the output
 * parameters stay as they were.
 */
#include "engine/payload/SolidDecompressor.h"

#include "engine/payload/PayloadEntry.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Marks the executable as a reader of chunk tables with 64-bit sizes.
const char *volatile solidCapabilityMarker = "SupportsSolid64bitSizeZlib";

// memcpy lets `p` be unaligned. The bytes are taken in the machine's own order, so this counts on
// a little-endian one: 64 00 00 00 (hex) gives 100.
uint32_t loadLe32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// The ranges are half-open: 0..10 and 10..15 only touch and do not overlap. An empty range inside
// or at an edge of a non-empty one does count: offset 10, size 0 against 0..10 meets the second
// test. The sums can overflow, so both ranges must have passed rangeFits first.
bool overlaps(int64_t a, int64_t n, int64_t b, int64_t m) {
  return (a >= b && a < b + m) || (a + n > b && a + n <= b + m) || (b >= a && b < a + n) ||
         (b + m > a && b + m <= a + n);
}

// Subtracts instead of adding, so the test itself cannot overflow; `size` is known to be
// non-negative by then.
bool rangeFits(int64_t offset, int64_t size) {
  return offset >= 0 && size >= 0 && offset <= std::numeric_limits<int64_t>::max() - size;
}

} // namespace

SolidDecompressor *createSolidDecompressor(const uint8_t *blob, int64_t blobSize) {
  // The length is tested before the fields at 8, 12 and 16 are read. Reading the volatile marker
  // keeps its string in use, so it stays in the executable.
  if (!solidCapabilityMarker || !blob || blobSize < kSolidHeaderSize)
    return nullptr;
  // Eight bytes are compared, the seven letters and the zero after them.
  if (memcmp(blob, "SolidHD", 8) != 0 || loadLe32(blob + 8) != kSolidHeaderWord || loadLe32(blob + 12) != kSolidVersion)
    return nullptr;
  int32_t count = static_cast<int32_t>(loadLe32(blob + 16));
  // The count is signed here: a stored FFFFFFFF becomes -1 and is refused.
  if (count < 1 || count > kSolidMaxChunks)
    return nullptr;
  return new ZlibSolidDecompressor();
}

void ZlibSolidDecompressor::decompressData(ErrorRef &error, const uint8_t *blob, int64_t blobSize, uint8_t **output,
                                           int64_t *outputSize) {
  // Room for the largest table, 256 records of 32 bytes or 8 KiB on the stack; readTable refuses a
  // higher count before it copies.
  Chunk chunks[kSolidMaxChunks];
  int count = 0;
  int64_t headerSize = 0;
  if (!readTable(error, blob, blobSize, chunks, &count, &headerSize))
    return;
  stripedDecompressData(error, blob, blobSize, chunks, count, headerSize, output, outputSize);
}

bool ZlibSolidDecompressor::readTable(ErrorRef &error, const uint8_t *blob, int64_t blobSize, Chunk *chunks, int *count,
                                      int64_t *headerSize) {
  static const char *const where = "ZlibSolidDecompressor::decompressData";
  if (!blob || blobSize < kSolidHeaderSize) {
    error = makeError(where, -11, "Could not read the zlib compression header!");
    return false;
  }
  // The count is bounded before it sizes the copy below, also for callers that did not come
  // through createSolidDecompressor; the magic is not looked at here.
  int32_t number = static_cast<int32_t>(loadLe32(blob + 16));
  if (loadLe32(blob + 12) != kSolidVersion || number < 1 || number > kSolidMaxChunks) {
    error = makeError(where, -21, "Invalid zlib compression header!");
    return false;
  }
  int64_t size = kSolidHeaderSize + 32LL * number;
  if (blobSize < size) {
    error = makeError(where, -11, "Could not read the thread number info!");
    return false;
  }
  // A raw copy: Chunk must keep its four 64-bit fields in the stored order, without padding.
  memcpy(chunks, blob + kSolidHeaderSize, sizeof(Chunk) * static_cast<size_t>(number));
  *count = number;
  *headerSize = size;
  return true;
}

int ZlibSolidDecompressor::decompressChunk(uint8_t *destination, uint32_t *destinationLength, const uint8_t *source,
                                           uint32_t sourceLength) {
  // zlib wants its own length type, which need not be 32 bits wide. The length produced never
  // exceeds the limit given, so narrowing it back loses nothing.
  uLongf length = *destinationLength;
  int result = uncompress(destination, &length, source, sourceLength);
  *destinationLength = static_cast<uint32_t>(length);
  return result;
}

const char *ZlibSolidDecompressor::getErrorText(int result) {
  switch (result) {
  case Z_BUF_ERROR:
    return "output buffer is not big enough";
  case Z_MEM_ERROR:
    return "insufficient memory";
  case Z_DATA_ERROR:
    return "corrupted compressed data";
  // A result of 0 ends here too, when a chunk inflates without error but to fewer bytes than the
  // table says.
  default:
    return "unknown error";
  }
}

bool StripedSolidDecompressor::validateTable(ErrorRef &error, int64_t blobSize, const Chunk *chunks, int count,
                                             int64_t headerSize, int64_t *totalSize) {
  static const char *const where = "StripedSolidDecompressor::stripedDecompressData";
  for (int i = 0; i < count; ++i) {
    const Chunk &c = chunks[i];
    if (c.compressedOffset < headerSize) {
      error = makeError(where, -22, "Compressed offset is less than total header size (corrupted header - %d)", i);
      return false;
    }
    // Negative sizes and ranges whose end does not fit in 64 bits would defeat the checks below.
    if (!rangeFits(c.compressedOffset, c.compressedSize)) {
      error = makeError(where, -22, "Invalid compressed offset/size range (corrupted header - %d)", i);
      return false;
    }
    if (c.uncompressedOffset < 0) {
      error = makeError(where, -23, "Uncompressed offset is negative (corrupted header - %d)", i);
      return false;
    }
    if (!rangeFits(c.uncompressedOffset, c.uncompressedSize)) {
      error = makeError(where, -23, "Invalid uncompressed offset/size range (corrupted header - %d)", i);
      return false;
    }
    for (int j = i + 1; j < count; ++j) {
      const Chunk &d = chunks[j];
      if (!rangeFits(d.compressedOffset, d.compressedSize) || !rangeFits(d.uncompressedOffset, d.uncompressedSize))
        continue; // reported when chunk j itself is validated
      if (overlaps(c.compressedOffset, c.compressedSize, d.compressedOffset, d.compressedSize) ||
          overlaps(c.uncompressedOffset, c.uncompressedSize, d.uncompressedOffset, d.uncompressedSize)) {
        error = makeError(where, -24, "Overlapping offset/size ranges (corrupted header - %d %d)", i, j);
        return false;
      }
    }
  }

  int64_t total = 0;
  int64_t accounted = 0;
  // With disjoint ranges the sum equals the highest end only if they cover the output from 0
  // without a gap. Chunks at 0..10 and 12..20 give 18 against 20 and are refused; otherwise bytes
  // 10 and 11 would be handed out uninitialised.
  for (int i = 0; i < count; ++i) {
    const Chunk &c = chunks[i];
    if (c.uncompressedOffset + c.uncompressedSize > total)
      total = c.uncompressedOffset + c.uncompressedSize;
    accounted += c.uncompressedSize; // disjoint ranges below total: no overflow
  }
  if (accounted != total) {
    error = makeError(where, -25,
                      "Accounted size (%lld) differs from uncompressed size (%lld) as reporterd (corrupted header)",
                      static_cast<long long>(accounted), static_cast<long long>(total));
    return false;
  }

  // zlib's limits are 32-bit: such a chunk cannot be inflated, so nothing is allocated for it.
  for (int k = 0; k < count; ++k) {
    const Chunk &c = chunks[k];
    // FFFFFFFF still passes. The casts to uint32_t in stripedDecompressData rely on this test.
    if (c.uncompressedSize > 0xFFFFFFFFLL || c.compressedSize > 0xFFFFFFFFLL) {
      error = makeError(where, -29,
                        "Decompressor (chunk %d) : Uncompressing data failed (compressed size: %lld bytes, result: %d, "
                        "%s)",
                        k, static_cast<long long>(c.compressedSize), Z_BUF_ERROR, getErrorText(Z_BUF_ERROR));
      return false;
    }
  }

  // Every chunk's compressed data must lie in the blob and be able to give its size, before
  // anything is allocated for the output: the table is the payload's, not ours.
  int64_t previousEnd = headerSize;
  for (int k = 0; k < count; ++k) {
    const Chunk &c = chunks[k];
    // An offset equal to the blob's size passes here and leaves 0 bytes available, which suits
    // only an empty compressed range.
    if (c.compressedOffset > blobSize) {
      error =
          makeError(where, -27, "Decompressor (chunk %d): Seeking compressed offset failed (Error: %d) : (off: %lld)",
                    k, -12, static_cast<long long>(c.compressedOffset - previousEnd));
      return false;
    }
    int64_t available = blobSize - c.compressedOffset;
    if (available < c.compressedSize) {
      error = makeError(where, -28,
                        "Decompressor (chunk %d): Reading compressed data failed (Error: %d) : (off: %lld, size: %lld, "
                        "read: %lld)",
                        k, -11, static_cast<long long>(c.compressedOffset), static_cast<long long>(c.compressedSize),
                        static_cast<long long>(available));
      return false;
    }
    if (static_cast<uint64_t>(c.uncompressedSize) > maxInflatedSize(static_cast<uint64_t>(c.compressedSize))) {
      error = makeError(where, -29,
                        "Decompressor (chunk %d) : Uncompressing data failed (compressed size: %lld bytes, result: %d, "
                        "%s)",
                        k, static_cast<long long>(c.compressedSize), Z_DATA_ERROR, getErrorText(Z_DATA_ERROR));
      return false;
    }
    previousEnd = c.compressedOffset + c.compressedSize;
  }
  *totalSize = total;
  return true;
}

void StripedSolidDecompressor::stripedDecompressData(ErrorRef &error, const uint8_t *blob, int64_t blobSize,
                                                     const Chunk *chunks, int count, int64_t headerSize,
                                                     uint8_t **output, int64_t *outputSize) {
  static const char *const where = "StripedSolidDecompressor::stripedDecompressData";
  int64_t total = 0;
  if (!validateTable(error, blobSize, chunks, count, headerSize, &total))
    return;

  // malloc(0) may return null, which would read as a lack of memory, so an empty output still gets
  // one byte. A total beyond the address space takes the null path instead of being cut to a
  // smaller size_t.
  uint8_t *out = static_cast<uint8_t *>(
      static_cast<uint64_t>(total) < SIZE_MAX ? malloc(static_cast<size_t>(total > 0 ? total : 1)) : nullptr);
  if (!out) {
    error = makeError(where, -26, "Failed to allocate memory for the uncompressed cabinet (size: %lld, message: %s)",
                      static_cast<long long>(total), strerror(ENOMEM));
    return;
  }

  // The chunks are inflated straight from the blob, which stays in memory: no chunk copy needed.
  for (int k = 0; k < count; ++k) {
    const Chunk &c = chunks[k];
    uint32_t produced = static_cast<uint32_t>(c.uncompressedSize);
    int result = decompressChunk(out + c.uncompressedOffset, &produced, blob + c.compressedOffset,
                                 static_cast<uint32_t>(c.compressedSize));
    // uncompress also succeeds when it produces less than the limit, so the length is compared as
    // well. One bad chunk discards the whole output.
    if (result != 0 || static_cast<int64_t>(produced) != c.uncompressedSize) {
      free(out);
      const char *text = getErrorText(result);
      error = makeError(where, -29,
                        "Decompressor (chunk %d) : Uncompressing data failed (compressed size: %lld bytes, result: %d, "
                        "%s)",
                        k, static_cast<long long>(c.compressedSize), result, text ? text : "<unknown>");
      return;
    }
  }
  *output = out;
  *outputSize = total;
}
