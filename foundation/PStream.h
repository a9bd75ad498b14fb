#pragma once

#include "foundation/ErrorChain.h"

#include <cstdint>

// Byte-stream interface over a Windows file or a memory block. Operations that can fail
// return an ErrorRef; counts of bytes moved come back through out parameters, so a short read
// or write is no error unless the operation says so. Lengths are 32-bit, positions 64-bit.
class PStream {
public:
  virtual ~PStream() = default;
  virtual ErrorRef Open() = 0;
  virtual ErrorRef Close() = 0;
  virtual ErrorRef Flush() = 0;
  virtual ErrorRef Write(const void *data, int length, int *written) = 0;
  // The whole NUL-terminated text (no terminator) or an error "%i of %i bytes written".
  virtual ErrorRef WriteBuffer(const char *text);
  // A 16-bit little-endian length, then the bytes; `count` receives the bytes written.
  virtual ErrorRef WritePascalStr(const char *data, int length, int *count);
  virtual ErrorRef Read(void *buffer, int length, int *read) = 0;
  // Exactly `length` bytes or an error "Expected %i bytes, got %i".
  virtual ErrorRef ReadBuffer(void *buffer, int length);
  // A length-prefixed string into a buffer the caller made large enough; not terminated.
  virtual ErrorRef ReadPascalStr(char *buffer, int *length, int *count);
  // The same into a buffer of *capacityInLengthOut bytes, terminated; the length comes back.
  virtual ErrorRef ReadPascalStr1(char *buffer, int *capacityInLengthOut, int *count);
  virtual ErrorRef Seek(int64_t position) = 0;
  virtual ErrorRef SeekOff(int64_t offset) = 0;
  virtual ErrorRef SeekEnd(int64_t offset) = 0;
  virtual int64_t GetSize() = 0;
  // Fails with "Not implemented" unless the stream can cut itself.
  virtual ErrorRef Truncate();
  virtual int64_t Tell() = 0;
  virtual bool IsEOF() = 0;
  virtual int IsOpen() = 0;

  // Raised by each successful Open or Create, lowered by each successful Close.
  int openCounter = 0;
};

// Open flags of PFileStream::Open, PFileStream::Create and PFileConsole::Open.
enum : int {
  kStreamModeMask = 3, // Open: 0/1 existing, 2 open always, 3 create always;
                       // Create: 1 append (open always), otherwise create always
  kStreamAppend = 1,
  kStreamSequentialScan = 0x4,
  kStreamWriteThrough = 0x8,
  kStreamCreateNew = 0x10,    // fails when the file exists; the mode is ignored
  kStreamDeleteAccess = 0x20, // Create: the handle may also rename the file
};

// How PFileStream::OpenFile finds or makes its file.
enum class StreamOpenMode : int {
  kExisting = 0,                 // fails when the file is missing
  kOpenAlways = 2,               // opens the file or creates it
  kCreateAlways = 3,             // creates the file or empties it
  kCreateNew = kStreamCreateNew, // fails when the file exists
};

// A stream over a Windows file handle (foundation/PFileStream.cpp); names are UTF-8. Failing
// Windows calls are reported with the Windows error code and formatSystemError's text.
class PFileStream : public PStream {
public:
  PFileStream() = default;
  PFileStream(const PFileStream &) = delete;
  PFileStream &operator=(const PFileStream &) = delete;
  // Closes a handle still open (error dropped) and frees the name.
  ~PFileStream() override;

  // Opens `fileName` with the stored access, share mode and open flags.
  ErrorRef Open() override;
  // Fails with code 6 (invalid handle) when no handle is held.
  ErrorRef Close() override;
  ErrorRef Flush() override;
  // One WriteFile; the count is stored also when the call fails.
  ErrorRef Write(const void *data, int length, int *written) override;
  // One WriteFile at `position`, whatever the current position; threads may write ranges that do
  // not overlap at once. The current position after it is not to be relied on.
  ErrorRef WriteAt(int64_t position, const void *data, int length, int *written);
  // One ReadFile; the end of the file is no error (the count is smaller, down to 0).
  ErrorRef Read(void *buffer, int length, int *read) override;
  ErrorRef Seek(int64_t position) override;
  ErrorRef SeekOff(int64_t offset) override;
  ErrorRef SeekEnd(int64_t offset) override;
  // -1 on failure.
  int64_t GetSize() override;
  // Cuts the file at the current position.
  ErrorRef Truncate() override;
  // -1 on failure.
  int64_t Tell() override;
  bool IsEOF() override;
  int IsOpen() override { return openCounter; }

  // SetFile, then Open; `options` adds kStreamSequentialScan and kStreamWriteThrough.
  virtual ErrorRef OpenFile(const char *name, uint32_t access, uint32_t share, StreamOpenMode mode, int options = 0);
  // Size from a directory search, without opening; -1 when nothing is found.
  virtual int64_t SizeOfFile(const char *name);
  // Stores a copy of the name (null leaves none) and the open parameters; never fails.
  virtual ErrorRef SetFile(const char *name, uint32_t access, uint32_t share, int flags);
  // Opens `name` (a non-null name replaces fileName) for reading and writing, others may
  // read, with the disposition of `flags`; the flags are not stored.
  virtual ErrorRef Create(const char *name, int flags);
  // Takes `opened`, a handle of the file `name` that the caller opened its own way, as the
  // stream's; a handle held before is closed.
  void Adopt(void *opened, const char *name);

  char *fileName = nullptr;
  uint32_t access = 0xC0000000u; // GENERIC_READ | GENERIC_WRITE
  uint32_t share = 1u;           // FILE_SHARE_READ
  int openFlags = 2;
  void *handle = nullptr;
};

// A stream over a memory block. Reads and writes stop at the end of the block; positions stay
// within 0 .. size. An owned block (ownsData) is freed with free().
class PBufStream : public PStream {
public:
  PBufStream() = default;
  PBufStream(const PBufStream &) = delete;
  PBufStream &operator=(const PBufStream &) = delete;
  ~PBufStream() override;

  // Rewinds; never fails.
  ErrorRef Open() override;
  ErrorRef Close() override;
  ErrorRef Flush() override { return ErrorRef(); }
  ErrorRef Write(const void *data, int length, int *written) override;
  ErrorRef Read(void *buffer, int length, int *read) override;
  // Fails with -1 "Seek position=%lli, buffer size=%lli" outside 0 .. size.
  ErrorRef Seek(int64_t position) override;
  ErrorRef SeekOff(int64_t offset) override;
  // `offset` bytes back from the end of the block.
  ErrorRef SeekEnd(int64_t offset) override;
  int64_t GetSize() override { return size; }
  int64_t Tell() override { return position; }
  bool IsEOF() override { return position >= size; }
  int IsOpen() override { return openCounter; }

  // Frees an owned block and attaches the caller's, not owned; the position is kept.
  ErrorRef SetBuffer(void *block, int blockSize);

  int64_t position = 0;
  uint8_t *data = nullptr;
  int64_t size = 0;
  bool ownsData = true;
};

// Copies up to `count` bytes in chunks (32768 when chunkSize <= 0, at most 33554432), stopping
// at the first error or at the end of the source. Totals come back through bytesRead and
// bytesWritten (either may be null).
ErrorRef copyStream(PStream *destination, PStream *source, int64_t count, int64_t *bytesRead, int64_t *bytesWritten,
                    int chunkSize);
