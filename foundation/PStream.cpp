/*
 * Provides helpers that work on any stream through its virtual Read and Write, a stream over a
 * memory block, and a copy loop between two streams. The helpers for text and length-prefixed
 * strings turn certain short transfers into errors, which the basic calls do not. PBufStream cuts
 * each transfer to what the block still holds and reports this only in the count. copyStream reads
 * those counts to recognise the end of its source and a destination that takes too little.
 */
#include "foundation/PStream.h"

#include <cstdlib>
#include <cstring>

// ---- PStream ----

ErrorRef PStream::WriteBuffer(const char *text) {
  // A null text counts as empty and still makes one Write call of length 0.
  int length = text ? static_cast<int>(strlen(text)) : 0;
  int written = 0;
  ErrorRef error = Write(text ? text : "", length, &written);
  if (error)
    return error;
  if (written < length)
    return makeError("PStream::WriteBuffer", -1, "%i of %i bytes written", written, length);
  return ErrorRef();
}

ErrorRef PStream::WritePascalStr(const char *data, int length, int *count) {
  if (count)
    *count = 0;
  // Negative lengths and null data are written as an empty string, that is, two zero bytes.
  if (length < 0 || !data)
    length = 0;
  // A longer text would be written behind a wrong length and corrupt what follows.
  if (length > 0xFFFF)
    return makeError("PStream::WritePascalStr", -1, "String of %i bytes is too long", length);
  // Low byte first: 300 is 0x012C and is stored as 0x2C, 0x01, which readPascalLength joins to 300
  // again.
  unsigned char prefix[2] = {static_cast<unsigned char>(length & 0xFF),
                             static_cast<unsigned char>((length >> 8) & 0xFF)};
  int written = 0;
  ErrorRef error = Write(prefix, 2, &written);
  if (error)
    return error;
  if (written < 2)
    return makeError("PStream::WritePascalStr", -1, "%i of %i bytes written", written, 2);
  // The count is updated after each stage, so on a failure it tells how far the stream got.
  if (count)
    *count = 2;
  if (length == 0)
    return ErrorRef();
  written = 0;
  error = Write(data, length, &written);
  // A short write of the text is visible only here: 100 of 300 bytes gives 102, so the caller
  // compares the count with length + 2.
  if (count)
    *count = written + 2;
  return error;
}

ErrorRef PStream::ReadBuffer(void *buffer, int length) {
  int got = 0;
  ErrorRef error = Read(buffer, length, &got);
  if (error)
    return error;
  // Read reported no error for the short count; one is added here. The bytes that did arrive are
  // already in the buffer.
  if (got < length)
    pushError(error, "PStream::ReadBuffer", -1, "Expected %i bytes, got %i", length, got);
  return error;
}

namespace {

// Reads the two length bytes of a length-prefixed string.
ErrorRef readPascalLength(PStream *stream, const char *where, int *length) {
  unsigned char prefix[2] = {0, 0};
  int got = 0;
  ErrorRef error = stream->Read(prefix, 2, &got);
  if (error)
    return error;
  if (got < 2)
    return makeError(where, -1, "expected %i bytes, got %i", 2, got);
  *length = prefix[0] | (prefix[1] << 8);
  return ErrorRef();
}

} // namespace

ErrorRef PStream::ReadPascalStr(char *buffer, int *length, int *count) {
  if (length)
    *length = 0;
  if (count)
    *count = 0;
  int n = 0;
  ErrorRef error = readPascalLength(this, "PStream::ReadPascalStr", &n);
  if (error)
    return error;
  if (count)
    *count = 2;
  if (n == 0)
    return ErrorRef();
  // The stored length, up to 65535, decides how much is read into the buffer. If the text is cut
  // short, `length` stays 0 and `count` stays 2, although the stream may have moved further.
  error = ReadBuffer(buffer, n);
  if (error)
    return error;
  if (length)
    *length = n;
  if (count)
    *count = n + 2;
  return ErrorRef();
}

ErrorRef PStream::ReadPascalStr1(char *buffer, int *capacityInLengthOut, int *count) {
  int capacity = *capacityInLengthOut;
  if (count)
    *count = 0;
  int n = 0;
  ErrorRef error = readPascalLength(this, "PStream::ReadPascalStr1", &n);
  if (error)
    return error;
  if (count)
    *count = 2;
  // One byte is kept for the terminator, so a capacity of 16 takes at most 15 characters and a
  // capacity of 0 takes none. On refusal the two length bytes are consumed, the stream stands at
  // the text, and *capacityInLengthOut still holds the capacity.
  if (n > capacity - 1)
    return makeError("PStream::ReadPascalStr1", -1, "Buffer length = %i too short for %i characters", capacity, n);
  if (n > 0) {
    error = ReadBuffer(buffer, n);
    if (error)
      return error;
  }
  buffer[n] = '\0';
  *capacityInLengthOut = n;
  if (count)
    *count = n + 2;
  return ErrorRef();
}

