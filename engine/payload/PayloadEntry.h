#pragma once

#include "foundation/DynArray.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class StreamedBlob;

// Binary records of the installation payload (little-endian, packed as stored).
#pragma pack(push, 1)

// The 72-byte header at the payload base.
struct PayloadHeader {
  uint32_t control[3];
  uint64_t fileBlobSize; // after solid decompression, records included (not read)
  int64_t fileBlobStoredSize;
  int32_t fileCount;            // end record not counted
  uint32_t flags;               // bit 0: the stored sizes are valid
  uint32_t descriptionBlobSize; // after inflation (not read)
  int32_t descriptionBlobStoredSize;
  int32_t descriptionCount;
  int64_t installationsOffset; // relative to the base; 0 = none
  uint8_t reserved[16];
};

// One record of a blob; the entry's stored data follows it directly.
struct PayloadEntry {
  uint32_t tag;
  uint64_t size;       // uncompressed
  uint64_t storedSize; // the next record begins 616 + this many bytes further
  uint32_t flags;      // bit 1: duplicate (fileName holds the alias it shares)
  uint8_t md5[16];
  char fileName[300];
  char alias[276];
};

// The 44-byte header in front of the embedded-installations blob.
struct EmbeddedInstallationsHeader {
  int32_t count;
  int64_t blobSize;
  uint8_t reserved[32];
};

// The 568-byte record in front of each embedded installation's data (a complete payload).
struct EmbeddedInstallationRecord {
  char name[300];
  char alias[260];
  int64_t size;
};

#pragma pack(pop)

static_assert(sizeof(PayloadHeader) == 72, "payload header is 72 bytes");
static_assert(sizeof(PayloadEntry) == 616, "payload entry is 616 bytes");
static_assert(sizeof(EmbeddedInstallationsHeader) == 44, "installations header is 44 bytes");
static_assert(sizeof(EmbeddedInstallationRecord) == 568, "installation record is 568 bytes");

constexpr uint32_t kPayloadControl0 = 0x321f72abu;
constexpr uint32_t kPayloadControl1 = 0x489eb1adu;
constexpr uint32_t kPayloadControl2 = 0x6bdaf312u;
constexpr uint32_t kPayloadFlagSizesValid = 1u;
constexpr uint32_t kPayloadEntryTag = 0x63280020u;
constexpr uint32_t kPayloadEndTag = 0x63280013u;
constexpr uint32_t kPayloadEntryDuplicate = 2u;

// True when the text of a fixed field of `size` bytes has its NUL inside the field.
bool endsInsideField(const char *field, size_t size);
// True for a file name that can be joined to a folder without leaving it: no component "..",
// no ":", not absolute, no reserved device name (CON, PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$,
// CONOUT$, with or without an extension) and no component ending in a dot or a blank.
bool isSafePayloadFileName(const char *name);
// The most bytes that `storedSize` bytes of zlib data can inflate to (deflate's limit is 1032:1).
uint64_t maxInflatedSize(uint64_t storedSize);

// The fields of a record as indexed in memory, its texts at their own length (a product of many
// files keeps about a hundred bytes per file instead of the record's 616).
struct IndexedPayloadRecord {
  uint32_t tag = 0;
  uint64_t size = 0;
  uint64_t storedSize = 0;
  uint32_t flags = 0;
  uint8_t md5[16] = {};
  std::string fileName;
  std::string alias;
};

// An entry as indexed in memory: the record's offset within its blob and its fields.
struct InMemoryPayloadEntry {
  int64_t offset = 0;
  IndexedPayloadRecord entry;
};

// An embedded installation as indexed in memory: its data's offset within the blob.
struct InMemoryInstallationEntry {
  int64_t offset = 0;
  EmbeddedInstallationRecord record{};
};

// One loaded blob and its entries.
struct PayloadEntryList {
  PayloadEntryList() { entries.step = 100; }
  PayloadEntryList(const PayloadEntryList &) = delete;
  PayloadEntryList &operator=(const PayloadEntryList &) = delete;
  ~PayloadEntryList() { freeBlob(); }

  // Index of the entry that serves `alias` (duplicates followed to the entry they share), or
  // -1. The alias compares byte for byte; the last entry of a name wins.
  int findAlias(const char *alias) const;
  void freeBlob();

  int64_t blobSize = 0;
  uint8_t *blob = nullptr; // owned, malloc'd
  DynArray<InMemoryPayloadEntry> entries;
  int32_t solid = 0;
  // Instead of `blob`: the blob left in the payload file, read when an entry is wanted.
  std::shared_ptr<StreamedBlob> stream;

private:
  // The last entry of each alias, made again on the first lookup after the entries changed (a
  // loaded blob frees the one before it), so that a payload of many files is not searched whole
  // for each of them.
  int lastWithAlias(const std::string &alias) const;
  mutable std::mutex aliasLock;
  mutable std::unordered_map<std::string, int> aliasIndex;
  mutable int indexedCount = -1; // -1: none made
  mutable const InMemoryPayloadEntry *indexedItems = nullptr;
};

// The embedded installations blob and its entries.
struct InstallationList {
  InstallationList() { entries.step = 100; }
  InstallationList(const InstallationList &) = delete;
  InstallationList &operator=(const InstallationList &) = delete;
  ~InstallationList() { freeBlob(); }
  void freeBlob();

  int64_t blobSize = 0;
  uint8_t *blob = nullptr; // owned, malloc'd
  DynArray<InMemoryInstallationEntry> entries;
};
