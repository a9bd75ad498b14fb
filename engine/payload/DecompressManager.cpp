/*
 * Loads the description, file and installation parts of a payload found at baseOffset in a stream,
 * then serves single entries from them by alias or index. readPayload checks the header once and
 * loads the parts that are asked for and still missing, with the bits in `state` recording what is
 * there. A blob ends up either in memory or, for files with a known inputPath, as a StreamedBlob
 * that is only indexed. Lookups go through findList, which consults the state bits, and
 * servableEntry then decides whether an entry has data to hand out. decompressFile returns that
 * data as one block, openFile as a reader of pieces.
 */
#include "engine/payload/DecompressManager.h"

#include "engine/payload/DecompressHelpers.h"
#include "foundation/PStream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

const int64_t kHeaderSize = static_cast<int64_t>(sizeof(PayloadHeader));

// Compares by subtraction because offset + size could overflow. The offset is tested first, so
// limit - offset is not negative: (60, 50, 100) fails because 50 is more than 40.
bool fitsIn(int64_t offset, int64_t size, int64_t limit) {
  return offset >= 0 && size >= 0 && offset <= limit && size <= limit - offset;
}

} // namespace

void DecompressManager::freeBlobs() {
  descriptions.freeBlob();
  files.freeBlob();
  installations.freeBlob();
  // kHeaderRead stays set, so a later readPayload reuses the stored header and loads only the
  // blobs again.
  state &= ~(kDescriptionLoaded | kFilesLoaded | kInstallationsLoaded);
}

// The blobs go first, then everything that describes them. streamLimits is a setting rather than
// loaded data and keeps its value.
void DecompressManager::reset() {
  freeBlobs();
  descriptions.entries.clear();
  descriptions.solid = 0;
  files.entries.clear();
  files.solid = 0;
  installations.entries.clear();
  inputPath.release();
  baseOffset = -1;
  header = PayloadHeader{};
  installationsHeader = EmbeddedInstallationsHeader{};
  state = 0;
}

