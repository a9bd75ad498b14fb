#include "engine/payload/PayloadStream.h"

#include "engine/payload/DecompressHelpers.h"
#include "foundation/PStream.h"
#include "foundation/ThreadManager.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

using Chunk = StripedSolidDecompressor::Chunk;

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kShareRead = 1u;
constexpr int64_t kRecordSize = static_cast<int64_t>(sizeof(PayloadEntry));
constexpr int64_t kSavedStatesPerBlob = 64;
const char kChunkWhere[] = "StripedSolidDecompressor::stripedDecompressData";

std::atomic<int64_t> bytesInFlight{0};
std::atomic<int64_t> peakBytes{0};
std::atomic<int64_t> inflatedBytes{0};
std::atomic<int64_t> rangesOnWorkers{0};
// What one saved inflate state holds: zlib's state and its 32 KiB window.
constexpr int64_t kSavedStateBytes = 40 << 10;

void account(int64_t delta) {
  int64_t now = bytesInFlight += delta;
  int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

// A heap block whose size counts as bytes in flight while it exists.
class CountedBuffer {
public:
  explicit CountedBuffer(int64_t size)
      : bytes(static_cast<uint8_t *>(malloc(static_cast<size_t>(size)))), length(bytes ? size : 0) {
    account(length);
  }
  ~CountedBuffer() {
    account(-length);
    free(bytes);
  }
  CountedBuffer(const CountedBuffer &) = delete;
  CountedBuffer &operator=(const CountedBuffer &) = delete;
  uint8_t *data() const { return bytes; }
  int64_t size() const { return length; }

private:
  uint8_t *bytes;
  int64_t length;
};

ErrorRef readAt(PFileStream &file, int64_t position, uint8_t *out, int size) {
  ErrorRef error = file.Seek(position);
  if (!error)
    error = file.ReadBuffer(out, size);
  if (error)
    return wrapError(error, "StreamedBlob::read", -3, "Error in stream reading: %d", getErrorCode(error, 0));
  return ErrorRef();
}

ErrorRef openPayload(PFileStream &file, const std::string &path) {
  ErrorRef error = file.OpenFile(path.c_str(), kGenericRead, kShareRead, StreamOpenMode::kExisting);
  if (error)
    return wrapError(error, "StreamedBlob::open", -6, "Failed reading input file: %s", path.c_str());
  return ErrorRef();
}

ErrorRef inflateError(const char *where, int result) {
  ErrorRef cause = makeError("DecompressHelpers::zlibDecompress", result, "Encountered error in zlib decompression!");
  return wrapError(cause, where, -1, "ZLib decompression error.");
}

// One zlib stream read from the file and inflated in steps; between steps the input buffer can
// be let go of (park) and the stream goes on from where it stopped.
class ZlibStep {
public:
  ZlibStep(int64_t fileOffset, int64_t storedSize, int inputBytes)
      : fileOffset(fileOffset), storedSize(storedSize), inputBytes(inputBytes) {}
  ZlibStep(const ZlibStep &) = delete;
  ZlibStep &operator=(const ZlibStep &) = delete;

  ~ZlibStep() {
    end();
    for (auto &saved : saves)
      inflateEnd(&saved->z);
    account(-kSavedStateBytes * static_cast<int64_t>(saves.size()));
  }
  int64_t produced() const { return output; }
  bool ended() const { return streamEnded; }
  int64_t lastSaved() const { return saves.empty() ? 0 : saves.back()->output; }
  void restart() {
    end();
    output = 0;
  }
  // Keeps the stream's state at its present output, so that rewind() can go on from here; the
  // states are kept in the order of their output. False when zlib had no memory for the copy.
  bool save() {
    if (!started || streamEnded || output <= lastSaved())
      return false;
    // zlib's state points back at its stream: a kept stream never moves.
    std::unique_ptr<Saved> saved(new Saved);
    memset(&saved->z, 0, sizeof saved->z);
    if (inflateCopy(&saved->z, &z) != Z_OK)
      return false;
    saved->consumed = readPosition - z.avail_in;
    saved->output = output;
    saves.push_back(std::move(saved));
    account(kSavedStateBytes);
    return true;
  }
  // Goes back to the latest kept state at or before `position`, or to the stream's start.
  void rewind(int64_t position) {
    const Saved *best = nullptr;
    for (const auto &saved : saves)
      if (saved->output <= position)
        best = saved.get();
    restart();
    if (!best)
      return;
    memset(&z, 0, sizeof z);
    if (inflateCopy(&z, const_cast<z_stream *>(&best->z)) != Z_OK)
      return; // from the start, then
    started = true;
    z.next_in = nullptr;
    z.avail_in = 0;
    readPosition = best->consumed;
    output = best->output;
  }
  void park() {
    if (started)
      readPosition -= z.avail_in;
    z.avail_in = 0;
    input.reset();
  }
  // Inflates at most `room` bytes into `out`; returns the zlib result that stopped it (Z_OK when
  // the room is filled, Z_STREAM_END at the stream's end) and adds the bytes to produced().
  int step(ErrorRef &error, PFileStream &file, uint8_t *out, int64_t room) {
    if (!started) {
      memset(&z, 0, sizeof z);
      if (inflateInit(&z) != Z_OK)
        return Z_MEM_ERROR;
      started = true;
      streamEnded = false;
      readPosition = 0;
    }
    if (streamEnded)
      return Z_STREAM_END;
    if (!input) {
      input.reset(new CountedBuffer(inputBytes));
      if (!input->data())
        return Z_MEM_ERROR;
    }
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<int64_t>(room, 1 << 30));
    const uInt asked = z.avail_out;
    int result = Z_OK;
    while (z.avail_out > 0) {
      if (z.avail_in == 0 && readPosition < storedSize) {
        int size = static_cast<int>(std::min<int64_t>(inputBytes, storedSize - readPosition));
        error = readAt(file, fileOffset + readPosition, input->data(), size);
        if (error)
          return Z_ERRNO;
        z.next_in = input->data();
        z.avail_in = static_cast<uInt>(size);
        readPosition += size;
      }
      result = inflate(&z, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        streamEnded = true;
        break;
      }
      if (result == Z_BUF_ERROR && z.avail_in == 0 && readPosition >= storedSize) {
        result = Z_DATA_ERROR; // the stored data ends inside the stream
        break;
      }
      if (result == Z_NEED_DICT)
        result = Z_DATA_ERROR; // as zlib's one-shot uncompress reports it
      if (result != Z_OK && result != Z_BUF_ERROR)
        break;
      result = Z_OK;
    }
    output += asked - z.avail_out;
    inflatedBytes += asked - z.avail_out;
    return result;
  }

private:
  void end() {
    if (started)
      inflateEnd(&z);
    started = false;
    streamEnded = false;
    readPosition = 0;
    z.avail_in = 0;
    input.reset();
  }

  const int64_t fileOffset;
  const int64_t storedSize;
  const int inputBytes;
  z_stream z{};
  bool started = false;
  bool streamEnded = false;
  int64_t readPosition = 0;
  int64_t output = 0;
  std::unique_ptr<CountedBuffer> input;
  struct Saved {
    z_stream z;
    int64_t consumed; // stored bytes that the state has taken in
    int64_t output;
  };
  std::vector<std::unique_ptr<Saved>> saves;
};

