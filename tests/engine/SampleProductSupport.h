#pragma once
// What the sample product puts on the machine, where the tests find it, and the lock that keeps
// runs of the product (and of its uninstaller, which signals machine-wide events) apart.
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <utility>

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
class MachineLock {
public:
  MachineLock() : mutex_(CreateMutexW(nullptr, FALSE, L"QuirnTests.SampleProduct")) {
    if (mutex_)
      WaitForSingleObject(mutex_.get(), INFINITE);
  }
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;
  ~MachineLock() {
    if (mutex_)
      ReleaseMutex(mutex_.get());
  }

private:
  UniqueHandle mutex_;
};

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

// Runs a command line as Windows would (no quoting added) and waits for that process only.
inline long runCommandLine(const std::string &commandLine, const std::string &temp) {
  std::wstring line = wide(commandLine);
  std::wstring environment = environmentWithTemp(temp);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  UniqueProcessInformation process;
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr,
                      &startup, process.put()))
    return -1000;
  WaitForSingleObject(process.process(), 120000);
  DWORD code = 0;
  GetExitCodeProcess(process.process(), &code);
  return static_cast<long>(code);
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
  return CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &environment[0],
                        nullptr, &startup, process.put()) != FALSE;
}

// The entry's command as Windows runs it, unattended, and the exit code of the child that the
// parent hands over to (it runs from a private copy in the temporary folder); -1000 when there
// is no entry or no child was seen, -1001 when the child did not end in two minutes.
inline long runEntryCommandForItsChild(const wchar_t *entryKey) {
  testsupport::ScratchFolder temp;
  UniqueProcessInformation parent;
  if (!startEntryCommand(entryKey, L" -auto -debug=1", temp.path(), parent))
    return -1000;
  // The child is looked for while the parent starts it, so that it is found before it ends.
  const std::wstring prefix = wide(temp.path()) + L"\\";
  UniqueHandle child;
  for (int waited = 0; !child && waited < 60000; waited += 10) {
    UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more && !child;
         more = Process32NextW(snapshot.get(), &entry)) {
      UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
      wchar_t image[MAX_PATH * 2] = L"";
      DWORD size = MAX_PATH * 2;
      if (process && QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
          _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0)
        child = std::move(process);
    }
    if (!child)
      Sleep(10);
  }
  WaitForSingleObject(parent.process(), 120000);
  if (!child)
    return -1000;
  if (WaitForSingleObject(child.get(), 120000) != WAIT_OBJECT_0)
    return -1001;
  DWORD code = 0;
  GetExitCodeProcess(child.get(), &code);
  return static_cast<long>(code);
}

} // namespace sampleproduct
