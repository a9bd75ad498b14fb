// The backup file's entry walk over the file's bytes, and the length-prefixed string readers of the
// streams. Every entry handed out lies inside the bytes with its name ending in its NUL, and the
// walk ends where it says.
#include "FuzzSupport.h"

#include "foundation/PStream.h"
#include "windows/BackupEntries.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint64_t last = 0;
  BackupWalkResult result = walkBackupEntries(data, size, [&](const BackupEntry &entry) {
    const char *begin = reinterpret_cast<const char *>(data);
    FUZZ_CHECK(entry.name >= begin && entry.name + entry.nameLength < begin + size);
    FUZZ_CHECK(entry.name[entry.nameLength] == '\0' && strlen(entry.name) == entry.nameLength);
    FUZZ_CHECK(entry.nameLength > 0 && entry.nameLength < kBackupMaxNameSize);
    FUZZ_CHECK(entry.dataOffset <= size && entry.dataSize <= size - entry.dataOffset);
    FUZZ_CHECK(entry.dataOffset >= last);
    last = entry.dataOffset + entry.dataSize;
    return true;
  });
  FUZZ_CHECK(result.endOffset <= size);
  FUZZ_CHECK(!(result.complete && !result.reason.empty()));
  FUZZ_CHECK(result.complete || result.stopped || !result.reason.empty());

  // The same bytes as a stream of length-prefixed strings.
  PBufStream stream;
  (void)stream.SetBuffer(const_cast<uint8_t *>(data), static_cast<int>(size)); // a memory stream: cannot fail
  char buffer[300];
  for (int i = 0; i < 64 && !stream.IsEOF(); ++i) {
    int capacity = static_cast<int>(sizeof buffer);
    int count = 0;
    int64_t before = stream.Tell();
    ErrorRef error = stream.ReadPascalStr1(buffer, &capacity, &count);
    FUZZ_CHECK(stream.Tell() >= before && stream.Tell() <= static_cast<int64_t>(size));
    if (error)
      break;
    FUZZ_CHECK(capacity >= 0 && capacity < static_cast<int>(sizeof buffer) && buffer[capacity] == '\0');
  }
  return 0;
}