// A plain entry: one zlib stream of the stored data, inflated piece by piece in order.
class PlainEntryReader : public ContentReader {
public:
  PlainEntryReader(const std::string &path, int64_t dataOffset, int64_t storedSize, uint64_t capacity,
                   const StreamLimits &limits)
      : path(path), stream(dataOffset, storedSize, limits.inputBytes), storedSize(storedSize),
        capacity(std::min<uint64_t>(capacity, 0xFFFFFFFFull)), pieceBytes(limits.pieceBytes) {}

  bool next(ErrorRef &error, ContentPiece &piece) override {
    static const char *const where = "DecompressManager::decompressFile";
    if (done)
      return false;
    if (!file.IsOpen()) {
      if (storedSize <= 0 || storedSize > 0xFFFFFFFFLL) {
        ErrorRef cause =
            makeError("DecompressHelpers::zlibDecompress", -1, "Invalid input parameters for zlib decompression!");
        error = wrapError(cause, where, -1, "ZLib decompression error.");
        return false;
      }
      error = openPayload(file, path);
      if (error)
        return false;
      buffer.reset(new CountedBuffer(pieceBytes));
    }
    int64_t at = stream.produced();
    int64_t room = std::min<int64_t>(pieceBytes, static_cast<int64_t>(capacity) - at);
    uint8_t spare = 0;
    // At the capacity the stream must end without giving more: one more byte is a buffer error.
    int result = stream.step(error, file, room > 0 ? buffer->data() : &spare, room > 0 ? room : 1);
    if (error) {
      error = wrapError(error, where, -1, "ZLib decompression error.");
      return false;
    }
    if (room <= 0 && stream.produced() > at)
      result = Z_BUF_ERROR;
    if (result != Z_OK && result != Z_STREAM_END) {
      error = inflateError(where, result);
      return false;
    }
    if (result == Z_STREAM_END || room <= 0) {
      done = true;
      stream.park();
      (void)file.Close(); // read only: a failed close loses nothing
    }
    piece.offset = at;
    piece.data = buffer->data();
    piece.size = stream.produced() - at;
    return piece.size > 0 || next(error, piece);
  }

private:
  std::string path;
  PFileStream file;
  ZlibStep stream;
  int64_t storedSize;
  uint64_t capacity;
  int pieceBytes;
  std::unique_ptr<CountedBuffer> buffer;
  bool done = false;
};

const char *zlibText(int result) {
  ZlibSolidDecompressor codec;
  return codec.getErrorText(result);
}

ErrorRef chunkError(int index, const Chunk &chunk, int result) {
  return makeError(kChunkWhere, -29,
                   "Decompressor (chunk %d) : Uncompressing data failed (compressed size: %lld bytes, result: %d, %s)",
                   index, static_cast<long long>(chunk.compressedSize), result, zlibText(result));
}

ErrorRef allocationError(int64_t size) {
  return makeError(kChunkWhere, -26, "Failed to allocate memory for the uncompressed cabinet (size: %lld)",
                   static_cast<long long>(size));
}

// The inflate state of one chunk of a solid blob, kept between ranges so that the next range of
// the same chunk goes on without inflating the chunk again from its start.
class ChunkInflater {
public:
  // `saveEvery` > 0: the inflate state is kept each time that many more bytes came out, so that
  // a range before the present position goes on from the state before it.
  ChunkInflater(const Chunk &chunk, int index, int64_t blobOffset, int inputBytes, int64_t saveEvery = 0)
      : chunk(chunk), index(index), stream(blobOffset + chunk.compressedOffset, chunk.compressedSize, inputBytes),
        saveEvery(saveEvery) {}

