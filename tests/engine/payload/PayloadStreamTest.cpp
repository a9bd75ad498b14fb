#include "engine/payload/PayloadStream.h"

#include "engine/payload/DecompressManager.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace payloadtest;

namespace {

// The content of one alias put together from its pieces, each placed at its offset; the test
// fails when a byte comes twice or the reader fails.
Bytes readPieces(DecompressManager &manager, const char *alias, ErrorRef &error, int *pieces = nullptr) {
  std::unique_ptr<ContentReader> reader;
  manager.openFile(error, alias, reader, nullptr);
  Bytes out;
  std::vector<bool> seen;
  ContentPiece piece;
  int count = 0;
  while (reader && reader->next(error, piece)) {
    ++count;
    size_t end = static_cast<size_t>(piece.offset + piece.size);
    if (out.size() < end) {
      out.resize(end);
      seen.resize(end);
    }
    for (size_t i = static_cast<size_t>(piece.offset); i < end; ++i) {
      EXPECT_FALSE(seen[i]) << "byte " << i << " handed out twice";
      seen[i] = true;
    }
    memcpy(out.data() + piece.offset, piece.data, static_cast<size_t>(piece.size));
  }
  if (pieces)
    *pieces = count;
  return out;
}

struct LimitRow {
  const char *name;
  StreamLimits limits;
};

// The limits with no blob inflated whole: its entries are read through the window.
StreamLimits windowed(StreamLimits limits) {
  limits.wholeBytes = 0;
  return limits;
}

const LimitRow kLimitRows[] = {
    {"one worker, two small pieces", windowed({1, 2, 4096, 4096, 8192})},
    {"three workers, four pieces", windowed({3, 4, 64 << 10, 16 << 10})},
    {"eight workers, the default pieces", windowed({8, 0, 256 << 10, 64 << 10})},
};
const LimitRow kInflatedWhole = {"eight workers, the blob inflated whole",
                                 {8, 0, 1 << 20, 256 << 10, 16 << 20, 4 << 20, 32 << 20}};

// The most a window of these limits may hold for a blob of `chunks` chunks.
int64_t boundOf(const StreamLimits &limits, int chunks) {
  int workers = limits.workers < chunks ? limits.workers : chunks;
  int pieces = limits.pieces > 0 ? limits.pieces : 2 * workers + 2;
  int64_t held = limits.heldBytes > limits.pieceBytes ? limits.heldBytes : limits.pieceBytes;
  return int64_t(pieces) * limits.pieceBytes + int64_t(workers) * limits.inputBytes + held;
}

// The big entry of the solid payload, opened with these limits.
bool openBig(DecompressManager &manager, const StreamLimits &limits, InMemoryPayloadEntry &whole) {
  manager.streamLimits = windowed(limits);
  ErrorRef error;
  manager.init(error, payloadPath("solid.bin").c_str(), 0, 7);
  const int index = error ? -1 : manager.files.findAlias("big");
  if (index < 0)
    return false;
  whole = manager.files.entries[index];
  return true;
}

// The bytes [first, first + size) of the entry's content, read as an entry of their own; empty
// when the reader failed or handed out a byte outside them.
Bytes readRange(DecompressManager &manager, const InMemoryPayloadEntry &whole, int64_t first, int64_t size,
                ErrorRef &error) {
  InMemoryPayloadEntry part = whole;
  part.offset += first;
  part.entry.storedSize = static_cast<uint64_t>(size);
  std::unique_ptr<ContentReader> reader = manager.files.stream->open(error, part, uint64_t(size));
  Bytes got(static_cast<size_t>(size));
  int64_t total = 0;
  ContentPiece piece;
  while (reader && reader->next(error, piece)) {
    if (piece.offset < 0 || piece.offset + piece.size > size)
      return Bytes();
    memcpy(got.data() + piece.offset, piece.data, static_cast<size_t>(piece.size));
    total += piece.size;
  }
  return reader && !error && total == size ? got : Bytes();
}

template <typename T> T peek(const Bytes &bytes, size_t at) {
  T value;
  memcpy(&value, &bytes[at], sizeof value);
  return value;
}

} // namespace

