/*
 * Finds the existing directory behind a path that may not exist yet, asks Windows for the free
 * space there, and works out the directory two paths share. getDiskFreeSpace relies on
 * findExistingParent because Windows can only be asked about a path that exists.
 */
#include "foundation/DiskSpace.h"

#include "foundation/FileUtilsDetail.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <string>

using namespace InstallerFileUtils::detail;

SharedString InstallerFileUtils::findExistingParent(const char *path) {
  if (!path)
    return SharedString("");
  std::string candidate = workingCopy(path);
  for (;;) {
    if (!candidate.empty() && fileExists(candidate.c_str()))
      return SharedString(candidate.c_str());
    size_t cut = candidate.rfind('\\');
    if (cut == std::string::npos)
      return SharedString("");
    // The backslash goes too, so each round shortens the path and the loop ends: "C:\a\b" becomes
    // "C:\a", then "C:".
    candidate.resize(cut);
  }
}

ErrorRef InstallerFileUtils::getDiskFreeSpace(const char *directory, uint64_t *freeBytes) {
  SharedString parent = findExistingParent(directory);
  if (!parent.c_str() || !*parent.c_str())
    return makeError("InstallerFileUtils::getDiskFreeSpace", -1,
                     "There is no parent directory of the chosen \"%s\" directory that exists",
                     directory ? directory : "");
  WideNarrowString wide(parent.c_str());
  ULARGE_INTEGER totalFree;
  // The last argument receives the free bytes of the whole volume, which a user's quota does not
  // reduce.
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
  while (x[i] && y[i] && x[i] == y[i])
    ++i;
  if (!x[i] || !y[i]) {
    // One is a leading part of the other: the shorter one.
    SharedString shorter;
    shorter.assignN(x, static_cast<int>(i));
    return shorter;
  }
  // Equal characters may end inside a name, so the cut goes back to the last shared backslash:
  // "C:\app\bin" and "C:\app\base" agree for 8 characters, the cut is 6 and the result "C:\app".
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