ErrorRef PStream::Truncate() { return makeError("PStream::Truncate", -1, "Not implemented"); }

// ---- PBufStream ----

PBufStream::~PBufStream() {
  if (ownsData)
    free(data);
}

ErrorRef PBufStream::Open() {
  position = 0;
  ++openCounter;
  return ErrorRef();
}

ErrorRef PBufStream::Close() {
  --openCounter;
  return ErrorRef();
}

// Because the position is kept, the caller rewinds with Open or Seek. If position 100 meets a new
// block of 40 bytes, reads and writes move nothing until then.
ErrorRef PBufStream::SetBuffer(void *block, int blockSize) {
  if (ownsData)
    free(data);
  data = static_cast<uint8_t *>(block);
  size = blockSize > 0 && block ? blockSize : 0;
  ownsData = false;
  return ErrorRef();
}

ErrorRef PBufStream::Write(const void *source, int length, int *written) {
  int64_t room = size - position;
  // With size 100 and position 90, a write of 20 bytes is cut to 10. A negative length or a
  // position past the end gives no positive n, and nothing is copied.
  int64_t n = length < room ? length : room;
  if (n > 0 && position >= 0) {
    // memmove, because the source may lie inside the block itself.
    memmove(data + position, source, static_cast<size_t>(n));
    position += n;
  } else {
    n = 0;
  }
  if (written)
    *written = static_cast<int>(n);
  return ErrorRef();
}

ErrorRef PBufStream::Read(void *buffer, int length, int *read) {
  int64_t left = size - position;
  int64_t n = length < left ? length : left;
  if (n > 0 && position >= 0) {
    memmove(buffer, data + position, static_cast<size_t>(n));
    position += n;
  } else {
    n = 0;
  }
  if (read)
    *read = static_cast<int>(n);
  return ErrorRef();
}

ErrorRef PBufStream::Seek(int64_t to) {
  // A position equal to the size is allowed; a read there returns 0 bytes.
  if (to < 0 || to > size)
    return makeError("PBufStream::Seek", -1, "Seek position=%lli, buffer size=%lli", static_cast<long long>(to),
                     static_cast<long long>(size));
  position = to;
  return ErrorRef();
}

// A refused move leaves the position as it was, since Seek assigns only after its check.
ErrorRef PBufStream::SeekOff(int64_t offset) { return Seek(position + offset); }

// The offset is subtracted: with size 100, 10 leads to 90, and a negative offset is refused as
// past the end.
ErrorRef PBufStream::SeekEnd(int64_t offset) { return Seek(size - offset); }

// ---- copyStream ----

ErrorRef copyStream(PStream *destination, PStream *source, int64_t count, int64_t *bytesRead, int64_t *bytesWritten,
                    int chunkSize) {
  int64_t totalRead = 0, totalWritten = 0;
  ErrorRef error;
  // A count of 0 or less copies nothing and allocates nothing, and both totals are 0.
  if (count > 0) {
    int chunk = chunkSize <= 0 ? 0x8000 : (chunkSize > 0x2000000 ? 0x2000000 : chunkSize);
    char *buffer = static_cast<char *>(malloc(static_cast<size_t>(chunk)));
    if (!buffer) {
      error = makeError("copyStream", -1, "Out of memory for a %i-byte buffer", chunk);
    } else {
      int64_t left = count;
      while (left > 0) {
        // With a count of 100000 and chunks of 32768, three full chunks leave a last request of
        // 1696 bytes.
        int want = left < chunk ? static_cast<int>(left) : chunk;
        int got = 0;
        error = source->Read(buffer, want, &got);
        if (error)
          break;
        totalRead += got;
        int put = 0;
        if (got > 0) {
          error = destination->Write(buffer, got, &put);
          if (error)
            break;
        }
        totalWritten += put;
        left -= put;
        // A short read is taken as the end of the source and ends the copy without an error, so a
        // caller that needs the full count checks the totals.
        if (got < want)
          break;
        if (put < got) {
          // A destination that takes less than it is given would loop for ever.
          error = makeError("copyStream", -1, "%i of %i bytes written", put, got);
          break;
        }
      }
      free(buffer);
    }
  }
  // The totals are stored after an error too. When a write fails, bytesRead already includes that
  // chunk and bytesWritten does not.
  if (bytesRead)
    *bytesRead = totalRead;
  if (bytesWritten)
    *bytesWritten = totalWritten;
  return error;
}
