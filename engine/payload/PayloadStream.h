#pragma once

#include "engine/payload/PayloadEntry.h"
#include "engine/payload/SolidDecompressor.h"
#include "foundation/ErrorChain.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// `size` bytes of an entry's content that belong at `offset` of the entry.
struct ContentPiece {
  int64_t offset = 0;
  const uint8_t *data = nullptr;
  int64_t size = 0;
};

// Takes the pieces of an entry's content at their places, each byte once; several threads may
// hand it pieces at once. A piece is valid during the call only.
class ContentSink {
public:
  virtual ~ContentSink() = default;
  // An error ends the reading that handed the piece over.
  virtual ErrorRef put(const ContentPiece &piece) = 0;
  // Called on the thread that reads into the sink between the pieces and, while it waits for
  // pieces of worker threads, about every 50 ms, so that its own work (a window) goes on meanwhile;
  // an error ends the reading.
  virtual ErrorRef waiting() { return ErrorRef(); }
};

// Hands out the content of one entry in pieces, each byte once, in any order. A piece stays
// valid until the next call or until the reader is destroyed.
class ContentReader {
public:
  virtual ~ContentReader() = default;
  // The next piece; false once every byte was handed out, or on failure (`error` is then set).
  virtual bool next(ErrorRef &error, ContentPiece &piece) = 0;
  // Hands every piece not handed out yet to `sink`: a reader that inflates on worker threads
  // lets each worker hand over its own pieces, so that the sink's work runs beside the
  // inflating and no one thread paces the others. False on failure, the reader's or the sink's
  // (`error` is then set).
  virtual bool readInto(ErrorRef &error, ContentSink &sink) {
    ContentPiece piece;
    while (next(error, piece)) {
      error = sink.put(piece);
      if (!error)
        error = sink.waiting();
      if (error)
        return false;
    }
    return !error;
  }
  // Whether readInto hands the pieces over in their order, from the first byte on, on the
  // calling thread alone.
  virtual bool handsOutInOrder() const { return false; }
};

// Bytes in memory (not owned) as one piece.
class MemoryContentReader : public ContentReader {
public:
  MemoryContentReader(const uint8_t *data, int64_t size) : data(data), size(size) {}
  bool handsOutInOrder() const override { return true; }
  bool next(ErrorRef &, ContentPiece &piece) override {
    if (given || size <= 0)
      return false;
    given = true;
    piece.offset = 0;
    piece.data = data;
    piece.size = size;
    return true;
  }

private:
  const uint8_t *data;
  int64_t size;
  bool given = false;
};

// Bounds of a streamed inflate: at most `pieces` output buffers of `pieceBytes`, one input
// buffer of `inputBytes` per worker, `heldBytes` and the kept inflate states exist at any time,
// and besides them the content of a blob of at most `wholeBytes`, whatever the size of the
// payload.
struct StreamLimits {
  int workers = 0;          // 0: the runnable thread count; never more than the chunks
  int pieces = 0;           // 0: two per worker and two more
  int pieceBytes = 1 << 20; // inflated bytes per piece
  int inputBytes = 1 << 18; // compressed bytes read at once
  // Inflated bytes kept of the chunk whose files were read last on the caller's thread (at least
  // a piece; files of up to half of it are), so that files read against the blob's order need
  // not inflate their chunk again.
  int heldBytes = 16 << 20;
  // The least inflated bytes between two kept inflate states of a chunk (0: none are kept). A
  // range before a chunk's present position goes on from the state before it instead of from
  // the chunk's start. At most 64 states of about 40 KiB are kept per blob.
  int saveEveryBytes = 4 << 20;
  // A solid blob of at most this many inflated bytes is inflated whole when it is indexed, its
  // chunks side by side on the workers, and its entries are read out of memory (0: none is).
  int64_t wholeBytes = 24 << 20;
};

// The memory the streamed readers hold now (buffers of pieces and of input), and the most they
// held since the last reset; for tests and the debug log.
int64_t payloadStreamBytesInFlight();
int64_t payloadStreamPeakBytes();
void resetPayloadStreamPeak();
// All bytes that the streamed readers inflated so far, and the ranges served by worker threads;
// for tests.
int64_t payloadStreamInflatedBytes();
int64_t payloadStreamRangesOnWorkers();

class SolidWindow;

// A file blob that stays in the payload file: its records are indexed once, and an entry's data
// is read (and inflated) from the file when it is wanted. Plain blobs hold one zlib stream per
// entry; solid blobs are inflated chunk by chunk on worker threads, any chunks at once.
class StreamedBlob : public std::enable_shared_from_this<StreamedBlob> {
public:
  // A blob of `storedSize` bytes at `fileOffset` of the file at `path`.
  StreamedBlob(std::string path, int64_t fileOffset, int64_t storedSize, const StreamLimits &limits);
  ~StreamedBlob();
  StreamedBlob(const StreamedBlob &) = delete;
  StreamedBlob &operator=(const StreamedBlob &) = delete;

  // Reads the chunk table of a solid blob (validated as the in-memory decompressor does) or
  // leaves the blob plain; then indexes the records into `entries` with the checks of
  // DecompressHelpers::readCompressHeaders. `headerBytes` are the blob's first bytes.
  void index(ErrorRef &error, const uint8_t *headerBytes, int64_t headerSize, int32_t entryCount,
             DynArray<InMemoryPayloadEntry> &entries);
  bool isSolid() const { return solid; }
  // The size of the blob as it reads once its compression is undone (solid) or as stored.
  int64_t plainSize() const { return total; }

  // A reader of the entry's data (its uncompressed content); `capacity` bounds what a plain
  // entry may inflate to. The worker threads serve one reader of a solid blob at a time; one
  // opened while another is open inflates on its caller's thread. The blob must be held by a
  // shared_ptr; the reader keeps it.
  std::unique_ptr<ContentReader> open(ErrorRef &error, const InMemoryPayloadEntry &item, uint64_t capacity);

  const std::string path;
  const int64_t fileOffset;
  const int64_t storedSize;
  const StreamLimits limits;

  struct HeldTail;
  struct Inflated;

private:
  // The window of a solid blob, made at its first use.
  SolidWindow &solidWindow();
  // Starts the window's workers while the blob is not read yet when one of its entries is
  // theirs, so that their start overlaps what the installer does before its copy.
  void prepareWorkers(const DynArray<InMemoryPayloadEntry> &entries);
  // Inflates every chunk into `inflated` on workers of its own, which end with it; on a failure
  // nothing is kept and the entries are read through the window, which tells the failure.
  void inflateWhole();

  bool solid = false;
  int64_t total = 0;
  std::vector<StripedSolidDecompressor::Chunk> chunks;
  std::mutex windowLock;
  std::unique_ptr<SolidWindow> window;
  // The bytes of the last chunk that indexing inflated, until the window takes them as its own.
  std::unique_ptr<HeldTail> walkTail;
  // The whole inflated content of a small solid blob.
  std::unique_ptr<Inflated> inflated;
};
