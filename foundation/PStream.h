#pragma once

#include "foundation/ErrorChain.h"

#include <cstdint>

// Byte-stream interface over a Windows file or a memory block.
class PStream {
public:
  virtual ~PStream() = default;
  virtual ErrorRef Open() = 0;
  virtual ErrorRef Close() = 0;
  virtual ErrorRef Flush() = 0;
  virtual ErrorRef Write(const void *data, int64_t length, int64_t *written) = 0;
  virtual ErrorRef WriteBuffer(const char *text) = 0;

  bool isOpen() const { return openCounter != 0; }

  int openCounter = 0;
};

// Open flags of PFileStream::Open and PFileStream::Create.
enum : int {
  kStreamModeMask = 3,
  kStreamSequentialScan = 0x4,
  kStreamWriteThrough = 0x8,
  kStreamCreateNew = 0x10,
};

// A stream over a Windows file handle; names are UTF-8.
class PFileStream : public PStream {
public:
  PFileStream() = default;
  PFileStream(const PFileStream &) = delete;
  PFileStream &operator=(const PFileStream &) = delete;
  ~PFileStream() override;

  // Creates (or opens for appending, by the flags) `name` for reading and writing.
  ErrorRef Create(const char *name, int flags);
  ErrorRef Open() override;
  ErrorRef Close() override;
  ErrorRef Flush() override;
  ErrorRef Write(const void *data, int64_t length, int64_t *written) override;
  ErrorRef WriteBuffer(const char *text) override;

  char *fileName = nullptr;
  uint32_t access = 0xC0000000u; // GENERIC_READ | GENERIC_WRITE
  uint32_t share = 1u;           // FILE_SHARE_READ
  int openFlags = 2;
  void *handle = nullptr;
};