// Each part sets its state bit only after it loaded in full, so a failed part is tried again by
// the next call while the finished ones are skipped. The parts seek to their own offsets and do
// not depend on where the previous one left the stream.
void DecompressManager::readPayload(ErrorRef &error, PStream *stream, int loadMask) {
  static const char *const where = "DecompressManager::init";
  int64_t fileSize = stream->GetSize();
  // The size is tested first so that the subtraction cannot go below zero. A base that leaves less
  // than one full header before the end of the file is refused.
  if (fileSize < kHeaderSize || baseOffset > fileSize - kHeaderSize) {
    error = makeError(where, -4, "The supplied file offset %lld is bigger than the file size %lld!",
                      static_cast<long long>(baseOffset), static_cast<long long>(fileSize));
    return;
  }
  ErrorRef failed = stream->Seek(baseOffset);
  if (failed) {
    error = wrapError(failed, where, -6, "Failed to seek provided offset: %lld", static_cast<long long>(baseOffset));
    return;
  }

  if (!(state & kHeaderRead)) {
    // Read into a local first: `header` and its state bit change only once the control values
    // match.
    PayloadHeader read;
    failed = stream->ReadBuffer(&read, sizeof read);
    if (failed) {
      error = std::move(failed);
      return;
    }
    if (read.control[0] != kPayloadControl0 || read.control[1] != kPayloadControl1 ||
        read.control[2] != kPayloadControl2) {
      error = makeError(where, -3, "Binary header control values mismatch!");
      return;
    }
    header = read;
    state |= kHeaderRead;
  }

  const bool sizesValid = (header.flags & kPayloadFlagSizesValid) != 0;
  // Bytes between the end of the header and the end of the file; the description and file blobs
  // are checked against this figure.
  const int64_t payloadLeft = fileSize - baseOffset - kHeaderSize;
  const int64_t descriptionSize = header.descriptionBlobStoredSize;

  // Without the sizes-valid flag the description is passed over without an error, and its loaded
  // bit stays clear.
  if ((loadMask & kLoadDescription) && !(state & kDescriptionLoaded) && descriptionSize > 0 && sizesValid) {
    if (!fitsIn(0, descriptionSize, payloadLeft)) {
      error = makeError(where, -4, "The description blob (size: %lld) runs past the end of the file (size: %lld)!",
                        static_cast<long long>(descriptionSize), static_cast<long long>(fileSize));
      return;
    }
    decompressBlob(error, stream, baseOffset + kHeaderSize, descriptionSize, header.descriptionCount, descriptions);
    if (error)
      return;
    state |= kDescriptionLoaded;
  }

  if ((loadMask & kLoadFiles) && !(state & kFilesLoaded) && header.fileBlobStoredSize > 0) {
    // The file blob starts right after the description blob, so the description's size is skipped
    // even when that blob was not asked for. A negative size fails the check below.
    int64_t skip = descriptionSize;
    if (!fitsIn(0, skip, payloadLeft)) {
      error = makeError(where, -4, "The description blob (size: %lld) runs past the end of the file (size: %lld)!",
                        static_cast<long long>(skip), static_cast<long long>(fileSize));
      return;
    }
    int64_t storedSize;
    if (sizesValid) {
      storedSize = header.fileBlobStoredSize;
    } else {
      // Without valid sizes the file blob runs to the installations header or the end of the file.
      storedSize = payloadLeft - skip;
      // installationsOffset counts from the start of the header, so the header and the description
      // are taken off to get the file blob's length. If the header took 100 bytes, with skip 1000,
      // payloadLeft 9000 and an offset of 5100, the blob is 5100 - 100 - 1000 = 4000 bytes instead
      // of 8000.
      if (header.installationsOffset > 0 && header.installationsOffset - kHeaderSize - skip >= 0 &&
          header.installationsOffset - kHeaderSize - skip < storedSize)
        storedSize = header.installationsOffset - kHeaderSize - skip;
    }
    // A stored size of zero passes this check and is then refused with code 2 when the blob is
    // loaded.
    if (!fitsIn(skip, storedSize, payloadLeft)) {
      error =
          makeError(where, -4, "The file blob (offset: %lld, size: %lld) runs past the end of the file (size: %lld)!",
                    static_cast<long long>(baseOffset + kHeaderSize + skip), static_cast<long long>(storedSize),
                    static_cast<long long>(fileSize));
      return;
    }
    decompressBlob(error, stream, baseOffset + kHeaderSize + skip, storedSize, header.fileCount, files);
    if (error)
      return;
    state |= kFilesLoaded;
  }

  if ((loadMask & kLoadInstallations) && !(state & kInstallationsLoaded) && header.installationsOffset > 0) {
    // Only the start of the installations header is tested here; extractInstallations finds out
    // whether the rest of it and its blob can be read.
    if (header.installationsOffset >= fileSize - baseOffset) {
      error =
          makeError(where, -4, "The supplied installations header offset %lld is bigger than the file size %lld!",
                    static_cast<long long>(baseOffset + header.installationsOffset), static_cast<long long>(fileSize));
      return;
    }
    extractInstallations(error, stream, baseOffset + header.installationsOffset, &installationsHeader, installations);
    if (error)
      return;
    state |= kInstallationsLoaded;
  }
}

void DecompressManager::decompressBlob(ErrorRef &error, PStream *stream, int64_t offset, int64_t storedSize,
                                       int32_t entryCount, PayloadEntryList &list) {
  ErrorRef failed = stream->Seek(offset);
  if (failed) {
    error = wrapError(failed, "DecompressManager::decompressBlob", -6, "Failed to seek in compressed stream.");
    return;
  }
  // The list's identity picks the route: only `files` can be streamed, and only with a path to
  // open it by. Descriptions, and files read without a path, are loaded into memory.
  if (&list == &files && !inputPath.isNull() && inputPath.c_str()[0])
    streamBlob(error, stream, offset, storedSize, entryCount, list);
  else
    DecompressHelpers::decompressBlob(error, stream, storedSize, entryCount, list);
}