  int64_t position() const { return stream.produced(); }
  // Ready to inflate from `from`: at once when the position is not past it, else from the last
  // kept state before it.
  void rewindTo(int64_t from) {
    if (stream.produced() > from)
      stream.rewind(from);
  }
  void park() { stream.park(); }
  // Inflates the chunk's next bytes, at most `room`, into `out`; the count, or -1 on failure.
  // Reaching the chunk's size, its stream must end there.
  int64_t produce(ErrorRef &error, PFileStream &file, uint8_t *out, int64_t room) {
    const int64_t at = stream.produced();
    room = std::min(room, chunk.uncompressedSize - at);
    int result = room > 0 ? stream.step(error, file, out, room) : Z_OK;
    if (!error && result == Z_OK && stream.produced() == chunk.uncompressedSize && !stream.ended()) {
      uint8_t spare = 0;
      int64_t before = stream.produced();
      result = stream.step(error, file, &spare, 1);
      if (!error && result == Z_OK && stream.produced() > before)
        result = Z_BUF_ERROR;
      else if (!error && result == Z_OK)
        result = Z_DATA_ERROR;
      if (result == Z_STREAM_END && stream.produced() == before)
        result = Z_OK;
    }
    if (!error && result == Z_STREAM_END && stream.produced() < chunk.uncompressedSize)
      result = Z_DATA_ERROR; // the chunk's stream ends short of its size
    if (error || (result != Z_OK && result != Z_STREAM_END)) {
      if (!error)
        error = chunkError(index, chunk, result);
      stream.restart();
      return -1;
    }
    if (saveEvery > 0 && stream.produced() < chunk.uncompressedSize &&
        stream.produced() - stream.lastSaved() >= saveEvery)
      stream.save();
    return stream.produced() - at;
  }

  const Chunk chunk;
  const int index;

private:
  ZlibStep stream;
  const int64_t saveEvery;
};

// The size of the held bytes of a blob: at least a piece, no more than the largest chunk (a whole
// chunk is all there is to hold).
int64_t heldBufferBytes(const StreamLimits &limits, const std::vector<Chunk> &chunks) {
  int64_t largest = 0;
  for (const Chunk &c : chunks)
    largest = std::max(largest, c.uncompressedSize);
  return std::min(std::max<int64_t>(limits.heldBytes, limits.pieceBytes), largest);
}

// Inflates the chunks of a solid blob straight into their places of its content, each share of
// the job taking the next chunk that no share took yet; one failure stops them all.
class WholeInflate : public KUtils::ThreadJob {
public:
  WholeInflate(const StreamedBlob &blob, const std::vector<Chunk> &chunks, uint8_t *out)
      : blob(blob), chunks(chunks), out(out) {}
  void run(int32_t *, int32_t *, int32_t, int32_t) override {
    PFileStream file;
    for (size_t i; !failed && (i = next++) < chunks.size();) {
      ErrorRef error = file.IsOpen() ? ErrorRef() : openPayload(file, blob.path);
      if (!error)
        error = inflateChunk(file, i);
      if (error)
        failed = true; // the window's read of the chunk tells the failure
      else
        ++done;
    }
    if (file.IsOpen())
      (void)file.Close(); // read only: a failed close loses nothing
  }
  const char *getName() override { return "payload inflate"; }
  bool complete() const { return done == chunks.size(); }

private:
  ErrorRef inflateChunk(PFileStream &file, size_t index) {
    const Chunk &c = chunks[index];
    ChunkInflater inflater(c, static_cast<int>(index), blob.fileOffset, blob.limits.inputBytes);
    ErrorRef error;
    while (inflater.position() < c.uncompressedSize)
      if (inflater.produce(error, file, out + c.uncompressedOffset + inflater.position(),
                           c.uncompressedSize - inflater.position()) < 0)
        break;
    return error;
  }

  const StreamedBlob &blob;
  const std::vector<Chunk> &chunks;
  uint8_t *const out;
  std::atomic<size_t> next{0}, done{0};
  std::atomic<bool> failed{false};
};

} // namespace

// Inflated bytes [start, end) of the chunk at `chunk` in the blob's table.
struct StreamedBlob::HeldTail {
  std::unique_ptr<CountedBuffer> buffer;
  int chunk = -1;
  int64_t start = 0, end = 0;
};

// The inflated content of the whole blob.
struct StreamedBlob::Inflated {
  explicit Inflated(int64_t size) : bytes(size) {}
  CountedBuffer bytes;
};

int64_t payloadStreamBytesInFlight() { return bytesInFlight.load(); }
int64_t payloadStreamInflatedBytes() { return inflatedBytes.load(); }
int64_t payloadStreamRangesOnWorkers() { return rangesOnWorkers.load(); }
int64_t payloadStreamPeakBytes() { return peakBytes.load(); }
void resetPayloadStreamPeak() { peakBytes.store(bytesInFlight.load()); }

