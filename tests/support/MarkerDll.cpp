// A DLL that, once loaded into a process, leaves a file named after itself in the folder that
// QUIRN_MARKER_DIR names: the proof that a planted DLL was loaded.
#include "foundation/WinApi.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH)
    return TRUE;
  wchar_t folder[MAX_PATH] = L"";
  DWORD length = GetEnvironmentVariableW(L"QUIRN_MARKER_DIR", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - 40)
    return TRUE;
  wchar_t path[MAX_PATH];
  wsprintfW(path, L"%s\\%s.loaded", folder, QUIRN_MARKER_NAME);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  return TRUE;
}
