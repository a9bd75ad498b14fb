/*
 * Reads whole files into memory, measures free disk space, makes and removes directories, and
 * edits path, size and hex texts for an installer. Narrow paths go through WideNarrowString before
 * they reach the wide Windows and C runtime calls. The reading and disk space functions report
 * through an ErrorRef that tests false on success, while the directory and file functions return
 * counts or 0 and -1. removeEmptyDirectories deletes what findTopEmptyDirectory finds, and
 * removeFiles calls itself for each real subdirectory before it matches entries of its own. The
 * one state kept between calls is the executable's path.
 */
#include "foundation/InstallerFileUtils.h"

#include "foundation/FileFaults.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <shellapi.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// getExecutablePath hands out this buffer itself, so a later setExecutablePath changes the text
// under a pointer that a caller has kept.
char executablePath[kPathBufferSize] = "bla";

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A bounded working copy of a path, as the installer keeps them.
std::string workingCopy(const char *path) {
  // A longer path is cut without an error at kPathBufferSize - 1 characters.
  size_t length = strnlen(path, kPathBufferSize - 1);
  return std::string(path, length);
}

// Gives the system call an empty name instead of a null pointer when there is no wide text. The
// pointer can belong to the converted object, which must outlive its use.
const wchar_t *wideOrEmpty(WideNarrowString &text) { return text.wide() ? text.wide() : L""; }

} // namespace

// ---- reading ----

