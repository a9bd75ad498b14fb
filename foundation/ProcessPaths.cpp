/*
 * Holds the executable's path in one process-wide buffer, while the temporary directory is asked
 * from Windows on each call.
 */
#include "foundation/ProcessPaths.h"

#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <cstring>
#include <vector>

namespace {

char executablePath[kPathBufferSize] = "bla";

} // namespace

void InstallerFileUtils::setExecutablePath(const char *path) {
  copyStringBounded(executablePath, path ? path : "", sizeof executablePath);
}

const char *InstallerFileUtils::getExecutablePath() { return executablePath; }

int InstallerFileUtils::getTempPath(char *buffer, int size) {
  if (!buffer || size <= 0)
    return 1;
  std::vector<wchar_t> wide(static_cast<size_t>(size) + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(size), wide.data());
  // When the buffer is too small, GetTempPathW returns the size it needs, not a length written.
  if (n == 0 || n >= static_cast<DWORD>(size))
    return 1;
  WideNarrowString text(wide.data());
  const char *narrow = text.narrow();
  // UTF-8 can need more bytes than UTF-16 had units, so the fit is checked again; a cut path would
  // name another folder.
  if (!narrow || strlen(narrow) >= static_cast<size_t>(size))
    return 1;
  copyStringBounded(buffer, narrow, size);
  stripTrailingSeparators(buffer, size);
  return 0;
}