// Serves ranges of the inflated content of a solid blob: the chunks that a range touches are
// inflated on workers of a thread manager, each into pieces from a fixed pool, and the pieces are
// handed out as they become ready, whatever their chunk. One range at a time.
class SolidWindow {
public:
  SolidWindow(const StreamedBlob &blob, const std::vector<Chunk> &table) : blob(blob), chunkTable(table) {
    // At most kSavedStatesPerBlob states over all chunks, spread by the chunks' sizes.
    const int64_t perChunk = std::max<int64_t>(1, kSavedStatesPerBlob / static_cast<int64_t>(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
      const int64_t every = std::max<int64_t>(blob.limits.saveEveryBytes, table[i].uncompressedSize / perChunk + 1);
      inflaters.emplace_back(new ChunkInflater(table[i], static_cast<int>(i), blob.fileOffset, blob.limits.inputBytes,
                                               blob.limits.saveEveryBytes > 0 ? every : 0));
    }
    std::sort(inflaters.begin(), inflaters.end(),
              [](const std::unique_ptr<ChunkInflater> &a, const std::unique_ptr<ChunkInflater> &b) {
                return a->chunk.uncompressedOffset < b->chunk.uncompressedOffset;
              });
    workerCount = blob.limits.workers > 0 ? blob.limits.workers : KUtils::getRunnableThreadCount();
    workerCount = std::max(1, std::min<int>(workerCount, static_cast<int>(table.size())));
    maxPieces = blob.limits.pieces > 0 ? blob.limits.pieces : 2 * workerCount + 2;
    maxPieces = std::max(maxPieces, workerCount + 1);
  }

  ~SolidWindow() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      quit = true;
      changed.notify_all();
      changed.wait(lock, [this] { return running == 0; });
    }
    delete manager; // its workers are idle now and end at once
    if (hereFile.IsOpen())
      (void)hereFile.Close(); // read only: a failed close loses nothing
  }

  // Begins serving [first, last); false while another range is served (`error` untouched) or
  // when no worker could be started. A range that fits half the held bytes is inflated on the
  // caller's thread when it lies in one chunk or is a piece at most, chunk by chunk if it spans
  // two: handing a small file to the workers costs more than inflating it, and the held bytes
  // serve the files before it without inflating the chunk again.
  bool begin(ErrorRef &error, int64_t first, int64_t last) {
    std::unique_lock<std::mutex> lock(mutex);
    if (busy)
      return false;
    servedOnCaller(first, last, hereParts);
    if (hereParts.empty() && !startWorkers(error))
      return false;
    busy = true;
    rangeBegin = first;
    rangeEnd = last;
    delivered = 0;
    cancelled = false;
    failure.reset();
    herePart = 0;
    here = hereParts.empty() ? nullptr : hereParts.front();
    if (here)
      return true;
    ++rangesOnWorkers;
    if (kept) // the workers bring input buffers of their own
      kept->park();
    kept = nullptr;
    for (auto &inflater : inflaters) {
      const Chunk &c = inflater->chunk;
      if (c.uncompressedOffset < last && c.uncompressedOffset + c.uncompressedSize > first)
        pending.push_back(inflater.get());
    }
    changed.notify_all();
    return true;
  }

  bool next(ErrorRef &error, ContentPiece &piece) {
    std::unique_lock<std::mutex> lock(mutex);
    releaseCurrent();
    if (here)
      return nextHere(error, piece);
    for (;;) {
      if (failure) {
        error = std::move(failure);
        cancelLocked(lock);
        return false;
      }
      if (!ready.empty()) {
        Ready item = ready.front();
        ready.pop_front();
        current = item.buffer;
        piece.offset = item.offset;
        piece.data = item.buffer->data();
        piece.size = item.size;
        delivered += item.size;
        return true;
      }
      if (delivered >= rangeEnd - rangeBegin)
        return false;
      changed.wait(lock);
    }
  }

  // Starts the workers when one of the ranges [first, last) is theirs, before the first range is
  // begun; a failure to start them is told by the range that needs them.
  void prepare(const std::vector<std::pair<int64_t, int64_t>> &ranges) {
    std::unique_lock<std::mutex> lock(mutex);
    std::vector<ChunkInflater *> parts;
    for (const auto &range : ranges) {
      if (range.second - range.first <= blob.limits.pieceBytes)
        continue; // a piece or less is always the caller's
      servedOnCaller(range.first, range.second, parts);
      if (parts.empty()) {
        ErrorRef told;
        (void)startWorkers(told);
        return;
      }
    }
  }

  // Whether the range is served on the caller's thread (out of the held bytes, through next).
  bool servedHere() {
    std::unique_lock<std::mutex> lock(mutex);
    return here != nullptr;
  }

  // Hands the rest of a range served by the workers to `target`: each worker puts its pieces
  // there itself and goes on with its buffer; pieces made before are put here.
  bool readInto(ErrorRef &error, ContentSink &target) {
    std::unique_lock<std::mutex> lock(mutex);
    releaseCurrent();
    sink = &target;
    for (;;) {
      if (failure) {
        error = std::move(failure);
        cancelLocked(lock);
        sink = nullptr;
        return false;
      }
      if (!ready.empty()) {
        Ready item = ready.front();
        ready.pop_front();
        lock.unlock();
        ErrorRef put = target.put(ContentPiece{item.offset, item.buffer->data(), item.size});
        if (!put)
          put = target.waiting();
        lock.lock();
        spare.push_back(item.buffer);
        changed.notify_all();
        if (put && !failure)
          failure = std::move(put);
        else if (!put)
          delivered += item.size;
        continue;
      }
      if (delivered >= rangeEnd - rangeBegin) {
        sink = nullptr;
        return true;
      }
      // The caller's thread does its own work while the workers put their pieces.
      changed.wait_for(lock, std::chrono::milliseconds(50));
      lock.unlock();
      ErrorRef stop = target.waiting();
      lock.lock();
      if (stop && !failure)
        failure = std::move(stop);
    }
  }

  // Takes the bytes that indexing the blob inflated last as the held bytes, so that the files
  // at the end of the blob need not inflate their chunk again.
  void adoptHeld(StreamedBlob::HeldTail &tail) {
    std::unique_lock<std::mutex> lock(mutex);
    for (const auto &inflater : inflaters)
      if (inflater->index == tail.chunk && tail.buffer &&
          tail.buffer->size() == heldBufferBytes(blob.limits, chunkTable)) {
        held = std::move(tail.buffer);
        heldChunk = inflater.get();
        heldStart = tail.start;
        heldEnd = tail.end;
      }
  }

  // Ends the range: what is still to do is dropped once the workers have let go of it.
  void end() {
    std::unique_lock<std::mutex> lock(mutex);
    releaseCurrent();
    if (here) {
      here = nullptr;
      hereParts.clear();
    } else {
      cancelLocked(lock);
    }
    busy = false;
  }

