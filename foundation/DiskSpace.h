#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

#include <cstdint>

// The installer's file functions (InstallerFileUtils) for disk space: the free space of the
// volume a directory is or will be on, and the paths that lead there. Working copies of paths are
// cut at 1559 bytes.
namespace InstallerFileUtils {

// The path when it exists, else its nearest existing parent (cut at backslashes); "" for none.
SharedString findExistingParent(const char *path);
// Total free bytes of the volume holding the directory or its nearest existing parent.
ErrorRef getDiskFreeSpace(const char *directory, uint64_t *freeBytes);
// The common leading directory of two paths after normalizePath; null when there is none.
SharedString commonParentPath(const char *a, const char *b);

} // namespace InstallerFileUtils
