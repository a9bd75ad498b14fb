// Finding and ending the running processes of a program.
#include "engine/InstallerUI.h"
#include "windows/Wini.h"

#include "foundation/PathTexts.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ReplayConfinement.h"

#include <psapi.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Enables or disables one privilege of the token; false when it could not be changed.
bool setPrivilege(HANDLE token, const wchar_t *privilege, bool enable) {
  LUID luid;
  if (!LookupPrivilegeValueW(nullptr, privilege, &luid))
    return false;
  // First pass: no change, only the token's previous state of the privilege.
  TOKEN_PRIVILEGES request = {};
  request.PrivilegeCount = 1;
  request.Privileges[0].Luid = luid;
  request.Privileges[0].Attributes = 0;
  TOKEN_PRIVILEGES previous = {};
  DWORD previousSize = sizeof previous;
  AdjustTokenPrivileges(token, FALSE, &request, sizeof request, &previous, &previousSize);
  if (GetLastError() != ERROR_SUCCESS)
    return false;
  previous.PrivilegeCount = 1;
  previous.Privileges[0].Luid = luid;
  if (enable)
    previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
  else
    previous.Privileges[0].Attributes &= ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
  AdjustTokenPrivileges(token, FALSE, &previous, previousSize, nullptr, nullptr);
  return GetLastError() == ERROR_SUCCESS;
}

// SeDebugPrivilege for one scan over other users' processes. The thread's own token is used;
// a thread without one impersonates its process for the scan and stops afterwards.
class DebugPrivilege {
public:
  DebugPrivilege() {
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, token_.put())) {
      if (GetLastError() != ERROR_NO_TOKEN || !ImpersonateSelf(SecurityImpersonation))
        return;
      impersonating_ = true;
      if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, token_.put()))
        return;
    }
    setPrivilege(token_.get(), L"SeDebugPrivilege", true);
  }
  DebugPrivilege(const DebugPrivilege &) = delete;
  DebugPrivilege &operator=(const DebugPrivilege &) = delete;
  ~DebugPrivilege() {
    if (token_)
      setPrivilege(token_.get(), L"SeDebugPrivilege", false);
    token_.reset();
    if (impersonating_)
      RevertToSelf();
  }

private:
  UniqueHandle token_;
  bool impersonating_ = false;
};

// The base name of the process's first module, its executable.
bool firstModule(HANDLE process, HMODULE &module, wchar_t (&baseName)[520]) {
  std::vector<HMODULE> modules(8192 / sizeof(HMODULE));
  DWORD needed = 0;
  if (!K32EnumProcessModules(process, modules.data(), 8192, &needed) || needed < sizeof(HMODULE))
    return false;
  module = modules[0];
  return K32GetModuleBaseNameW(process, module, baseName, 520) != 0;
}

// The executable's full path as UTF-8 (at most 1559 characters); false when unreadable.
bool modulePath(HANDLE process, HMODULE module, char (&path)[kPathBufferSize]) {
  wchar_t wide[520];
  if (K32GetModuleFileNameExW(process, module, wide, 520) == 0)
    return false;
  WideNarrowString text(wide);
  if (!text.narrow())
    return false;
  copyStringBounded(path, text.narrow(), sizeof path);
  return true;
}

// The full path contains the folder, both cleaned and lower-cased.
bool liesInFolder(const char *fullPath, const char *folder) {
  char path[kPathBufferSize];
  char searched[kPathBufferSize];
  copyStringBounded(path, fullPath, sizeof path);
  copyStringBounded(searched, folder, sizeof searched);
  sanitizePath(path);
  sanitizePath(searched);
  InstallerFileUtils::toLowerCase(path);
  InstallerFileUtils::toLowerCase(searched);
  return strstr(path, searched) != nullptr;
}

// The executable's full path of a process whose first module is `name` (case ignored); false for
// another program, and for one whose path cannot be read (logged).
bool matchingImage(HANDLE process, const wchar_t *name, const char *program, PConsole *log,
                   char (&fullPath)[kPathBufferSize]) {
  HMODULE module = nullptr;
  wchar_t baseName[520];
  if (!firstModule(process, module, baseName) || _wcsicmp(baseName, name) != 0)
    return false;
  if (modulePath(process, module, fullPath))
    return true;
  if (log)
    log->Print("ERROR: Wini::isAppRunning(..) could not obtain the full file name of the running module: \"%s\"",
               program);
  return false;
}

