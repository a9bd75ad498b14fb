/*
 * Reads packed payload files back and checks contents, error codes and messages, for good payloads
 * and damaged ones. DecompressManager::init loads the parts asked for from a file at a base
 * offset, and later lookups by alias or index work on the blobs and entry lists it keeps in
 * memory. Damage is done to the bytes of a good payload before init, to loaded entries after it,
 * or in a blob built by hand for DecompressHelpers. Errors come back in the ErrorRef given first,
 * where code 0 means no error and a cause may hang behind the outer one.
 */
#include "engine/payload/DecompressManager.h"

#include "engine/payload/DecompressHelpers.h"
#include "foundation/Md5.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace payloadtest;

namespace {

// Copies the header out instead of casting, so the bytes need no alignment. The payload must be at
// least as long as the header.
PayloadHeader headerOf(const Bytes &payload) {
  PayloadHeader header{};
  memcpy(&header, payload.data(), sizeof header);
  return header;
}

template <typename T> void poke(Bytes &bytes, size_t at, T value) { memcpy(&bytes[at], &value, sizeof value); }

// Decompressed data of one alias; the test fails when it cannot be read.
Bytes readAlias(DecompressManager &manager, const char *alias, InMemoryPayloadEntry *entry = nullptr) {
  ErrorRef error;
  char *buffer = nullptr;
  int64_t size = -1;
  InMemoryPayloadEntry local;
  manager.decompressFile(error, alias, &size, &buffer, entry ? entry : &local);
  EXPECT_FALSE(error) << alias << ": " << errorChainToString(error).c_str();
  Bytes data;
  if (buffer) {
    // The buffer is one byte longer than size says and ends in a NUL, which size does not count.
    EXPECT_EQ(buffer[size], '\0');
    data.assign(buffer, buffer + size);
  }
  // The buffer belongs to the caller and is released with free. When none was handed out it is
  // null, which free accepts.
  free(buffer);
  return data;
}

// Two digits per byte go to text + 2 * i, and the NUL of one step is overwritten by the next. The
// last step writes at 30, so the closing NUL lands at 32, the last of the 33 bytes.
std::string md5Hex(const uint8_t digest[16]) {
  char text[33];
  for (int i = 0; i < 16; ++i)
    snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string md5Of(const Bytes &data) {
  uint8_t digest[16];
  md5Digest(data.data(), static_cast<uint32_t>(data.size()), digest);
  return md5Hex(digest);
}

} // namespace

TEST(DecompressManager, RoundTripSolidAndPlain) {
  const Bytes readme = readFile(fixturePath("readme.txt"));
  const Bytes config = readFile(fixturePath("data/config.ini"));
  const Bytes description = readFile(fixturePath("install.xml"));
  const Bytes big = readFile(payloadPath("big.bin"));
  ASSERT_EQ(big.size(), 20971520u);
  ASSERT_FALSE(readme.empty());
  for (const char *name : {"plain.bin", "solid.bin"}) {
    SCOPED_TRACE(name);
    DecompressManager manager;
    ErrorRef error;
    manager.init(error, payloadPath(name).c_str(), 0, 7);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    // 7 sets the three request bits, and state then has its four lowest bits set: 1 + 2 + 4 + 8 =
    // 15.
    EXPECT_EQ(manager.state, 15u);
    EXPECT_EQ(manager.files.solid, std::string(name) == "solid.bin" ? 1 : 0);
    EXPECT_EQ(manager.descriptions.solid, 0);

    // readme-copy is a duplicate of readme and is expected with the same bytes and MD5, as a
    // lookup by alias follows the duplicate to its data.
    struct Row {
      const char *alias;
      const Bytes &expected;
    } rows[] = {
        {"install.xml", description}, {"readme", readme}, {"config", config}, {"big", big}, {"readme-copy", readme}};
    for (const Row &row : rows) {
      SCOPED_TRACE(row.alias);
      InMemoryPayloadEntry entry;
      Bytes data = readAlias(manager, row.alias, &entry);
      EXPECT_TRUE(data == row.expected);
      EXPECT_EQ(md5Hex(entry.entry.md5), md5Of(row.expected));
      EXPECT_TRUE(manager.containsAlias(row.alias));
    }

    // By index: every entry except the duplicate and the empty one reads back as by alias.
    int duplicates = 0, empties = 0;
    for (int i = 0; i < manager.files.entries.count; ++i) {
      const IndexedPayloadRecord &record = manager.files.entries.items[i].entry;
      SCOPED_TRACE(record.alias);
      char *buffer = nullptr;
      int64_t size = 0;
      InMemoryPayloadEntry entry;
      manager.decompressFile(error, manager.files, i, &size, &buffer, &entry);
      // Tested before the stored size, since a duplicate may store nothing and would then count as
      // empty. A lookup by index does not follow it to its data, as one by alias does, but gives
      // code 1.
      if (record.flags & kPayloadEntryDuplicate) {
        ++duplicates;
        EXPECT_EQ(getErrorCode(error, 0), 1);
        EXPECT_STREQ(error.get()->message, "Decompressed file is a duplicate. (flags: 2)");
        EXPECT_EQ(buffer, nullptr);
      } else if (record.storedSize == 0) {
        ++empties;
        EXPECT_EQ(getErrorCode(error, 0), 2);
        EXPECT_STREQ(error.get()->message, "Decompressed file is empty. (size: 0)");
        EXPECT_STREQ(error.get()->where, "DecompressManager::decompressFile");
      } else {
        ASSERT_FALSE(error);
        EXPECT_EQ(md5Of(Bytes(buffer, buffer + size)), md5Hex(record.md5));
      }
      // One ErrorRef serves the whole loop, so a leftover error would fail the check of the next
      // good entry.
      error.reset();
      free(buffer);
    }
    EXPECT_EQ(duplicates, 1);
    EXPECT_EQ(empties, 1);

    // The embedded installation is a payload of its own inside this file.
    int64_t dataSize = 0;
    const uint8_t *data = nullptr;
    InMemoryInstallationEntry installation;
    manager.extractInstallationFile(error, "child", &dataSize, &data, &installation);
    ASSERT_FALSE(error);
    EXPECT_TRUE(Bytes(data, data + dataSize) == readFile(payloadPath("embedded.bin")));
    EXPECT_TRUE(manager.installationExists("child"));
    EXPECT_FALSE(manager.installationExists("Child"));
    DecompressManager embedded;
    // Opens the embedded payload in place, inside the outer file: the base is the start of the
    // installations part, plus its 44-byte header, plus the entry's offset behind that header. The
    // 2 asks for the descriptions, which is enough to read install.xml.
    embedded.init(error, payloadPath(name).c_str(), manager.getHeader().installationsOffset + 44 + installation.offset,
                  2);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_TRUE(readAlias(embedded, "install.xml") == readFile(fixturePath("embedded/install.xml")));
  }
}

// The packer opens its inputs by their UTF-16 names: a file of a folder and a name beyond ASCII
// is packed under its UTF-8 alias.
TEST(DecompressManager, PackedFileOfANonAsciiNameReadsBack) {
  DecompressManager manager;
  ErrorRef error;
  manager.init(error, payloadPath("unicode-names.bin").c_str(), 0, 7);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  const char *alias = "\xe5\x90\x8d\xe5\x89\x8d \xc3\xbc.txt";
  ASSERT_TRUE(manager.containsAlias(alias));
  Bytes data = readAlias(manager, alias);
  EXPECT_EQ(std::string(data.begin(), data.end()), "a file of another alphabet\n");
}

// An empty alias or an empty entry gives the positive code 2, while an unknown alias gives -7 and
// a bad index -4. README is unknown because aliases are matched with case.
TEST(DecompressManager, LookupWarningsAndMisses) {
  DecompressManager manager;
  ErrorRef error;
  manager.init(error, payloadPath("small.bin").c_str(), 0, 7);
  ASSERT_FALSE(error);
  struct Row {
    const char *name;
    std::function<void(ErrorRef &)> call;
    int code;
    const char *where;
    const char *message;
  } rows[] = {
      {"empty alias",
       [&](ErrorRef &e) {
         char *b = nullptr;
         int64_t s;
         // The cast picks the overload: with a bare nullptr the InMemoryPayloadEntry and the
         // uint8_t form would fit equally well.
         manager.decompressFile(e, "", &s, &b, (InMemoryPayloadEntry *)nullptr);
       },
       2, "DecompressManager::decompressFile", "Empty alias for decompressing file!"},
      {"unknown alias",
       [&](ErrorRef &e) {
         char *b = nullptr;
         int64_t s;
         manager.decompressFile(e, "README", &s, &b, (InMemoryPayloadEntry *)nullptr);
       },
       -7, "DecompressManager::decompressFile", "Could not find requested alias in compressed binary (README)!"},
      {"empty entry by alias",
       [&](ErrorRef &e) {
         char *b = nullptr;
         int64_t s;
         manager.decompressFile(e, "empty", &s, &b, (uint8_t *)nullptr);
       },
       2, "DecompressManager::decompressFile", "Decompressed file is empty. (size: 0)"},
      {"index out of range",
       [&](ErrorRef &e) {
         char *b = nullptr;
         int64_t s;
         manager.decompressFile(e, manager.files, 99, &s, &b, nullptr);
       },
       -4, "DecompressManager::decompressFile", "Invalid input parameters for file decompression (file index: 99)."},
      {"file info empty alias",
       [&](ErrorRef &e) {
         InMemoryPayloadEntry x;
         manager.getFileInfo(e, &x, "");
       },
       2, "DecompressManager::getFileInfo", "Empty alias for getting file info!"},
      {"file info unknown",
       [&](ErrorRef &e) {
         InMemoryPayloadEntry x;
         manager.getFileInfo(e, &x, "nothing");
       },
       -7, "DecompressManager::getFileInfo", "Could not find alias for file info (nothing)!"},
      {"installation empty alias",
       [&](ErrorRef &e) {
         int64_t s;
         const uint8_t *d;
         manager.extractInstallationFile(e, "", &s, &d, nullptr);
       },
       2, "DecompressManager::extractInstallationFile", "Empty alias for extracting file!"},
      {"installation unknown",
       [&](ErrorRef &e) {
         int64_t s;
         const uint8_t *d;
         manager.extractInstallationFile(e, "other", &s, &d, nullptr);
       },
       -7, "DecompressManager::extractInstallationFile", "Could not find requested installation alias (other)!"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ErrorRef e;
    row.call(e);
    ASSERT_TRUE(e);
    EXPECT_EQ(getErrorCode(e, 0), row.code);
    EXPECT_STREQ(e.get()->where, row.where);
    EXPECT_STREQ(e.get()->message, row.message);
  }
  InMemoryPayloadEntry info;
  // Information about a duplicate is that of the entry it stands for, so the alias comes back as
  // readme.
  manager.getFileInfo(error, &info, "readme-copy");
  ASSERT_FALSE(error);
  EXPECT_EQ(info.entry.alias, "readme");
}

// The output may grow to the recorded size plus 1024 bytes. With 4096 written into the loaded
// record that is 5120, far below the 20 MiB that big holds, so zlib runs out of room and gives -5,
// Z_BUF_ERROR.
TEST(DecompressManager, InflatingBeyondRecordedSizePlus1024IsZlibBufferError) {
  DecompressManager manager;
  ErrorRef error;
  manager.init(error, payloadPath("plain.bin").c_str(), 0, 7);
  ASSERT_FALSE(error);
  int index = manager.files.findAlias("big");
  ASSERT_GE(index, 0);
  manager.files.entries.items[index].entry.size = 4096;
  char *buffer = nullptr;
  int64_t size = 0;
  manager.decompressFile(error, "big", &size, &buffer, (InMemoryPayloadEntry *)nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error, 0), -1);
  EXPECT_STREQ(error.get()->message, "ZLib decompression error.");
  // Index 0 is the outer error of the manager, index 1 its cause with the code of zlib.
  EXPECT_EQ(getErrorCode(error, 1), -5);
  EXPECT_STREQ(error.get()->cause->message, "Encountered error in zlib decompression!");
  EXPECT_EQ(buffer, nullptr);
}

TEST(DecompressManager, SecondInitWithoutPathLoadsOnlyWhatIsMissing) {
  TempFolder folder("dm_reinit");
  std::string path = folder.file("payload.bin");
  ASSERT_TRUE(writeFile(path, readFile(payloadPath("small.bin"))));
  DecompressManager manager;
  ErrorRef error;
  manager.init(error, path.c_str(), 0, 2);
  ASSERT_FALSE(error);
  EXPECT_EQ(manager.state, 3u);
  EXPECT_FALSE(manager.containsAlias("readme"));
  // A header damaged on disk now is not read again.
  Bytes bytes = readFile(path);
  bytes[0] ^= 0xff;
  ASSERT_TRUE(writeFile(path, bytes));
  // A null path and offset -1 keep the file and base of the first init. 5 is 4 + 1, the request
  // bits not given before; what they need is read from the changed file, while the header comes
  // from memory.
  manager.init(error, nullptr, -1, 5);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(manager.state, 15u);
  EXPECT_TRUE(readAlias(manager, "readme") == readFile(fixturePath("readme.txt")));
  // With a path again, everything is read anew, and the damage shows.
  manager.init(error, path.c_str(), 0, 2);
  EXPECT_EQ(getErrorCode(error, 0), -3);
  // A failed init also drops the parts loaded before and leaves state at 0.
  EXPECT_EQ(manager.state, 0u);
}

// Clearing bit 0 of the flags makes init pass over the description blob, but that blob's stored
// size still tells where the file blob starts, so the files read back as usual.
TEST(DecompressManager, HeaderFlagClearSkipsDescriptionAndBoundsFileBlob) {
  TempFolder folder("dm_flags");
  for (const char *name : {"small.bin", "small-solid.bin"}) {
    SCOPED_TRACE(name);
    Bytes bytes = readFile(payloadPath(name));
    PayloadHeader header = headerOf(bytes);
    poke<uint32_t>(bytes, 32, header.flags & ~1u);
    std::string path = folder.file(name);
    ASSERT_TRUE(writeFile(path, bytes));
    DecompressManager manager;
    ErrorRef error;
    manager.init(error, path.c_str(), 0, 7);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(manager.state & DecompressManager::kDescriptionLoaded, 0u);
    EXPECT_FALSE(manager.containsAlias("install.xml"));
    // The blob runs from behind the description blob up to the installations header.
    EXPECT_EQ(manager.files.solid ? header.fileBlobStoredSize : manager.files.blobSize,
              header.installationsOffset - 72 - header.descriptionBlobStoredSize);
    EXPECT_TRUE(readAlias(manager, "config") == readFile(fixturePath("data/config.ini")));
  }
}

TEST(DecompressManager, RejectsDamagedPayloads) {
  const Bytes small = readFile(payloadPath("small.bin"));
  ASSERT_FALSE(small.empty());
  const PayloadHeader header = headerOf(small);
  // The parts lie one after another: the 72-byte header, the description blob, the file blob, then
  // the installations part.
  const size_t descriptionBlob = 72;
  const size_t fileBlob = 72 + header.descriptionBlobStoredSize;
  const size_t installations = static_cast<size_t>(header.installationsOffset);
  ASSERT_GT(installations, fileBlob);
  const char *init = "DecompressManager::init";
  const char *headers = "DecompressHelpers::readCompressHeaders";
  const char *extract = "DecompressManager::extractInstallations";

  // Damage is done at fixed positions; in a record the stored size is at 12, behind the 4-byte tag
  // and the 8-byte size. A stored size of -616 would cancel the record's own 616 bytes, so a walk
  // would meet the same record again without end; -568 does the same to an installation record,
  // whose size is at 560. A base of the file size minus 71 leaves one byte less than a header. A
  // stored size of fileBlobStoredSize - 616 fills the blob to its end and leaves no room for the
  // end record.
  struct Row {
    const char *name;
    std::function<void(Bytes &)> damage;
    int64_t base;
    int code;
    const char *where;
    const char *message; // null: only the code and function are checked
  } rows[] = {
      {"control value mismatch", [](Bytes &b) { b[9] ^= 1; }, 0, -3, init, "Binary header control values mismatch!"},
      {"shorter than a header", [](Bytes &b) { b.resize(71); }, 0, -4, init,
       "The supplied file offset 0 is bigger than the file size 71!"},
      {"base past the end", [](Bytes &) {}, static_cast<int64_t>(small.size()) - 71, -4, init, nullptr},
      {"truncated in the file blob", [&](Bytes &b) { b.resize(fileBlob + 700); }, 0, -4, init, nullptr},
      {"truncated in the description blob", [&](Bytes &b) { b.resize(descriptionBlob + 100); }, 0, -4, init, nullptr},
      {"description entry past its blob",
       [&](Bytes &b) { poke<uint64_t>(b, descriptionBlob + 12, header.descriptionBlobStoredSize); }, 0, -4, headers,
       nullptr},
      {"file entry with a negative stored size", [&](Bytes &b) { poke<int64_t>(b, fileBlob + 12, -616); }, 0, -4,
       headers, nullptr},
      {"invalid record tag", [&](Bytes &b) { poke<uint32_t>(b, fileBlob, 0x63280021u); }, 0, -2, headers,
       "Encountered invalid compressed file version!"},
      {"blob without end record", [&](Bytes &b) { poke<uint64_t>(b, fileBlob + 12, header.fileBlobStoredSize - 616); },
       0, -4, headers, nullptr},
      {"description size negative with flags clear",
       [&](Bytes &b) {
         // With the flags at 0 the description is not loaded, but its size still places the file
         // blob, so the size must be checked all the same.
         poke<uint32_t>(b, 32, 0);
         poke<int32_t>(b, 40, -100);
       },
       0, -4, init, nullptr},
      {"description size past the file with flags clear",
       [&](Bytes &b) {
         poke<uint32_t>(b, 32, 0);
         poke<int32_t>(b, 40, 0x7fffff00);
       },
       0, -4, init, nullptr},
      {"installations header past the file", [&](Bytes &b) { poke<int64_t>(b, 48, static_cast<int64_t>(b.size())); }, 0,
       -4, init, nullptr},
      {"installations blob size negative", [&](Bytes &b) { poke<int64_t>(b, installations + 4, -1); }, 0, -3, extract,
       "Unexpected end of data in installations blob"},
      {"installations blob past the file", [&](Bytes &b) { poke<int64_t>(b, installations + 4, 1 << 30); }, 0, -3,
       extract, "Unexpected end of data in installations blob"},
      {"installation size negative", [&](Bytes &b) { poke<int64_t>(b, installations + 44 + 560, -568); }, 0, -3,
       extract, "Unexpected end of data in installations blob"},
      {"installation past its blob", [&](Bytes &b) { poke<int64_t>(b, installations + 44 + 560, 1 << 20); }, 0, -3,
       extract, "Unexpected end of data in installations blob"},
      {"installation record cut", [&](Bytes &b) { poke<int64_t>(b, installations + 4, 500); }, 0, -3, extract,
       "Unexpected end of data in installations blob"},
  };
  TempFolder folder("dm_reject");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = small;
    row.damage(bytes);
    std::string path = folder.file("damaged.bin");
    ASSERT_TRUE(writeFile(path, bytes));
    DecompressManager manager;
    ErrorRef error;
    manager.init(error, path.c_str(), row.base, 7);
    ASSERT_TRUE(error);
    EXPECT_EQ(getErrorCode(error, 0), row.code) << errorChainToString(error).c_str();
    EXPECT_STREQ(error.get()->where, row.where);
    if (row.message) {
      EXPECT_STREQ(error.get()->message, row.message);
    }
    EXPECT_EQ(manager.installations.entries.count, 0);
  }
}

