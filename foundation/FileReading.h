#pragma once

#include "foundation/ErrorChain.h"

#include <cstdint>
#include <cstdio>

class PStream;

// The installer's file functions (InstallerFileUtils) that read: whole files, exact amounts of
// streams, C streams over files and command pipes. Paths are UTF-8 and converted to UTF-16 for the
// system, as in every header of these functions (DiskSpace, FileOperations, PathTexts,
// ProcessPaths, SizeAndHexTexts).
namespace InstallerFileUtils {

// Reads a whole file into a new malloc'ed buffer with a terminator behind the data. On success
// *size gets the size and *data the buffer (a block it held before is freed); on failure both
// are untouched. A file that cannot be read completely is an error.
ErrorRef readFileBuf(const char *path, int64_t *size, char **data);
// Reads exactly `size` bytes from an open stream; a stream that ends early is an error.
ErrorRef readStream(PStream *stream, int64_t size, char *buffer);
// _wfopen; null on failure.
FILE *openFile(const char *path, const char *mode);
// _wpopen of a command; closeProcessPipe gives the command's exit status (_pclose).
FILE *openProcessPipe(const char *command, const char *mode);
int closeProcessPipe(FILE *file);

} // namespace InstallerFileUtils
