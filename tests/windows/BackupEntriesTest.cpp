/*
 * Builds backup files as byte strings and runs walkBackupEntries over them, checking what the
 * callback receives and how the walk ends. A backup is a header, then entries with a name, an
 * optional attribute part, size, checksum and data, then an end marker. The small builders put
 * these parts together, also in deliberately wrong forms, and walk() copies what it is shown into
 * a list of Seen. A walk ends in one of three ways: complete at the marker, stopped by the
 * callback, or broken off with a reason.
 */
#include "windows/BackupEntries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The text is 38 bytes long and its NUL belongs to the header, which makes 39.
std::string header() { return std::string("Quirn Software installer backup file.\n", 38) + std::string(1, '\0'); }
// The length is given because the marker holds NULs. The bytes equal the start of an entry with an
// empty name: a length of 1, then the NUL.
std::string endMarker() { return std::string("\x01\x00\x00", 3); }

// Puts the lowest byte first: sized(40, 2) gives 28 00 in hex. Higher bytes that do not fit are
// dropped.
std::string sized(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The stored length counts the NUL, so "C:\a" is written with 5. The size is a parameter of its
// own and not taken from the data, which lets a test state one that is too large or negative.
std::string entry(const std::string &name, const std::string &data, uint32_t checksum, int64_t size) {
  return sized(name.size() + 1, 2) + name + std::string(1, '\0') + sized(static_cast<uint64_t>(size), 8) +
         sized(checksum, 4) + data;
}

// An entry whose name is followed by the saved file's attributes (`tag` and 32 bits) inside its
// length, as the backup writes them now.
std::string attributedEntry(const std::string &name, const std::string &data, uint32_t attributes,
                            char tag = kBackupAttributesTag, size_t attributeBytes = 4) {
  // The length covers the name, its NUL, the tag and the attribute bytes: for C:\ro.txt that is 9
  // + 1 + 1 + 4 = 15. With fewer attribute bytes the length shrinks as well, so the entry still
  // lines up and just the inside of the name field is wrong.
  std::string field = name + std::string(1, '\0') + tag + sized(attributes, 4).substr(0, attributeBytes);
  return sized(field.size(), 2) + field + sized(data.size(), 8) + sized(0, 4) + data;
}

// Holds copies of the name and data, so the checks can run after the walk has ended.
struct Seen {
  std::string name;
  uint32_t checksum;
  std::string data;
  bool hasAttributes = false;
  uint32_t attributes = 0;
};

// The list is cleared first, so one vector can serve several walks. The default of -1 never equals
// a count, so the walk is not stopped.
BackupWalkResult walk(const std::string &bytes, std::vector<Seen> &seen, int stopAfter = -1) {
  seen.clear();
  return walkBackupEntries(bytes.data(), bytes.size(), [&](const BackupEntry &entry) {
    // nameLength leaves out the NUL, and the name can be used as a C string even when attributes
    // follow it.
    EXPECT_EQ(entry.name[entry.nameLength], '\0');
    // The offset counts from the start of the whole backup, header included, not from the entry.
    seen.push_back({std::string(entry.name, entry.nameLength), entry.checksum,
                    bytes.substr(static_cast<size_t>(entry.dataOffset), static_cast<size_t>(entry.dataSize)),
                    entry.hasAttributes, entry.attributes});
    return static_cast<int>(seen.size()) != stopAfter;
  });
}

// The checksums are arbitrary numbers, passed on as stored. The data with a NUL, 0x1A and CR LF
// shows that content is not treated as text. What follows the marker is ignored: endOffset lies
// just behind the marker, four bytes before the end because of "junk".
TEST(BackupEntries, WalksWholeEntriesToTheEndMarker) {
  std::string bytes = header() + entry("C:\\a.txt", "alpha", 7, 5) + entry("C:\\empty.txt", "", 0, 0) +
                      entry("C:\\b.bin", std::string("\0\x1a\r\n", 4), 0xDEADBEEF, 4) + endMarker() + "junk";
  std::vector<Seen> seen;
  BackupWalkResult result = walk(bytes, seen);
  EXPECT_TRUE(result.complete);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.reason, "");
  EXPECT_EQ(result.entries, 3);
  EXPECT_EQ(result.endOffset, bytes.size() - 4);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "C:\\a.txt");
  EXPECT_EQ(seen[0].checksum, 7u);
  EXPECT_EQ(seen[0].data, "alpha");
  EXPECT_EQ(seen[1].data, "");
  EXPECT_EQ(seen[2].checksum, 0xDEADBEEFu);
  EXPECT_EQ(seen[2].data, std::string("\0\x1a\r\n", 4));

  EXPECT_TRUE(walk(header() + endMarker(), seen).complete);
  EXPECT_TRUE(seen.empty());
}

