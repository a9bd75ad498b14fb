#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One whole entry of a backup file: the saved copy of `name`, with the checksum of the file as
// the installation left it. `name` points into the walked bytes and is NUL-terminated there;
// the entry's data are the `dataSize` bytes at `dataOffset` of the same bytes.
struct BackupEntry {
  const char *name = nullptr;
  size_t nameLength = 0; // without the NUL
  uint32_t checksum = 0;
  uint64_t dataOffset = 0;
  uint64_t dataSize = 0;
  // The saved file's attributes (read-only, hidden, ...), when the entry holds them: an entry
  // written before they were kept has none.
  bool hasAttributes = false;
  uint32_t attributes = 0;
};

// The bytes that may follow an entry name's NUL inside its 16-bit length: the tag
// kBackupAttributesTag and the file's attributes as a little-endian 32-bit number. Readers of
// entries without them (every older backup) find the NUL at the end as always.
constexpr char kBackupAttributesTag = 'A';
constexpr size_t kBackupAttributesSize = 5;

// How a walk over a backup file's entries ended.
struct BackupWalkResult {
  // The end marker was reached; every entry before it was whole.
  bool complete = false;
  // The callback asked to stop (complete stays false, reason empty).
  bool stopped = false;
  // Why the file is damaged, when it is neither complete nor stopped.
  std::string reason;
  // Damaged only in that the bytes end inside the entry at endOffset, or where the next entry or
  // the end marker belongs: what a run killed while it wrote that entry leaves.
  bool unfinished = false;
  // Whole entries handed to the callback.
  int entries = 0;
  // Offset of the byte after the end marker, or of the first damaged entry.
  uint64_t endOffset = 0;
};

// The size of the header line (with its NUL) that starts every backup file.
constexpr size_t kBackupHeaderSize = 39;
// The longest entry name (with its NUL) that a backup file may hold.
constexpr size_t kBackupMaxNameSize = 1559;

// Walks the entries of a backup file held in memory (`size` bytes at `data`). Checks the header
// line, then hands each whole entry to `onEntry` in file order; an entry counts as whole only when
// its 16-bit name length, its name (non-empty, one NUL at its end or followed by the attributes,
// at most kBackupMaxNameSize bytes in all), its 64-bit size, its checksum and all its data end
// inside the bytes. The walk stops at
// the end marker (a name of one NUL byte), at the first damaged entry, or when `onEntry` returns
// false. Pure: it only reads the given bytes.
BackupWalkResult walkBackupEntries(const void *data, size_t size,
                                   const std::function<bool(const BackupEntry &)> &onEntry);