unsigned long sessionOf(DWORD processId) {
  DWORD session = 0;
  return ProcessIdToSessionId(processId, &session) ? session : static_cast<unsigned long>(-1);
}

} // namespace

const char *runningProcessRefusal(unsigned long callerSession, unsigned long processSession, const char *image,
                                  const ReplayConfinement &installation) {
  if (processSession != callerSession || callerSession == static_cast<unsigned long>(-1))
    return "it runs in another session";
  if (!image || installation.pathRefusal(image))
    return "its program lies outside the installation's folders";
  return nullptr;
}

int Wini::isAppRunning(const char *program, const char *directory) {
  if (!program)
    return 0;
  WideNarrowString name(program);
  if (!name.wide())
    return 0;
  DWORD processes[2048];
  DWORD bytes = 0;
  if (!K32EnumProcesses(processes, sizeof processes, &bytes) || bytes == 0)
    return 0;
  ReplayConfinement installation;
  installation.collect(*this);
  const unsigned long session = sessionOf(GetCurrentProcessId());
  DebugPrivilege privilege;
  bool running = false;
  for (DWORD i = 0; i < bytes / sizeof(DWORD) && !running; ++i) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processes[i]));
    if (!process)
      continue;
    char fullPath[kPathBufferSize];
    if (!matchingImage(process.get(), name.wide(), program, log, fullPath))
      continue;
    // Only this installation's programs in the caller's session count.
    if (runningProcessRefusal(session, sessionOf(processes[i]), fullPath, installation))
      continue;
    if (!directory || liesInFolder(fullPath, directory))
      running = true;
    else
      log->Print("App \"%s\" running in separate dir: \"%s\" - searched: \"%s\"", program, fullPath, directory);
  }
  return running ? 1 : 0;
}

bool Wini::terminateApp(const char *program, bool stopAsService, const char *directory) {
  if (!program)
    return false;
  WideNarrowString name(program);
  if (!name.wide())
    return false;
  // The list is taken again into a larger buffer while it fills the buffer exactly.
  std::vector<DWORD> processes(8192 / sizeof(DWORD));
  DWORD bytes = 0;
  DWORD growth = 2048;
  for (int attempt = 0;; ++attempt) {
    DWORD capacity = static_cast<DWORD>(processes.size() * sizeof(DWORD));
    if (!K32EnumProcesses(processes.data(), capacity, &bytes))
      return false;
    if (bytes != capacity || attempt == 32)
      break;
    processes.resize((capacity + growth) / sizeof(DWORD));
    growth += 2048;
  }
  ReplayConfinement installation;
  installation.collect(*this);
  const unsigned long session = sessionOf(GetCurrentProcessId());
  DebugPrivilege privilege;
  bool ended = false;
  for (DWORD i = 0; i < bytes / sizeof(DWORD) && !ended; ++i) {
    UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, processes[i]));
    if (!process)
      continue;
    char fullPath[kPathBufferSize];
    if (!matchingImage(process.get(), name.wide(), program, log, fullPath))
      continue;
    // Neither "-stop" nor the end reaches another session's process or a program of another product.
    if (const char *why = runningProcessRefusal(session, sessionOf(processes[i]), fullPath, installation)) {
      if (log)
        log->Print("App \"%s\" left running: %s (\"%s\")", program, why, fullPath);
      continue;
    }
    if (directory && !liesInFolder(fullPath, directory)) {
      if (log)
        log->Print("App \"%s\" running in separate dir: \"%s\" - searched: \"%s\"", program, fullPath, directory);
      continue;
    }
    if (stopAsService) {
      // Asynchronous (8): the run waits for the stop request's own process to end.
      ErrorRef ignored;
      runProgram(ignored, fullPath, "-stop", 8, nullptr, noFrontEnd(), 100, nullptr, nullptr);
    }
    ended = TerminateProcess(process.get(), 0) != 0;
  }
  return ended;
}
