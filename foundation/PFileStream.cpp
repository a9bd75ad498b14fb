/*
 * Implements a stream over a Windows file handle, where a null handle means closed and failed
 * system calls become ErrorRef values. OpenFile stores its parameters with SetFile and then calls
 * Open, while Create uses its own rights and flags and leaves the stored ones alone. Plain reads
 * and writes share the handle's file pointer, on which Seek, Tell and Truncate also work. Opening,
 * reading and writing ask FileFaults first, so a failure can be simulated without the system call.
 */
#include "foundation/PStream.h"

#include "foundation/FileFaults.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

DWORD flagsAndAttributes(int flags) {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (flags & kStreamSequentialScan)
    attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (flags & kStreamWriteThrough)
    attributes |= FILE_FLAG_WRITE_THROUGH;
  return attributes;
}

// Allocated with malloc because the name is released with free. The result is null for a null text
// or a failed allocation; Open and Create then report an empty file name.
char *duplicate(const char *text) {
  if (!text)
    return nullptr;
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy)
    memcpy(copy, text, n);
  return copy;
}

// Failure is INVALID_HANDLE_VALUE, not null, so callers must test for it before storing the result
// in `handle`. The error code goes out through `error` because the cleanup of `path` on return
// could change GetLastError.
HANDLE openHandle(const char *name, DWORD access, DWORD share, DWORD disposition, int flags, DWORD *error) {
  WideNarrowString path(name);
  const wchar_t *wide = path.wide();
  if (!wide) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return INVALID_HANDLE_VALUE;
  }
  if (FileFaults::check(FileFaults::Operation::Open, name) == FileFaults::Fault::SharingViolation) {
    *error = ERROR_SHARING_VIOLATION;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(wide, access, share, nullptr, disposition, flagsAndAttributes(flags), nullptr);
  *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return h;
}

} // namespace

// ---- PFileStream ----

PFileStream::~PFileStream() {
  if (handle)
    (void)Close(); // a destructor has no one to report to
  free(fileName);
}

ErrorRef PFileStream::SetFile(const char *name, uint32_t accessMask, uint32_t shareMode, int flags) {
  // Copying before freeing lets the caller pass the stream's own fileName.
  char *copy = duplicate(name);
  free(fileName);
  fileName = copy;
  access = accessMask;
  share = shareMode;
  openFlags = flags;
  return ErrorRef();
}

ErrorRef PFileStream::OpenFile(const char *name, uint32_t accessMask, uint32_t shareMode, StreamOpenMode mode,
                               int options) {
  // The enum values are open flags already: kCreateAlways with kStreamSequentialScan gives 3 | 4 =
  // 7, from which Open masks mode 3 again.
  ErrorRef error = SetFile(name, accessMask, shareMode, static_cast<int>(mode) | options);
  if (error)
    return error;
  return Open();
}

ErrorRef PFileStream::Open() {
  if (!fileName || !*fileName)
    return makeError("PFileStream::Open", -1, "Empty file name");
  DWORD disposition;
  int mode = openFlags & kStreamModeMask;
  // Must be tested before the mode: a plain kStreamCreateNew (0x10) has mode bits 0 and would
  // otherwise select OPEN_EXISTING.
  if (openFlags & kStreamCreateNew)
    disposition = CREATE_NEW;
  else if (mode <= 1)
    disposition = OPEN_EXISTING;
  else if (mode == 2)
    disposition = OPEN_ALWAYS;
  else
    disposition = CREATE_ALWAYS;
  // The old handle has to go first for another reason too: with write access and read-only sharing
  // it would make a second open of the same file fail. If the new open fails, the stream is left
  // closed.
  if (handle)
    (void)Close(); // an earlier handle would otherwise leak; the open reports its own failure
  DWORD code = 0;
  HANDLE h = openHandle(fileName, access, share, disposition, openFlags, &code);
  if (h == INVALID_HANDLE_VALUE)
    return makeSystemError("PFileStream::Open", code);
  handle = h;
  ++openCounter;
  return ErrorRef();
}

