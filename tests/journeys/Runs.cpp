#include "tests/journeys/Runs.h"

#include "foundation/ProcessStart.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ChildProcesses.h"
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

std::wstring classOf(HWND window) {
  wchar_t name[128] = L"";
  GetClassNameW(window, name, 128);
  return name;
}

// The control with the focus in the window's thread; null when none.
HWND focusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// A key pressed and released, as the keyboard sends it to the control with the focus.
void pressKey(HWND target, WPARAM code) {
  PostMessageW(target, WM_KEYDOWN, code, 1);
  PostMessageW(target, WM_KEYUP, code, 1 | 0xC0000000);
}

bool visibleChildWithText(HWND parent, const std::wstring &piece) {
  struct Search {
    const std::wstring *piece;
    bool found;
  } search{&piece, false};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        if (IsWindowVisible(window) && windowText(window).find(*s->piece) != std::wstring::npos) {
          s->found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Where the keyboard driver is on the options page.
enum class OptionsPhase { kFolder, kExtras, kNext, kDone };

struct KeyboardState {
  OptionsPhase phase = OptionsPhase::kFolder;
  int tabs = 0;             // Tab presses in the current phase
  HWND lastFocus = nullptr; // the focus at the previous look, for a page that has settled
  std::string messages;     // the texts of the message boxes closed, and what the driver saw
  std::string lastLook;
  int pause = 0; // looks left out after keys whose effect the next look reads
  // The folder field's text at the last look, and for how many looks it has stood still since the
  // folder was typed: keys posted earlier may still be on their way to a busy window.
  std::wstring folderSeen;
  int folderStill = 0;
  bool folderTyped = false;
};

// The text of a message box's static controls.
std::string messageText(HWND box) {
  std::wstring text;
  EnumChildWindows(
      box,
      [](HWND window, LPARAM data) -> BOOL {
        if (_wcsicmp(classOf(window).c_str(), L"Static") == 0)
          *reinterpret_cast<std::wstring *>(data) += windowText(window) + L" ";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  WideNarrowString narrow(text.c_str());
  return narrow.narrow() ? narrow.narrow() : "";
}

// One look at the process's windows, and at most one key.
void driveByKeys(DWORD pid, const KeyboardAnswers &answers, KeyboardState &state) {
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
    if (classOf(top) == L"#32770") { // a message box: read, then Return
      state.messages += "message box \"" + messageText(top) + "\"\n";
      // What the page refused is looked at again, from the folder on.
      if (state.phase != OptionsPhase::kFolder) {
        state.phase = OptionsPhase::kFolder;
        state.tabs = 0;
      }
      HWND focus = focusOf(top);
      pressKey(focus ? focus : top, VK_RETURN);
      return;
    }
  }
  if (search.windows.empty())
    return;
  if (state.pause > 0) {
    --state.pause;
    return;
  }
  // The page is the window that holds the focus: the process has other windows beside it (the
  // drop-down list of the folder field's completion).
  HWND focus = focusOf(search.windows.front());
  HWND window = focus ? GetAncestor(focus, GA_ROOT) : nullptr;
  if (!focus || !window || !IsWindowVisible(focus) || !IsWindowEnabled(focus)) {
    std::string look = "keys: no focus to press keys on (" + std::to_string(search.windows.size()) + " windows)\n";
    if (look != state.lastLook && state.messages.size() < 4000)
      state.messages += look;
    state.lastLook = look;
    state.lastFocus = nullptr;
    return;
  }
  std::wstring text = windowText(focus);
  {
    // What the driver saw, each change once, for a failure's report.
    std::wstring seen = classOf(focus) + L" \"" + text + L"\"";
    WideNarrowString shown(seen.c_str());
    std::string look = "keys: focus " + std::string(shown.narrow() ? shown.narrow() : "?") + ", phase " +
                       std::to_string(static_cast<int>(state.phase)) + "\n";
    if (look != state.lastLook && state.messages.size() < 4000)
      state.messages += look;
    state.lastLook = look;
  }
  bool settled = focus == state.lastFocus;
  state.lastFocus = focus;
  bool onOptions = visibleChildWithText(window, L"Where and what to install");
  if (onOptions && state.phase != OptionsPhase::kDone) {
    // Tab on until the control of the phase has the focus (at most a round of the page).
    auto seek = [&](bool here) {
      if (here)
        return true;
      if (++state.tabs <= 16) {
        pressKey(focus, VK_TAB);
        return false;
      }
      state.phase = static_cast<OptionsPhase>(static_cast<int>(state.phase) + 1);
      state.tabs = 0;
      return false;
    };
    switch (state.phase) {
    case OptionsPhase::kFolder: {
      if (answers.folder.empty()) {
        state.phase = OptionsPhase::kExtras;
        return;
      }
      if (!seek(_wcsicmp(classOf(focus).c_str(), L"Edit") == 0))
        return;
      std::wstring wanted = wide(answers.folder);
      const std::wstring now = windowText(focus);
      // Typed once, the field is judged only when its text has stood still: under load the keys
      // arrive over several looks, and the text may pass by the folder on its way.
      if (now != state.folderSeen) {
        state.folderSeen = now;
        state.folderStill = 0;
        if (state.folderTyped)
          return;
      } else if (state.folderTyped && ++state.folderStill < 4) {
        return;
      }
      if (now == wanted) {
        state.phase = OptionsPhase::kExtras;
        state.tabs = 0;
        return;
      }
      // The field's text taken away from its end and the folder typed, key by key.
      pressKey(focus, VK_END);
      for (size_t n = now.size(); n > 0; --n)
        PostMessageW(focus, WM_CHAR, 8, 1);
      for (wchar_t c : wanted)
        PostMessageW(focus, WM_CHAR, c, 1);
      state.folderTyped = true;
      state.folderStill = 0;
      return; // checked at later looks
    }
    case OptionsPhase::kExtras: {
      if (answers.extras < 0) {
        state.phase = OptionsPhase::kNext;
        return;
      }
      bool box = _wcsicmp(classOf(focus).c_str(), L"Button") == 0 && text == L"Install the extras";
      if (!seek(box))
        return;
      DWORD_PTR mark = BST_INDETERMINATE;
      if (!SendMessageTimeoutW(focus, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 1000, &mark))
        return; // asked again at the next look
      bool checked = mark == BST_CHECKED;
      if (checked == (answers.extras == 1)) {
        state.phase = OptionsPhase::kNext;
        state.tabs = 0;
        return;
      }
      pressKey(focus, VK_SPACE);
      state.pause = 1;
      return;
    }
    case OptionsPhase::kNext:
      if (!seek(text == L"&Next"))
        return;
      state.phase = OptionsPhase::kDone;
      break;
    case OptionsPhase::kDone:
      break;
    }
  }
  // The page's default button, once the page has settled (a button that the running step
  // enabled just now is pressed at the next look).
  if ((text == L"&Next" || text == L"&Finish") && settled)
    pressKey(focus, VK_RETURN);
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
  BOOL created = startProcess(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, &environment[0],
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
  KeyboardState keyboard;
  for (;; waited += 50) {
    if (!sent && filesWritten(request.temp) >= request.ctrlCAfterFiles) {
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      sent = true;
    }
    if (request.uninstaller && !child) {
      // The uninstaller's copies that the process started (they run from a private folder of the
      // system's temporary folder), else a process from the run's temporary folder.
      std::vector<UniqueHandle> copies =
          testsupport::childrenOf(process.process(), PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, L"keshuninst_");
      if (!copies.empty()) {
        child = std::move(copies.front());
        childId = GetProcessId(child.get());
      } else {
        for (DWORD id : processesFrom(request.temp)) {
          UniqueHandle found(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
          if (found && id != process.get().dwProcessId) {
            child = std::move(found);
            childId = id;
            break;
          }
        }
      }
    }
    if (request.keys.active && waited % 300 == 0)
      driveByKeys(process.get().dwProcessId, request.keys, keyboard);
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
  outcome.out = testsupport::readWholeFile(outputPath) + keyboard.messages;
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