ErrorRef InstallerFileUtils::readStream(PStream *stream, int64_t size, char *buffer) {
  if (!buffer || size < 1)
    return makeError("InstallerFileUtils::readStream", -1, "Empty output buffer");
  int open = stream ? stream->IsOpen() : 0;
  if (open <= 0)
    return makeError("InstallerFileUtils::readStream", -1, "Data stream is not opened (%d)!", open);
  int64_t done = 0;
  while (done < size) {
    int64_t left = size - done;
    // Read takes its count as an int, so a large request goes in pieces: 3,000,000,000 bytes are
    // read as 2,147,483,647 and then 852,516,353.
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

// On success *data receives a malloc block that the caller releases with free. Whatever *data held
// before is freed, so it must be null or such a block on entry. On an error neither *size nor
// *data is touched.
ErrorRef InstallerFileUtils::readFileBuf(const char *path, int64_t *size, char **data) {
  if (!path || !*path)
    return makeError("InstallerFileUtils::readFileBuf", -1, "Invalid input arguments - empty file name!");
  PFileStream stream;
  ErrorRef error = stream.OpenFile(path, GENERIC_READ, FILE_SHARE_READ, StreamOpenMode::kExisting);
  if (error)
    return error;
  int64_t length = stream.GetSize();
  // The extra byte is for the terminator added below, which is not counted in *size. A negative
  // length leaves the buffer null, and readStream refuses that just as it refuses a length of 0,
  // so an empty file comes back as an error.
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
  if (data) {
    free(*data);
    *data = buffer;
  } else {
    free(buffer);
  }
  return ErrorRef();
}

FILE *InstallerFileUtils::openFile(const char *path, const char *mode) { return fopenUtf8(path, mode); }

// The stream must be closed with closeProcessPipe: _pclose waits for the command and gives its
// exit status, which fclose does not.
FILE *InstallerFileUtils::openProcessPipe(const char *command, const char *mode) {
  if (!command || !mode)
    return nullptr;
  WideNarrowString wideCommand(command);
  WideNarrowString wideMode(mode);
  if (!wideCommand.wide() || !wideMode.wide())
    return nullptr;
  return _wpopen(wideCommand.wide(), wideMode.wide());
}

int InstallerFileUtils::closeProcessPipe(FILE *file) { return file ? _pclose(file) : -1; }

// ---- disk space ----

SharedString InstallerFileUtils::findExistingParent(const char *path) {
  if (!path)
    return SharedString("");
  std::string candidate = workingCopy(path);
  // Each round drops the last part: with only C:\a present, C:\a\b\c is tried, then C:\a\b, then
  // C:\a. Cuts are made at backslashes only, and the loop ends because every cut shortens the
  // text.
  for (;;) {
    if (!candidate.empty() && fileExists(candidate.c_str()))
      return SharedString(candidate.c_str());
    size_t cut = candidate.rfind('\\');
    if (cut == std::string::npos)
      return SharedString("");
    candidate.resize(cut);
  }
}

ErrorRef InstallerFileUtils::getDiskFreeSpace(const char *directory, uint64_t *freeBytes) {
  // The chosen directory need not exist yet; the nearest existing one above it lies on the same
  // volume path and answers for it.
  SharedString parent = findExistingParent(directory);
  if (!parent.c_str() || !*parent.c_str())
    return makeError("InstallerFileUtils::getDiskFreeSpace", -1,
                     "There is no parent directory of the chosen \"%s\" directory that exists",
                     directory ? directory : "");
  WideNarrowString wide(parent.c_str());
  ULARGE_INTEGER totalFree;
  // The fourth argument receives the free bytes of the whole volume; the second, passed as null
  // here, would be the amount open to the calling user under a quota.
  if (!GetDiskFreeSpaceExW(wideOrEmpty(wide), nullptr, nullptr, &totalFree))
    return makeError("InstallerFileUtils::getDiskFreeSpace", -1,
                     "Could not get the free disk space in directory: \"%s\"", parent.c_str());
  if (freeBytes)
    *freeBytes = totalFree.QuadPart;
  return ErrorRef();
}

SharedString InstallerFileUtils::commonParentPath(const char *a, const char *b) {
  if (!a || !*a || !b || !*b)
    return SharedString();
  SharedString left = normalizePath(a);
  SharedString right = normalizePath(b);
  const char *x = left.c_str();
  const char *y = right.c_str();
  size_t i = 0;
  // The comparison is exact, so letters that still differ in case after normalizePath end the
  // common part.
  while (x[i] && y[i] && x[i] == y[i])
    ++i;
  if (!x[i] || !y[i]) {
    // One is a leading part of the other: the shorter one.
    SharedString shorter;
    shorter.assignN(x, static_cast<int>(i));
    return shorter;
  }
  // The common part may end inside a name, so it goes back to its last backslash: C:\app\bin and
  // C:\app\base agree up to "C:\app\b", which gives C:\app.
  size_t cut = std::string::npos;
  for (size_t k = 0; k < i; ++k)
    if (x[k] == '\\')
      cut = k;
  if (cut == std::string::npos || cut == 0)
    return SharedString();
  SharedString common;
  common.assignN(x, static_cast<int>(cut));
  return common;
}

// ---- directories ----

int InstallerFileUtils::createParentDirectories(const char *path, int *created) {
  if (created)
    *created = 0;
  if (!path)
    return -1;
  std::string work = workingCopy(path);
  // Skips a drive root such as "C:\". For C:\a\b\f.txt the levels are then C:\a and C:\a\b; the
  // last part is not made, as no separator follows it.
  size_t start = 3;
  if (work.size() >= 2 && isSeparator(work[0]) && isSeparator(work[1])) {
    // A server name is no directory to make.
    size_t serverEnd = work.find_first_of("\\/", 2);
    // For \\srv\share\dir\f the scan starts at "share", so the first level checked is \\srv\share.
    start = serverEnd == std::string::npos ? work.size() : serverEnd + 1;
  }
  int made = 0;
  for (size_t i = start; i < work.size(); ++i) {
    if (!isSeparator(work[i]))
      continue;
    std::string level = work.substr(0, i);
    if (fileExists(level.c_str()))
      continue;
    if (createPath(level.c_str())) {
      // The directories made before the failure stay, and the count tells the caller how many
      // there are.
      if (created)
        *created = made;
      return -1;
    }
    ++made;
  }
  if (created)
    *created = made;
  return 0;
}

int InstallerFileUtils::ensureParentDirectories(const char *path) { return createParentDirectories(path, nullptr); }

int InstallerFileUtils::findTopEmptyDirectory(const char *directory, char *out, int size) {
  if (!directory || !out)
    return 0;
  std::string level = workingCopy(directory);
  std::string candidate;
  std::wstring child;
  int levels = 0;
  const DWORD kWatched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  // Climbs while a directory holds nothing but the child just found empty. If C:\a\b\c is empty, b
  // holds only c, and a holds a file besides b, the result is 2 levels with C:\a\b in out.
  for (;;) {
    std::string pattern = level + "\\*";
    WideNarrowString widePattern(pattern.c_str());
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW(wideOrEmpty(widePattern), &found));
    if (!search)
      break;
    // The lowest level may list only "." and ".."; each one above it must also list the child it
    // was reached from.
    int allowed = levels == 0 ? 2 : 3;
    int entries = 0;
    bool qualifies = true;
    do {
      ++entries;
      const wchar_t *name = found.cFileName;
      bool known =
          wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0 || (levels > 0 && _wcsicmp(name, child.c_str()) == 0);
      // A read-only, hidden or system mark on any entry also ends the climb, so such directories
      // are kept.
      if (!known || (found.dwFileAttributes & kWatched) != FILE_ATTRIBUTE_DIRECTORY)
        qualifies = false;
    } while (FindNextFileW(search.get(), &found));
    // Taken before the handle is closed, since closing may change the last error. A listing that
    // stopped for any other reason does not prove the directory empty.
    DWORD code = GetLastError();
    search.reset();
    if (code != ERROR_NO_MORE_FILES || entries != allowed)
      qualifies = false;
    size_t cut = level.rfind('\\');
    if (!qualifies || cut == std::string::npos)
      break;
    ++levels;
    candidate = level;
    WideNarrowString name(level.substr(cut + 1).c_str());
    child = wideOrEmpty(name);
    if (child.size() > 520)
      child.resize(520);
    level.resize(cut);
  }
  // With no level found, out is left as it was, so callers must look at the returned count first.
  if (levels > 0 && size > 0)
    copyStringBounded(out, candidate.c_str(), size);
  return levels;
}

int InstallerFileUtils::removeEmptyDirectories(const char *directory) {
  if (!directory)
    return 0;
  std::string work = workingCopy(directory);
  // findTopEmptyDirectory splits at backslashes only, and a trailing one would give it an empty
  // child name to look for in the parent.
  for (char &c : work)
    if (c == '/')
      c = '\\';
  while (!work.empty() && work.back() == '\\')
    work.pop_back();
  if (work.empty())
    return 0;
  char top[kPathBufferSize];
  int levels = findTopEmptyDirectory(work.c_str(), top, sizeof top);
  if (levels == 0)
    return 0;
  WideNarrowString wideTop(top);
  std::wstring source = wideOrEmpty(wideTop);
  if (source.size() > 519)
    source.resize(519);
  // pFrom is a list of names: this terminator ends the name, and the one c_str() supplies ends the
  // list.
  source.push_back(L'\0'); // the list ends with two terminators
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = source.c_str();
  operation.pTo = L"";
  // Without FOF_ALLOWUNDO the directories are deleted outright and do not go to the recycle bin.
  operation.fFlags = 0x215; // FOF_MULTIDESTFILES | FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR
  operation.lpszProgressTitle = L"";
  // The call can return 0 although an operation was aborted, so the flag is checked as well.
  // Deleting the top directory takes the levels below it along.
  if (SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted)
    return 0;
  return levels;
}

int InstallerFileUtils::removeFiles(const char *directory, const char *pattern, bool removeEmpty) {
  if (!directory || !pattern || !fileExists(directory))
    return -1;
  std::string all = workingCopy(directory) + "/*";
  unifyPathSeparators(&all[0], 0);
  // The separators are changed in place through a raw pointer, which cannot adjust the string's
  // own size; this cuts it at the first terminator.
  all.resize(strlen(all.c_str()));
  DirectoryListing listing;
  listing.list(all.c_str());
  int total = 0;
  for (int i = 0; i < listing.count; ++i) {
    DWORD attributes = listing.attributesAt(i);
    // A junction or directory link is an entry of this tree, not a subtree: it is never entered.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      int found = removeFiles(listing.at(i), pattern, removeEmpty);
      // A subdirectory that has vanished since the listing returns -1, which must not lower the
      // total.
      if (found > 0)
        total += found;
    }
  }

  std::string matching = workingCopy(directory) + "/" + pattern;
  unifyPathSeparators(&matching[0], 0);
  matching.resize(strlen(matching.c_str()));
  DirectoryListing matches;
  if (matches.list(matching.c_str())) {
    for (int i = 0; i < matches.count; ++i) {
      const char *entry = matches.at(i);
      const char *name = strrchr(entry, '\\');
      name = name ? name + 1 : entry;
      // FindFirstFileW also matches 8.3 short names ("*.tmp" finds "x.tmpl" as "X~1.TMP").
      if (!matchFileNamePattern(name, pattern))
        continue;
      DWORD attributes = matches.attributesAt(i);
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Removes the link, never what it points to.
        WideNarrowString wide(entry);
        RemoveDirectoryW(wideOrEmpty(wide));
      } else {
        removeFile(entry);
      }
      ++total;
    }
  }

  if (removeEmpty) {
    // Listed afresh, because the first listing predates the removals. Subdirectories were handled
    // first, so a parent can become empty in turn, up to the directory the caller named.
    listing.list(all.c_str());
    if (listing.isEmpty())
      removeDirectory(directory);
  }
  return total;
}