TEST(StreamedBlob, SolidChunksThroughAWindowSmallerThanTheBlobGiveTheSameBytes) {
  const Bytes big = readFile(payloadPath("big.bin"));
  const Bytes readme = readFile(fixturePath("readme.txt"));
  const Bytes config = readFile(fixturePath("data/config.ini"));
  ASSERT_EQ(big.size(), 20971520u);
  for (const LimitRow &row : kLimitRows) {
    SCOPED_TRACE(row.name);
    DecompressManager manager;
    manager.streamLimits = row.limits;
    ErrorRef error;
    manager.init(error, payloadPath("solid.bin").c_str(), 0, 7);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    ASSERT_TRUE(manager.files.stream);
    EXPECT_EQ(manager.files.blob, nullptr) << "the file blob stays in the file";

    const int64_t before = payloadStreamBytesInFlight();
    resetPayloadStreamPeak();
    int pieces = 0;
    EXPECT_TRUE(readPieces(manager, "big", error, &pieces) == big);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_GT(pieces, 8) << "the entry comes in pieces";
    // Ranges out of order, within one chunk and again from a chunk's start.
    EXPECT_TRUE(readPieces(manager, "config", error) == config);
    EXPECT_TRUE(readPieces(manager, "readme", error) == readme);
    EXPECT_TRUE(readPieces(manager, "readme-copy", error) == readme);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    const int64_t held = payloadStreamPeakBytes() - before;
    EXPECT_GT(held, 0);
    EXPECT_LE(held, boundOf(row.limits, 8)) << "bytes in flight beyond the window";
  }
}

// Installations copy files against the order of the blob as often as with it. Ranges of the big
// entry read backwards, forwards, through the workers and backwards again give the file's bytes,
// whether the held bytes take a whole chunk or a few ranges only.
TEST(StreamedBlob, RangesAgainstTheBlobsOrderGiveTheSameBytes) {
  const Bytes big = readFile(payloadPath("big.bin"));
  ASSERT_EQ(big.size(), 20971520u);
  const StreamLimits rows[] = {{1, 2, 4096, 4096, 8192}, {3, 4, 64 << 10, 16 << 10, 16 << 20}};
  for (const StreamLimits &limits : rows) {
    SCOPED_TRACE(limits.heldBytes);
    DecompressManager manager;
    InMemoryPayloadEntry whole;
    ASSERT_TRUE(openBig(manager, limits, whole));
    const int64_t before = payloadStreamBytesInFlight();
    resetPayloadStreamPeak();
    auto expectRange = [&](int64_t first, int64_t size) {
      ErrorRef error;
      const Bytes got = readRange(manager, whole, first, size, error);
      ASSERT_FALSE(error) << errorChainToString(error).c_str();
      ASSERT_EQ(got.size(), size_t(size)) << "at " << first;
      ASSERT_TRUE(std::equal(got.begin(), got.end(), big.begin() + first)) << "at " << first;
    };
    const int64_t end = int64_t(big.size());
    for (int64_t at = end - 4096; at >= end - (256 << 10); at -= 4096)
      ASSERT_NO_FATAL_FAILURE(expectRange(at, 4096));
    for (int64_t at = 0; at < (64 << 10); at += 3000)
      ASSERT_NO_FATAL_FAILURE(expectRange(at, 3000));
    ASSERT_NO_FATAL_FAILURE(expectRange(end / 2, 6 << 20)); // more than a chunk: through the workers
    for (int64_t at = end / 2 - 4000; at >= end / 2 - 40000; at -= 4000)
      ASSERT_NO_FATAL_FAILURE(expectRange(at, 4000));
    EXPECT_LE(payloadStreamPeakBytes() - before, boundOf(limits, 8)) << "bytes in flight beyond the window";
  }
}