TEST(DecompressManager, InitFailuresBeforeReading) {
  DecompressManager manager;
  ErrorRef error;
  // The -1 in the message is the offset the manager holds, not the 0 passed here: without a path
  // the offset given is not taken over.
  manager.init(error, nullptr, 0, 7);
  EXPECT_EQ(getErrorCode(error, 0), -1);
  EXPECT_STREQ(error.get()->message, "The decompression manager was not initialized properly! (offset: -1)");
  error.reset();
  manager.init(error, "Z:\\nonexistent\\quirn\\payload.bin", 0, 7);
  EXPECT_EQ(getErrorCode(error, 0), -6);
  EXPECT_STREQ(error.get()->message, "Failed reading input file: Z:\\nonexistent\\quirn\\payload.bin");
  EXPECT_NE(error.get()->cause, nullptr);
}

// In a solid payload the blob is compressed as a whole, so an entry's data lies in it in plain
// form and its stored size must equal its size. A duplicate is let through, as it has no data of
// its own.
TEST(DecompressHelpers, SolidEntriesMustStoreTheirSize) {
  struct Row {
    const char *name;
    uint64_t size;
    uint64_t stored;
    uint32_t flags;
    bool solid;
    int code;
  } rows[] = {
      {"solid, sizes agree", 10, 10, 0, true, 0},     {"solid, stored larger", 10, 20, 0, true, -4},
      {"solid, stored smaller", 30, 20, 0, true, -4}, {"solid duplicate carries no data", 30, 0, 2, true, 0},
      {"plain, sizes differ", 30, 20, 0, false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Room for a record, up to 32 data bytes and the end record, 1264 bytes in all. With 20 stored
    // bytes the end record starts at 636 and the blob is cut to 1252, so that it ends with that
    // record.
    Bytes blob(616 + 32 + 616, 0);
    PayloadEntry entry{};
    entry.tag = kPayloadEntryTag;
    entry.size = row.size;
    entry.storedSize = row.stored;
    entry.flags = row.flags;
    memcpy(blob.data(), &entry, sizeof entry);
    PayloadEntry end{};
    end.tag = kPayloadEndTag;
    memcpy(blob.data() + 616 + row.stored, &end, sizeof end);
    blob.resize(616 + row.stored + 616);
    DynArray<InMemoryPayloadEntry> entries;
    ErrorRef error;
    DecompressHelpers::readCompressHeaders(error, blob.data(), static_cast<int64_t>(blob.size()), entries, row.solid);
    EXPECT_EQ(getErrorCode(error, 0), row.code);
    EXPECT_EQ(entries.count, row.code == 0 ? 1 : 0);
  }
  ErrorRef error;
  DynArray<InMemoryPayloadEntry> entries;
  DecompressHelpers::readCompressHeaders(error, nullptr, 0, entries);
  EXPECT_EQ(getErrorCode(error, 0), -1);
  EXPECT_STREQ(error.get()->message, "No supplied data buffer!");
}

TEST(DecompressHelpers, ZlibDecompressRejectsBadSources) {
  uint8_t out[16];
  uint64_t size = sizeof out;
  // The first two bytes of a zlib stream, read as one big-endian number, must be a multiple of 31.
  // Here they give 1 * 256 + 2 = 258, which is not, so zlib answers -3, Z_DATA_ERROR.
  const uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Row {
    const char *name;
    const uint8_t *source;
    int64_t sourceSize;
    int code;
    const char *message;
  } rows[] = {
      {"no source", nullptr, 8, -1, "Invalid input parameters for zlib decompression!"},
      {"empty source", garbage, 0, -1, "Invalid input parameters for zlib decompression!"},
      {"source over 4 GiB", garbage, 0x100000000LL, -1, "Invalid input parameters for zlib decompression!"},
      {"not a zlib stream", garbage, 8, -3, "Encountered error in zlib decompression!"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ErrorRef error;
    // 0x100000000 is the first size that does not fit in 32 bits. garbage has only 8 bytes, so
    // that size has to be refused before the source is read.
    DecompressHelpers::zlibDecompress(error, out, &size, row.source, row.sourceSize);
    EXPECT_EQ(getErrorCode(error, 0), row.code);
    EXPECT_STREQ(error.get()->message, row.message);
  }
}

// freeBlobs gives back the data but keeps the header and the lists, so entries can still be
// counted while reading one fails with -4. reset also forgets the path and the base offset, so an
// init without a path fails as on a new manager.
TEST(DecompressManager, FreeBlobsKeepsEntriesAndResetForgetsAll) {
  DecompressManager manager;
  ErrorRef error;
  manager.init(error, payloadPath("small.bin").c_str(), 0, 7);
  ASSERT_FALSE(error);
  int files = manager.files.entries.count;
  ASSERT_GT(files, 0);
  manager.freeBlobs();
  EXPECT_EQ(manager.state, 1u);
  EXPECT_EQ(manager.files.blob, nullptr);
  EXPECT_EQ(manager.files.blobSize, 0);
  EXPECT_EQ(manager.files.entries.count, files);
  char *buffer = nullptr;
  int64_t size = 0;
  manager.decompressFile(error, manager.files, 0, &size, &buffer, nullptr);
  EXPECT_EQ(getErrorCode(error, 0), -4); // no blob to read from
  error.reset();

  manager.reset();
  EXPECT_EQ(manager.state, 0u);
  EXPECT_EQ(manager.files.entries.count, 0);
  EXPECT_EQ(manager.baseOffset, -1);
  manager.init(error, nullptr, 0, 7);
  EXPECT_EQ(getErrorCode(error, 0), -1);
}

TEST(DecompressManager, HugeEntryCountOnlySizesTheArray) {
  TempFolder folder("dm_count");
  for (const char *name : {"small.bin", "small-solid.bin"}) {
    SCOPED_TRACE(name);
    Bytes bytes = readFile(payloadPath(name));
    // The counts at 28 and 44 become 2147483647. Room for that many 616-byte records would take
    // about 1.3 TB, so the header's count must not decide the allocation; the list ends up with
    // the 4 entries found in the blob.
    poke<int32_t>(bytes, 28, 0x7fffffff);
    poke<int32_t>(bytes, 44, 0x7fffffff);
    std::string path = folder.file(name);
    ASSERT_TRUE(writeFile(path, bytes));
    DecompressManager manager;
    ErrorRef error;
    manager.init(error, path.c_str(), 0, 7);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(manager.files.entries.count, 4);
    EXPECT_LT(manager.files.entries.capacity, 100);
    EXPECT_TRUE(readAlias(manager, "readme") == readFile(fixturePath("readme.txt")));
  }
}

namespace {

// One record with the given texts and sizes, its stored data (zeros) and the end record.
Bytes singleRecordBlob(const char *name, const char *alias, uint64_t size, uint64_t stored, uint32_t flags = 0) {
  PayloadEntry entry{};
  entry.tag = kPayloadEntryTag;
  entry.size = size;
  entry.storedSize = stored;
  entry.flags = flags;
  // The field starts as zeros, so a name shorter than it ends in a NUL. A null name fills the
  // whole field with letters, which leaves no NUL at all.
  if (name)
    memcpy(entry.fileName, name, strnlen(name, sizeof entry.fileName));
  else
    memset(entry.fileName, 'n', sizeof entry.fileName);
  if (alias)
    memcpy(entry.alias, alias, strnlen(alias, sizeof entry.alias));
  else
    memset(entry.alias, 'a', sizeof entry.alias);
  Bytes blob(reinterpret_cast<const uint8_t *>(&entry), reinterpret_cast<const uint8_t *>(&entry) + sizeof entry);
  blob.resize(blob.size() + stored, 0);
  PayloadEntry end{};
  end.tag = kPayloadEndTag;
  blob.insert(blob.end(), reinterpret_cast<const uint8_t *>(&end),
              reinterpret_cast<const uint8_t *>(&end) + sizeof end);
  return blob;
}

} // namespace

// A name must end inside its field and be a plain file name that stays in the folder. Parent
// folders and absolute paths are refused, and so are NUL.txt, which Windows takes as a device
// despite the extension, and a trailing dot, which Windows drops. The name of a duplicate is the
// alias of another entry and not a path, so .. passes there, but it still needs its NUL.
TEST(DecompressHelpers, RefusesRecordsWhoseNamesEndOutsideTheirFieldsOrLeaveTheFolder) {
  struct Row {
    const char *name;
    const char *fileName; // null: the field holds no NUL
    const char *alias;    // null: the field holds no NUL
    uint32_t flags;
    int code;
  } rows[] = {
      {"plain name", "readme.txt", "readme", 0, 0},
      {"name without its NUL", nullptr, "readme", 0, -2},
      {"alias without its NUL", "readme.txt", nullptr, 0, -2},
      {"both without their NUL", nullptr, nullptr, 0, -2},
      {"parent folder", "..\\..\\Windows\\system32\\evil.dll", "evil", 0, -2},
      {"absolute path", "C:\\Windows\\evil.dll", "evil", 0, -2},
      {"device name", "NUL.txt", "dev", 0, -2},
      {"trailing dot", "readme.", "readme", 0, -2},
      {"a duplicate's name is an alias", "..", "copy", kPayloadEntryDuplicate, 0},
      {"a duplicate's name must end in its field", nullptr, "copy", kPayloadEntryDuplicate, -2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Bytes blob = singleRecordBlob(row.fileName, row.alias, 0, 0, row.flags);
    DynArray<InMemoryPayloadEntry> entries;
    ErrorRef error;
    DecompressHelpers::readCompressHeaders(error, blob.data(), static_cast<int64_t>(blob.size()), entries);
    EXPECT_EQ(getErrorCode(error, 0), row.code);
    if (row.code != 0) {
      EXPECT_STREQ(error.get()->message, "Invalid file name or alias in record (offset: 0)!");
    }
    EXPECT_EQ(entries.count, row.code == 0 ? 1 : 0);
  }
}

// 16 * 1032 is 16512. One byte more is refused with -4; exactly 16512 passes the limit and fails
// with -1 only because the 16 stored zeros are no zlib stream.
TEST(DecompressManager, RefusesAnnouncedSizeTheStoredDataCannotHoldBeforeAllocating) {
  // 16 stored bytes can inflate to at most 16 x 1032 bytes; a larger announced size is never allocated.
  struct Row {
    const char *name;
    uint64_t size;
    int code;
  } rows[] = {
      {"forged 2^61 bytes", 1ull << 61, -4},
      {"just above the limit", 16 * 1032 + 1, -4},
      {"at the limit: inflating decides", 16 * 1032, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Bytes blob = singleRecordBlob("data.bin", "data", row.size, 16);
    DecompressManager manager;
    ErrorRef error;
    // Entry and blob are put in by hand instead of through init. Reading the records accepts the
    // forged size, as the two sizes of a plain entry may differ, so the refusal has to come from
    // decompressFile.
    DecompressHelpers::readCompressHeaders(error, blob.data(), static_cast<int64_t>(blob.size()),
                                           manager.files.entries);
    ASSERT_FALSE(error);
    manager.files.blob = static_cast<uint8_t *>(malloc(blob.size()));
    memcpy(manager.files.blob, blob.data(), blob.size());
    manager.files.blobSize = static_cast<int64_t>(blob.size());
    int64_t size = 0;
    char *buffer = nullptr;
    manager.decompressFile(error, manager.files, 0, &size, &buffer, nullptr);
    EXPECT_EQ(getErrorCode(error, 0), row.code);
    EXPECT_EQ(buffer, nullptr);
    if (row.code == -4) {
      EXPECT_EQ(std::string(error.get()->message).rfind("Announced file size is more than the stored data can hold", 0),
                0u);
    }
  }
}
