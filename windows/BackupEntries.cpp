/*
 * Parses a backup file held in memory in one forward pass. After the header, each turn of the loop
 * reads one entry, checks that its parts fit before reading them, and hands it to the callback.
 * The offset never passes the size, so that subtracting it cannot wrap. Every way out fills the
 * same result: the end marker, a stop by the callback, or damage at the entry's start.
 */
#include "windows/BackupEntries.h"

#include <cstring>

namespace {

const char kHeaderLine[] = "Quirn Software installer backup file.\n";
static_assert(sizeof kHeaderLine == kBackupHeaderSize, "header line and its NUL");

// Starts at the highest byte, so that each shift makes room for the next lower one: 0x17, 0x06
// give 0x0617, which is 1559.
uint64_t readLittleEndian(const unsigned char *bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | bytes[i];
  return value;
}

} // namespace

BackupWalkResult walkBackupEntries(const void *data, size_t size,
                                   const std::function<bool(const BackupEntry &)> &onEntry) {
  BackupWalkResult result;
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  auto damaged = [&](uint64_t at, std::string reason) {
    result.endOffset = at;
    result.reason = std::move(reason);
    return result;
  };
  // For bytes that end too early; damaged alone is for bytes that break the format.
  auto cut = [&](uint64_t at, std::string reason) {
    result.unfinished = true;
    return damaged(at, std::move(reason));
  };
  if (!bytes || size < kBackupHeaderSize || memcmp(bytes, kHeaderLine, kBackupHeaderSize) != 0)
    return damaged(0, "The backup header is missing");
  size_t at = kBackupHeaderSize;
  for (;;) {
    size_t start = at;
    if (size - at < 2)
      return cut(start, "The end marker is missing");
    size_t nameSize = static_cast<size_t>(readLittleEndian(bytes + at, 2));
    at += 2;
    if (nameSize == 0)
      return damaged(start, "An entry has an empty name");
    if (nameSize > kBackupMaxNameSize)
      return damaged(start, "An entry name of " + std::to_string(nameSize) + " bytes is too long");
    if (nameSize > size - at)
      return cut(start, "An entry name ends outside the backup file");
    const char *name = reinterpret_cast<const char *>(bytes + at);
    // The name ends at its NUL: at the end of the field, or before the attributes.
    const void *nul = memchr(name, '\0', nameSize);
    size_t nameLength = nul ? static_cast<size_t>(static_cast<const char *>(nul) - name) : nameSize;
    // For "a.txt" with attributes the field is 5 + 1 + 5 = 11 bytes: name, NUL, then the tag and
    // four attribute bytes.
    bool attributed = nameSize > 1 && nameLength + 1 + kBackupAttributesSize == nameSize && nameLength > 0 &&
                      name[nameLength + 1] == kBackupAttributesTag;
    if (nameLength + 1 != nameSize && !attributed)
      return damaged(start, "An entry name does not end with its only NUL");
    at += nameSize;
    // A one-byte name that passed the check above is a lone NUL, the end marker.
    if (nameSize == 1) {
      result.complete = true;
      result.endOffset = at;
      return result;
    }
    if (size - at < 12)
      return cut(start, std::string("The entry header of ") + name + " ends outside the backup file");
    uint64_t dataSize = readLittleEndian(bytes + at, 8);
    BackupEntry entry;
    entry.name = name;
    entry.nameLength = nameLength;
    if (attributed) {
      entry.hasAttributes = true;
      // The offset is already past the name field, whose last four bytes are the attributes.
      entry.attributes = static_cast<uint32_t>(readLittleEndian(bytes + (at - 4), 4));
    }
    entry.checksum = static_cast<uint32_t>(readLittleEndian(bytes + at + 8, 4));
    at += 12;
    // A negative size reads as a huge unsigned one and is refused here too.
    if (dataSize > size - at)
      return cut(start, "The data of " + std::string(name) + " (" + std::to_string(static_cast<int64_t>(dataSize)) +
                            " bytes) end outside the backup file");
    entry.dataOffset = at;
    entry.dataSize = dataSize;
    at += static_cast<size_t>(dataSize);
    ++result.entries;
    // The entry that stops the walk is counted too, and endOffset lies behind its data.
    if (!onEntry(entry)) {
      result.stopped = true;
      result.endOffset = at;
      return result;
    }
  }
}