int InstallerFileUtils::removeDirectory(const char *path) {
  if (!path) {
    // Set by hand so that a caller can read errno after this -1 as after a failed _wrmdir.
    errno = EINVAL;
    return -1;
  }
  WideNarrowString wide(path);
  return _wrmdir(wideOrEmpty(wide)) == 0 ? 0 : -1;
}

// ---- single files ----

int InstallerFileUtils::removeFile(const char *path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  WideNarrowString wide(path);
  return _wremove(wideOrEmpty(wide)) == 0 ? 0 : -1;
}

int InstallerFileUtils::deleteFile(const char *path) { return removeFile(path); }

int InstallerFileUtils::renameFile(const char *from, const char *to) {
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  // A failure asked for here looks to the caller like a refused _wrename, and no file is moved.
  if (FileFaults::check(FileFaults::Operation::Rename, to) == FileFaults::Fault::RenameFailure) {
    errno = EACCES;
    return -1;
  }
  WideNarrowString wideFrom(from);
  WideNarrowString wideTo(to);
  // _wrename does not replace an existing file; if the target is there, it fails.
  return _wrename(wideOrEmpty(wideFrom), wideOrEmpty(wideTo)) == 0 ? 0 : -1;
}

// ---- texts ----

SharedString InstallerFileUtils::formatSize(int64_t bytes) {
  static const struct {
    int64_t size;
    const char *unit;
  } units[] = {{1LL << 30, "GB"}, {1LL << 20, "MB"}, {1LL << 10, "KB"}};
  char text[64];
  // Units run from large to small and the first that fits wins: 1536 gives "1.5 KB" and 1023 gives
  // "1023 B". Rounding comes after the choice, so 1048575 gives "1024.0 KB".
  for (const auto &unit : units) {
    if (bytes >= unit.size) {
      snprintf(text, sizeof text, "%.1lf %s", static_cast<double>(bytes) / static_cast<double>(unit.size), unit.unit);
      return SharedString(text);
    }
  }
  snprintf(text, sizeof text, "%lld %s", static_cast<long long>(bytes), "B");
  return SharedString(text);
}

