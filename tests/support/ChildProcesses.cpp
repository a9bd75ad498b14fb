#include "tests/support/ChildProcesses.h"

#include <tlhelp32.h>

#include <cwchar>
#include <utility>

namespace testsupport {

namespace {

// When the process began; 0 when that cannot be read.
ULONGLONG startOf(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
    return 0;
  return static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

} // namespace

std::vector<UniqueHandle> childrenOf(HANDLE parent, DWORD access, const wchar_t *namePrefix) {
  std::vector<UniqueHandle> children;
  const DWORD parentId = GetProcessId(parent);
  const ULONGLONG parentStart = startOf(parent);
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (parentId == 0 || parentStart == 0 || !snapshot)
    return children;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != parentId ||
        (namePrefix && _wcsnicmp(entry.szExeFile, namePrefix, wcslen(namePrefix)) != 0))
      continue;
    // The start is read through the opened handle, so that it is the start of the process kept.
    UniqueHandle child(OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (child && startOf(child.get()) >= parentStart)
      children.push_back(std::move(child));
  }
  return children;
}

} // namespace testsupport