// Read against the blob's order, as installations read their files, each chunk is inflated
// about once: small files come out of the held bytes, larger ones go on from a kept inflate
// state, not from their chunk's start. Inflating each chunk again per file costs tens of times
// the blob.
TEST(StreamedBlob, FilesReadAgainstTheBlobsOrderInflateTheBlobAFewTimesAtMost) {
  const Bytes big = readFile(payloadPath("big.bin"));
  ASSERT_EQ(big.size(), 20971520u);
  struct Row {
    const char *name;
    StreamLimits limits;
    int64_t rangeSize;
    int64_t mostInflated;
  } rows[] = {
      {"4 KiB files from the held bytes", {8, 0, 1 << 20, 256 << 10, 16 << 20, 4 << 20}, 4096, 3 * 20971520LL},
      {"64 KiB files from kept states", {2, 3, 64 << 10, 16 << 10, 8192, 64 << 10}, 64 << 10, 6 * 20971520LL},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    DecompressManager manager;
    InMemoryPayloadEntry whole;
    ASSERT_TRUE(openBig(manager, row.limits, whole));
    const int64_t before = payloadStreamInflatedBytes();
    Bytes got(big.size());
    for (int64_t at = int64_t(big.size()) - row.rangeSize; at >= 0; at -= row.rangeSize) {
      ErrorRef error;
      const Bytes part = readRange(manager, whole, at, row.rangeSize, error);
      ASSERT_FALSE(error) << errorChainToString(error).c_str();
      ASSERT_EQ(part.size(), size_t(row.rangeSize)) << "at " << at;
      std::copy(part.begin(), part.end(), got.begin() + at);
    }
    EXPECT_TRUE(got == big);
    EXPECT_LE(payloadStreamInflatedBytes() - before, row.mostInflated);
  }
}

// The big entry of the solid payload as installations read it: eight workers, 1 MiB pieces and
// 16 MiB of held bytes.
struct StreamedBlobEightWorkers : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(big.size(), 20971520u);
    ASSERT_TRUE(openBig(manager, StreamLimits{8, 0, 1 << 20, 256 << 10, 16 << 20, 4 << 20}, whole));
  }
  const Bytes big = readFile(payloadPath("big.bin"));
  DecompressManager manager;
  InMemoryPayloadEntry whole;
};

// A small file that spans two chunks is inflated on the caller's thread like the others, in
// either direction: handed to the workers it started eight threads and a megabyte piece per
// worker for a few kilobytes, seven times per installation of small files.
TEST_F(StreamedBlobEightWorkers, SmallRangesAcrossChunkEdgesStayOnTheCallersThread) {
  const int64_t size = int64_t(big.size());
  const int64_t onWorkers = payloadStreamRangesOnWorkers();
  const int64_t inflated = payloadStreamInflatedBytes();
  Bytes backwards(big.size()), forwards(big.size());
  for (int64_t at = size; at > 0;) { // odd sizes, so that ranges cross every chunk edge
    const int64_t step = std::min<int64_t>(at, 4001);
    at -= step;
    ErrorRef error;
    const Bytes part = readRange(manager, whole, at, step, error);
    ASSERT_EQ(part.size(), size_t(step)) << "at " << at << ": " << errorChainToString(error).c_str();
    std::copy(part.begin(), part.end(), backwards.begin() + at);
  }
  for (int64_t at = 0; at < size; at += 3999) {
    const int64_t step = std::min<int64_t>(size - at, 3999);
    ErrorRef error;
    const Bytes part = readRange(manager, whole, at, step, error);
    ASSERT_EQ(part.size(), size_t(step)) << "at " << at << ": " << errorChainToString(error).c_str();
    std::copy(part.begin(), part.end(), forwards.begin() + at);
  }
  EXPECT_TRUE(backwards == big);
  EXPECT_TRUE(forwards == big);
  EXPECT_EQ(payloadStreamRangesOnWorkers() - onWorkers, 0);
  EXPECT_LE(payloadStreamInflatedBytes() - inflated, 5 * size) << "a chunk inflated again per edge at most";
}

