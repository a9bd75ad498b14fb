#pragma once

#include "engine/payload/PayloadEntry.h"
#include "foundation/ErrorChain.h"

#include <cstdint>

class PStream;

// Readers of payload blobs and records, and the zlib call.
class DecompressHelpers {
public:
  // Reads `storedSize` bytes from the stream's position, undoes solid compression and indexes
  // the records into `list`; on success the blob replaces the list's previous one.
  static void decompressBlob(ErrorRef &error, PStream *stream, int64_t storedSize, int32_t entryCount,
                             PayloadEntryList &list);
  // Walks the records of a blob up to its end record, appending one entry per record. Every
  // record and its stored data must lie inside the blob; in a solid blob stored and
  // uncompressed sizes must agree.
  static void readCompressHeaders(ErrorRef &error, const uint8_t *data, int64_t size,
                                  DynArray<InMemoryPayloadEntry> &entries, bool solid = false);
  // Reads the 616-byte record at `offset` of a blob of `size` bytes into `item` with the checks
  // of readCompressHeaders: 1 for an entry, 0 for the end record, -1 with `error` set.
  static int readRecord(ErrorRef &error, const uint8_t *record, int64_t offset, int64_t size, bool solid,
                        InMemoryPayloadEntry &item);
  // One-shot inflate of one zlib stream; *destinationSize is the capacity in (used as a 32-bit
  // limit) and the produced length out.
  static void zlibDecompress(ErrorRef &error, uint8_t *destination, uint64_t *destinationSize, const uint8_t *source,
                             int64_t sourceSize);
  // Reads exactly `size` bytes; on failure the chain of the stream, or code -1 for a short read.
  static void readStream(ErrorRef &error, PStream *stream, uint8_t *buffer, int64_t size);
};
