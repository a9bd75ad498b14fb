#include "foundation/TextEncoding.h"

#include "foundation/FileFaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <wchar.h>

// The run time's wide-character calls behind UTF-8 names.

FILE *fopenUtf8(const char *path, const char *mode) {
  if (!path || !mode)
    return nullptr;
  if (FileFaults::check(FileFaults::Operation::Open, path) == FileFaults::Fault::SharingViolation) {
    errno = EACCES;
    return nullptr;
  }
  int pathUnits = utf8ToUtf16(path, nullptr, 0) + 2;
  int modeUnits = utf8ToUtf16(mode, nullptr, 0) + 2;
  wchar_t *widePath = static_cast<wchar_t *>(__builtin_alloca(static_cast<size_t>(pathUnits) * sizeof(wchar_t)));
  wchar_t *wideMode = static_cast<wchar_t *>(__builtin_alloca(static_cast<size_t>(modeUnits) * sizeof(wchar_t)));
  utf8ToUtf16(path, widePath, pathUnits);
  utf8ToUtf16(mode, wideMode, modeUnits);
  return _wfopen(widePath, wideMode);
}

int setEnvironmentVariableUtf8(const char *name, const char *value) {
  if (!name || !*name)
    return -1;
  if (!value)
    value = "";
  int nameUnits = utf8ToUtf16(name, nullptr, 0) + 2;
  int valueUnits = utf8ToUtf16(value, nullptr, 0) + 2;
  wchar_t *wideName = static_cast<wchar_t *>(__builtin_alloca(static_cast<size_t>(nameUnits) * sizeof(wchar_t)));
  wchar_t *wideValue = static_cast<wchar_t *>(__builtin_alloca(static_cast<size_t>(valueUnits) * sizeof(wchar_t)));
  utf8ToUtf16(name, wideName, nameUnits);
  utf8ToUtf16(value, wideValue, valueUnits);
  return _wputenv_s(wideName, wideValue);
}
