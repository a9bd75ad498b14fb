/*
 * Turns the stored bytes of a payload blob into one malloc'd block plus an array of entries that
 * refer to it by offset. decompressBlob drives the path: readStream fills the block, a solid blob
 * is swapped for its plain form, and readCompressHeaders walks the records, with readRecord
 * checking each one. zlibDecompress stands apart and inflates the data of a single entry. The
 * functions share no state: results go to the caller's list or buffer and failures to the ErrorRef
 * argument.
 */
#include "engine/payload/DecompressHelpers.h"

#include "engine/payload/SolidDecompressor.h"
#include "foundation/PStream.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

void DecompressHelpers::readStream(ErrorRef &error, PStream *stream, uint8_t *buffer, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    int64_t left = size - done;
    int piece = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
    int read = 0;
    ErrorRef failed = stream->Read(buffer + done, piece, &read);
    if (failed) {
      error = std::move(failed);
      return;
    }
    if (read <= 0) {
      error = makeError("DecompressHelpers::readStream", -1, "Unexpected end of stream (read: %lld of %lld)",
                        static_cast<long long>(done), static_cast<long long>(size));
      return;
    }
    done += read;
  }
}

void DecompressHelpers::decompressBlob(ErrorRef &error, PStream *stream, int64_t storedSize, int32_t entryCount,
                                       PayloadEntryList &list) {
  static const char *const where = "DecompressHelpers::decompressBlob";
  if (storedSize <= 0 || entryCount <= 0) {
    error = makeError(where, 2, "Invalid size specification for data blob reading (cs: %lld, cnt: %d)!",
                      static_cast<long long>(storedSize), entryCount);
    return;
  }
  // The SIZE_MAX test matters where size_t has 32 bits: a size cut by the cast would give a block
  // smaller than what readStream writes.
  uint8_t *blob = static_cast<uint8_t *>(
      static_cast<uint64_t>(storedSize) < SIZE_MAX ? malloc(static_cast<size_t>(storedSize)) : nullptr);
  if (!blob) {
    error = makeError(where, -5, "Failed to allocate memory for the compressed binary blob (size: %lld, message: %s)",
                      static_cast<long long>(storedSize), strerror(ENOMEM));
    return;
  }
  ErrorRef readError;
  readStream(readError, stream, blob, storedSize);
  if (readError) {
    int inner = getErrorCode(readError, 0);
    free(blob);
    error = wrapError(readError, where, -3, "Error in stream reading: %d", inner);
    return;
  }

  int64_t blobSize = storedSize;
  bool solid = false;
  // A null result means the blob is not solid, and the bytes just read are indexed as they are.
  std::unique_ptr<SolidDecompressor> solidDecompressor(createSolidDecompressor(blob, storedSize));
  if (solidDecompressor) {
    solid = true;
    list.solid = 1;
    uint8_t *plain = nullptr;
    int64_t plainSize = 0;
    solidDecompressor->decompressData(error, blob, storedSize, &plain, &plainSize);
    free(blob);
    if (error)
      return;
    blob = plain;
    blobSize = plainSize;
  }

  // The count comes from the payload: it sizes the array only as far as the blob can hold records.
  int64_t fit = blobSize / static_cast<int64_t>(sizeof(PayloadEntry));
  // With 616-byte records a 6160-byte blob holds at most 10, so a count of 1000000 reserves only
  // 10 places.
  list.entries.reserve(static_cast<int>(entryCount < fit ? entryCount : fit));
  readCompressHeaders(error, blob, blobSize, list.entries, solid);
  if (error) {
    free(blob);
    return;
  }
  // The old blob is dropped only after the new records have passed their checks; from here on the
  // list owns the malloc'd block.
  list.freeBlob();
  list.blob = blob;
  list.blobSize = blobSize;
}

void DecompressHelpers::readCompressHeaders(ErrorRef &error, const uint8_t *data, int64_t size,
                                            DynArray<InMemoryPayloadEntry> &entries, bool solid) {
  static const char *const where = "DecompressHelpers::readCompressHeaders";
  if (!data) {
    error = makeError(where, -1, "No supplied data buffer!");
    return;
  }
  const int64_t recordSize = static_cast<int64_t>(sizeof(PayloadEntry));
  int64_t offset = 0;
  // Only a full end record stops the walk without an error; running out of bytes first gives -4. A
  // record at 0 with 100 stored bytes puts the next one at 616 + 100 = 716.
  for (;;) {
    if (size - offset < recordSize) {
      error = makeError(where, -4, "Buffer overflow (size: %lld, offset: %lld)!", static_cast<long long>(size),
                        static_cast<long long>(offset));
      return;
    }
    InMemoryPayloadEntry item;
    int kind = readRecord(error, data + offset, offset, size, solid, item);
    if (kind <= 0)
      return;
    entries.append(item);
    offset += recordSize + static_cast<int64_t>(item.entry.storedSize);
  }
}