private:
  struct Ready {
    int64_t offset;
    CountedBuffer *buffer;
    int64_t size;
  };

  class Worker : public KUtils::ThreadProcedure {
  public:
    void run(void *userData) override { static_cast<SolidWindow *>(userData)->work(); }
    const char *getName() override { return "payload inflate"; }
  };

  // The chunks of [first, last) when the range is served on the caller's thread; none when the
  // workers serve it. A range of more than a piece that spans chunks is theirs, so that its
  // chunks inflate side by side (an uninstaller packed after a large file).
  void servedOnCaller(int64_t first, int64_t last, std::vector<ChunkInflater *> &parts) const {
    const int64_t servedHere = std::max<int64_t>(blob.limits.pieceBytes, blob.limits.heldBytes / 2);
    parts.clear();
    if (last - first <= servedHere)
      chunksHolding(first, last, parts);
    if (parts.size() > 1 && last - first > blob.limits.pieceBytes)
      parts.clear();
  }

  // The chunks that hold [first, last) between them, the held chunk first and then by offset:
  // files read against the blob's order leave the held bytes on the earlier chunk, files read
  // with it on the later one. None for an empty range or one the chunks do not cover.
  void chunksHolding(int64_t first, int64_t last, std::vector<ChunkInflater *> &parts) const {
    int64_t covered = first;
    for (const auto &inflater : inflaters) {
      const Chunk &c = inflater->chunk;
      if (c.uncompressedOffset <= covered && covered < c.uncompressedOffset + c.uncompressedSize && covered < last) {
        parts.push_back(inflater.get());
        covered = c.uncompressedOffset + c.uncompressedSize;
      }
    }
    if (first >= last || covered < last) {
      parts.clear();
      return;
    }
    auto held = std::find(parts.begin(), parts.end(), heldChunk);
    if (held != parts.end())
      std::rotate(parts.begin(), held, held + 1);
  }

  // The range's share of the next of its chunks as one piece, served from the chunk's inflated
  // bytes that are held here.
  bool nextHere(ErrorRef &error, ContentPiece &piece) {
    if (herePart >= hereParts.size())
      return false;
    here = hereParts[herePart++];
    const Chunk &c = here->chunk;
    const int64_t first = std::max(rangeBegin, c.uncompressedOffset);
    const int64_t from = first - c.uncompressedOffset;
    const int64_t to = std::min(rangeEnd, c.uncompressedOffset + c.uncompressedSize) - c.uncompressedOffset;
    if (!(heldChunk == here && heldStart <= from && to <= heldEnd) && !inflateHeld(error, from, to))
      return false;
    piece.offset = first - rangeBegin;
    piece.data = held->data() + (from - heldStart);
    piece.size = to - from;
    delivered += piece.size;
    return true;
  }

  // Inflates the chunk `here` on until the held bytes hold [from, to). They are the last bytes
  // inflated of the chunk, as many as fit, so that files read in the reverse order of the blob
  // come out of memory instead of inflating the chunk again from its start for each file. The
  // chunk keeps its input buffer for the next range; one chunk at a time keeps one.
  bool inflateHeld(ErrorRef &error, int64_t from, int64_t to) {
    if (kept && kept != here)
      kept->park();
    kept = here;
    if (!hereFile.IsOpen()) {
      error = openPayload(hereFile, blob.path);
      if (error)
        return false;
    }
    if (!held) {
      const int64_t size = heldBufferBytes(blob.limits, chunkTable);
      held.reset(new CountedBuffer(size));
      if (!held->data()) {
        error = allocationError(size);
        held.reset();
        return false;
      }
    }
    here->rewindTo(from);
    if (heldChunk != here || heldEnd != here->position()) {
      heldChunk = here;
      heldStart = heldEnd = here->position();
    }
    const int64_t room = held->size();
    if (to - heldStart > room) {
      // Half the room stays free after a move, so that reading on moves each byte about once.
      const int64_t start = std::max(heldStart, std::min(from, to - room / 2));
      if (start < heldEnd) {
        memmove(held->data(), held->data() + (start - heldStart), static_cast<size_t>(heldEnd - start));
      } else {
        heldChunk = nullptr; // the skipped bytes pass through the buffer
        while (here->position() < start)
          if (here->produce(error, hereFile, held->data(), std::min(room, start - here->position())) < 0)
            return false;
        heldChunk = here;
        heldEnd = start;
      }
      heldStart = start;
    }
    while (heldEnd < to) {
      const int64_t got = here->produce(error, hereFile, held->data() + (heldEnd - heldStart), to - heldEnd);
      if (got < 0) {
        heldChunk = nullptr;
        return false;
      }
      heldEnd += got;
    }
    return true;
  }

  // True once workers run; a start that failed is tried again by the next range.
  bool startWorkers(ErrorRef &error) {
    if (running > 0)
      return true;
    if (!manager)
      manager = KUtils::createThreadManager();
    workers.resize(static_cast<size_t>(workerCount));
    for (int i = 0; manager && i < workerCount; ++i) {
      ++running;
      if (manager->startOnThread(&workers[static_cast<size_t>(i)], this, i) != 0)
        --running;
    }
    if (running == 0) {
      error = makeError("StreamedBlob::open", -5, "No worker thread could be started for inflating the payload.");
      return false;
    }
    return true;
  }

  // Gives the piece handed out last back to the pool. A range served here hands out held bytes,
  // never a piece of the pool, so it wakes no worker.
  void releaseCurrent() {
    if (current) {
      spare.push_back(current);
      current = nullptr;
      changed.notify_all();
    }
  }

  void cancelLocked(std::unique_lock<std::mutex> &lock) {
    cancelled = true;
    pending.clear();
    changed.notify_all();
    changed.wait(lock, [this] { return active == 0; });
    for (const Ready &item : ready)
      spare.push_back(item.buffer);
    ready.clear();
    failure.reset();
  }

  // A buffer for the next piece; null once the range is cancelled.
  CountedBuffer *takeBuffer(std::unique_lock<std::mutex> &lock) {
    changed.wait(
        lock, [this] { return cancelled || quit || !spare.empty() || static_cast<int>(buffers.size()) < maxPieces; });
    if (cancelled || quit)
      return nullptr;
    if (!spare.empty()) {
      CountedBuffer *buffer = spare.back();
      spare.pop_back();
      return buffer;
    }
    buffers.emplace_back(new CountedBuffer(blob.limits.pieceBytes));
    if (buffers.back()->data())
      return buffers.back().get();
    buffers.pop_back();
    if (!failure)
      failure = allocationError(blob.limits.pieceBytes);
    changed.notify_all();
    return nullptr;
  }

  void work() {
    PFileStream file;
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit) {
      if (pending.empty() || cancelled) {
        changed.wait(lock);
        continue;
      }
      ChunkInflater *inflater = pending.front();
      pending.pop_front();
      ++active;
      ErrorRef error;
      if (!file.IsOpen()) {
        lock.unlock();
        error = openPayload(file, blob.path);
        lock.lock();
      }
      if (!error)
        inflateRange(error, lock, file, *inflater);
      inflater->park();
      if (error && !failure)
        failure = std::move(error);
      --active;
      changed.notify_all();
    }
    lock.unlock();
    if (file.IsOpen())
      (void)file.Close(); // read only: a failed close loses nothing
    lock.lock();
    --running;
    changed.notify_all();
  }

  // Inflates the chunk's share of the range into pieces; the lock is held between pieces only.
  // A share that ends within the chunk's held bytes takes its part of them from there: they were
  // inflated before (the last chunk, when the blob was indexed), and the range leaves them as
  // they are.
  void inflateRange(ErrorRef &error, std::unique_lock<std::mutex> &lock, PFileStream &file, ChunkInflater &inflater) {
    const Chunk &c = inflater.chunk;
    const int64_t from = std::max(rangeBegin, c.uncompressedOffset) - c.uncompressedOffset;
    const int64_t to = std::min(rangeEnd, c.uncompressedOffset + c.uncompressedSize) - c.uncompressedOffset;
    const int64_t base = c.uncompressedOffset - rangeBegin;
    const bool endsInHeld = heldChunk == &inflater && held && heldStart < to && to <= heldEnd;
    const int64_t copied = endsInHeld ? std::max(from, heldStart) : to; // [copied, to) comes from the held bytes
    if (from < copied)
      inflater.rewindTo(from);
    CountedBuffer *buffer = nullptr;
    while (from < copied && inflater.position() < copied && !stopped()) {
      if (!buffer && !(buffer = takeBuffer(lock)))
        break;
      const int64_t at = inflater.position();
      const int64_t room = std::min<int64_t>(blob.limits.pieceBytes, at < from ? from - at : copied - at);
      const bool wanted = at >= from; // the bytes before the range's share are passed over
      ContentSink *target = wanted ? sink : nullptr;
      lock.unlock();
      int64_t got = inflater.produce(error, file, buffer->data(), room);
      ErrorRef put;
      if (got > 0 && target)
        put = target->put(ContentPiece{base + at, buffer->data(), got});
      lock.lock();
      if (got < 0 || (wanted && !handOver(error, put, target, buffer, base + at, got)))
        break;
    }
    for (int64_t at = copied; !error && at < to && !stopped();) {
      const int64_t got = std::min<int64_t>(blob.limits.pieceBytes, to - at);
      if (!sink && !buffer && !(buffer = takeBuffer(lock)))
        break;
      ContentSink *target = sink; // given while this worker waited for a buffer, perhaps
      lock.unlock();
      ErrorRef put;
      if (target)
        put = target->put(ContentPiece{base + at, held->data() + (at - heldStart), got});
      else
        memcpy(buffer->data(), held->data() + (at - heldStart), static_cast<size_t>(got));
      lock.lock();
      if (!handOver(error, put, target, buffer, base + at, got))
        break;
      at += got;
    }
    if (buffer)
      spare.push_back(buffer);
  }

  bool stopped() const { return cancelled || quit || failure; }

  // Counts a piece that a worker put into the sink, or queues it for the caller; false when the
  // sink refused it. A worker keeps its buffer while it puts its pieces itself.
  bool handOver(ErrorRef &error, ErrorRef &put, ContentSink *target, CountedBuffer *&buffer, int64_t offset,
                int64_t size) {
    if (put) {
      error = std::move(put);
      return false;
    }
    if (target) {
      delivered += size;
    } else {
      ready.push_back(Ready{offset, buffer, size});
      buffer = nullptr;
    }
    changed.notify_all();
    return true;
  }

  const StreamedBlob &blob;
  const std::vector<Chunk> &chunkTable;
  std::vector<std::unique_ptr<ChunkInflater>> inflaters; // by uncompressed offset
  int workerCount = 1;
  int maxPieces = 3;
  KUtils::WinThreadManager *manager = nullptr;
  std::vector<Worker> workers;

  std::mutex mutex;
  std::condition_variable changed;
  bool quit = false;
  int running = 0;
  int active = 0;
  bool busy = false;
  bool cancelled = false;
  int64_t rangeBegin = 0, rangeEnd = 0, delivered = 0;
  std::deque<ChunkInflater *> pending;
  std::deque<Ready> ready;
  std::vector<std::unique_ptr<CountedBuffer>> buffers;
  std::vector<CountedBuffer *> spare;
  CountedBuffer *current = nullptr;
  ErrorRef failure;
  ContentSink *sink = nullptr;            // where the workers put their pieces themselves, while one is given
  std::vector<ChunkInflater *> hereParts; // the chunks of a range served on the caller's thread
  size_t herePart = 0;                    // the next of them to serve
  ChunkInflater *here = nullptr;          // the one served now
  ChunkInflater *kept = nullptr;          // the last such chunk, which still holds its input buffer
  PFileStream hereFile;
  std::unique_ptr<CountedBuffer> held; // bytes [heldStart, heldEnd) of heldChunk, inflated
  ChunkInflater *heldChunk = nullptr;
  int64_t heldStart = 0, heldEnd = 0;
};

