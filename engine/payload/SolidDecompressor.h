#pragma once

#include "foundation/ErrorChain.h"

#include <cstdint>

// Decompressors of "SolidHD" blobs: the content cut into up to 256 chunks, each compressed on
// its own. The output is one heap block (malloc) owned by the caller.
class SolidDecompressor {
public:
  virtual ~SolidDecompressor() = default;
  // Inflates the whole blob into *output (freed with free()); nothing is handed out on failure.
  virtual void decompressData(ErrorRef &error, const uint8_t *blob, int64_t blobSize, uint8_t **output,
                              int64_t *outputSize) = 0;
};

// A blob of independently compressed chunks described by a chunk table.
class StripedSolidDecompressor : public SolidDecompressor {
public:
  // One record of the chunk table, as stored.
  struct Chunk {
    int64_t uncompressedOffset;
    int64_t uncompressedSize;
    int64_t compressedOffset;
    int64_t compressedSize;
  };

  void decompressData(ErrorRef &error, const uint8_t *blob, int64_t blobSize, uint8_t **output,
                      int64_t *outputSize) override = 0;
  // Inflates one chunk; *destinationLength is the limit in and the produced length out.
  // Returns the codec's result, 0 on success.
  virtual int decompressChunk(uint8_t *destination, uint32_t *destinationLength, const uint8_t *source,
                              uint32_t sourceLength) = 0;
  // A static text for a codec result, or null.
  virtual const char *getErrorText(int result) {
    (void)result;
    return nullptr;
  }

  // Checks the table of a blob of `blobSize` bytes (ranges, sizes, place in the blob) and gives
  // the size of the inflated content; nothing is allocated.
  bool validateTable(ErrorRef &error, int64_t blobSize, const Chunk *chunks, int count, int64_t headerSize,
                     int64_t *totalSize);

protected:
  // Validates the table (before any allocation) and inflates every chunk into its place.
  void stripedDecompressData(ErrorRef &error, const uint8_t *blob, int64_t blobSize, const Chunk *chunks, int count,
                             int64_t headerSize, uint8_t **output, int64_t *outputSize);
};

class ZlibSolidDecompressor : public StripedSolidDecompressor {
public:
  void decompressData(ErrorRef &error, const uint8_t *blob, int64_t blobSize, uint8_t **output,
                      int64_t *outputSize) override;
  int decompressChunk(uint8_t *destination, uint32_t *destinationLength, const uint8_t *source,
                      uint32_t sourceLength) override;
  const char *getErrorText(int result) override;
  // Copies the chunk table out of the blob's first bytes (at least its header and table, or all
  // of a shorter blob); the table is not validated yet.
  bool readTable(ErrorRef &error, const uint8_t *blob, int64_t blobSize, Chunk *chunks, int *count,
                 int64_t *headerSize);
};

constexpr uint32_t kSolidHeaderWord = 100;
constexpr uint32_t kSolidVersion = 0x20121111u;
constexpr int kSolidMaxChunks = 256;
constexpr int kSolidHeaderSize = 20;

// A new decompressor when the blob begins with a recognised "SolidHD" header (at least 20
// bytes are looked at), else null. The caller deletes it.
SolidDecompressor *createSolidDecompressor(const uint8_t *blob, int64_t blobSize);