ErrorRef PFileStream::Create(const char *name, int flags) {
  // A null name keeps the stored one, so the same file can be created again.
  if (name) {
    char *copy = duplicate(name);
    free(fileName);
    fileName = copy;
  }
  if (!fileName || !*fileName)
    return makeError("PFileStream::Create", -1, "Empty file name");
  // Append needs mode bits of exactly 1 and no create-new bit: 0x9 (append, write-through)
  // appends, 0x11 creates a new file.
  bool append = !(flags & kStreamCreateNew) && (flags & kStreamModeMask) == kStreamAppend;
  DWORD disposition = (flags & kStreamCreateNew) ? CREATE_NEW : append ? OPEN_ALWAYS : CREATE_ALWAYS;
  if (handle)
    (void)Close(); // on failure the stream keeps no handle, the old one included
  DWORD code = 0;
  DWORD rights = GENERIC_READ | GENERIC_WRITE | ((flags & kStreamDeleteAccess) ? DELETE : 0);
  // The wrapper owns the handle until release(), so a failed positioning returns with `handle`
  // still null and openCounter unchanged.
  UniqueFileHandle h(openHandle(fileName, rights, FILE_SHARE_READ, disposition, flags, &code));
  if (!h)
    return makeSystemError("PFileStream::Create", code);
  if (append) {
    // OPEN_ALWAYS leaves the file pointer at 0, where the first write would overwrite existing
    // data. The pointer is moved to the end just once, here.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_END)) {
      code = GetLastError();
      return makeSystemError("PFileStream::Create", code);
    }
  }
  handle = h.release();
  ++openCounter;
  return ErrorRef();
}

// The stream takes ownership and will close the handle. The access, share mode and open flags are
// not updated, so a later Open uses the values stored before.
void PFileStream::Adopt(void *opened, const char *name) {
  if (handle)
    (void)Close(); // the caller's handle replaces it
  char *copy = duplicate(name);
  free(fileName);
  fileName = copy;
  handle = opened;
  ++openCounter;
}

ErrorRef PFileStream::Close() {
  if (!handle)
    return makeSystemError("PFileStream::Close", ERROR_INVALID_HANDLE);
  BOOL ok = CloseHandle(handle);
  DWORD code = ok ? 0 : GetLastError();
  // Cleared even when CloseHandle failed, so that neither the destructor nor the next open closes
  // the same value twice.
  handle = nullptr;
  if (!ok)
    return makeSystemError("PFileStream::Close", code);
  if (openCounter > 0)
    --openCounter;
  return ErrorRef();
}

// The class keeps no buffer of its own; this asks Windows to write out what the system has cached
// for the file.
ErrorRef PFileStream::Flush() {
  if (!FlushFileBuffers(handle))
    return makeSystemError("PFileStream::Flush", GetLastError());
  return ErrorRef();
}

namespace {

// One WriteFile through the fault seam, at the current position or at `at`'s offset.
ErrorRef writeOnce(HANDLE handle, const char *fileName, const void *data, int length, int *written, OVERLAPPED *at) {
  DWORD n = 0;
  // An empty or negative length consults no fault and makes no system call; it succeeds with a
  // count of 0.
  FileFaults::Fault fault =
      length > 0 ? FileFaults::check(FileFaults::Operation::Write, fileName) : FileFaults::Fault::None;
  // A simulated short write of 100 bytes writes 50 and returns no error. The loop below skips it,
  // so the caller sees the small count.
  if (fault == FileFaults::Fault::ShortWrite)
    length /= 2;
  BOOL ok = fault == FileFaults::Fault::DiskFull ? FALSE
            : length <= 0                        ? TRUE
                                                 : WriteFile(handle, data, static_cast<DWORD>(length), &n, at);
  DWORD code = ok ? 0 : fault == FileFaults::Fault::DiskFull ? ERROR_DISK_FULL : GetLastError();
  // A write that the system cut short (Wine on a full disk writes what fits) is carried on, so
  // that the failure comes with the system's reason rather than as a count of bytes.
  while (ok && fault == FileFaults::Fault::None && n > 0 && n < static_cast<DWORD>(length)) {
    DWORD more = 0;
    OVERLAPPED next = {};
    if (at) {
      // The sum is taken in 64 bits so that it carries into the high half: 0xFFFFFFF0 plus 0x20
      // bytes gives Offset 0x10 and OffsetHigh 1.
      uint64_t offset = (static_cast<uint64_t>(at->OffsetHigh) << 32 | at->Offset) + n;
      next.Offset = static_cast<DWORD>(offset);
      next.OffsetHigh = static_cast<DWORD>(offset >> 32);
    }
    // Without `at` the file pointer already stands behind the bytes written so far, so no offset
    // is needed.
    ok = WriteFile(handle, static_cast<const char *>(data) + n, static_cast<DWORD>(length) - n, &more,
                   at ? &next : nullptr);
    code = ok ? 0 : GetLastError();
    // A success that moves nothing would repeat for ever; it ends as a short count without an
    // error.
    if (ok && more == 0)
      break;
    n += more;
  }
  if (written)
    *written = static_cast<int>(n);
  if (!ok)
    return makeSystemError("PFileStream::Write", code);
  return ErrorRef();
}

} // namespace