int DecompressHelpers::readRecord(ErrorRef &error, const uint8_t *record, int64_t offset, int64_t size, bool solid,
                                  InMemoryPayloadEntry &item) {
  static const char *const where = "DecompressHelpers::readCompressHeaders";
  const int64_t recordSize = static_cast<int64_t>(sizeof(PayloadEntry));
  PayloadEntry stored;
  // A record can start at any byte offset, so it is copied out; reading it through a cast pointer
  // could be misaligned.
  memcpy(&stored, record, sizeof stored);
  item.offset = offset;
  item.entry.tag = stored.tag;
  item.entry.size = stored.size;
  item.entry.storedSize = stored.storedSize;
  item.entry.flags = stored.flags;
  memcpy(item.entry.md5, stored.md5, sizeof stored.md5);
  // The end record returns before the name and size checks, so those fields do not matter in it.
  if (stored.tag == kPayloadEndTag)
    return 0;
  if (stored.tag != kPayloadEntryTag) {
    error = makeError(where, -2, "Encountered invalid compressed file version!");
    return -1;
  }
  // Names are joined to folders and read as texts: they must end inside their fields, and a
  // file name must stay inside the folder it is joined to.
  const bool duplicate = (stored.flags & kPayloadEntryDuplicate) != 0;
  if (!endsInsideField(stored.fileName, sizeof stored.fileName) ||
      !endsInsideField(stored.alias, sizeof stored.alias) || (!duplicate && !isSafePayloadFileName(stored.fileName))) {
    error =
        makeError(where, -2, "Invalid file name or alias in record (offset: %lld)!", static_cast<long long>(offset));
    return -1;
  }
  item.entry.fileName = stored.fileName;
  item.entry.alias = stored.alias;
  // The record's data must end inside the blob; a size that does not is never used.
  uint64_t room = static_cast<uint64_t>(size - offset - recordSize);
  // The caller must have made sure that a whole record fits at the offset, as readCompressHeaders
  // does; a negative difference would become a huge unsigned room.
  if (item.entry.storedSize > room) {
    error = makeError(where, -4, "Buffer overflow (size: %lld, offset: %lld, stored size: %llu)!",
                      static_cast<long long>(size), static_cast<long long>(offset),
                      static_cast<unsigned long long>(item.entry.storedSize));
    return -1;
  }
  // The data of a solid blob is already plain, and decompressFile copies `size` bytes straight
  // from it, so a larger size would read into what follows. Duplicates are exempt because they are
  // never served.
  if (solid && !(item.entry.flags & kPayloadEntryDuplicate) && item.entry.storedSize != item.entry.size) {
    error = makeError(where, -4, "Buffer overflow (solid entry at offset %lld: size %llu, stored size %llu)!",
                      static_cast<long long>(offset), static_cast<unsigned long long>(item.entry.size),
                      static_cast<unsigned long long>(item.entry.storedSize));
    return -1;
  }
  return 1;
}

void DecompressHelpers::zlibDecompress(ErrorRef &error, uint8_t *destination, uint64_t *destinationSize,
                                       const uint8_t *source, int64_t sourceSize) {
  if (!source || sourceSize <= 0 || sourceSize > 0xFFFFFFFFLL) {
    error = makeError("DecompressHelpers::zlibDecompress", -1, "Invalid input parameters for zlib decompression!");
    return;
  }
  // uLongf can have 32 bits, so a larger capacity is cut to 0xFFFFFFFF instead of wrapping to a
  // small number. On failure *destinationSize keeps its input value.
  uLongf length = static_cast<uLongf>(*destinationSize > 0xFFFFFFFFull ? 0xFFFFFFFFull : *destinationSize);
  int result = uncompress(destination, &length, source, static_cast<uLong>(sourceSize));
  if (result != Z_OK) {
    error = makeError("DecompressHelpers::zlibDecompress", result, "Encountered error in zlib decompression!");
    return;
  }
  *destinationSize = length;
}
