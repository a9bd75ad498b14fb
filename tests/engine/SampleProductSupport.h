#pragma once
// What the sample product puts on the machine, where the tests find it, and the lock that keeps
// runs of the product (and of its uninstaller, which signals machine-wide events) apart.
#include "foundation/ProcessStart.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/MachineLock.h"
#include "tests/support/ScratchFolder.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace sampleproduct {

constexpr char kName[] = "Quirn Sample Product";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quirn Sample Product";
constexpr wchar_t kProductKey[] = L"Software\\Quirn Sample Product";

inline std::wstring wide(const std::string &text) {
  WideNarrowString converted(text.c_str());
  return converted.wide() ? converted.wide() : L"";
}

inline std::string narrow(const wchar_t *text) {
  WideNarrowString converted(text);
  return converted.narrow() ? converted.narrow() : "";
}

inline std::string shellFolder(int id) {
  wchar_t path[MAX_PATH] = L"";
  return SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, 0, path)) ? narrow(path) : std::string();
}

inline std::string installFolder() { return shellFolder(CSIDL_PROGRAM_FILES) + "\\Quirn Sample Product"; }
inline std::string shortcutFolder() {
  return shellFolder(CSIDL_COMMON_APPDATA) + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quirn Sample Product";
}
inline std::string shortcutFile() { return shortcutFolder() + "\\Quirn Sample Product readme.lnk"; }

// Held by every test that installs or uninstalls the sample product, across test processes.
using testsupport::MachineLock;

// This process's environment block with TMP and TEMP pointing at the folder, for CreateProcessW.
inline std::wstring environmentWithTemp(const std::string &temp) {
  std::wstring environment;
  for (const std::string &setting : {"TMP=" + temp, "TEMP=" + temp}) {
    environment += wide(setting);
    environment += L'\0';
  }
  UniqueEnvironmentStrings inherited(GetEnvironmentStringsW());
  for (const wchar_t *entry = inherited.get(); *entry; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"TMP=", 4) != 0 && _wcsnicmp(entry, L"TEMP=", 5) != 0) {
      environment += entry;
      environment += L'\0';
    }
  }
  environment += L'\0';
  return environment;
}

// Whether the key exists under HKEY_LOCAL_MACHINE in the 64-bit view.
inline bool keyExists(const wchar_t *key) {
  UniqueKey opened;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, opened.put()) == ERROR_SUCCESS;
}

// Takes away whatever an earlier, failed run left of the product.
inline void removeFromMachine() {
  testsupport::removeTree(wide(installFolder()));
  testsupport::removeTree(wide(shortcutFolder()));
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY, 0);
}

// Waits for a process and for the uninstaller copies that it starts (processes of its own whose
// program is a "keshuninst_" copy), which end after it: the first process's exit code, -1001
// when it or a copy did not end in two minutes.
inline long waitWithItsCopies(HANDLE process) {
  std::vector<UniqueHandle> copies;
  std::vector<DWORD> seen;
  auto look = [&] {
    for (UniqueHandle &copy : testsupport::childrenOf(process, SYNCHRONIZE, L"keshuninst_")) {
      const DWORD id = GetProcessId(copy.get());
      if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
        seen.push_back(id);
        copies.push_back(std::move(copy));
      }
    }
  };
  // The copies are looked for while the process runs, so that they are found before it ends.
  int waited = 0;
  for (; waited < 120000 && WaitForSingleObject(process, 20) == WAIT_TIMEOUT; waited += 20)
    look();
  look();
  if (waited >= 120000)
    return -1001;
  for (const UniqueHandle &copy : copies)
    if (WaitForSingleObject(copy.get(), 120000) != WAIT_OBJECT_0)
      return -1001;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<long>(code);
}

// Runs a command line as Windows would (no quoting added) and waits for that process and the
// uninstaller copies it starts.
inline long runCommandLine(const std::string &commandLine, const std::string &temp) {
  std::wstring line = wide(commandLine);
  std::wstring environment = environmentWithTemp(temp);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  UniqueProcessInformation process;
  if (!startProcess(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr,
                    &startup, process.put()))
    return -1000;
  return waitWithItsCopies(process.process());
}

// Whether a process runs from an executable inside `folder`.
inline bool processRunsFrom(const std::string &folder) {
  std::wstring prefix = wide(folder) + L"\\";
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return false;
  bool found = false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more && !found;
       more = Process32NextW(snapshot.get(), &entry)) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process)
      continue;
    wchar_t image[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process.get(), 0, image, &size))
      found = _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0;
  }
  return found;
}

// Starts the command of the Uninstall entry under HKEY_LOCAL_MACHINE\`entryKey` with `options`
// appended and `temp` as its temporary folder; false when there is no entry or no process.
inline bool startEntryCommand(const wchar_t *entryKey, const wchar_t *options, const std::string &temp,
                              UniqueProcessInformation &process) {
  wchar_t command[4096] = L"";
  DWORD bytes = sizeof command - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, entryKey, L"UninstallString", RRF_RT_REG_SZ, nullptr, command, &bytes) !=
      ERROR_SUCCESS)
    return false;
  std::wstring line = std::wstring(command) + options;
  std::wstring environment = environmentWithTemp(temp);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return startProcess(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr,
                      &startup, process.put()) != FALSE;
}

// The entry's command as Windows runs it, unattended, and its exit code, which is the code of
// the copy it hands over to and waits for; the copy has ended too when this returns. -1000 when
// there is no entry, -1001 when the runs did not end in two minutes.
inline long runEntryCommandForItsChild(const wchar_t *entryKey) {
  testsupport::ScratchFolder temp;
  UniqueProcessInformation parent;
  if (!startEntryCommand(entryKey, L" -auto -debug=1", temp.path(), parent))
    return -1000;
  return waitWithItsCopies(parent.process());
}

} // namespace sampleproduct
