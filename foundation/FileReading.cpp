/*
 * Reads whole files and exact amounts of streams, and opens C streams on files and commands.
 * readFileBuf opens a file, sizes a buffer from the stream's length and leaves the filling to
 * readStream, which accepts nothing less than the full amount. The caller's pointers are touched
 * only after everything has succeeded.
 */
#include "foundation/FileReading.h"

#include "foundation/PStream.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <cstdlib>

ErrorRef InstallerFileUtils::readStream(PStream *stream, int64_t size, char *buffer) {
  if (!buffer || size < 1)
    return makeError("InstallerFileUtils::readStream", -1, "Empty output buffer");
  int open = stream ? stream->IsOpen() : 0;
  if (open <= 0)
    return makeError("InstallerFileUtils::readStream", -1, "Data stream is not opened (%d)!", open);
  int64_t done = 0;
  while (done < size) {
    int64_t left = size - done;
    // The stream takes an int count, so large amounts go in pieces: 5000000000 bytes are read as
    // 2147483647, 2147483647 and 705032706.
    int piece = left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    int read = 0;
    ErrorRef error = stream->Read(buffer + done, piece, &read);
    if (error)
      return error;
    done += read > 0 ? read : 0;
    // A half-filled buffer must never pass as read.
    if (read != piece)
      return makeError("InstallerFileUtils::readStream", -1, "Data stream ended after %lld of %lld bytes",
                       static_cast<long long>(done), static_cast<long long>(size));
  }
  return ErrorRef();
}

ErrorRef InstallerFileUtils::readFileBuf(const char *path, int64_t *size, char **data) {
  if (!path || !*path)
    return makeError("InstallerFileUtils::readFileBuf", -1, "Invalid input arguments - empty file name!");
  PFileStream stream;
  ErrorRef error = stream.OpenFile(path, GENERIC_READ, FILE_SHARE_READ, StreamOpenMode::kExisting);
  if (error)
    return error;
  int64_t length = stream.GetSize();
  // The extra byte is for the terminator. A negative length or a failed allocation gives a null
  // buffer, which readStream turns into an error. It also refuses a size of 0, so an empty file
  // ends as an error.
  char *buffer = length >= 0 ? static_cast<char *>(malloc(static_cast<size_t>(length) + 1)) : nullptr;
  error = readStream(&stream, length, buffer);
  (void)stream.Close(); // read only: a failed close loses nothing
  if (error) {
    free(buffer);
    return error;
  }
  buffer[length] = '\0';
  if (size)
    *size = length;
  // *data must be null or a malloc'ed block on entry, because it is freed here. Without data the
  // call still checks that the file can be read and reports its size.
  if (data) {
    free(*data);
    *data = buffer;
  } else {
    free(buffer);
  }
  return ErrorRef();
}

FILE *InstallerFileUtils::openFile(const char *path, const char *mode) { return fopenUtf8(path, mode); }

FILE *InstallerFileUtils::openProcessPipe(const char *command, const char *mode) {
  if (!command || !mode)
    return nullptr;
  WideNarrowString wideCommand(command);
  WideNarrowString wideMode(mode);
  if (!wideCommand.wide() || !wideMode.wide())
    return nullptr;
  return _wpopen(wideCommand.wide(), wideMode.wide());
}

// The -1 for a null stream is the value _pclose itself uses for an error.
int InstallerFileUtils::closeProcessPipe(FILE *file) { return file ? _pclose(file) : -1; }