// Indexing inflates the blob's last chunk to reach its closing record; the files there (the
// uninstaller of a product, packed last) come out of those bytes instead of inflating it again.
TEST(StreamedBlob, TheLastChunkIndexedServesTheFilesAtTheBlobsEnd) {
  const Bytes big = readFile(payloadPath("big.bin"));
  ASSERT_EQ(big.size(), 20971520u);
  const struct {
    StreamLimits limits;
    bool fromIndex;
  } rows[] = {
      {{8, 0, 1 << 20, 256 << 10, 16 << 20, 4 << 20}, true}, // the whole last chunk is held
      {{8, 0, 64 << 10, 16 << 10, 64 << 10, 4 << 20}, true}, // its last 64 KiB are
      {{8, 0, 4096, 4096, 4096, 4 << 20}, false},            // too few to hold what is read
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.limits.heldBytes);
    DecompressManager manager;
    InMemoryPayloadEntry whole;
    const int64_t before = payloadStreamBytesInFlight();
    ASSERT_TRUE(openBig(manager, row.limits, whole));
    const int64_t inflated = payloadStreamInflatedBytes();
    ErrorRef error;
    const int64_t size = 20000, first = int64_t(big.size()) - size;
    const Bytes tail = readRange(manager, whole, first, size, error);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_TRUE(tail.size() == size_t(size) && std::equal(tail.begin(), tail.end(), big.begin() + first));
    EXPECT_EQ(payloadStreamInflatedBytes() == inflated, row.fromIndex);
    const Bytes head = readRange(manager, whole, 0, size, error); // elsewhere: inflated as before
    EXPECT_TRUE(head.size() == size_t(size) && std::equal(head.begin(), head.end(), big.begin()));
    EXPECT_LE(payloadStreamBytesInFlight() - before, boundOf(row.limits, 8));
  }
}

// A range within half the held bytes stays on the caller's thread when it lies in one chunk or is
// a piece at most; one of more than a piece across chunks goes to the workers, which inflate its
// chunks side by side.
TEST_F(StreamedBlobEightWorkers, RangesOfMoreThanAPieceAcrossChunksGoToTheWorkers) {
  const int64_t chunk = int64_t(big.size()) / 8; // the big entry spans all eight chunks
  const struct {
    const char *name;
    int64_t first, size;
    int onWorkers;
  } rows[] = {
      {"three chunks", chunk + chunk / 2, 2 * chunk, 1},
      {"two chunks, a piece and a byte", 3 * chunk - (1 << 19), (1 << 20) + 1, 1},
      {"two chunks, a piece", 4 * chunk - (1 << 19), 1 << 20, 0},
      {"within one chunk", 5 * chunk + 4096, chunk / 2, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const int64_t before = payloadStreamRangesOnWorkers();
    ErrorRef error;
    const Bytes got = readRange(manager, whole, row.first, row.size, error);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_TRUE(got.size() == size_t(row.size) && std::equal(got.begin(), got.end(), big.begin() + row.first));
    EXPECT_EQ(payloadStreamRangesOnWorkers() - before, row.onWorkers);
  }
}

// A range too large for the caller's thread goes to the workers; its part in the held bytes of the
// last chunk is taken from them instead of inflating that chunk again.
TEST_F(StreamedBlobEightWorkers, WorkersTakeTheHeldPartOfARangeFromMemory) {
  const int64_t inflated = payloadStreamInflatedBytes();
  const int64_t onWorkers = payloadStreamRangesOnWorkers();
  ErrorRef error;
  const int64_t size = 12 << 20, first = int64_t(big.size()) - size;
  const Bytes tail = readRange(manager, whole, first, size, error);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_TRUE(tail.size() == size_t(size) && std::equal(tail.begin(), tail.end(), big.begin() + first));
  EXPECT_EQ(payloadStreamRangesOnWorkers() - onWorkers, 1);
  EXPECT_LT(payloadStreamInflatedBytes() - inflated, size - (1 << 20));
  // The held bytes are still whole: the files at the blob's end come from them.
  const int64_t again = payloadStreamInflatedBytes();
  const Bytes end = readRange(manager, whole, int64_t(big.size()) - 20000, 20000, error);
  EXPECT_TRUE(end.size() == 20000u && std::equal(end.begin(), end.end(), big.end() - 20000));
  EXPECT_EQ(payloadStreamInflatedBytes(), again);
}

namespace {

// Keeps what it is handed, from any thread; refuses the piece numbered `refuseAt` (from 1).
class KeepingSink : public ContentSink {
public:
  explicit KeepingSink(size_t size, int refuseAt = 0) : bytes(size), seen(size), refuseAt(refuseAt) {}
  ErrorRef put(const ContentPiece &piece) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (++pieces == refuseAt)
      return makeError("KeepingSink::put", 112, "There is not enough space on the disk.");
    ++byThread[std::this_thread::get_id()];
    for (int64_t i = piece.offset; i < piece.offset + piece.size; ++i) {
      if (i < 0 || i >= int64_t(bytes.size()) || seen[size_t(i)])
        ++misplaced; // outside the entry, or a second time
      else
        seen[size_t(i)] = true;
    }
    if (piece.offset >= 0 && piece.offset + piece.size <= int64_t(bytes.size()))
      memcpy(bytes.data() + piece.offset, piece.data, size_t(piece.size));
    return ErrorRef();
  }
  // The reading thread's turns between the pieces; the one numbered `stopAt` (from 1) stops it.
  ErrorRef waiting() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++waitsBy[std::this_thread::get_id()];
    if (++waits == stopAt)
      return makeError("KeepingSink::waiting", -1, "the installation was cancelled");
    return ErrorRef();
  }
  std::mutex mutex;
  Bytes bytes;
  std::vector<bool> seen;
  std::map<std::thread::id, int> byThread; // the pieces each thread put
  std::map<std::thread::id, int> waitsBy;  // the turns each thread was given
  int pieces = 0, misplaced = 0, waits = 0, stopAt = 0;
  const int refuseAt;
};

} // namespace