// Entries with the attributes behind the name and entries of older backups without them walk
// side by side.
TEST(BackupEntries, ReadsTheAttributesBehindTheNameAndEntriesWithout) {
  std::string bytes = header() + entry("C:\\old.txt", "old", 3, 3) + attributedEntry("C:\\ro.txt", "ro", 0x21) +
                      attributedEntry("C:\\plain.txt", "", 0x80) + endMarker();
  std::vector<Seen> seen;
  BackupWalkResult result = walk(bytes, seen);
  EXPECT_TRUE(result.complete) << result.reason;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "C:\\old.txt");
  EXPECT_FALSE(seen[0].hasAttributes);
  EXPECT_EQ(seen[1].name, "C:\\ro.txt");
  EXPECT_EQ(seen[1].data, "ro");
  EXPECT_TRUE(seen[1].hasAttributes);
  EXPECT_EQ(seen[1].attributes, 0x21u);
  EXPECT_EQ(seen[2].attributes, 0x80u);
  EXPECT_EQ(seen[2].data, "");
}

TEST(BackupEntries, CallbackStopsTheWalk) {
  std::string bytes = header() + entry("C:\\a", "1", 0, 1) + entry("C:\\b", "2", 0, 1) + endMarker();
  std::vector<Seen> seen;
  // The callback returns false on its first call, so C:\b is not shown. A stop is neither complete
  // nor an error, hence the empty reason.
  BackupWalkResult result = walk(bytes, seen, 1);
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.reason, "");
  EXPECT_EQ(seen.size(), 1u);
}

TEST(BackupEntries, RefusesEverythingThatDoesNotEndInsideTheData) {
  const std::string good = entry("C:\\good.txt", "good", 1, 4);
  const std::string name = "C:\\x.txt";
  // wholeEntries is the number of entries delivered before the fault; most rows start with a good
  // one to show that it still reaches the callback. Several rows sit right at a limit: 3 + 1556
  // characters and the NUL make the refused 1560 bytes, 7 of the 12 bytes for size and checksum
  // are present, and a size of 4 stands before 3 bytes of data.
  struct Row {
    const char *name;
    std::string bytes;
    int wholeEntries;
    std::string reason;
  } rows[] = {
      {"no bytes", "", 0, "The backup header is missing"},
      {"header without its NUL", header().substr(0, 38) + "x" + endMarker(), 0, "The backup header is missing"},
      {"no end marker", header() + good, 1, "The end marker is missing"},
      {"one byte of a name length", header() + good + "\x05", 1, "The end marker is missing"},
      {"empty name", header() + good + sized(0, 2) + endMarker(), 1, "An entry has an empty name"},
      {"name past the end", header() + good + sized(40, 2) + "C:\\short", 1,
       "An entry name ends outside the backup file"},
      {"name without its NUL", header() + good + sized(name.size(), 2) + name + sized(0, 12) + endMarker(), 1,
       "An entry name does not end with its only NUL"},
      {"NUL inside the name", header() + sized(6, 2) + std::string("C:\0xy\0", 6) + sized(0, 12) + endMarker(), 0,
       "An entry name does not end with its only NUL"},
      {"attributes without their tag", header() + good + attributedEntry(name, "", 1, 'B') + endMarker(), 1,
       "An entry name does not end with its only NUL"},
      {"attributes cut short", header() + good + attributedEntry(name, "", 1, kBackupAttributesTag, 3) + endMarker(), 1,
       "An entry name does not end with its only NUL"},
      {"attributes of an empty name", header() + good + attributedEntry("", "", 1) + endMarker(), 1,
       "An entry name does not end with its only NUL"},
      {"name too long", header() + entry("C:\\" + std::string(1556, 'a'), "", 0, 0) + endMarker(), 0,
       "An entry name of 1560 bytes is too long"},
      {"size and checksum cut", header() + good + sized(name.size() + 1, 2) + name + std::string(1, '\0') + sized(3, 7),
       1, "The entry header of C:\\x.txt ends outside the backup file"},
      {"data past the end", header() + good + entry(name, "short", 0, 50), 1,
       "The data of C:\\x.txt (50 bytes) end outside the backup file"},
      {"negative size", header() + good + entry(name, "", 0, -5) + endMarker(), 1,
       "The data of C:\\x.txt (-5 bytes) end outside the backup file"},
      {"size one byte too long", header() + entry(name, "abc", 0, 4), 0,
       "The data of C:\\x.txt (4 bytes) end outside the backup file"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Seen> seen;
    BackupWalkResult result = walk(row.bytes, seen);
    EXPECT_FALSE(result.complete);
    EXPECT_FALSE(result.stopped);
    // The count in the result and the number of callback calls must agree, so the faulty entry is
    // neither counted nor shown.
    EXPECT_EQ(result.entries, row.wholeEntries);
    EXPECT_EQ(static_cast<int>(seen.size()), row.wholeEntries);
    EXPECT_EQ(result.reason, row.reason);
  }
  std::vector<Seen> seen;
  // Null data is refused like a missing header, even with a size of 100, and the callback is not
  // needed.
  EXPECT_EQ(walkBackupEntries(nullptr, 100, [](const BackupEntry &) { return true; }).reason,
            "The backup header is missing");
}

} // namespace
