/*
 * Creates, deletes and renames files and directories, converting each path to UTF-16 just before
 * the system call. The two parent directory functions make the same walk from firstLevel over the
 * separators, so a change to one belongs in the other as well. removeEmptyDirectories lets
 * findTopEmptyDirectory climb to the highest removable level and then deletes from there in a
 * single shell operation. removeFiles calls itself for the subdirectories before it handles its
 * own matches, so a tree is emptied from the bottom up.
 */
#include "foundation/FileOperations.h"

#include "foundation/FileFaults.h"
#include "foundation/FileUtilsDetail.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <shellapi.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace InstallerFileUtils::detail;

// ---- directories ----

namespace {

// Where the first directory that could be made begins: past the drive or the server name.
size_t firstLevel(const std::string &work) {
  if (work.size() >= 2 && isSeparator(work[0]) && isSeparator(work[1])) {
    // A server name is no directory to make.
    size_t serverEnd = work.find_first_of("\\/", 2);
    // For "\\srv\share\dir\f" the server name ends at index 5, so the walk starts at 6 and the
    // first level tested is "\\srv\share".
    return serverEnd == std::string::npos ? work.size() : serverEnd + 1;
  }
  // Skips a drive prefix such as "C:\", whose root needs no making.
  return 3;
}

} // namespace

int InstallerFileUtils::missingParentDirectories(const char *path) {
  if (!path)
    return 0;
  std::string work = workingCopy(path);
  int missing = 0;
  // Each separator ends one level, and what follows the last one counts as the file name. For
  // "C:\a\b\f.txt" with only C:\a present, the separators at 4 and 6 test C:\a and C:\a\b, which
  // gives 1.
  for (size_t i = firstLevel(work); i < work.size(); ++i)
    if (isSeparator(work[i]) && !fileExists(work.substr(0, i).c_str()))
      ++missing;
  return missing;
}

int InstallerFileUtils::createParentDirectories(const char *path, int *created) {
  if (created)
    *created = 0;
  if (!path)
    return -1;
  std::string work = workingCopy(path);
  int made = 0;
  for (size_t i = firstLevel(work); i < work.size(); ++i) {
    if (!isSeparator(work[i]))
      continue;
    std::string level = work.substr(0, i);
    if (fileExists(level.c_str()))
      continue;
    // A nonzero result means failure. The levels made before it stay on disk, and *created tells
    // the caller how many there are to undo.
    if (createPath(level.c_str())) {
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

// Climbs one level per round while the directory holds nothing but the child accepted in the round
// before. If C:\a\b holds only c, c is empty and C:\a holds more, the result is 2 and out gets
// C:\a\b. When the result is 0, out is left unwritten.
int InstallerFileUtils::findTopEmptyDirectory(const char *directory, char *out, int size) {
  if (!directory || !out)
    return 0;
  std::string level = workingCopy(directory);
  std::string candidate;
  std::wstring child;
  int levels = 0;
  const DWORD kWatched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  for (;;) {
    std::string pattern = level + "\\*";
    WideNarrowString widePattern(pattern.c_str());
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW(wideOrEmpty(widePattern), &found));
    if (!search)
      break;
    // An empty directory lists "." and ".."; a parent lists the child as well.
    int allowed = levels == 0 ? 2 : 3;
    int entries = 0;
    bool qualifies = true;
    do {
      ++entries;
      const wchar_t *name = found.cFileName;
      bool known =
          wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0 || (levels > 0 && _wcsicmp(name, child.c_str()) == 0);
      // A read-only, hidden or system entry stops the climb even when its name is expected, and
      // this includes the "." and ".." entries.
      if (!known || (found.dwFileAttributes & kWatched) != FILE_ATTRIBUTE_DIRECTORY)
        qualifies = false;
    } while (FindNextFileW(search.get(), &found));
    // Read before the search handle is closed, because closing may change the last error. A
    // listing that ended for another reason than its end proves nothing about emptiness.
    DWORD code = GetLastError();
    search.reset();
    if (code != ERROR_NO_MORE_FILES || entries != allowed)
      qualifies = false;
    size_t cut = level.rfind('\\');
    // A level without a backslash, such as "C:", ends the climb, so a drive root never becomes the
    // candidate.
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
  if (levels > 0 && size > 0)
    copyStringBounded(out, candidate.c_str(), size);
  return levels;
}

int InstallerFileUtils::removeEmptyDirectories(const char *directory) {
  if (!directory)
    return 0;
  std::string work = workingCopy(directory);
  // findTopEmptyDirectory splits at backslashes only, and a trailing one would give it an empty
  // child name.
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
  // This is the first of the two; c_str() supplies the second. Without both the shell would read
  // on past the path for further names.
  source.push_back(L'\0'); // the list ends with two terminators
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = source.c_str();
  operation.pTo = L"";
  operation.fFlags = 0x215; // FOF_MULTIDESTFILES | FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR
  operation.lpszProgressTitle = L"";
  // The shell can return 0 although part of the work was aborted, so both results are tested.
  if (SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted)
    return 0;
  return levels;
}

// *failed is only raised, here and in the recursive calls, so the caller must set it to zero
// first.
int InstallerFileUtils::removeFiles(const char *directory, const char *pattern, bool removeEmpty, int *failed) {
  if (!directory || !pattern || !fileExists(directory))
    return -1;
  std::string all = workingCopy(directory) + "/*";
  unifyPathSeparators(&all[0], 0);
  // The separators are changed in place behind the string's back, so its length is taken again
  // from the terminator.
  all.resize(strlen(all.c_str()));
  DirectoryListing listing;
  listing.list(all.c_str());
  int total = 0;
  for (int i = 0; i < listing.count; ++i) {
    DWORD attributes = listing.attributesAt(i);
    // A junction or directory link is an entry of this tree, not a subtree: it is never entered.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      int found = removeFiles(listing.at(i), pattern, removeEmpty, failed);
      // A subdirectory that has vanished since the listing gives -1, which must not lower the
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
      const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      bool removed;
      if (folder && link) {
        // Removes the link, never what it points to.
        WideNarrowString wide(entry);
        removed = RemoveDirectoryW(wideOrEmpty(wide)) != 0;
      } else {
        // For a plain folder this fails and the folder stays, yet it is still counted in the total
        // as a match.
        removed = removeFile(entry) == 0;
      }
      // A plain folder that matches is no file to delete.
      if (!removed && failed && !(folder && !link) && fileExists(entry))
        ++*failed;
      ++total;
    }
  }

  // The directory is listed afresh, since the first listing predates the deletions. The
  // subdirectories have had their turn by now, so a parent that held only empty ones can go too,
  // and so can the directory first passed in.
  if (removeEmpty) {
    listing.list(all.c_str());
    if (listing.isEmpty())
      removeDirectory(directory);
  }
  return total;
}

int InstallerFileUtils::removeDirectory(const char *path) {
  if (!path) {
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

int InstallerFileUtils::renameFile(const char *from, const char *to) {
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  // The hook is asked about the target path, not the source, and a refusal looks to the caller
  // like an ordinary denied rename.
  if (FileFaults::check(FileFaults::Operation::Rename, to) == FileFaults::Fault::RenameFailure) {
    errno = EACCES;
    return -1;
  }
  WideNarrowString wideFrom(from);
  WideNarrowString wideTo(to);
  return _wrename(wideOrEmpty(wideFrom), wideOrEmpty(wideTo)) == 0 ? 0 : -1;
}
