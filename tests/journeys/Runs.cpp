#include "tests/journeys/Runs.h"

#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include <tlhelp32.h>

#include <cwchar>
#include <initializer_list>

namespace journeys {
namespace {

std::wstring wide(const std::string &text) {
  WideNarrowString converted(text.c_str());
  return converted.wide() ? converted.wide() : L"";
}

BOOL WINAPI ignoreCtrlC(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// Our environment with TMP, TEMP and the request's variables set, and no kill or pause point of
// our own passed on.
std::wstring environmentOf(const RunRequest &request) {
  std::vector<std::pair<std::string, std::string>> set = request.environment;
  set.emplace_back("TMP", request.temp);
  set.emplace_back("TEMP", request.temp);
  std::vector<std::wstring> dropped = {L"QUIRN_KILL_AT=", L"QUIRN_PAUSE_AT="};
  for (const auto &entry : set)
    dropped.push_back(wide(entry.first + "="));
  std::wstring block;
  UniqueEnvironmentStrings inherited(GetEnvironmentStringsW());
  for (const wchar_t *entry = inherited.get(); *entry; entry += wcslen(entry) + 1) {
    bool drop = false;
    for (const std::wstring &prefix : dropped)
      drop = drop || _wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0;
    if (!drop)
      block += std::wstring(entry) + L'\0';
  }
  for (const auto &entry : set)
    block += wide(entry.first + "=" + entry.second) + L'\0';
  block += L'\0';
  return block;
}

// The processes that run from an executable inside `folder`.
// The uninstaller's copies that the process started (they run from a private folder of the
// system's temporary folder).
std::vector<DWORD> uninstallerCopiesOf(DWORD parent) {
  std::vector<DWORD> found;
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ParentProcessID == parent && _wcsnicmp(entry.szExeFile, L"keshuninst_", 11) == 0)
      found.push_back(entry.th32ProcessID);
  return found;
}

std::vector<DWORD> processesFrom(const std::string &folder) {
  std::vector<DWORD> found;
  std::wstring prefix = wide(folder) + L"\\";
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    wchar_t image[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    if (process && QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
        _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0)
      found.push_back(entry.th32ProcessID);
  }
  return found;
}

int filesWritten(const std::string &temp) {
  std::string log = testsupport::readDebugLogs(temp);
  int count = 0;
  for (size_t at = log.find("+ Creating file"); at != std::string::npos; at = log.find("+ Creating file", at + 1))
    ++count;
  return count;
}

std::wstring windowText(HWND window) {
  wchar_t text[512] = L"";
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, nullptr);
  return text;
}

// The first enabled, visible child of `top` whose text is one of `texts`.
HWND enabledButton(HWND top, std::initializer_list<const wchar_t *> texts) {
  struct Search {
    std::initializer_list<const wchar_t *> texts;
    HWND found;
  } search{texts, nullptr};
  EnumChildWindows(
      top,
      [](HWND window, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        std::wstring text = windowText(window);
        for (const wchar_t *wanted : s->texts)
          if (IsWindowVisible(window) && IsWindowEnabled(window) && text == wanted) {
            s->found = window;
            return FALSE;
          }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Clicks the OK of the process's message box, or else the first enabled, visible Next or Finish
// button of its windows.
void clickThrough(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> windows;
  } search{pid, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->pid && IsWindowVisible(window))
          s->windows.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  for (HWND top : search.windows) {
    wchar_t kind[32] = L"";
    GetClassNameW(top, kind, 32);
    // A message box (a failure the run reports) is closed with its OK, as the user does.
    HWND found = wcscmp(kind, L"#32770") == 0 ? enabledButton(top, {L"OK", L"&OK"}) : nullptr;
    if (!found)
      found = enabledButton(top, {L"&Next", L"&Finish"});
    if (found) {
      PostMessageW(found, BM_CLICK, 0, 0);
      return;
    }
  }
}

} // namespace

bool ownConsole(std::string &why) {
  static bool ok = [] {
    if (!GetConsoleWindow() && !AllocConsole() && !AttachConsole(ATTACH_PARENT_PROCESS))
      return false;
    SetConsoleCtrlHandler(ignoreCtrlC, TRUE);
    return true;
  }();
  if (!ok)
    why = "no console of our own to send Ctrl-C to";
  return ok;
}

Outcome run(const RunRequest &request) {
  Outcome outcome;
  CreateDirectoryW(wide(request.temp).c_str(), nullptr);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  std::string inputPath = request.temp + "\\stdin.txt", outputPath = request.temp + "\\output.txt";
  testsupport::writeWholeFile(inputPath, request.input);
  UniqueFileHandle in(CreateFileW(wide(inputPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  UniqueFileHandle out(CreateFileW(wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = out.get();
  std::wstring line = wide(request.commandLine);
  std::wstring environment = environmentOf(request);
  UniqueProcessInformation process;
  BOOL created = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, &environment[0],
                                nullptr, &startup, process.put());
  in.reset();
  out.reset();
  if (!created) {
    outcome.out = "could not start: error " + std::to_string(GetLastError());
    return outcome;
  }
  outcome.started = true;
  bool sent = request.ctrlCAfterFiles < 0;
  UniqueHandle child;
  DWORD childId = 0;
  int waited = 0, parentEndedAt = -1;
  for (;; waited += 50) {
    if (!sent && filesWritten(request.temp) >= request.ctrlCAfterFiles) {
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      sent = true;
    }
    if (request.uninstaller && !child) {
      std::vector<DWORD> copies = uninstallerCopiesOf(process.get().dwProcessId);
      std::vector<DWORD> inTemp = processesFrom(request.temp);
      copies.insert(copies.end(), inTemp.begin(), inTemp.end());
      for (DWORD id : copies) {
        UniqueHandle found(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
        if (found && id != process.get().dwProcessId) {
          child = std::move(found);
          childId = id;
          break;
        }
      }
    }
    if (request.clickThrough && waited % 300 == 0) {
      clickThrough(process.get().dwProcessId);
      if (childId)
        clickThrough(childId);
    }
    bool parentEnded = WaitForSingleObject(process.process(), 0) == WAIT_OBJECT_0;
    bool childEnded = !child || WaitForSingleObject(child.get(), 0) == WAIT_OBJECT_0;
    // The parent hands over to its child: a child that has not shown itself a while after the
    // parent's end never came.
    const int kChildGrace = 5000;
    if (!parentEnded)
      parentEndedAt = -1;
    else if (parentEndedAt < 0)
      parentEndedAt = waited;
    if (parentEnded && childEnded && (!request.uninstaller || child || waited - parentEndedAt > kChildGrace))
      break;
    if (waited > request.timeoutMs) {
      outcome.timedOut = true;
      TerminateProcess(process.process(), 98);
      if (child)
        TerminateProcess(child.get(), 98);
      break;
    }
    Sleep(50);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.process(), &code);
  outcome.parentCode = outcome.code = static_cast<long>(static_cast<int>(code));
  if (child) {
    outcome.child = true;
    WaitForSingleObject(child.get(), 10000);
    GetExitCodeProcess(child.get(), &code);
    outcome.code = static_cast<long>(static_cast<int>(code));
  }
  outcome.out = testsupport::readWholeFile(outputPath);
  outcome.log = testsupport::readDebugLogs(request.temp);
  return outcome;
}

void dropPendingRenames(const std::string &folder) {
  static const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                    key.put()) != ERROR_SUCCESS)
    return;
  DWORD bytes = 0, type = 0;
  if (RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return;
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  if (RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                       &bytes) != ERROR_SUCCESS)
    return;
  std::wstring prefix = L"\\??\\" + wide(folder);
  std::wstring kept;
  bool dropped = false;
  for (const wchar_t *at = data.data(); *at;) {
    std::wstring source = at;
    at += source.size() + 1;
    std::wstring target = at;
    at += target.size() + 1;
    if (_wcsnicmp(source.c_str(), prefix.c_str(), prefix.size()) == 0) {
      dropped = true;
      continue;
    }
    kept += source + L'\0' + target + L'\0';
  }
  if (!dropped)
    return;
  if (kept.empty()) {
    RegDeleteValueW(key.get(), L"PendingFileRenameOperations");
  } else {
    kept += L'\0';
    RegSetValueExW(key.get(), L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE *>(kept.c_str()), static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  }
}

} // namespace journeys
