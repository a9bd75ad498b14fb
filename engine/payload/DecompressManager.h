#pragma once

#include "engine/payload/PayloadEntry.h"
#include "engine/payload/PayloadStream.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

#include <cstdint>
#include <memory>

class PStream;

// Reads the payload: checks its header, loads the blobs asked for, undoes solid compression and
// hands out single files by alias or index. A file blob read from a named file stays there and
// is indexed only; its entries are read (solid chunks inflated on worker threads) when wanted. Every size and offset
// read from the payload is checked against the file and its blob before it is used.
class DecompressManager {
public:
  // Load-mask bits of init.
  enum : int { kLoadFiles = 1, kLoadDescription = 2, kLoadInstallations = 4 };
  // State bits.
  enum : uint32_t { kHeaderRead = 1, kDescriptionLoaded = 2, kFilesLoaded = 4, kInstallationsLoaded = 8 };

  DecompressManager() = default;
  DecompressManager(const DecompressManager &) = delete;
  DecompressManager &operator=(const DecompressManager &) = delete;
  ~DecompressManager() { freeBlobs(); }

  // Opening the installer file (DecompressManagerFile.cpp).
  // With a path and an offset >= 0 they are stored (and a previous load dropped); without a
  // path the stored ones are used and only what is still missing is loaded.
  void init(ErrorRef &error, const char *path, int64_t baseOffset, int loadMask);
  // What init does once the file is open: reads the header (once) and the parts of the mask that
  // are still missing from the stream, whose size counts as the file's; baseOffset must be set.
  void readPayload(ErrorRef &error, PStream *stream, int loadMask);
  // A new malloc'd block of the data and a NUL (the caller's previous *buffer is freed); the
  // entry record is copied when `entry` is not null. Codes 1 (duplicate) and 2 (empty entry or
  // alias) are warnings.
  void decompressFile(ErrorRef &error, const char *alias, int64_t *size, char **buffer, InMemoryPayloadEntry *entry);
  void decompressFile(ErrorRef &error, PayloadEntryList &list, int index, int64_t *size, char **buffer,
                      InMemoryPayloadEntry *entry);
  // The same by alias, copying the entry's digest when `digest` is not null.
  void decompressFile(ErrorRef &error, const char *alias, int64_t *size, char **buffer, uint8_t *digest);
  // A reader of the data of the entry that serves `alias` (the same codes as decompressFile); the
  // entry record is copied when `entry` is not null. The reader keeps the blob it reads.
  void openFile(ErrorRef &error, const char *alias, std::unique_ptr<ContentReader> &reader,
                InMemoryPayloadEntry *entry);
  void getFileInfo(ErrorRef &error, InMemoryPayloadEntry *entry, const char *alias);
  bool containsAlias(const char *alias) const;
  // The data of an embedded installation inside the loaded blob (not copied).
  void extractInstallationFile(ErrorRef &error, const char *alias, int64_t *dataSize, const uint8_t **data,
                               InMemoryInstallationEntry *entry);
  bool installationExists(const char *alias) const;
  const PayloadHeader &getHeader() const { return header; }
  // Frees the three blobs and clears the loaded bits; the entry arrays keep their contents.
  void freeBlobs();
  // Back to the state of a new manager: no blobs, entries, path or header.
  void reset();

  void decompressBlob(ErrorRef &error, PStream *stream, int64_t offset, int64_t storedSize, int32_t entryCount,
                      PayloadEntryList &list);
  void extractInstallations(ErrorRef &error, PStream *stream, int64_t offset, EmbeddedInstallationsHeader *out,
                            InstallationList &list);

  PayloadEntryList descriptions;
  PayloadEntryList files;
  InstallationList installations;
  SharedString inputPath;
  int64_t baseOffset = -1;
  PayloadHeader header{};
  EmbeddedInstallationsHeader installationsHeader{};
  uint32_t state = 0;
  // The memory bounds of the file blob's readers; taken when the blob is loaded.
  StreamLimits streamLimits;

private:
  // The entry at `index` when it has data to hand out, and the most bytes it may inflate to.
  const InMemoryPayloadEntry *servableEntry(ErrorRef &error, PayloadEntryList &list, int index, uint64_t *capacity);
  // Indexes a file blob that stays in the file at inputPath; the stream is at its offset.
  void streamBlob(ErrorRef &error, PStream *stream, int64_t offset, int64_t storedSize, int32_t entryCount,
                  PayloadEntryList &list);
  // The loaded list that has the alias (description list first) and the index, or null.
  PayloadEntryList *findList(const char *alias, int *index);
  // The same for serving the alias: an empty or unknown alias is an error.
  PayloadEntryList *listToServe(ErrorRef &error, const char *alias, int *index);
};