ErrorRef PFileStream::Write(const void *data, int length, int *written) {
  return writeOnce(handle, fileName, data, length, written, nullptr);
}

ErrorRef PFileStream::WriteAt(int64_t position, const void *data, int length, int *written) {
  // On a handle opened for synchronous access the offset makes one positional write.
  OVERLAPPED at = {};
  // `position` must not be negative: -1 would set both halves to 0xFFFFFFFF, which WriteFile takes
  // as a request to append.
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(position));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
  return writeOnce(handle, fileName, data, length, written, &at);
}

ErrorRef PFileStream::Read(void *buffer, int length, int *read) {
  DWORD n = 0;
  bool fault = length > 0 && FileFaults::check(FileFaults::Operation::Read, fileName) == FileFaults::Fault::ReadError;
  // As with writing, a length of 0 or less succeeds without a system call. At the end of the file
  // ReadFile itself succeeds with 0 bytes.
  BOOL ok = fault ? FALSE : length <= 0 ? TRUE : ReadFile(handle, buffer, static_cast<DWORD>(length), &n, nullptr);
  DWORD code = ok ? 0 : fault ? ERROR_READ_FAULT : GetLastError();
  if (read)
    *read = static_cast<int>(n);
  if (!ok)
    return makeSystemError("PFileStream::Read", code);
  return ErrorRef();
}

namespace {

// Shared by the three seeks; `where` puts the public method's name into the error.
ErrorRef moveFilePointer(void *handle, int64_t offset, DWORD method, const char *where) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(handle, distance, nullptr, method)) {
    DWORD code = GetLastError();
    if (code != NO_ERROR)
      return makeSystemError(where, code);
  }
  return ErrorRef();
}

} // namespace

ErrorRef PFileStream::Seek(int64_t position) {
  return moveFilePointer(handle, position, FILE_BEGIN, "PFileStream::Seek");
}

ErrorRef PFileStream::SeekOff(int64_t offset) {
  return moveFilePointer(handle, offset, FILE_CURRENT, "PFileStream::SeekOff");
}

// The offset is added to the end, so -10 lands ten bytes before it.
ErrorRef PFileStream::SeekEnd(int64_t offset) {
  return moveFilePointer(handle, offset, FILE_END, "PFileStream::SeekEnd");
}

int64_t PFileStream::GetSize() {
  DWORD high = 0;
  DWORD low = GetFileSize(handle, &high);
  // A low half of 0xFFFFFFFF can also be part of a real size, such as 0x1FFFFFFFF, so only the
  // last error tells failure from success.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
    return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

int64_t PFileStream::Tell() {
  LARGE_INTEGER zero, now;
  zero.QuadPart = 0;
  // Moving by zero from the current position reports the pointer without changing it.
  if (!SetFilePointerEx(handle, zero, &now, FILE_CURRENT))
    return -1;
  return now.QuadPart;
}

// Without a valid handle both calls give -1 and the result is true, which ends a loop that reads
// until the end.
bool PFileStream::IsEOF() { return Tell() >= GetSize(); }

// The caller seeks first; a pointer beyond the end makes the file longer instead.
ErrorRef PFileStream::Truncate() {
  if (!SetEndOfFile(handle))
    return makeSystemError("PFileStream::Truncate", GetLastError());
  return ErrorRef();
}

int64_t PFileStream::SizeOfFile(const char *name) {
  if (!name || !*name)
    return -1;
  WideNarrowString path(name);
  const wchar_t *wide = path.wide();
  if (!wide)
    return -1;
  WIN32_FIND_DATAW found;
  // A name with wildcards gives the size of the first match. The size comes from the directory
  // entry, which can lag behind a file still being written.
  UniqueFindHandle search(FindFirstFileW(wide, &found));
  if (!search)
    return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
}
