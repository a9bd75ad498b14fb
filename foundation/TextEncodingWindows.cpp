/*
 * Bridges UTF-8 names and old code-page bytes to the wide-character calls of Windows. fopenUtf8
 * and setEnvironmentVariableUtf8 measure their strings with utf8ToUtf16, convert them into stack
 * buffers and hand those to the run time, so the wide copies last until the function returns. The
 * functions share no state and can be called in any order.
 */
#include "foundation/TextEncoding.h"

#include "foundation/FileFaults.h"
#include "foundation/UniqueResource.h"

#include "foundation/WinApi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <wchar.h>

// Makes two spellings of one path compare equal: "a/B.txt" and "A\b.TXT" both become "A\B.TXT".
// The invariant locale keeps the result independent of the user's language.
std::wstring foldedPathName(std::wstring path) {
  for (wchar_t &c : path)
    if (c == L'/')
      c = L'\\';
  // LCMapStringEx rejects a source length of 0, so an empty path leaves here.
  if (path.empty())
    return path;
  std::wstring folded(path.size(), L'\0');
  const int length = static_cast<int>(path.size());
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), length, &folded[0], length, nullptr, nullptr,
                    0) != length)
    return path; // cannot happen for a same-size mapping; the unfolded name then compares exactly
  return folded;
}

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
  if (!strchr(mode, 'x') || mode[0] != 'w')
    return _wfopen(widePath, wideMode);
  // "wx": the file is made new; nothing that exists at the name, a planted link included, is
  // opened. The run time does not know the flag, so the handle is made here.
  HANDLE handle = CreateFileW(widePath, GENERIC_WRITE | (strchr(mode, '+') ? GENERIC_READ : 0), FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A name that already exists gives EEXIST; other failures of the creation are all reported as
  // EACCES.
  if (handle == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return nullptr;
  }
  // On success the descriptor owns the handle, and closing the descriptor closes both. On failure
  // the handle is still ours and is closed below.
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), strchr(mode, 'b') ? _O_BINARY : _O_TEXT);
  if (descriptor == -1) {
    UniqueFileHandle(handle).reset();
    return nullptr;
  }
  bool update = strchr(mode, '+') != nullptr;
  // The mode is rebuilt without the 'x': "wx" becomes "w" and "wx+b" becomes "w+b".
  FILE *file = _fdopen(descriptor, strchr(mode, 'b') ? (update ? "w+b" : "wb") : (update ? "w+" : "w"));
  if (!file)
    _close(descriptor);
  return file;
}

int setEnvironmentVariableUtf8(const char *name, const char *value) {
  if (!name || !*name)
    return -1;
  // An empty value makes _wputenv_s remove the variable, so a null value removes it too.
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

int32_t decodeSystemCodePageCharacter(int codePage, const uint8_t *bytes, int count) {
  // MultiByteToWideChar does not accept MB_ERR_INVALID_CHARS for UTF-7. A character here has one
  // or two bytes.
  if (codePage <= 0 || !bytes || count < 1 || count > 2 || codePage == CP_UTF7 || codePage == CP_UTF8)
    return -1;
  wchar_t units[4] = {};
  int made = MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS,
                                 reinterpret_cast<const char *>(bytes), count, units, 4);
  if (made == 1 && !(units[0] >= 0xD800 && units[0] <= 0xDFFF))
    return units[0];
  // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Two units
  // that form no pair are two characters, and the result is -1.
  if (made == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF)
    return 0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00);
  return -1;
}