int InstallerFileUtils::hexEncode(char *out, int outSize, const void *data, int length) {
  static const char kDigits[] = "0123456789abcdef";
  // Two digits a byte and a terminator: 3 bytes need 7 characters. The sum is done in 64 bits so
  // that a large length cannot overflow.
  if (!out || outSize <= 0 || !data || length < 0 || static_cast<int64_t>(outSize) < 2LL * length + 1)
    return -1;
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  for (int i = 0; i < length; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * length] = '\0';
  return 0;
}

int InstallerFileUtils::hexDecode(void *out, int outSize, const char *hex) {
  if (!out || !hex)
    return -1;
  // Letters have bit 0x40 set: 'A' is 0x41, plus 9 is 0x4a, which leaves 10, and 'a' gives the
  // same; '7' is 0x37 and leaves 7. Other characters are not refused, so the text must hold hex
  // digits only.
  auto digit = [](char c) { return static_cast<unsigned char>((c + ((c & 0x40) ? 9 : 0)) & 0x0f); };
  unsigned char *bytes = static_cast<unsigned char *>(out);
  // A text shorter than the buffer still returns 0 and leaves the remaining bytes unchanged. An
  // odd last digit returns -1 after the pairs before it have been written.
  for (int i = 0; i < outSize && hex[0]; ++i) {
    if (!hex[1])
      return -1;
    bytes[i] = static_cast<unsigned char>((digit(hex[0]) << 4) | digit(hex[1]));
    hex += 2;
  }
  return 0;
}

