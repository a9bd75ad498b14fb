#include "foundation/PStream.h"

#include "foundation/WinApi.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::wstring wideFromUtf8(const char *text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
  out.resize(wcslen(out.c_str()));
  return out;
}

DWORD flagsAndAttributes(int flags) {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (flags & kStreamSequentialScan)
    attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (flags & kStreamWriteThrough)
    attributes |= FILE_FLAG_WRITE_THROUGH;
  return attributes;
}

} // namespace

PFileStream::~PFileStream() {
  if (handle)
    Close();
  free(fileName);
}

ErrorRef PFileStream::Create(const char *name, int flags) {
  if (!name)
    return makeError("PFileStream::Create", -1, "No file name");
  if (handle)
    Close();
  char *copy = strdup(name);
  free(fileName);
  fileName = copy;
  DWORD disposition;
  if (flags & kStreamCreateNew)
    disposition = CREATE_NEW;
  else if ((flags & kStreamModeMask) == 1)
    disposition = OPEN_ALWAYS;
  else
    disposition = CREATE_ALWAYS;
  HANDLE h = CreateFileW(wideFromUtf8(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         disposition, flagsAndAttributes(flags), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    SharedString text = formatSystemError(code);
    return makeError("PFileStream::Create", static_cast<int>(code), "Failed to create file '%s': %s", name,
                     text.c_str() ? text.c_str() : "");
  }
  if (!(flags & kStreamCreateNew) && (flags & kStreamModeMask) == 1)
    SetFilePointer(h, 0, nullptr, FILE_END);
  handle = h;
  ++openCounter;
  return ErrorRef();
}

ErrorRef PFileStream::Open() {
  if (!fileName)
    return makeError("PFileStream::Open", -1, "No file name");
  DWORD disposition;
  if (openFlags & kStreamCreateNew)
    disposition = CREATE_NEW;
  else if ((openFlags & kStreamModeMask) <= 1)
    disposition = OPEN_EXISTING;
  else if ((openFlags & kStreamModeMask) == 2)
    disposition = OPEN_ALWAYS;
  else
    disposition = CREATE_ALWAYS;
  HANDLE h = CreateFileW(wideFromUtf8(fileName).c_str(), access, share, nullptr, disposition,
                         flagsAndAttributes(openFlags), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    SharedString text = formatSystemError(code);
    return makeError("PFileStream::Open", static_cast<int>(code), "Failed to open file '%s': %s", fileName,
                     text.c_str() ? text.c_str() : "");
  }
  handle = h;
  ++openCounter;
  return ErrorRef();
}

ErrorRef PFileStream::Close() {
  if (!handle)
    return makeError("PFileStream::Close", -1, "File is not open");
  BOOL ok = CloseHandle(handle);
  DWORD code = ok ? 0 : GetLastError();
  handle = nullptr;
  if (openCounter > 0)
    --openCounter;
  if (!ok)
    return makeError("PFileStream::Close", static_cast<int>(code), "CloseHandle failed");
  return ErrorRef();
}

ErrorRef PFileStream::Flush() {
  if (!handle)
    return makeError("PFileStream::Flush", -1, "File is not open");
  if (!FlushFileBuffers(handle)) {
    DWORD code = GetLastError();
    return makeError("PFileStream::Flush", static_cast<int>(code), "FlushFileBuffers failed");
  }
  return ErrorRef();
}

ErrorRef PFileStream::Write(const void *data, int64_t length, int64_t *written) {
  if (written)
    *written = 0;
  if (!handle)
    return makeError("PFileStream::Write", -1, "File is not open");
  const char *bytes = static_cast<const char *>(data);
  int64_t done = 0;
  while (done < length) {
    DWORD chunk = static_cast<DWORD>(length - done > 0x40000000 ? 0x40000000 : length - done);
    DWORD n = 0;
    if (!WriteFile(handle, bytes + done, chunk, &n, nullptr)) {
      DWORD code = GetLastError();
      if (written)
        *written = done;
      return makeError("PFileStream::Write", static_cast<int>(code), "WriteFile failed");
    }
    done += n;
    if (n == 0)
      break;
  }
  if (written)
    *written = done;
  return ErrorRef();
}

ErrorRef PFileStream::WriteBuffer(const char *text) {
  if (!text)
    return ErrorRef();
  int64_t length = static_cast<int64_t>(strlen(text));
  int64_t written = 0;
  ErrorRef error = Write(text, length, &written);
  if (error)
    return error;
  if (written != length)
    return makeError("PFileStream::WriteBuffer", -1, "Short write");
  return ErrorRef();
}