// Read into a sink, the workers put their own pieces there, on their own threads, each byte
// once, within the window's memory; a small entry is put from the caller's thread out of the
// held bytes.
TEST(StreamedBlob, ReadIntoASinkLetsEachWorkerPutItsOwnPieces) {
  const Bytes big = readFile(payloadPath("big.bin"));
  const Bytes readme = readFile(fixturePath("readme.txt"));
  ASSERT_EQ(big.size(), 20971520u);
  for (const LimitRow &row : kLimitRows) {
    SCOPED_TRACE(row.name);
    DecompressManager manager;
    InMemoryPayloadEntry whole;
    const int64_t before = payloadStreamBytesInFlight();
    ASSERT_TRUE(openBig(manager, row.limits, whole));
    resetPayloadStreamPeak();
    ErrorRef error;
    std::unique_ptr<ContentReader> reader;
    manager.openFile(error, "big", reader, nullptr);
    ASSERT_TRUE(reader);
    KeepingSink sink(big.size());
    EXPECT_TRUE(reader->readInto(error, sink)) << errorChainToString(error).c_str();
    EXPECT_FALSE(error);
    EXPECT_EQ(sink.misplaced, 0);
    EXPECT_TRUE(std::all_of(sink.seen.begin(), sink.seen.end(), [](bool b) { return b; })) << "bytes missing";
    EXPECT_TRUE(sink.bytes == big);
    // Only pieces made before the sink was handed over come through the caller's thread: at most
    // the window's pool of them.
    const int pool = row.limits.pieces > 0 ? row.limits.pieces : 2 * std::min(row.limits.workers, 8) + 2;
    EXPECT_GT(sink.pieces, 2 * pool);
    EXPECT_LE(sink.byThread[std::this_thread::get_id()], pool) << "the caller's thread put the workers' pieces";
    EXPECT_LE(payloadStreamPeakBytes() - before, boundOf(row.limits, 8)) << "bytes in flight beyond the window";
    reader.reset();

    manager.openFile(error, "readme", reader, nullptr);
    ASSERT_TRUE(reader);
    KeepingSink small(readme.size());
    EXPECT_TRUE(reader->readInto(error, small)) << errorChainToString(error).c_str();
    EXPECT_TRUE(small.bytes == readme);
    EXPECT_EQ(small.byThread.size(), 1u);
    EXPECT_EQ(small.byThread.count(std::this_thread::get_id()), 1u);
  }
}