void DecompressManager::streamBlob(ErrorRef &error, PStream *stream, int64_t offset, int64_t storedSize,
                                   int32_t entryCount, PayloadEntryList &list) {
  // Errors carry the name and codes of the in-memory route, so callers can treat both routes
  // alike.
  static const char *const where = "DecompressHelpers::decompressBlob";
  if (storedSize <= 0 || entryCount <= 0) {
    error = makeError(where, 2, "Invalid size specification for data blob reading (cs: %lld, cnt: %d)!",
                      static_cast<long long>(storedSize), entryCount);
    return;
  }
  // The header and chunk table of a solid blob, or the first records of a plain one.
  uint8_t head[kSolidHeaderSize + 32 * kSolidMaxChunks];
  // A blob shorter than the buffer is read whole; asking for more would run into whatever follows
  // it in the file, or past its end.
  const int64_t headSize = storedSize < static_cast<int64_t>(sizeof head) ? storedSize : sizeof head;
  ErrorRef readError;
  DecompressHelpers::readStream(readError, stream, head, headSize);
  if (readError) {
    int inner = getErrorCode(readError, 0);
    error = wrapError(readError, where, -3, "Error in stream reading: %d", inner);
    return;
  }
  // The blob gets the path and its offset in the file, not the stream, so it does not rely on the
  // caller keeping that stream open.
  auto blob = std::make_shared<StreamedBlob>(inputPath.c_str(), offset, storedSize, streamLimits);
  blob->index(error, head, headSize, entryCount, list.entries);
  if (blob->isSolid())
    list.solid = 1;
  if (error)
    return;
  // The list switches over only after indexing succeeded. From here list.stream being set is what
  // tells decompressFile and openFile to read pieces instead of list.blob.
  list.freeBlob();
  list.stream = std::move(blob);
  list.blobSize = list.stream->plainSize();
}

// Reads the header into *out, then the whole blob, and indexes its records. Unlike payload blobs
// this one has no end record: the walk must land exactly on blobSize. The list takes ownership of
// the block at the end, and the error paths before that free it.
void DecompressManager::extractInstallations(ErrorRef &error, PStream *stream, int64_t offset,
                                             EmbeddedInstallationsHeader *out, InstallationList &list) {
  static const char *const where = "DecompressManager::extractInstallations";
  ErrorRef failed = stream->Seek(offset);
  if (failed) {
    error = wrapError(failed, where, -6, "Failed to seek in stream.");
    return;
  }
  failed = stream->ReadBuffer(out, sizeof *out);
  if (failed) {
    error = wrapError(failed, where, -6, "Failed to read in stream.");
    return;
  }
  // The count is used only for this test; the number of entries comes from walking the blob. With
  // zero the list is left as it was and no error is set.
  if (out->count == 0)
    return;
  const int64_t blobSize = out->blobSize;
  const int64_t fileLeft = stream->GetSize() - offset - static_cast<int64_t>(sizeof *out);
  if (blobSize < 0 || blobSize > fileLeft) {
    error = makeError(where, -3, "Unexpected end of data in installations blob");
    return;
  }
  // malloc(0) may return null, which would look like a failed allocation, so an empty blob gets
  // one byte.
  uint8_t *blob = static_cast<uint8_t *>(malloc(static_cast<size_t>(blobSize > 0 ? blobSize : 1)));
  if (!blob) {
    error =
        makeError(where, -5, "Failed to allocate memory for the installations binary blob (size: %lld, message: %s)",
                  static_cast<long long>(blobSize), strerror(ENOMEM));
    return;
  }
  ErrorRef readError;
  DecompressHelpers::readStream(readError, stream, blob, blobSize);
  if (readError) {
    int inner = getErrorCode(readError, 0);
    free(blob);
    error = wrapError(readError, where, -3, "Error in stream reading: %d", inner);
    return;
  }
  list.entries.clear();
  const int64_t recordSize = static_cast<int64_t>(sizeof(EmbeddedInstallationRecord));
  for (int64_t at = 0; at < blobSize;) {
    InMemoryInstallationEntry item;
    bool fits = blobSize - at >= recordSize;
    if (fits) {
      memcpy(&item.record, blob + at, sizeof item.record);
      // The installation's data must lie inside the blob as well, and its texts inside their fields.
      fits = item.record.size >= 0 && item.record.size <= blobSize - at - recordSize &&
             endsInsideField(item.record.name, sizeof item.record.name) &&
             endsInsideField(item.record.alias, sizeof item.record.alias);
    }
    if (!fits) {
      list.entries.clear();
      free(blob);
      error = makeError(where, -3, "Unexpected end of data in installations blob");
      return;
    }
    // Points at the data behind the record, whereas a payload entry's offset points at the record
    // itself.
    item.offset = at + recordSize;
    list.entries.append(item);
    at += recordSize + item.record.size;
  }
  list.freeBlob();
  list.blob = blob;
  list.blobSize = blobSize;
}

