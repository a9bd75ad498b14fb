#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

#include <cstdint>
#include <cstdio>

class PStream;

// The installer's file functions. Every path is UTF-8 and converted to UTF-16 for the system;
// working copies of paths are cut at 1559 bytes.
class InstallerFileUtils {
public:
  // ---- reading ----

  // Reads a whole file into a new malloc'ed buffer with a terminator behind the data. On success
  // *size gets the size and *data the buffer (a block it held before is freed); on failure both
  // are untouched. A file that cannot be read completely is an error.
  static ErrorRef readFileBuf(const char *path, int64_t *size, char **data);
  // Reads exactly `size` bytes from an open stream; a stream that ends early is an error.
  static ErrorRef readStream(PStream *stream, int64_t size, char *buffer);
  // _wfopen; null on failure.
  static FILE *openFile(const char *path, const char *mode);
  // _wpopen of a command; closeProcessPipe gives the command's exit status (_pclose).
  static FILE *openProcessPipe(const char *command, const char *mode);
  static int closeProcessPipe(FILE *file);

  // ---- disk space ----

  // The path when it exists, else its nearest existing parent (cut at backslashes); "" for none.
  static SharedString findExistingParent(const char *path);
  // Total free bytes of the volume holding the directory or its nearest existing parent.
  static ErrorRef getDiskFreeSpace(const char *directory, uint64_t *freeBytes);
  // The common leading directory of two paths after normalizePath; null when there is none.
  static SharedString commonParentPath(const char *a, const char *b);

  // ---- directories ----

  // Creates every missing directory up to the path's last separator; *created (may be null)
  // gets the number made. 0, or -1 for a null path or a failed creation.
  static int createParentDirectories(const char *path, int *created);
  static int ensureParentDirectories(const char *path);
  // How many levels, the directory and then its parents, would be empty once it is gone; the
  // topmost of them goes into out (size bytes, terminated). 0 when none.
  static int findTopEmptyDirectory(const char *directory, char *out, int size);
  // Removes the directory and every parent that holds nothing else; the levels removed.
  static int removeEmptyDirectories(const char *directory);
  // Deletes the files whose long names match the wildcard pattern in the directory and all its
  // subdirectories and, with the flag, removes directories left empty. Directory junctions and
  // symbolic links are never followed: a matching link is removed itself. Returns the number of
  // matching entries found, -1 for a null argument or a missing directory.
  static int removeFiles(const char *directory, const char *pattern, bool removeEmptyDirectories);
  // _wrmdir of an empty directory; 0 or -1.
  static int removeDirectory(const char *path);

  // ---- single files (0 on success, -1 with errno set) ----

  static int removeFile(const char *path);
  static int deleteFile(const char *path);
  // Moves, also across volumes; never replaces an existing target.
  static int renameFile(const char *from, const char *to);

  // ---- texts ----

  // "%.1lf GB|MB|KB", or "%lld B" below 1024.
  static SharedString formatSize(int64_t bytes);
  // Two lower-case digits per byte and a terminator; -1 (nothing written) when it does not fit.
  static int hexEncode(char *out, int outSize, const void *data, int length);
  // Two digits per byte (either case) for at most outSize bytes; -1 for a null argument or a
  // text that ends inside a pair.
  static int hexDecode(void *out, int outSize, const char *hex);
  static SharedString concatStrings(const char *a, const char *b);
  static SharedString concatStrings(const char *a, const char *b, const char *c);
  // Bounded append, always terminated; the characters appended + 1, or 0 when the buffer has
  // no terminator within its size.
  static int appendString(char *buffer, const char *text, int size);
  static void toLowerCase(char *text);
  // Cuts the extension of the last component in place; false when there is none to cut.
  static bool stripExtension(char *text);
  static char getPathSeparator() { return '\\'; }

  // ---- process and temporary paths ----

  // Keeps at most 1559 bytes of the running executable's path; "bla" until it is set.
  static void setExecutablePath(const char *path);
  static const char *getExecutablePath();
  // The temporary directory without trailing separators; 0 on success, 1 when the system gives
  // none or it does not fit (the buffer is then not used).
  static int getTempPath(char *buffer, int size);
};