namespace {

// A range of a solid blob served by its window; the range ends with the reader.
class SolidRangeReader : public ContentReader {
public:
  SolidRangeReader(std::shared_ptr<const StreamedBlob> owner, SolidWindow &window)
      : owner(std::move(owner)), window(window) {}
  ~SolidRangeReader() override { window.end(); }
  bool next(ErrorRef &error, ContentPiece &piece) override { return window.next(error, piece); }
  bool readInto(ErrorRef &error, ContentSink &sink) override {
    return window.servedHere() ? ContentReader::readInto(error, sink) : window.readInto(error, sink);
  }

private:
  std::shared_ptr<const StreamedBlob> owner;
  SolidWindow &window;
};

// A range of a blob inflated whole, out of its memory.
class InflatedRangeReader : public MemoryContentReader {
public:
  InflatedRangeReader(std::shared_ptr<const StreamedBlob> owner, const uint8_t *data, int64_t size)
      : MemoryContentReader(data, size), owner(std::move(owner)) {}

private:
  std::shared_ptr<const StreamedBlob> owner;
};

// Sequential reads of the blob as it reads inflated, for indexing its records: plain blobs
// through a block of the file, solid blobs through the chunk that holds the bytes.
class IndexCursor {
public:
  // With `tailBytes`, the last bytes of each chunk, at most that many, are inflated into a buffer
  // of that size instead of being passed over; takeTail hands out the last chunk's.
  IndexCursor(const StreamedBlob &blob, const std::vector<Chunk> &chunks, int64_t tailBytes = 0)
      : blob(blob), chunks(chunks), tailBytes(tailBytes) {}