// An alias present in both lists is served from the descriptions. A list whose loaded bit is clear
// is not searched, even if its entry array still has contents. *index is meaningful only when a
// list is returned.
PayloadEntryList *DecompressManager::findList(const char *alias, int *index) {
  if ((state & kDescriptionLoaded) && (*index = descriptions.findAlias(alias)) >= 0)
    return &descriptions;
  if ((state & kFilesLoaded) && (*index = files.findAlias(alias)) >= 0)
    return &files;
  return nullptr;
}

// Must search the same lists under the same state bits as findList, or it would announce aliases
// that cannot be served.
bool DecompressManager::containsAlias(const char *alias) const {
  return ((state & kDescriptionLoaded) && descriptions.findAlias(alias) >= 0) ||
         ((state & kFilesLoaded) && files.findAlias(alias) >= 0);
}

// Code 2 stands for an empty alias and -7 for an unknown one; in both cases the result is null
// with error set.
PayloadEntryList *DecompressManager::listToServe(ErrorRef &error, const char *alias, int *index) {
  if (!alias || !alias[0]) {
    error = makeError("DecompressManager::decompressFile", 2, "Empty alias for decompressing file!");
    return nullptr;
  }
  PayloadEntryList *list = findList(alias, index);
  if (!list)
    error = makeError("DecompressManager::decompressFile", -7,
                      "Could not find requested alias in compressed binary (%s)!", alias);
  return list;
}

void DecompressManager::decompressFile(ErrorRef &error, const char *alias, int64_t *size, char **buffer,
                                       InMemoryPayloadEntry *entry) {
  int index = -1;
  if (PayloadEntryList *list = listToServe(error, alias, &index))
    decompressFile(error, *list, index, size, buffer, entry);
}

// The local entry selects the overload that copies the record, and the digest is taken from that
// copy. On failure `digest` is left untouched; on success it needs room for the whole md5 field.
void DecompressManager::decompressFile(ErrorRef &error, const char *alias, int64_t *size, char **buffer,
                                       uint8_t *digest) {
  InMemoryPayloadEntry entry;
  decompressFile(error, alias, size, buffer, &entry);
  if (!error && digest)
    memcpy(digest, entry.entry.md5, sizeof entry.entry.md5);
}

// The result points into list.entries, so it is valid only while that array is unchanged. Null
// always comes with error set, including the warning codes 1 and 2.
const InMemoryPayloadEntry *DecompressManager::servableEntry(ErrorRef &error, PayloadEntryList &list, int index,
                                                             uint64_t *capacity) {
  static const char *const where = "DecompressManager::decompressFile";
  if ((!list.blob && !list.stream) || index < 0 || index >= list.entries.count) {
    error = makeError(where, -4, "Invalid input parameters for file decompression (file index: %d).", index);
    return nullptr;
  }
  const InMemoryPayloadEntry &item = list.entries.items[index];
  if (item.entry.flags & kPayloadEntryDuplicate) {
    error = makeError(where, 1, "Decompressed file is a duplicate. (flags: %x)", item.entry.flags);
    return nullptr;
  }
  const int64_t storedSize = static_cast<int64_t>(item.entry.storedSize);
  if (storedSize < 1) {
    error = makeError(where, 2, "Decompressed file is empty. (size: %lld)", static_cast<long long>(storedSize));
    return nullptr;
  }
  // The record and its stored data were checked against the blob when it was indexed; the
  // uncompressed size of a zlib entry is only announced, so it must be one the data can give.
  if (!list.solid && item.entry.size > maxInflatedSize(item.entry.storedSize)) {
    error = makeError(
        where, -4, "Announced file size is more than the stored data can hold (size: %llu, stored: %llu).",
        static_cast<unsigned long long>(item.entry.size), static_cast<unsigned long long>(item.entry.storedSize));
    return nullptr;
  }
  // A zlib entry may inflate to a little more than announced: a size of 5000 gives a capacity of
  // 6024, so 5100 bytes are still accepted. Solid data is stored plain and needs no spare room.
  const uint64_t extra = list.solid ? 0 : 1024;
  *capacity = item.entry.size + extra;
  return &item;
}

