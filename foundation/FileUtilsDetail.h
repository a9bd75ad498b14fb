#pragma once

#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"

#include <cstring>
#include <string>

// Helpers that the file functions' sources share.
namespace InstallerFileUtils::detail {

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A bounded working copy of a path, as the installer keeps them.
inline std::string workingCopy(const char *path) {
  size_t length = strnlen(path, kPathBufferSize - 1);
  return std::string(path, length);
}

inline const wchar_t *wideOrEmpty(WideNarrowString &text) { return text.wide() ? text.wide() : L""; }

} // namespace InstallerFileUtils::detail
