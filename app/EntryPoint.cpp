#include "app/ProcessEntry.h"

#include "foundation/PhaseTrace.h"
#include "foundation/WinApi.h"

extern "C" int mainCRTStartup();

namespace {

// When the process entry was reached, for the phase trace (the run-time is not started there).
LARGE_INTEGER entered;

} // namespace

// The process entry, before the run-time and every static constructor: DLLs that are loaded by
// name later (delay-loaded imports, the toolkit's own loads) come only from System32, never from
// the installer's folder (Downloads) or the current folder.
extern "C" int quirnStartup() {
  QueryPerformanceCounter(&entered);
  using SetDirectories = BOOL(WINAPI *)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  auto setDirectories = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(found));
  if (setDirectories)
    setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
  return mainCRTStartup();
}

int wmain(int argc, wchar_t **argv) {
  PhaseTrace::begin("runtime-start", entered.QuadPart);
  PhaseTrace::begin("main");
  int result = runProcess(argc, argv);
  PhaseTrace::begin("exit");
  return result;
}