SharedString InstallerFileUtils::concatStrings(const char *a, const char *b) {
  std::string text = std::string(a ? a : "") + (b ? b : "");
  return SharedString(text.c_str());
}

SharedString InstallerFileUtils::concatStrings(const char *a, const char *b, const char *c) {
  std::string text = std::string(a ? a : "") + (b ? b : "") + (c ? c : "");
  return SharedString(text.c_str());
}

int InstallerFileUtils::appendString(char *buffer, const char *text, int size) {
  if (!buffer || size <= 0)
    return 0;
  // Without a terminator within size there is no known end to append at, so nothing is written and
  // 0 is returned.
  const char *end = static_cast<const char *>(memchr(buffer, '\0', static_cast<size_t>(size)));
  if (!end)
    return 0;
  int length = static_cast<int>(end - buffer);
  int appended = 0;
  if (text)
    while (text[appended] && length + appended < size - 1) {
      buffer[length + appended] = text[appended];
      ++appended;
    }
  buffer[length + appended] = '\0';
  // Counts the terminator, so 0 is left to mean refusal. In a buffer of 8 holding "abc", appending
  // "defghi" stores "defg" and returns 5.
  return appended + 1;
}

void InstallerFileUtils::toLowerCase(char *text) {
  if (!text)
    return;
  // The cast matters because tolower is undefined for negative values, which a signed char gives
  // for bytes from 0x80 up.
  for (; *text; ++text)
    *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

bool InstallerFileUtils::stripExtension(char *text) {
  if (!text)
    return false;
  // Searching from the end takes only the last extension, so a.tar.gz becomes a.tar, and a dot in
  // a directory name, as in dir.d\file, is not reached.
  for (int i = static_cast<int>(strlen(text)) - 1; i >= 0; --i) {
    if (isSeparator(text[i]))
      return false;
    if (text[i] == '.') {
      // A dot that starts the name or follows another dot begins no extension: ".x", "dir\.x" and
      // ".." stay whole.
      if (i == 0 || text[i - 1] == '.' || isSeparator(text[i - 1]))
        return false;
      text[i] = '\0';
      return true;
    }
  }
  return false;
}

// ---- process and temporary paths ----

void InstallerFileUtils::setExecutablePath(const char *path) {
  copyStringBounded(executablePath, path ? path : "", sizeof executablePath);
}

const char *InstallerFileUtils::getExecutablePath() { return executablePath; }

int InstallerFileUtils::getTempPath(char *buffer, int size) {
  if (!buffer || size <= 0)
    return 1;
  std::vector<wchar_t> wide(static_cast<size_t>(size) + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(size), wide.data());
  // When the buffer is too small GetTempPathW returns the size it needs, so a result not below
  // size means that no path was stored.
  if (n == 0 || n >= static_cast<DWORD>(size))
    return 1;
  WideNarrowString text(wide.data());
  const char *narrow = text.narrow();
  // The narrow text can be longer than the wide one, so its length is checked again; on failure
  // the caller's buffer is untouched.
  if (!narrow || strlen(narrow) >= static_cast<size_t>(size))
    return 1;
  copyStringBounded(buffer, narrow, size);
  // Windows returns the path with a backslash at its end.
  stripTrailingSeparators(buffer, size);
  return 0;
}