void DecompressManager::decompressFile(ErrorRef &error, PayloadEntryList &list, int index, int64_t *size, char **buffer,
                                       InMemoryPayloadEntry *entry) {
  static const char *const where = "DecompressManager::decompressFile";
  uint64_t capacity = 0;
  const InMemoryPayloadEntry *found = servableEntry(error, list, index, &capacity);
  if (!found)
    return;
  const InMemoryPayloadEntry &item = *found;
  const int64_t storedSize = static_cast<int64_t>(item.entry.storedSize);
  // The first test catches a sum that wrapped: 2^64 - 100 plus 1024 comes out as 924, which is
  // less than the size. The other limits leave room for the extra NUL byte and keep the length
  // within int64_t.
  char *data = capacity >= item.entry.size && capacity < SIZE_MAX - 1 && capacity < (1ull << 62)
                   ? static_cast<char *>(malloc(static_cast<size_t>(capacity) + 1))
                   : nullptr;
  if (!data) {
    error = makeError(where, -5, "Failed to allocate memory for the decompressed file (size: %lld, message: %s)",
                      static_cast<long long>(item.entry.size), strerror(ENOMEM));
    return;
  }
  uint64_t produced = item.entry.size;
  if (list.stream) {
    // The pieces come in any order; each lies inside the capacity.
    std::unique_ptr<ContentReader> reader = list.stream->open(error, item, capacity);
    ContentPiece piece;
    produced = 0;
    while (reader && reader->next(error, piece)) {
      // The length is the furthest end seen, not the sum or the last piece: 4096 to 8192 followed
      // by 0 to 4096 gives 8192.
      uint64_t end = static_cast<uint64_t>(piece.offset + piece.size);
      memcpy(data + piece.offset, piece.data, static_cast<size_t>(piece.size));
      produced = end > produced ? end : produced;
    }
    if (error) {
      free(data);
      return;
    }
  } else {
    // item.offset is where the record starts, so the data begins one record further on.
    const uint8_t *source = list.blob + item.offset + static_cast<int64_t>(sizeof(PayloadEntry));
    if (list.solid) {
      // readRecord made size and stored size equal for solid entries, so this copy stays inside
      // the entry's data.
      memcpy(data, source, static_cast<size_t>(produced));
    } else {
      // Goes in as the capacity and comes back as the real length, which may differ from the
      // announced size.
      produced = capacity;
      ErrorRef inflateError;
      DecompressHelpers::zlibDecompress(inflateError, reinterpret_cast<uint8_t *>(data), &produced, source, storedSize);
      if (inflateError) {
        free(data);
        error = wrapError(inflateError, where, -1, "ZLib decompression error.");
        return;
      }
    }
  }
  // `produced` is at most the capacity, and the block has one byte more, so the NUL always has a
  // place.
  data[produced] = '\0';
  if (buffer) {
    // The caller's block is replaced only on success, so *buffer must hold null or a malloc'd
    // block on entry and keeps its old value after an error. With a null `buffer` the entry is
    // still decoded, which yields the error and the size.
    free(*buffer);
    *buffer = data;
  } else {
    free(data);
  }
  if (size)
    *size = static_cast<int64_t>(produced);
  if (entry)
    *entry = item;
}

