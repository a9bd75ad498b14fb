// The payload reader: a whole payload (header, description and file blobs, plain or solid, and the
// embedded installations) or a single blob, then every entry served by index and by alias.
// Every record, size and name read must lie inside what was read; nothing is allocated for a
// size that the data cannot hold.
#include "FuzzSupport.h"

#include "engine/payload/DecompressHelpers.h"
#include "engine/payload/DecompressManager.h"
#include "foundation/PStream.h"

#include <cstring>
#include <string>

namespace {

void checkList(DecompressManager &manager, PayloadEntryList &list) {
  // A failed load keeps the entries it appended, but no blob; nothing is served from them.
  if (!list.blob)
    return;
  for (int i = 0; i < list.entries.count; ++i) {
    const InMemoryPayloadEntry &item = list.entries.items[i];
    FUZZ_CHECK(item.offset >= 0 && item.offset + static_cast<int64_t>(sizeof(PayloadEntry)) <= list.blobSize);
    FUZZ_CHECK(item.entry.storedSize <= static_cast<uint64_t>(list.blobSize - item.offset));
    FUZZ_CHECK(item.entry.fileName.size() < sizeof(PayloadEntry::fileName));
    FUZZ_CHECK(item.entry.alias.size() < sizeof(PayloadEntry::alias));

    // A copy on the stack, as the installation steps take it, read as the text it holds.
    InMemoryPayloadEntry copy;
    ErrorRef error;
    int64_t size = -1;
    char *buffer = nullptr;
    manager.decompressFile(error, list, i, &size, &buffer, &copy);
    if (!error) {
      FUZZ_CHECK(buffer && size >= 0 && buffer[size] == '\0');
      FUZZ_CHECK(copy.entry.fileName.size() < sizeof(PayloadEntry::fileName));
    }
    free(buffer);

    int found = list.findAlias(item.entry.alias.c_str());
    if (found >= 0) {
      FUZZ_CHECK(found < list.entries.count);
      FUZZ_CHECK(!(list.entries.items[found].entry.flags & kPayloadEntryDuplicate));
    }
    buffer = nullptr;
    error.reset();
    manager.decompressFile(error, item.entry.alias.c_str(), &size, &buffer,
                           static_cast<InMemoryPayloadEntry *>(nullptr));
    free(buffer);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t mode = input.byte();
  std::string bytes = input.restText();
  PBufStream stream;
  // a memory stream: cannot fail
  (void)stream.SetBuffer(bytes.empty() ? nullptr : &bytes[0], static_cast<int>(bytes.size()));

  DecompressManager manager;
  ErrorRef error;
  if (mode & 0x80) {
    // One blob with an entry count from the mode byte.
    DecompressHelpers::decompressBlob(error, &stream, static_cast<int64_t>(bytes.size()), (mode & 0x7f) + 1,
                                      manager.files);
    if (!error)
      manager.state |= DecompressManager::kFilesLoaded;
  } else {
    manager.baseOffset = 0;
    manager.readPayload(error, &stream, (mode & 7) ? (mode & 7) : 7);
  }
  if (manager.files.blob)
    FUZZ_CHECK(manager.files.blobSize > 0);
  checkList(manager, manager.descriptions);
  checkList(manager, manager.files);

  for (int i = 0; i < manager.installations.entries.count; ++i) {
    const InMemoryInstallationEntry &item = manager.installations.entries.items[i];
    FUZZ_CHECK(item.offset >= 0 && item.record.size >= 0 &&
               item.offset + item.record.size <= manager.installations.blobSize);
    char alias[sizeof item.record.alias + 1];
    memcpy(alias, item.record.alias, sizeof item.record.alias);
    alias[sizeof item.record.alias] = '\0';
    int64_t dataSize = 0;
    const uint8_t *found = nullptr;
    ErrorRef extractError;
    manager.extractInstallationFile(extractError, alias, &dataSize, &found, nullptr);
    if (!extractError && found) {
      FUZZ_CHECK(found >= manager.installations.blob &&
                 found + dataSize <= manager.installations.blob + manager.installations.blobSize);
      // The embedded payload is read the same way.
      PBufStream inner;
      (void)inner.SetBuffer(const_cast<uint8_t *>(found), static_cast<int>(dataSize)); // a memory stream: cannot fail
      DecompressManager embedded;
      embedded.baseOffset = 0;
      ErrorRef innerError;
      embedded.readPayload(innerError, &inner, 3);
      checkList(embedded, embedded.files);
    }
  }
  return 0;
}