// A piece the sink refuses ends the reading with the sink's own error, whichever thread put it;
// the window then serves the next entry whole.
TEST(StreamedBlob, ReadIntoEndsWithTheSinksRefusalAndTheWindowGoesOn) {
  const Bytes big = readFile(payloadPath("big.bin"));
  for (const LimitRow &row : kLimitRows) {
    for (int refuseAt : {1, 5, 19}) {
      SCOPED_TRACE(std::string(row.name) + ", refused piece " + std::to_string(refuseAt));
      DecompressManager manager;
      InMemoryPayloadEntry whole;
      ASSERT_TRUE(openBig(manager, row.limits, whole));
      ErrorRef error;
      std::unique_ptr<ContentReader> reader;
      manager.openFile(error, "big", reader, nullptr);
      ASSERT_TRUE(reader);
      KeepingSink sink(big.size(), refuseAt);
      EXPECT_FALSE(reader->readInto(error, sink));
      ASSERT_TRUE(error);
      EXPECT_STREQ(error.get()->where, "KeepingSink::put");
      EXPECT_EQ(getErrorCode(error, 0), 112);
      reader.reset();
      error.reset();
      EXPECT_TRUE(readPieces(manager, "big", error) == big);
      EXPECT_FALSE(error) << errorChainToString(error).c_str();
    }
  }
}

// While the workers put their pieces, the reading thread is given turns of its own (an installer's
// window answers in them), on that thread only; an error of a turn (a cancel) ends the reading
// with it, and the window then serves the entry whole again.
TEST(StreamedBlob, ReadIntoGivesTheReadingThreadItsTurnsAndTheirErrorEndsIt) {
  const Bytes big = readFile(payloadPath("big.bin"));
  const Bytes readme = readFile(fixturePath("readme.txt"));
  for (const LimitRow &row : kLimitRows) {
    SCOPED_TRACE(row.name);
    DecompressManager manager;
    InMemoryPayloadEntry whole;
    ASSERT_TRUE(openBig(manager, row.limits, whole));
    ErrorRef error;
    std::unique_ptr<ContentReader> reader;
    manager.openFile(error, "big", reader, nullptr);
    ASSERT_TRUE(reader);
    KeepingSink sink(big.size());
    EXPECT_TRUE(reader->readInto(error, sink)) << errorChainToString(error).c_str();
    EXPECT_TRUE(sink.bytes == big);
    EXPECT_GE(sink.waits, 1);
    EXPECT_EQ(sink.waitsBy.size(), 1u);
    EXPECT_EQ(sink.waitsBy[std::this_thread::get_id()], sink.waits) << "a turn on a worker's thread";
    reader.reset();

    manager.openFile(error, "readme", reader, nullptr);
    ASSERT_TRUE(reader);
    KeepingSink small(readme.size());
    EXPECT_TRUE(reader->readInto(error, small)) << errorChainToString(error).c_str();
    EXPECT_GE(small.waits, 1) << "a turn after the caller's own piece";
    reader.reset();

    manager.openFile(error, "big", reader, nullptr);
    ASSERT_TRUE(reader);
    KeepingSink stopping(big.size());
    stopping.stopAt = 1;
    EXPECT_FALSE(reader->readInto(error, stopping));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.get()->where, "KeepingSink::waiting");
    reader.reset();
    error.reset();
    EXPECT_TRUE(readPieces(manager, "big", error) == big);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
  }
}

namespace {

// The threads of this process now.
int threadsOfThisProcess() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE)
    return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId())
      ++count;
  return count;
}

} // namespace

