#include "foundation/InstallerFileUtils.h"

#include "foundation/SharedString.h"
#include "foundation/WinApi.h"

#include <string>

namespace {

SharedString &executablePath() {
  static SharedString path;
  return path;
}

std::wstring toWide(const char *text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
  out.resize(wcslen(out.c_str()));
  return out;
}

} // namespace

void InstallerFileUtils::setExecutablePath(const char *path) { executablePath().assign(path); }

const char *InstallerFileUtils::getExecutablePath() { return executablePath().c_str(); }

int InstallerFileUtils::getTempPath(char *buffer, int size) {
  if (!buffer || size <= 0)
    return -1;
  wchar_t wide[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  if (n == 0 || n > MAX_PATH + 1)
    return -1;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, size, nullptr, nullptr);
  return bytes > 0 ? 0 : -1;
}

int InstallerFileUtils::removeFile(const char *path) {
  if (!path)
    return -1;
  return DeleteFileW(toWide(path).c_str()) ? 0 : -1;
}