  bool read(ErrorRef &error, int64_t offset, uint8_t *out, int64_t size) {
    if (!file.IsOpen()) {
      error = openPayload(file, blob.path);
      if (error)
        return false;
    }
    while (size > 0) {
      int64_t got = blob.isSolid() ? readSolid(error, offset, out, size) : readPlain(error, offset, out, size);
      if (got <= 0)
        return false;
      offset += got;
      out += got;
      size -= got;
    }
    return true;
  }

  ~IndexCursor() {
    if (file.IsOpen())
      (void)file.Close(); // read only: a failed close loses nothing
  }

  // The inflated bytes kept of the chunk read last, if any.
  void takeTail(StreamedBlob::HeldTail &tail) {
    if (!inflater || !tailBuffer || inflater->position() <= tailFrom)
      return;
    tail.buffer = std::move(tailBuffer);
    tail.chunk = inflater->index;
    tail.start = tailFrom;
    tail.end = inflater->position();
  }

private:
  int64_t readPlain(ErrorRef &error, int64_t offset, uint8_t *out, int64_t size) {
    if (offset < blockStart || offset >= blockStart + blockSize) {
      if (!block)
        block.reset(new CountedBuffer(kBlock));
      blockStart = offset;
      blockSize = std::min<int64_t>(kBlock, blob.storedSize - offset);
      error = readAt(file, blob.fileOffset + offset, block->data(), static_cast<int>(blockSize));
      if (error)
        return -1;
    }
    int64_t got = std::min(size, blockStart + blockSize - offset);
    memcpy(out, block->data() + (offset - blockStart), static_cast<size_t>(got));
    return got;
  }

  int64_t readSolid(ErrorRef &error, int64_t offset, uint8_t *out, int64_t size) {
    const Chunk *holder = nullptr;
    int index = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
      const Chunk &c = chunks[i];
      if (offset >= c.uncompressedOffset && offset < c.uncompressedOffset + c.uncompressedSize) {
        holder = &c;
        index = static_cast<int>(i);
      }
    }
    if (!holder)
      return -1; // the walk checks the blob's size first
    const int64_t within = offset - holder->uncompressedOffset;
    if (!inflater || inflater->index != index || inflater->position() > within) {
      inflater.reset(new ChunkInflater(*holder, index, blob.fileOffset, blob.limits.inputBytes));
      if (tailBytes > 0 && !tailBuffer)
        tailBuffer.reset(new CountedBuffer(tailBytes));
      if (tailBuffer && !tailBuffer->data())
        tailBuffer.reset(); // no memory to spare: the bytes are passed over instead
      // Without a buffer the tail begins at the chunk's end: everything passes over.
      tailFrom = tailBuffer ? std::max<int64_t>(0, holder->uncompressedSize - tailBytes) : holder->uncompressedSize;
    }
    // Bytes before the tail pass through the scratch block, the tail's stay in its buffer.
    while (inflater->position() < within) {
      const int64_t at = inflater->position();
      int64_t got;
      if (at >= tailFrom) {
        got = inflater->produce(error, file, tailBuffer->data() + (at - tailFrom), within - at);
      } else {
        if (!scratch)
          scratch.reset(new CountedBuffer(kBlock));
        got =
            inflater->produce(error, file, scratch->data(), std::min<int64_t>(kBlock, std::min(within, tailFrom) - at));
      }
      if (got < 0)
        return -1;
    }
    if (within < tailFrom)
      return inflater->produce(error, file, out, std::min(size, tailFrom - within));
    const int64_t got = inflater->produce(error, file, tailBuffer->data() + (within - tailFrom), size);
    if (got > 0)
      memcpy(out, tailBuffer->data() + (within - tailFrom), static_cast<size_t>(got));
    return got;
  }

  static constexpr int64_t kBlock = 1 << 20;
  const StreamedBlob &blob;
  const std::vector<Chunk> &chunks;
  PFileStream file;
  std::unique_ptr<CountedBuffer> block;
  int64_t blockStart = 0, blockSize = 0;
  std::unique_ptr<ChunkInflater> inflater;
  std::unique_ptr<CountedBuffer> scratch;
  const int64_t tailBytes;
  int64_t tailFrom = 0; // where the tail of the inflater's chunk begins
  std::unique_ptr<CountedBuffer> tailBuffer;
};