// The workers of a blob with an entry for them are started when the blob is indexed (an
// installer indexes its payload while its digest is worked out), and reading the entry starts no
// more; a blob whose entries all stay on the caller's thread starts none.
TEST(StreamedBlob, WorkersStartWhenTheBlobIsIndexedOnlyIfAnEntryIsTheirs) {
  const struct {
    const char *name;
    const char *payload;
    const char *alias;
    StreamLimits limits;
    int workers;
  } rows[] = {
      {"a large entry", "solid.bin", "big", {8, 0, 1 << 20, 256 << 10, 16 << 20, 4 << 20}, 8},
      {"a large entry, three workers", "solid.bin", "big", {3, 4, 64 << 10, 16 << 10}, 3},
      {"the large entry within a piece", "solid.bin", "big", {8, 0, 32 << 20, 256 << 10, 16 << 20}, 0},
      {"small entries only", "small-solid.bin", "readme", {8, 0, 1 << 20, 256 << 10, 16 << 20, 4 << 20}, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const int before = threadsOfThisProcess();
    ASSERT_GT(before, 0);
    {
      DecompressManager manager;
      manager.streamLimits = windowed(row.limits);
      ErrorRef error;
      manager.init(error, payloadPath(row.payload).c_str(), 0, 7);
      ASSERT_FALSE(error) << errorChainToString(error).c_str();
      EXPECT_EQ(threadsOfThisProcess() - before, row.workers);
      std::unique_ptr<ContentReader> reader;
      manager.openFile(error, row.alias, reader, nullptr);
      ASSERT_TRUE(reader);
      KeepingSink sink(size_t(manager.files.entries[manager.files.findAlias(row.alias)].entry.size));
      EXPECT_TRUE(reader->readInto(error, sink)) << errorChainToString(error).c_str();
      EXPECT_EQ(sink.misplaced, 0);
      EXPECT_EQ(threadsOfThisProcess() - before, row.workers);
    }
    EXPECT_EQ(threadsOfThisProcess(), before) << "the workers end with their blob";
  }
}

// A blob of at most the whole bytes is inflated once, on workers that end with the indexing, and
// its entries come out of memory; a larger one is read through the window.
TEST(StreamedBlob, ASmallBlobIsInflatedWholeOnceWhenIndexedAndReadOutOfMemory) {
  const Bytes big = readFile(payloadPath("big.bin"));
  const Bytes readme = readFile(fixturePath("readme.txt"));
  const Bytes config = readFile(fixturePath("data/config.ini"));
  ASSERT_EQ(big.size(), 20971520u);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "within the whole bytes" : "beyond them");
    StreamLimits limits = kInflatedWhole.limits;
    limits.wholeBytes = whole ? 32 << 20 : 20 << 20; // the blob holds 20 MiB and a little more
    const int threads = threadsOfThisProcess();
    const int64_t inBlobs = payloadStreamBytesInFlight();
    const int64_t before = payloadStreamInflatedBytes();
    DecompressManager manager;
    manager.streamLimits = limits;
    ErrorRef error;
    manager.init(error, payloadPath("solid.bin").c_str(), 0, 7);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    const int64_t plain = manager.files.stream->plainSize();
    ASSERT_GT(plain, int64_t(big.size()));
    if (whole) {
      EXPECT_EQ(payloadStreamInflatedBytes() - before, plain) << "each byte inflated once";
      EXPECT_EQ(threadsOfThisProcess(), threads) << "the workers end with the indexing";
      EXPECT_EQ(payloadStreamBytesInFlight() - inBlobs, plain);
    }
    const int64_t indexed = payloadStreamInflatedBytes();
    EXPECT_TRUE(readPieces(manager, "readme", error) == readme);
    EXPECT_TRUE(readPieces(manager, "big", error) == big);
    EXPECT_TRUE(readPieces(manager, "config", error) == config);
    EXPECT_TRUE(readPieces(manager, "readme-copy", error) == readme);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(payloadStreamInflatedBytes() == indexed, whole);
  }
}

