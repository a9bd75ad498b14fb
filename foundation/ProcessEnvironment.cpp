/*
 * Asks Windows in UTF-16 and gives callers UTF-8 text or plain integers, with a bool for success.
 * getProcessImageDir lets getProcessImagePath fill the caller's buffer and then shortens the path
 * there. No state is kept between calls.
 */
#include "foundation/ProcessEnvironment.h"

#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <psapi.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// The small system services: process image path, console size, environment variables.

bool getProcessImagePath(char *buffer, int size, uint32_t processId) {
  if (!buffer || size <= 0)
    return false;
  HANDLE process = GetCurrentProcess();
  UniqueHandle opened;
  buffer[0] = '\0'; // a failure leaves the empty text, never stale bytes
  if (processId != 0) {
    // Reading another process's module name needs both rights. For the current process `opened`
    // stays empty, as its pudo handle needs no closing.
    opened.reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!opened)
      return false;
    process = opened.get();
  }
  wchar_t *wide = static_cast<wchar_t *>(__builtin_alloca(static_cast<size_t>(size) * sizeof(wchar_t)));
  DWORD n = K32GetModuleFileNameExW(process, nullptr, wide, static_cast<DWORD>(size));
  opened.reset();
  // A failed call leaves the wide buffer unset: nothing to convert.
  if (n == 0)
    return false;
  // A path that fills the buffer has been cut; with size 260, n becomes 259, the last index the
  // terminator can use.
  if (n >= static_cast<DWORD>(size))
    n = static_cast<DWORD>(size) - 1;
  wide[n] = L'\0';
  utf16ToUtf8(wide, buffer, size);
  buffer[size - 1] = '\0';
  return true;
}

bool getProcessImageDir(char *buffer, int size) {
  if (!buffer || size <= 0)
    return false;
  if (!getProcessImagePath(buffer, size, 0)) {
    buffer[0] = '\0';
    return false;
  }
  // Cuts behind the last separator: in "C:\app\setup.exe" the walk stops at index 6 and leaves
  // "C:\app\". With no separator after index 0, only the first character remains.
  int i = static_cast<int>(strlen(buffer)) - 1;
  while (i >= 1 && buffer[i] != '/' && buffer[i] != '\\')
    --i;
  if (i >= 1)
    buffer[i + 1] = '\0';
  else if (buffer[0] != '\0')
    buffer[1] = '\0';
  return true;
}

bool getConsoleWindowSize(int *columns, int *rows) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE || output == nullptr)
    return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info))
    return false;
  // The window's edges are inclusive: Left 0 and Right 79 are 80 columns.
  if (columns)
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows)
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}

bool getEnvironmentVariableUtf8(const char *variableName, SharedString &out) {
  WideNarrowString wideName(variableName);
  const wchar_t *name = wideName.wide();
  if (!name)
    return false;
  // A length of 0 is ambiguous, and only the error code separates a missing variable from an empty
  // one; clearing it first keeps an older code from deciding.
  SetLastError(0);
  DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
      return false;
    out.assign("");
    return true;
  }
  std::vector<wchar_t> value(needed + 1, L'\0');
  DWORD got = GetEnvironmentVariableW(name, value.data(), needed + 1);
  // The variable can disappear between the two calls; 0 with another code is taken as an empty
  // value.
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
    return false;
  WideNarrowString narrow(value.data());
  out.assign(narrow.narrow() ? narrow.narrow() : "");
  return true;
}