namespace {

// An inflated entry in memory (malloc'd, owned) as one piece.
class BufferContentReader : public MemoryContentReader {
public:
  BufferContentReader(char *buffer, int64_t size)
      : MemoryContentReader(reinterpret_cast<const uint8_t *>(buffer), size), buffer(buffer) {}
  // The block comes from malloc in decompressFile, so it has to go back through free and not
  // delete.
  ~BufferContentReader() override { free(buffer); }

private:
  char *buffer;
};

} // namespace

// The reader is cleared first, so a failed call does not leave an earlier one in place. For a
// streamed blob, success means only that reading could start; errors in later pieces come out of
// the reader's next.
void DecompressManager::openFile(ErrorRef &error, const char *alias, std::unique_ptr<ContentReader> &reader,
                                 InMemoryPayloadEntry *entry) {
  reader.reset();
  int index = -1;
  PayloadEntryList *list = listToServe(error, alias, &index);
  if (!list)
    return;
  if (!list->stream) {
    // A blob in memory: its entry is inflated at once.
    char *buffer = nullptr;
    int64_t size = 0;
    // `buffer` starts as null because decompressFile frees whatever it held. On success the reader
    // takes the block over.
    decompressFile(error, *list, index, &size, &buffer, entry);
    if (!error)
      reader.reset(new BufferContentReader(buffer, size));
    else
      free(buffer);
    return;
  }
  uint64_t capacity = 0;
  const InMemoryPayloadEntry *item = servableEntry(error, *list, index, &capacity);
  if (!item)
    return;
  // The capacity goes along as the bound on what the entry may inflate to.
  reader = list->stream->open(error, *item, capacity);
  if (reader && entry)
    *entry = *item;
}

// Bypasses servableEntry, so duplicate and empty entries can be looked up here although
// decompressFile refuses them. The blob's data is not read.
void DecompressManager::getFileInfo(ErrorRef &error, InMemoryPayloadEntry *entry, const char *alias) {
  if (!alias || !alias[0]) {
    error = makeError("DecompressManager::getFileInfo", 2, "Empty alias for getting file info!");
    return;
  }
  int index = -1;
  PayloadEntryList *list = findList(alias, &index);
  if (!list) {
    error = makeError("DecompressManager::getFileInfo", -7, "Could not find alias for file info (%s)!", alias);
    return;
  }
  if (entry)
    *entry = list->entries.items[index];
}

// Finds the first record with the alias. *data points into the list's blob, so it must not be
// freed and ends with freeBlobs, reset or a reload. After freeBlobs the entries are still found,
// but *data is then null.
void DecompressManager::extractInstallationFile(ErrorRef &error, const char *alias, int64_t *dataSize,
                                                const uint8_t **data, InMemoryInstallationEntry *entry) {
  static const char *const where = "DecompressManager::extractInstallationFile";
  if (!alias || !alias[0]) {
    error = makeError(where, 2, "Empty alias for extracting file!");
    return;
  }
  for (int i = 0; i < installations.entries.count; ++i) {
    const InMemoryInstallationEntry &item = installations.entries.items[i];
    // The comparison is limited to the field, and the length test refuses an alias that would not
    // fit there together with its NUL.
    if (strncmp(item.record.alias, alias, sizeof item.record.alias) == 0 && strlen(alias) < sizeof item.record.alias) {
      if (dataSize)
        *dataSize = item.record.size;
      if (data)
        *data = installations.blob ? installations.blob + item.offset : nullptr;
      if (entry)
        *entry = item;
      return;
    }
  }
  error = makeError(where, -7, "Could not find requested installation alias (%s)!", alias);
}

// Uses the same match as extractInstallationFile, so the two must change together. It looks at the
// entries alone and does not tell whether the blob is still loaded.
bool DecompressManager::installationExists(const char *alias) const {
  if (!alias || !alias[0])
    return false;
  for (int i = 0; i < installations.entries.count; ++i) {
    const EmbeddedInstallationRecord &record = installations.entries.items[i].record;
    if (strncmp(record.alias, alias, sizeof record.alias) == 0 && strlen(alias) < sizeof record.alias)
      return true;
  }
  return false;
}