TEST(StreamedBlob, ReaderOpenedWhileAnotherIsOpenReadsOnItsOwn) {
  DecompressManager manager;
  manager.streamLimits = StreamLimits{2, 3, 64 << 10, 16 << 10};
  ErrorRef error;
  manager.init(error, payloadPath("solid.bin").c_str(), 0, 7);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  std::unique_ptr<ContentReader> first;
  manager.openFile(error, "big", first, nullptr);
  ASSERT_TRUE(first);
  ContentPiece piece;
  ASSERT_TRUE(first->next(error, piece));
  Bytes big(20971520);
  int64_t got = 0;
  auto take = [&](const ContentPiece &p) {
    memcpy(big.data() + p.offset, p.data, static_cast<size_t>(p.size));
    got += p.size;
  };
  take(piece);
  // The window is busy with the first: the second is inflated on this thread.
  EXPECT_TRUE(readPieces(manager, "readme", error) == readFile(fixturePath("readme.txt")));
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  while (first->next(error, piece))
    take(piece);
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(got, 20971520);
  EXPECT_TRUE(big == readFile(payloadPath("big.bin")));
}

TEST(StreamedBlob, PlainEntryStreamsThroughOnePiece) {
  DecompressManager manager;
  manager.streamLimits = StreamLimits{1, 1, 64 << 10, 16 << 10};
  ErrorRef error;
  manager.init(error, payloadPath("plain.bin").c_str(), 0, 7);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_TRUE(manager.files.stream);
  resetPayloadStreamPeak();
  const int64_t before = payloadStreamBytesInFlight();
  int pieces = 0;
  EXPECT_TRUE(readPieces(manager, "big", error, &pieces) == readFile(payloadPath("big.bin")));
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(pieces, 20971520 / (64 << 10));
  EXPECT_LE(payloadStreamPeakBytes() - before, (64 << 10) + (16 << 10));
}

TEST(StreamedBlob, CorruptChunkFailsItsEntryAndLeavesTheOthersReadable) {
  Bytes bytes = readFile(payloadPath("solid.bin"));
  ASSERT_FALSE(bytes.empty());
  const size_t blob = 72 + static_cast<size_t>(peek<int32_t>(bytes, 40));
  ASSERT_EQ(memcmp(&bytes[blob], "SolidHD", 8), 0);
  ASSERT_EQ(peek<int32_t>(bytes, blob + 16), 8);
  // Chunk 4 holds only data of the big entry; its middle is damaged.
  const size_t record = blob + 20 + 32 * 4;
  const size_t at = blob + static_cast<size_t>(peek<int64_t>(bytes, record + 16));
  const size_t size = static_cast<size_t>(peek<int64_t>(bytes, record + 24));
  for (size_t i = at + size / 2; i < at + size / 2 + 256; ++i)
    bytes[i] ^= 0x5a;
  TempFolder folder("stream_corrupt");
  std::string path = folder.file("solid.bin");
  ASSERT_TRUE(writeFile(path, bytes));

  std::vector<LimitRow> rows(std::begin(kLimitRows), std::end(kLimitRows));
  rows.push_back(kInflatedWhole); // its inflate fails: the entries are read through the window
  for (const LimitRow &row : rows) {
    SCOPED_TRACE(row.name);
    DecompressManager manager;
    manager.streamLimits = row.limits;
    ErrorRef error;
    manager.init(error, path.c_str(), 0, 7);
    ASSERT_FALSE(error) << "the records are not in the damaged chunk: " << errorChainToString(error).c_str();
    readPieces(manager, "big", error);
    ASSERT_TRUE(error);
    EXPECT_EQ(getErrorCode(error, 0), -29);
    EXPECT_STREQ(error.get()->where, "StripedSolidDecompressor::stripedDecompressData");
    EXPECT_EQ(std::string(error.get()->message).rfind("Decompressor (chunk 4) : Uncompressing data failed", 0), 0u)
        << error.get()->message;
    error.reset();
    // Into memory the same; other entries still read.
    char *buffer = nullptr;
    int64_t length = 0;
    manager.decompressFile(error, "big", &length, &buffer, static_cast<InMemoryPayloadEntry *>(nullptr));
    EXPECT_EQ(getErrorCode(error, 0), -29);
    EXPECT_EQ(buffer, nullptr);
    error.reset();
    EXPECT_TRUE(readPieces(manager, "readme", error) == readFile(fixturePath("readme.txt")));
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
  }
}