// A range of a solid blob inflated on the calling thread, for a reader opened while the window
// serves another.
class CursorRangeReader : public ContentReader {
public:
  CursorRangeReader(std::shared_ptr<const StreamedBlob> owner, const std::vector<Chunk> &chunks, int64_t first,
                    int64_t size)
      : owner(std::move(owner)), cursor(*this->owner, chunks), first(first), size(size),
        buffer(this->owner->limits.pieceBytes) {}

  bool next(ErrorRef &error, ContentPiece &piece) override {
    if (done >= size)
      return false;
    if (!buffer.data()) {
      error = allocationError(buffer.size());
      return false;
    }
    const int64_t step = std::min<int64_t>(size - done, buffer.size());
    if (!cursor.read(error, first + done, buffer.data(), step))
      return false;
    piece.offset = done;
    piece.data = buffer.data();
    piece.size = step;
    done += step;
    return true;
  }

private:
  std::shared_ptr<const StreamedBlob> owner;
  IndexCursor cursor;
  const int64_t first, size;
  CountedBuffer buffer;
  int64_t done = 0;
};

} // namespace

StreamedBlob::StreamedBlob(std::string path, int64_t fileOffset, int64_t storedSize, const StreamLimits &limits)
    : path(std::move(path)), fileOffset(fileOffset), storedSize(storedSize), limits(limits), total(storedSize) {}

StreamedBlob::~StreamedBlob() = default;

void StreamedBlob::index(ErrorRef &error, const uint8_t *headerBytes, int64_t headerSize, int32_t entryCount,
                         DynArray<InMemoryPayloadEntry> &entries) {
  std::unique_ptr<SolidDecompressor> recognised(createSolidDecompressor(headerBytes, headerSize));
  if (recognised) {
    ZlibSolidDecompressor codec;
    Chunk table[kSolidMaxChunks];
    int count = 0;
    int64_t tableEnd = 0;
    if (!codec.readTable(error, headerBytes, storedSize, table, &count, &tableEnd) ||
        !codec.validateTable(error, storedSize, table, count, tableEnd, &total))
      return;
    solid = true;
    chunks.assign(table, table + count);
    if (total <= limits.wholeBytes)
      inflateWhole();
  }
  int64_t fit = total / kRecordSize;
  entries.reserve(static_cast<int>(entryCount < fit ? entryCount : fit));
  IndexCursor cursor(*this, chunks, solid ? heldBufferBytes(limits, chunks) : 0);
  for (int64_t offset = 0;;) {
    if (total - offset < kRecordSize) {
      error = makeError("DecompressHelpers::readCompressHeaders", -4, "Buffer overflow (size: %lld, offset: %lld)!",
                        static_cast<long long>(total), static_cast<long long>(offset));
      return;
    }
    uint8_t record[sizeof(PayloadEntry)];
    if (inflated)
      memcpy(record, inflated->bytes.data() + offset, sizeof record);
    else if (!cursor.read(error, offset, record, kRecordSize))
      return;
    InMemoryPayloadEntry item;
    int kind = DecompressHelpers::readRecord(error, record, offset, total, solid, item);
    if (kind <= 0) {
      if (kind == 0 && !error && !inflated) {
        walkTail.reset(new HeldTail);
        cursor.takeTail(*walkTail);
        if (solid)
          prepareWorkers(entries);
      }
      return;
    }
    entries.append(item);
    offset += kRecordSize + static_cast<int64_t>(item.entry.storedSize);
  }
}

void StreamedBlob::inflateWhole() {
  std::unique_ptr<Inflated> whole(new Inflated(total));
  std::unique_ptr<KUtils::WinThreadManager> manager(KUtils::createThreadManager());
  if (!whole->bytes.data() || !manager)
    return;
  const int workers = limits.workers > 0 ? limits.workers : KUtils::getRunnableThreadCount();
  WholeInflate job(*this, chunks, whole->bytes.data());
  (void)manager->runAndWait(std::max(1, std::min<int>(workers, static_cast<int>(chunks.size()))), &job, nullptr,
                            false); // a share without a thread leaves its chunks undone
  manager.reset();                  // its workers end with the indexing
  if (job.complete())
    inflated = std::move(whole);
}

SolidWindow &StreamedBlob::solidWindow() {
  std::lock_guard<std::mutex> lock(windowLock);
  if (!window) {
    window.reset(new SolidWindow(*this, chunks));
    if (walkTail)
      window->adoptHeld(*walkTail);
    walkTail.reset();
  }
  return *window;
}

void StreamedBlob::prepareWorkers(const DynArray<InMemoryPayloadEntry> &entries) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (int i = 0; i < entries.count; ++i) {
    const int64_t data = entries.items[i].offset + kRecordSize;
    ranges.emplace_back(data, data + static_cast<int64_t>(entries.items[i].entry.storedSize));
  }
  solidWindow().prepare(ranges);
}

std::unique_ptr<ContentReader> StreamedBlob::open(ErrorRef &error, const InMemoryPayloadEntry &item,
                                                  uint64_t capacity) {
  const int64_t data = item.offset + kRecordSize;
  const int64_t stored = static_cast<int64_t>(item.entry.storedSize);
  if (!solid)
    return std::unique_ptr<ContentReader>(new PlainEntryReader(path, fileOffset + data, stored, capacity, limits));
  if (inflated && data >= 0 && stored <= total - data)
    return std::unique_ptr<ContentReader>(
        new InflatedRangeReader(shared_from_this(), inflated->bytes.data() + data, stored));
  SolidWindow &served = solidWindow();
  if (served.begin(error, data, data + stored))
    return std::unique_ptr<ContentReader>(new SolidRangeReader(shared_from_this(), served));
  if (error)
    return nullptr;
  return std::unique_ptr<ContentReader>(new CursorRangeReader(shared_from_this(), chunks, data, stored));
}
