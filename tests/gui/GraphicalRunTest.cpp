// The shipped sample installer run as a person runs it: no -gui=0, its window on the virtual
// display, its buttons pressed as a click presses them (BM_CLICK posted to the native button).
#include "foundation/ProcessStart.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace sampleproduct;
using testsupport::ScratchFolder;

namespace {

const wchar_t kTitle[] = L"Quirn Sample Product setup";
const wchar_t kRemovalTitle[] = L"Remove Quirn Sample Product";

std::wstring textOf(HWND window) {
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring classOf(HWND window) {
  wchar_t name[128] = L"";
  GetClassNameW(window, name, 128);
  return name;
}

// The visible top-level windows of the title, or of the process when pid is not 0.
std::vector<HWND> topWindows(DWORD pid, const wchar_t *title) {
  struct Search {
    DWORD pid;
    const wchar_t *title;
    std::vector<HWND> found;
  } search{pid, title, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (IsWindowVisible(window) && (!s->pid || owner == s->pid) && (!s->title || textOf(window) == s->title))
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The first child of the window that the test accepts; null when none.
HWND findChild(HWND parent, const std::function<bool(HWND)> &accepts) {
  struct Search {
    const std::function<bool(HWND)> *accepts;
    HWND found;
  } search{&accepts, nullptr};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        if ((*s->accepts)(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The visible child of the window with the text; null when none.
HWND visibleChild(HWND parent, const std::wstring &text) {
  return findChild(parent, [&](HWND window) { return IsWindowVisible(window) && textOf(window) == text; });
}

// The text of a control of another process: GetWindowText gives only its caption.
std::wstring controlText(HWND window) {
  wchar_t text[1024] = L"";
  SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return text;
}

// The visible edit control of the window with the text; null when none.
HWND visibleEdit(HWND parent, const std::wstring &text) {
  return findChild(parent, [&](HWND window) {
    return IsWindowVisible(window) && _wcsicmp(classOf(window).c_str(), L"Edit") == 0 && controlText(window) == text;
  });
}

// A child of the window whose text contains the piece; null when none.
HWND childContaining(HWND parent, const std::wstring &piece) {
  return findChild(parent, [&](HWND window) { return textOf(window).find(piece) != std::wstring::npos; });
}

bool waitFor(const std::function<bool()> &condition, int milliseconds = 60000) {
  for (int waited = 0; waited < milliseconds; waited += 100) {
    if (condition())
      return true;
    Sleep(100);
  }
  return condition();
}

// The exit code of the process once it ended; -1000 when it did not end in time, -1001 without
// a process.
long exitCodeOf(HANDLE process, int milliseconds = 120000) {
  if (!process)
    return -1001;
  DWORD code = 0;
  bool ended = WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
  GetExitCodeProcess(process, &code);
  return ended ? static_cast<long>(code) : -1000;
}

// The message box of the process, once one is shown; null when none came.
HWND messageBoxOf(DWORD pid) {
  HWND box = nullptr;
  waitFor([&] {
    for (HWND window : topWindows(pid, nullptr))
      if (classOf(window) == L"#32770")
        box = window;
    return box != nullptr;
  });
  return box;
}

// The installer's window as a person sees it.
class InstallerWindow {
public:
  // Waits for the window of the title (of the process when pid is given).
  bool find(DWORD processId = 0, const wchar_t *title = kTitle) {
    return waitFor([&] {
      std::vector<HWND> found = topWindows(processId, title);
      if (found.empty())
        return false;
      window = found.front();
      GetWindowThreadProcessId(window, &pid);
      // Opened while its window shows, so that the handle is this process's.
      process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
      return true;
    });
  }
  // Waits until the page shows the text.
  bool shows(const std::wstring &text) {
    return waitFor([&] { return visibleChild(window, text) != nullptr; });
  }
  // Waits until the button is shown and enabled (and the work of the page is done), then
  // clicks it. A click on a button that the running step disabled is lost, as for a person.
  bool press(const std::wstring &label, const std::function<bool()> &done = nullptr) {
    HWND button = nullptr;
    auto ready = [&] {
      button = visibleChild(window, label);
      return button && IsWindowEnabled(button) && (!done || done());
    };
    if (!waitFor(ready))
      return false;
    // Still ready a moment later: the step that enables the button has ended.
    Sleep(300);
    if (!waitFor(ready))
      return false;
    PostMessageW(button, BM_CLICK, 0, 0);
    return true;
  }
  // Waits until the button is shown and enabled.
  bool enabled(const std::wstring &label) {
    return waitFor([&] {
      HWND button = visibleChild(window, label);
      return button && IsWindowEnabled(button);
    });
  }
  // The process's exit code once it ended; -1000 when it did not end in time.
  long exitCode(int milliseconds = 120000) { return exitCodeOf(process.get(), milliseconds); }

  // The control that has the focus in the window's thread; null when none.
  HWND focused() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
      return nullptr;
    return info.hwndFocus;
  }
  // Waits until the focus is on the shown, enabled control with the text (and the work of the
  // page is done).
  bool focusOn(const std::wstring &label, const std::function<bool()> &done = nullptr) {
    auto ready = [&] {
      HWND control = focused();
      return control && IsWindowVisible(control) && IsWindowEnabled(control) && textOf(control) == label &&
             (!done || done());
    };
    if (!waitFor(ready))
      return false;
    Sleep(300);
    return waitFor(ready);
  }
  // A key pressed and released, as the keyboard sends it to the control with the focus.
  void key(WPARAM code, bool alt = false) {
    HWND target = focused();
    const LPARAM context = alt ? 0x20000000 : 0;
    PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, code, 1 | context);
    PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, code, 1 | context | 0xC0000000);
  }

  HWND window = nullptr;
  DWORD pid = 0;
  UniqueHandle process;
};

// Starts the command line with TMP and TEMP set to the folder; empty on failure.
UniqueProcessInformation start(const std::wstring &commandLine, const std::string &temp) {
  std::wstring line = commandLine;
  std::wstring environment = environmentWithTemp(temp);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  UniqueProcessInformation process;
  if (!startProcess(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr,
                    &startup, process.put()))
    return {};
  return process;
}

std::wstring sampleCommand(const char *arguments = "") {
  return L"\"" + wide(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe")) + L"\" " + wide(arguments);
}

bool exists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring uninstallString() {
  wchar_t data[4096] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString", RRF_RT_REG_SZ, nullptr, data, &bytes) !=
      ERROR_SUCCESS)
    return L"";
  return data;
}

// A run left on a page by a failed step ends with the test. It is ended through the handle of
// its start: once the run has ended, its id may be another process's (a test program that
// another test starts meanwhile).
struct EndsWithTheTest {
  UniqueProcessInformation run;
  ~EndsWithTheTest() {
    if (run)
      TerminateProcess(run.process(), 1);
  }
  DWORD pid() const { return run.get().dwProcessId; }
};

struct CleanMachine {
  CleanMachine() { removeFromMachine(); }
  ~CleanMachine() { removeFromMachine(); }
};

} // namespace

// Runs the UninstallString as a person does: its window, Next through the pages, Finish.
void uninstallThroughThePages(const std::wstring &command, const std::string &folder) {
  ScratchFolder uninstallTemp;
  ASSERT_TRUE(start(command + L" -debug=1", uninstallTemp.path()));
  InstallerWindow removal;
  // The uninstaller's caption says that it removes, not the installation's "setup".
  ASSERT_TRUE(removal.find(0, kRemovalTitle)) << "the uninstaller window did not appear";
  ASSERT_TRUE(removal.shows(L"Remove Quirn Sample Product"));
  ASSERT_TRUE(removal.press(L"&Next"));
  ASSERT_TRUE(removal.shows(L"Removing Quirn Sample Product"));
  ASSERT_TRUE(removal.press(L"&Next", [&] { return !exists(folder + "\\readme.txt"); }))
      << testsupport::readWholeFile(uninstallTemp.file("installer_debug.log"));
  ASSERT_TRUE(removal.shows(L"Removal complete"));
  ASSERT_TRUE(removal.press(L"&Finish"));
  EXPECT_EQ(removal.exitCode(), 0) << testsupport::readWholeFile(uninstallTemp.file("installer_debug.log"));
}

namespace {

// The install folder as the user had it before the product: a settings file of the user's own
// in bin, which the product replaces; `before` receives its contents.
const char kUserSettings[] = "[user]\r\ntheme=own\r\n";
void giveTheUserASettingsFile(const std::string &folder, std::map<std::string, std::string> &before) {
  ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(wide(folder + "\\bin").c_str(), nullptr));
  ASSERT_TRUE(testsupport::writeWholeFile(folder + "\\bin\\settings.ini", kUserSettings));
  before = testsupport::folderContents(folder);
}

// The Uninstall entry's pages then leave the folder as the user had it and nothing of the product.
void uninstallLeavesTheFolderAsBefore(const std::string &folder, const std::map<std::string, std::string> &before) {
  std::wstring uninstall = uninstallString();
  ASSERT_FALSE(uninstall.empty()) << "the Uninstall entry is there";
  uninstallThroughThePages(uninstall, folder);
  EXPECT_EQ(testsupport::folderContents(folder), before) << "the user's settings file is back, nothing else is left";
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));
}

} // namespace

// Next through the pages installs the product; its UninstallString, without -auto, walks the
// uninstall pages the same way and leaves the machine clean.
TEST(GraphicalRun, InstallsAndUninstallsThroughThePages) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  const std::string folder = installFolder();
  ASSERT_TRUE(start(sampleCommand("-debug=1"), temp.path()));
  InstallerWindow setup;
  ASSERT_TRUE(setup.find()) << "the installer window did not appear";
  ASSERT_TRUE(setup.shows(L"Welcome to the Quirn Sample Product setup"));
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  EXPECT_TRUE(setup.shows(wide(folder))) << "the install folder field shows the default";
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
  // Next is disabled while the copy runs and comes back when it is done.
  ASSERT_TRUE(setup.press(L"&Next", [&] { return exists(folder + "\\uninstall.bak"); }));
  // The registration page passes by itself.
  ASSERT_TRUE(setup.shows(L"Setup complete"));
  ASSERT_TRUE(setup.press(L"&Finish"));
  std::string log = testsupport::readWholeFile(temp.file("installer_debug.log"));
  ASSERT_EQ(setup.exitCode(), 0) << log;
  EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;

  EXPECT_TRUE(exists(folder + "\\readme.txt"));
  EXPECT_TRUE(exists(folder + "\\bin\\settings.ini"));
  EXPECT_TRUE(exists(folder + "\\bin\\notes.txt")) << "the extras are checked by default";
  EXPECT_TRUE(exists(folder + "\\QuirnSampleUninstall.exe"));
  EXPECT_TRUE(exists(shortcutFile()));
  EXPECT_TRUE(keyExists(kProductKey));
  std::wstring command = uninstallString();
  ASSERT_FALSE(command.empty()) << "the Uninstall entry is there";

  uninstallThroughThePages(command, folder);
  EXPECT_FALSE(exists(folder)) << "the installation folder is removed with everything in it";
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));
}

// On the options page the install folder is typed anew and the extras are cleared: the files
// land in the typed folder and the extras stay out; the uninstaller removes them from there.
TEST(GraphicalRun, OptionsPageChoosesTheFolderAndLeavesOutTheExtras) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  const std::string folder = shellFolder(CSIDL_PROGRAM_FILES) + "\\Quirn Chosen Place";
  testsupport::removeTree(wide(folder));
  struct RemovedWithTheTest {
    std::wstring folder;
    ~RemovedWithTheTest() { testsupport::removeTree(folder); }
  } removed{wide(folder)};
  EndsWithTheTest ends{start(sampleCommand("-debug=1"), temp.path())};
  ASSERT_TRUE(ends.run);
  const DWORD pid = ends.pid();
  InstallerWindow setup;
  ASSERT_TRUE(setup.find(pid)) << "the installer window did not appear";
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  ASSERT_TRUE(setup.shows(wide(installFolder())));
  // The folder field's text selected and typed over key by key, and the check box clicked.
  HWND edit = visibleEdit(setup.window, wide(installFolder()));
  ASSERT_NE(edit, nullptr);
  const std::wstring typed = wide(folder);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  for (wchar_t key : typed)
    SendMessageW(edit, WM_CHAR, key, 1);
  ASSERT_TRUE(waitFor([&] { return controlText(edit) == typed; }));
  ASSERT_TRUE(setup.press(L"Install the extras (notes)"));
  ASSERT_TRUE(waitFor([&] {
    return SendMessageW(visibleChild(setup.window, L"Install the extras (notes)"), BM_GETCHECK, 0, 0) == BST_UNCHECKED;
  }));
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
  ASSERT_TRUE(setup.press(L"&Next", [&] { return exists(folder + "\\uninstall.bak"); }));
  ASSERT_TRUE(setup.shows(L"Setup complete"));
  ASSERT_TRUE(setup.press(L"&Finish"));
  std::string log = testsupport::readWholeFile(temp.file("installer_debug.log"));
  ASSERT_EQ(setup.exitCode(), 0) << log;

  EXPECT_TRUE(exists(folder + "\\readme.txt"));
  EXPECT_TRUE(exists(folder + "\\bin\\settings.ini"));
  EXPECT_TRUE(exists(folder + "\\QuirnSampleUninstall.exe"));
  EXPECT_FALSE(exists(folder + "\\bin\\notes.txt")) << "the unchecked component is not installed";
  EXPECT_FALSE(exists(installFolder())) << "nothing goes to the default folder";
  std::wstring command = uninstallString();
  ASSERT_NE(command.find(typed), std::wstring::npos) << narrow(command.c_str());

  uninstallThroughThePages(command, folder);
  EXPECT_FALSE(exists(folder)) << "the chosen folder is removed with everything in it";
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));
}

// A folder typed on the options page that cannot be used (a file of the user's has its name) is
// refused there: a message box names it and says why, the page stays, and nothing is installed.
TEST(GraphicalRun, AFolderThatCannotBeUsedIsRefusedOnItsPage) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  ScratchFolder place;
  const std::string blocker = place.file("Quirn Chosen Place");
  ASSERT_TRUE(testsupport::writeWholeFile(blocker, "a file of the user's"));
  EndsWithTheTest ends{start(sampleCommand("-debug=1"), temp.path())};
  ASSERT_TRUE(ends.run);
  const DWORD pid = ends.pid();
  InstallerWindow setup;
  ASSERT_TRUE(setup.find(pid)) << "the installer window did not appear";
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  ASSERT_TRUE(setup.shows(wide(installFolder())));
  HWND edit = visibleEdit(setup.window, wide(installFolder()));
  ASSERT_NE(edit, nullptr);
  const std::wstring typed = wide(blocker + "\\Product");
  SendMessageW(edit, EM_SETSEL, 0, -1);
  for (wchar_t key : typed)
    SendMessageW(edit, WM_CHAR, key, 1);
  ASSERT_TRUE(waitFor([&] { return controlText(edit) == typed; }));
  ASSERT_TRUE(setup.press(L"&Next"));
  HWND box = messageBoxOf(pid);
  ASSERT_NE(box, nullptr) << "no message box\n" << testsupport::readDebugLogs(temp.path());
  EXPECT_NE(childContaining(box, L"cannot be used"), nullptr);
  EXPECT_NE(childContaining(box, wide(blocker) + L" is in the way"), nullptr) << "the file and the reason";
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(waitFor([&] { return !IsWindow(box); }));
  EXPECT_TRUE(setup.shows(L"Where and what to install")) << "the page stays";
  EXPECT_EQ(visibleChild(setup.window, L"Installing Quirn Sample Product"), nullptr);
  EXPECT_FALSE(exists(installFolder()));
  EXPECT_FALSE(keyExists(kUninstallKey));
  EXPECT_EQ(testsupport::readWholeFile(blocker), "a file of the user's");
}

// Cancel on the first page covers it with the exit confirmation: No brings the page back with
// its buttons, Yes ends the run with a non-zero code and nothing installed.
TEST(GraphicalRun, CancelConfirmedOnTheExitPageInstallsNothing) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  ASSERT_TRUE(start(sampleCommand(), temp.path()));
  InstallerWindow setup;
  ASSERT_TRUE(setup.find());
  ASSERT_TRUE(setup.press(L"&Cancel"));
  ASSERT_TRUE(setup.shows(L"Leave the setup?"));
  EXPECT_EQ(visibleChild(setup.window, L"&Next"), nullptr) << "the page is covered";
  ASSERT_TRUE(setup.press(L"&No"));
  ASSERT_TRUE(setup.shows(L"Welcome to the Quirn Sample Product setup"));
  EXPECT_TRUE(setup.shows(L"&Next"));
  EXPECT_TRUE(setup.shows(L"&Cancel"));
  EXPECT_EQ(visibleChild(setup.window, L"&Yes"), nullptr);

  ASSERT_TRUE(setup.press(L"&Cancel"));
  ASSERT_TRUE(setup.press(L"&Yes"));
  long code = setup.exitCode();
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1000) << "the run ended";
  EXPECT_FALSE(exists(installFolder()));
  EXPECT_FALSE(keyExists(kUninstallKey));
}

// The copy page entered a second time copies again over the first copy, whether Back on the copy
// page and Next bring the user onto it or Back from the page after it; the entry's uninstallation
// then leaves the folder as the user had it (the user's own settings file back) and nothing of
// the product.
TEST(GraphicalRun, CopyPageEnteredAgainThenOneUninstallationLeavesTheMachineAsBefore) {
  struct Row {
    const char *name;
    const char *installer;
    bool pageAfterTheCopy; // else the copy page offers Back
  } rows[] = {
      {"Back on the copy page, then Next onto it", QUIRN_PAYLOADS_DIR "/xml-back-onto-copy-setup.exe", false},
      {"Back onto the copy page from the page after it", QUIRN_PAYLOADS_DIR "/xml-back-after-copy-setup.exe", true},
  };
  MachineLock lock;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CleanMachine clean;
    ScratchFolder temp;
    const std::string folder = installFolder();
    std::map<std::string, std::string> before;
    ASSERT_NO_FATAL_FAILURE(giveTheUserASettingsFile(folder, before));
    const std::wstring command = L"\"" + wide(testsupport::windowsPath(row.installer)) + L"\" -debug=1";
    EndsWithTheTest ends{start(command, temp.path())};
    ASSERT_TRUE(ends.run);
    const DWORD pid = ends.pid();
    // How many copies have ended without error, as the debug log tells.
    auto copiesDone = [&] {
      std::string log = testsupport::readDebugLogs(temp.path());
      int count = 0;
      for (size_t at = log.find("No errors occurred."); at != std::string::npos;
           at = log.find("No errors occurred.", at + 1))
        ++count;
      return count;
    };
    InstallerWindow setup;
    ASSERT_TRUE(setup.find(pid)) << "the installer window did not appear";
    ASSERT_TRUE(setup.press(L"&Next"));
    ASSERT_TRUE(setup.shows(L"Where and what to install"));
    ASSERT_TRUE(setup.press(L"&Next"));
    ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
    if (row.pageAfterTheCopy) {
      ASSERT_TRUE(setup.press(L"&Next", [&] { return copiesDone() == 1; })) << testsupport::readDebugLogs(temp.path());
      ASSERT_TRUE(setup.shows(L"The files are in place"));
      ASSERT_TRUE(setup.press(L"&Back"));
    } else {
      ASSERT_TRUE(setup.press(L"&Back", [&] { return copiesDone() == 1; })) << testsupport::readDebugLogs(temp.path());
      ASSERT_TRUE(setup.shows(L"Where and what to install"));
      ASSERT_TRUE(setup.press(L"&Next"));
    }
    ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
    ASSERT_TRUE(setup.press(L"&Next", [&] { return copiesDone() == 2; })) << testsupport::readDebugLogs(temp.path());
    if (row.pageAfterTheCopy) {
      ASSERT_TRUE(setup.shows(L"The files are in place"));
      ASSERT_TRUE(setup.press(L"&Next"));
    }
    ASSERT_TRUE(setup.shows(L"Setup complete"));
    ASSERT_TRUE(setup.press(L"&Finish"));
    std::string log = testsupport::readDebugLogs(temp.path());
    ASSERT_EQ(setup.exitCode(), 0) << log;
    EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
    EXPECT_NE(log.find("Uninstalling the earlier installation recorded in " + folder + "\\uninstall.log"),
              std::string::npos)
        << log;
    EXPECT_NE(testsupport::readWholeFile(folder + "\\bin\\settings.ini"), kUserSettings);

    ASSERT_NO_FATAL_FAILURE(uninstallLeavesTheFolderAsBefore(folder, before));
  }
}

// Escape on the copy page while the copy runs, then Yes on the exit confirmation: the run ends
// cancelled (1602) with everything it did undone, the user's settings file back and its working
// log and backup gone; the next run into the folder installs, and its uninstallation completes.
TEST(GraphicalRun, CancelDuringTheCopyIsUndoneAndTheNextRunInstalls) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  const std::string folder = installFolder();
  std::map<std::string, std::string> before;
  ASSERT_NO_FATAL_FAILURE(giveTheUserASettingsFile(folder, before));
  const std::wstring command =
      L"\"" + wide(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/xml-cancel-copy-setup.exe")) + L"\"";
  // Each file of the copy waits a moment first, so that the cancel comes while the copy runs; the
  // debug log names each file written.
  SetEnvironmentVariableA("QUIRN_PAUSE_AT", "file-begun:600");
  EndsWithTheTest ends{start(command + L" -debug=3", temp.path())};
  SetEnvironmentVariableA("QUIRN_PAUSE_AT", nullptr);
  ASSERT_TRUE(ends.run);
  const DWORD pid = ends.pid();
  InstallerWindow setup;
  ASSERT_TRUE(setup.find(pid)) << "the installer window did not appear";
  ASSERT_TRUE(setup.shows(L"Welcome to the Quirn Sample Product setup"));
  ASSERT_TRUE(setup.focusOn(L"&Next"));
  setup.key(VK_RETURN);
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  ASSERT_TRUE(setup.focusOn(L"&Next"));
  setup.key(VK_RETURN);
  ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
  // The user's file is replaced (saved into the working backup first) before the cancel. The debug
  // log tells it: a test that opened the file to look would keep the installer from moving the new
  // one over it.
  const std::string replaced = "+ Creating file \"" + folder + "\\bin\\settings.ini\" (size = ";
  ASSERT_TRUE(waitFor([&] { return testsupport::readDebugLogs(temp.path()).find(replaced) != std::string::npos; }))
      << testsupport::readDebugLogs(temp.path());
  ASSERT_NE(testsupport::readWholeFile(folder + "\\bin\\settings.ini"), kUserSettings)
      << testsupport::readDebugLogs(temp.path());
  ASSERT_TRUE(waitFor([&] { return setup.focused() != nullptr; }));
  setup.key(VK_ESCAPE);
  ASSERT_TRUE(setup.shows(L"Leave the setup?")) << testsupport::readDebugLogs(temp.path());
  ASSERT_TRUE(setup.focusOn(L"&No"));
  setup.key('Y', true);
  const long code = setup.exitCode();
  std::string log = testsupport::readDebugLogs(temp.path());
  EXPECT_EQ(code, 1602) << log;
  EXPECT_NE(log.find("Installation cancelled: undoing the files copied so far"), std::string::npos) << log;
  EXPECT_EQ(log.find("+ Creating file \"" + folder + "\\QuirnSampleUninstall.exe\""), std::string::npos)
      << "the copy stopped before its last file\n"
      << log;
  EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_FALSE(exists(folder + "\\uninstall.log.pending"));
  EXPECT_FALSE(exists(folder + "\\uninstall.bak.pending"));
  EXPECT_EQ(testsupport::folderContents(folder), before) << "the user's settings file is back, nothing else is left";
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));

  ScratchFolder againTemp;
  EndsWithTheTest endsAgain{start(command + L" -debug=1", againTemp.path())};
  ASSERT_TRUE(endsAgain.run);
  const DWORD again = endsAgain.pid();
  InstallerWindow second;
  ASSERT_TRUE(second.find(again)) << "the installer window did not appear";
  ASSERT_TRUE(second.press(L"&Next"));
  ASSERT_TRUE(second.shows(L"Where and what to install"));
  ASSERT_TRUE(second.press(L"&Next"));
  ASSERT_TRUE(second.shows(L"Installing Quirn Sample Product"));
  ASSERT_TRUE(second.press(L"&Next", [&] { return exists(folder + "\\uninstall.bak"); }))
      << testsupport::readDebugLogs(againTemp.path());
  ASSERT_TRUE(second.shows(L"Setup complete"));
  ASSERT_TRUE(second.press(L"&Finish"));
  log = testsupport::readDebugLogs(againTemp.path());
  ASSERT_EQ(second.exitCode(), 0) << log;
  EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_TRUE(exists(folder + "\\copies\\copy30.txt"));
  EXPECT_NE(testsupport::readWholeFile(folder + "\\bin\\settings.ini"), kUserSettings);

  uninstallLeavesTheFolderAsBefore(folder, before);
}

namespace {

// The product as the machine holds it: every file below its folder with its bytes (a large one by
// its size and a hash of them), the shortcut, the product's key and the entry's command.
std::map<std::string, std::string> productOnTheMachine(const std::string &folder) {
  std::map<std::string, std::string> state = testsupport::folderContents(folder);
  for (auto &file : state)
    if (file.second.size() > 200)
      file.second =
          std::to_string(file.second.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(file.second));
  state["shortcut"] = exists(shortcutFile()) ? "there" : "<none>";
  state["key"] = keyExists(kProductKey) ? "there" : "<none>";
  state["entry"] = narrow(uninstallString().c_str());
  return state;
}

enum class Close { kCancelButton, kCloseBox, kNoThenCloseAfterTheCopy, kCloseOnTheFinishPage };

struct CloseRow {
  const char *name;
  Close close;
};

void PrintTo(const CloseRow &row, std::ostream *out) { *out << row.name; }

class GraphicalReinstall : public ::testing::TestWithParam<CloseRow> {};

} // namespace

// A reinstallation over the installed product (with a file of the user's in a folder it made)
// cancelled while it copies, by the copy page's Cancel or the window's close box, and Yes: the run
// ends cancelled (1602) and the product the user had is there again, every file with its bytes,
// its shortcut, key and entry, whose uninstallation leaves only the user's file. While the
// confirmation is shown the copy holds; No lets it go on, and closing the window once the copy
// has succeeded, or on the Finish page, finishes the installation: the run ends 0, with the entry.
TEST_P(GraphicalReinstall, CancelledInItsCopyLeavesTheProductAndClosedAfterItFinishes) {
  const CloseRow &row = GetParam();
  MachineLock lock;
  const std::string folder = installFolder();
  const std::string installer = testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/xml-cancel-copy-setup.exe");
  const std::wstring command = L"\"" + wide(installer) + L"\"";
  const char kUsersFile[] = "the user's own copy";
  CleanMachine clean;
  {
    ScratchFolder firstTemp;
    ASSERT_EQ(runCommandLine("\"" + installer + "\" -auto -debug=1", firstTemp.path()), 0)
        << testsupport::readDebugLogs(firstTemp.path());
  }
  ASSERT_TRUE(testsupport::writeWholeFile(folder + "\\copies\\mine.txt", kUsersFile));
  const std::map<std::string, std::string> before = productOnTheMachine(folder);
  ASSERT_NE(before.at("entry"), "");

  ScratchFolder temp;
  // Each file of the copy waits a moment first, so that the cancel comes while the copy runs.
  SetEnvironmentVariableA("QUIRN_PAUSE_AT", "file-begun:600");
  EndsWithTheTest ends{start(command + L" -debug=1", temp.path())};
  SetEnvironmentVariableA("QUIRN_PAUSE_AT", nullptr);
  ASSERT_TRUE(ends.run);
  const DWORD pid = ends.pid();
  InstallerWindow setup;
  ASSERT_TRUE(setup.find(pid)) << "the installer window did not appear";
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
  if (row.close != Close::kCloseOnTheFinishPage) {
    // The earlier installation is removed and the new copy has begun.
    ASSERT_TRUE(waitFor([&] {
      return testsupport::readDebugLogs(temp.path()).find("Copying the files") != std::string::npos;
    })) << testsupport::readDebugLogs(temp.path());
    if (row.close == Close::kCloseBox) {
      PostMessageW(setup.window, WM_CLOSE, 0, 0);
    } else {
      ASSERT_TRUE(setup.press(L"&Cancel"));
    }
    ASSERT_TRUE(setup.shows(L"Leave the setup?")) << testsupport::readDebugLogs(temp.path());
    // The copy holds while the question is open: the file it was on is the last one placed.
    Sleep(1500);
    const size_t placed = testsupport::folderContents(folder).size();
    Sleep(2000);
    EXPECT_EQ(testsupport::folderContents(folder).size(), placed) << "the copy went on under the confirmation";
    EXPECT_FALSE(exists(folder + "\\copies\\copy1.txt")) << "the copy has not ended";
  }
  if (row.close == Close::kCancelButton || row.close == Close::kCloseBox) {
    ASSERT_TRUE(setup.press(L"&Yes"));
    const long code = setup.exitCode();
    const std::string log = testsupport::readDebugLogs(temp.path());
    EXPECT_EQ(code, 1602) << log;
    EXPECT_NE(log.find("The earlier installation is back"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
    EXPECT_EQ(productOnTheMachine(folder), before) << log;
  } else {
    if (row.close == Close::kNoThenCloseAfterTheCopy) {
      ASSERT_TRUE(setup.press(L"&No"));
      ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
      // The copy goes on to its end: Next is enabled again.
      ASSERT_TRUE(setup.enabled(L"&Next"));
      ASSERT_TRUE(
          waitFor([&] { return exists(folder + "\\uninstall.bak") && !exists(folder + "\\uninstall.log.pending"); }));
      PostMessageW(setup.window, WM_CLOSE, 0, 0);
      ASSERT_TRUE(setup.shows(L"Leave the setup?"));
      ASSERT_TRUE(setup.press(L"&Yes"));
    } else {
      ASSERT_TRUE(setup.press(L"&Next", [&] { return exists(folder + "\\uninstall.bak"); }));
      ASSERT_TRUE(setup.shows(L"Setup complete"));
      PostMessageW(setup.window, WM_CLOSE, 0, 0);
      // The Finish page has no Cancel: a message box asks, and says that the product stays.
      HWND box = messageBoxOf(pid);
      ASSERT_NE(box, nullptr) << "no question";
      EXPECT_NE(childContaining(box, L"Quirn Sample Product is installed"), nullptr) << "the question's text";
      PostMessageW(box, WM_COMMAND, IDYES, 0);
    }
    const long code = setup.exitCode();
    const std::string log = testsupport::readDebugLogs(temp.path());
    EXPECT_EQ(code, 0) << log;
    EXPECT_EQ(log.find("ERROR: "), std::string::npos) << log;
    std::map<std::string, std::string> now = productOnTheMachine(folder);
    EXPECT_EQ(now.count("copies\\copy30.txt"), 1u);
    EXPECT_EQ(now["copies\\mine.txt"], kUsersFile);
    EXPECT_EQ(now["shortcut"], "there");
    EXPECT_EQ(now["key"], "there");
    EXPECT_FALSE(exists(folder + "\\uninstall.log.pending"));
  }
  // The entry's uninstallation, through its pages, leaves the user's file and nothing else.
  const std::wstring uninstall = uninstallString();
  ASSERT_FALSE(uninstall.empty()) << "the Uninstall entry is there";
  ASSERT_NO_FATAL_FAILURE(uninstallThroughThePages(uninstall, folder));
  EXPECT_EQ(testsupport::folderContents(folder),
            (std::map<std::string, std::string>{{"copies\\", ""}, {"copies\\mine.txt", kUsersFile}}));
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));
}

const CloseRow kCloseRows[] = {
    {"CancelOnTheCopyPage", Close::kCancelButton},
    {"CloseBoxDuringTheCopy", Close::kCloseBox},
    {"NoThenCloseBoxAfterTheCopy", Close::kNoThenCloseAfterTheCopy},
    {"CloseBoxOnTheFinishPage", Close::kCloseOnTheFinishPage},
};

INSTANTIATE_TEST_SUITE_P(Rows, GraphicalReinstall, ::testing::ValuesIn(kCloseRows),
                         [](const ::testing::TestParamInfo<CloseRow> &info) { return std::string(info.param.name); });

namespace {

// The system's text for an error code, as the installer quotes it, without its final stop.
std::wstring systemText(DWORD code) {
  wchar_t text[512] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
  std::wstring reason = text;
  while (!reason.empty() && (iswspace(reason.back()) || reason.back() == L'.'))
    reason.pop_back();
  return reason;
}

bool containsIgnoringCase(const std::wstring &text, const std::wstring &piece) {
  auto lower = [](std::wstring value) {
    for (wchar_t &c : value)
      c = towlower(c);
    return value;
  };
  return lower(text).find(lower(piece)) != std::wstring::npos;
}

// The texts of a window and its children, one a line, as a person reads a message box.
std::wstring textsOf(HWND window) {
  std::wstring texts = controlText(window);
  findChild(window, [&](HWND child) {
    texts += L"\n" + controlText(child);
    return false;
  });
  return texts;
}

// The access of everyone to a key set to read only, or back to all; false when it could not be.
bool setKeyReadOnly(const wchar_t *key, bool readOnly) {
  UniqueKey opened;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, WRITE_DAC | KEY_WOW64_64KEY, opened.put()) != ERROR_SUCCESS)
    return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(readOnly ? L"D:P(A;;KR;;;WD)" : L"D:P(A;;KA;;;WD)",
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  const bool set = RegSetKeySecurity(opened.get(), DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return set;
}

enum class Cause { kNoDrive, kFileInTheWay, kHeldFile, kDiskFull, kEntryNotWritable };
enum class FrontEnd { kConsole, kAuto, kWindow };

struct CauseRow {
  const char *name;
  Cause cause;
};

struct FrontEndRow {
  const char *name;
  FrontEnd frontEnd;
};

class FailureCauses : public ::testing::TestWithParam<std::tuple<CauseRow, FrontEndRow>> {};

void PrintTo(const CauseRow &row, std::ostream *out) { *out << row.name; }
void PrintTo(const FrontEndRow &row, std::ostream *out) { *out << row.name; }

} // namespace

// Each cause of a failed run is said where the user of its front end looks, with the path and
// the system's reason: on the console of a run answered by typing, on standard error of an
// unattended run, in a message box before the window closes. The run ends 1603, and the machine
// keeps what it had: nothing of the product after a first installation, the earlier installation
// whole after a reinstallation. A folder that cannot be used is refused before anything changes.
TEST_P(FailureCauses, EachNamesItsPathAndReasonWhereTheUserLooks) {
  const CauseRow &row = std::get<0>(GetParam());
  const FrontEnd frontEnd = std::get<1>(GetParam()).frontEnd;
  MachineLock lock;
  CleanMachine clean;
  const std::string folder = installFolder();
  std::string chosen;             // the folder typed or given; empty for the default
  std::vector<std::wstring> says; // the path and the reason
  bool reinstall = false;
  bool refusedOnItsPage = false;
  UniqueFileHandle held;
  ScratchFolder place;
  std::string filler;
  switch (row.cause) {
  case Cause::kNoDrive: {
    DWORD drives = GetLogicalDrives();
    char letter = 'Q';
    while (letter < 'Y' && (drives & (1u << (letter - 'A'))))
      ++letter;
    chosen = std::string(1, letter) + ":\\Quirn Sample";
    says = {wide(chosen), L"the drive " + wide(chosen.substr(0, 2)) + L" is not there"};
    refusedOnItsPage = true;
    break;
  }
  case Cause::kFileInTheWay:
    // A file of the user's where the product makes its bin folder.
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    ASSERT_TRUE(testsupport::writeWholeFile(folder + "\\bin", "the user's own file"));
    says = {wide(folder + "\\bin"), L"in the way"};
    break;
  case Cause::kHeldFile:
    reinstall = true;
    says = {wide(folder + "\\readme.txt"), systemText(ERROR_SHARING_VIOLATION)};
    break;
  case Cause::kDiskFull: {
    const char *disk = getenv("QUIRN_FULL_DISK_DIR");
    if (!disk || !*disk)
      GTEST_SKIP() << "needs a small file system to fill: FailureCauses.DiskFullOnASmallFileSystem mounts one and "
                      "names it in QUIRN_FULL_DISK_DIR";
    chosen = std::string(disk) + "\\Quirn Sample";
    // The disk filled but for 1 MiB: the uninstaller, some MiB, does not fit.
    filler = std::string(disk) + "\\filler";
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(wide(disk).c_str(), &free, nullptr, nullptr));
    ASSERT_GT(free.QuadPart, 2u << 20);
    {
      UniqueFileHandle file(
          CreateFileW(wide(filler).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(file);
      std::string block(1 << 16, '\0');
      for (ULONGLONG left = free.QuadPart - (1u << 20); left > 0;) {
        DWORD piece = static_cast<DWORD>(left < block.size() ? left : block.size());
        DWORD written = 0;
        if (!WriteFile(file.get(), block.data(), piece, &written, nullptr) || written == 0)
          break;
        left -= written;
      }
    }
    says = {wide(chosen + "\\"), systemText(ERROR_DISK_FULL)};
    break;
  }
  case Cause::kEntryNotWritable:
    reinstall = true;
    says = {L"Uninstall\\Quirn Sample Product", systemText(ERROR_ACCESS_DENIED)};
    break;
  }
  struct Undo {
    std::string filler;
    bool entryLocked = false;
    ~Undo() {
      if (entryLocked)
        setKeyReadOnly(kUninstallKey, false);
      if (!filler.empty())
        DeleteFileW(wide(filler).c_str());
    }
  } undo{filler};

  std::map<std::string, std::string> before;
  if (reinstall) {
    ScratchFolder firstTemp;
    ASSERT_EQ(runCommandLine("\"" + testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe") + "\" -auto",
                             firstTemp.path()),
              0)
        << testsupport::readDebugLogs(firstTemp.path());
    before = productOnTheMachine(folder);
    if (row.cause == Cause::kHeldFile) {
      held.reset(CreateFileW(wide(folder + "\\readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held) << GetLastError();
    } else {
      ASSERT_TRUE(setKeyReadOnly(kUninstallKey, true));
      undo.entryLocked = true;
    }
  } else {
    before = testsupport::folderContents(folder);
  }

  ScratchFolder temp;
  std::wstring shown; // what the user was told
  long code = 0;
  const std::string installer = testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe");
  if (frontEnd == FrontEnd::kConsole) {
    // Typed: the folder (Return takes the default), then Return for every question after it.
    std::string typed = chosen + "\r\n";
    for (int i = 0; i < 10; ++i)
      typed += "\r\n";
    testsupport::ProcessResult run = testsupport::runCommandLine("\"" + installer + "\" -gui=0 -debug=1", typed,
                                                                 {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    code = run.exitCode;
    shown = wide(run.out + run.err);
  } else if (frontEnd == FrontEnd::kAuto) {
    std::vector<std::string> arguments = {"-auto", "-debug=1"};
    if (!chosen.empty())
      arguments.push_back("-VARIABLE_INSTALLDIR=" + chosen);
    testsupport::ProcessResult run =
        testsupport::runProcess(installer, arguments, {"TMP=" + temp.path(), "TEMP=" + temp.path()});
    code = run.exitCode;
    shown = wide(run.err);
  } else {
    EndsWithTheTest ends{start(sampleCommand("-debug=1"), temp.path())};
    ASSERT_TRUE(ends.run);
    const DWORD pid = ends.pid();
    InstallerWindow setup;
    ASSERT_TRUE(setup.find(pid)) << "the installer window did not appear";
    ASSERT_TRUE(setup.press(L"&Next"));
    ASSERT_TRUE(setup.shows(L"Where and what to install"));
    if (!chosen.empty()) {
      HWND edit = visibleEdit(setup.window, wide(folder));
      ASSERT_NE(edit, nullptr);
      const std::wstring typed = wide(chosen);
      SendMessageW(edit, EM_SETSEL, 0, -1);
      for (wchar_t key : typed)
        SendMessageW(edit, WM_CHAR, key, 1);
      ASSERT_TRUE(waitFor([&] { return controlText(edit) == typed; }));
    }
    ASSERT_TRUE(setup.press(L"&Next"));
    HWND box = messageBoxOf(pid);
    ASSERT_NE(box, nullptr) << "no message box\n" << testsupport::readDebugLogs(temp.path());
    shown = textsOf(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(box); }));
    if (refusedOnItsPage) {
      EXPECT_TRUE(setup.shows(L"Where and what to install")) << "the page stays";
      ASSERT_TRUE(setup.press(L"&Cancel"));
      ASSERT_TRUE(setup.press(L"&Yes"));
      code = setup.exitCode();
      EXPECT_EQ(code, 1602);
      code = 1603; // refused, then cancelled by the user
    } else {
      code = setup.exitCode();
    }
  }
  const std::string log = testsupport::readDebugLogs(temp.path());
  EXPECT_EQ(code, 1603) << narrow(shown.c_str()) << log;
  for (const std::wstring &piece : says)
    EXPECT_TRUE(containsIgnoringCase(shown, piece)) << "\"" << narrow(piece.c_str()) << "\" is not told in:\n"
                                                    << narrow(shown.c_str()) << "\n"
                                                    << log;
  // No text of success (the undo of the run's own copy may tell that it succeeded).
  for (const wchar_t *success : {L"installation was successful", L"is installed"})
    EXPECT_EQ(shown.find(success), std::wstring::npos) << narrow(shown.c_str());
  held.reset();
  if (reinstall) {
    if (undo.entryLocked) {
      ASSERT_TRUE(setKeyReadOnly(kUninstallKey, false));
      undo.entryLocked = false;
    }
    EXPECT_EQ(productOnTheMachine(folder), before) << "the earlier installation is whole\n" << log;
    EXPECT_EQ(runEntryCommandForItsChild(kUninstallKey), 0);
    EXPECT_FALSE(exists(folder));
  } else {
    EXPECT_EQ(testsupport::folderContents(folder), before) << "nothing of the product is left\n" << log;
    EXPECT_FALSE(keyExists(kUninstallKey));
    if (!chosen.empty()) {
      EXPECT_FALSE(exists(chosen)) << log;
    }
  }
  EXPECT_FALSE(exists(shortcutFile()));
}

const CauseRow kCauseRows[] = {
    {"NoSuchDrive", Cause::kNoDrive},
    {"FileInTheWayOfAFolder", Cause::kFileInTheWay},
    {"HeldFileInAReinstall", Cause::kHeldFile},
    {"DiskFull", Cause::kDiskFull},
    {"EntryNotWritable", Cause::kEntryNotWritable},
};
const FrontEndRow kFrontEnds[] = {
    {"Console", FrontEnd::kConsole},
    {"Auto", FrontEnd::kAuto},
    {"Window", FrontEnd::kWindow},
};

INSTANTIATE_TEST_SUITE_P(Rows, FailureCauses,
                         ::testing::Combine(::testing::ValuesIn(kCauseRows), ::testing::ValuesIn(kFrontEnds)),
                         [](const ::testing::TestParamInfo<std::tuple<CauseRow, FrontEndRow>> &info) {
                           return std::string(std::get<0>(info.param).name) + "In" + std::get<1>(info.param).name;
                         });

// The window closed once the copy has succeeded finishes the installation; an Uninstall entry
// that cannot be written then (its key turned read-only meanwhile) is told in a message box of its
// own, with the reason and the command that removes the product, and the run ends 1603.
TEST(GraphicalRun, ClosedAfterTheCopyAnEntryThatCannotBeWrittenIsToldInABox) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  const std::string folder = installFolder();
  EndsWithTheTest ends{start(sampleCommand("-debug=1"), temp.path())};
  ASSERT_TRUE(ends.run);
  const DWORD pid = ends.pid();
  struct EntryKey {
    ~EntryKey() {
      setKeyReadOnly(kUninstallKey, false);
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, 0);
    }
  } entryKey;
  InstallerWindow setup;
  ASSERT_TRUE(setup.find(pid)) << "the installer window did not appear";
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
  ASSERT_TRUE(setup.enabled(L"&Next"));
  ASSERT_TRUE(
      waitFor([&] { return exists(folder + "\\uninstall.bak") && !exists(folder + "\\uninstall.log.pending"); }));
  {
    UniqueKey made;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, made.put(), nullptr),
              ERROR_SUCCESS);
  }
  ASSERT_TRUE(setKeyReadOnly(kUninstallKey, true));
  PostMessageW(setup.window, WM_CLOSE, 0, 0);
  // The question is the exit confirmation page, or a message box where the page has no Cancel.
  HWND question = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (HWND window : topWindows(pid, nullptr))
      if (classOf(window) == L"#32770")
        question = window;
    return question || visibleChild(setup.window, L"Leave the setup?");
  }));
  if (question) {
    EXPECT_NE(childContaining(question, L"is installed"), nullptr) << narrow(textsOf(question).c_str());
    PostMessageW(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(question); }));
  } else {
    ASSERT_TRUE(setup.press(L"&Yes"));
  }
  HWND box = messageBoxOf(pid);
  ASSERT_NE(box, nullptr) << "no message box\n" << testsupport::readDebugLogs(temp.path());
  const std::wstring shown = textsOf(box);
  EXPECT_TRUE(containsIgnoringCase(shown, L"Uninstall entry could not be written")) << narrow(shown.c_str());
  EXPECT_TRUE(containsIgnoringCase(shown, systemText(ERROR_ACCESS_DENIED))) << narrow(shown.c_str());
  EXPECT_TRUE(containsIgnoringCase(shown, L"QuirnSampleUninstall.exe")) << narrow(shown.c_str());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(setup.exitCode(), 1603) << testsupport::readDebugLogs(temp.path());
}

// Return alone installs the sample: on every page the focus is on the default button, Next
// after the copy as well, and Return presses it.
TEST(GraphicalRun, ReturnAloneInstallsTheSample) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  const std::string folder = installFolder();
  EndsWithTheTest ends{start(sampleCommand("-debug=1"), temp.path())};
  ASSERT_TRUE(ends.run);
  const DWORD pid = ends.pid();
  InstallerWindow setup;
  ASSERT_TRUE(setup.find(pid));
  ASSERT_TRUE(setup.shows(L"Welcome to the Quirn Sample Product setup"));
  ASSERT_TRUE(setup.focusOn(L"&Next")) << "the focus is on the first page's Next";
  setup.key(VK_RETURN);
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  ASSERT_TRUE(setup.focusOn(L"&Next")) << "not on Back, the first button of the page";
  setup.key(VK_RETURN);
  ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
  ASSERT_TRUE(setup.focusOn(L"&Next", [&] { return exists(folder + "\\uninstall.bak"); }))
      << "Next takes the focus when the copy has enabled it";
  setup.key(VK_RETURN);
  ASSERT_TRUE(setup.shows(L"Setup complete"));
  ASSERT_TRUE(setup.focusOn(L"&Finish"));
  setup.key(VK_RETURN);
  std::string log = testsupport::readWholeFile(temp.file("installer_debug.log"));
  ASSERT_EQ(setup.exitCode(), 0) << log;
  EXPECT_TRUE(exists(folder + "\\readme.txt"));
  EXPECT_TRUE(exists(folder + "\\bin\\settings.ini"));
  EXPECT_TRUE(exists(folder + "\\QuirnSampleUninstall.exe"));
  EXPECT_TRUE(keyExists(kProductKey));
}

// Escape is the page's Cancel: it opens the exit confirmation with the focus on its default
// No; Escape there is No; Alt+Y answers Yes, and the run ends cancelled with nothing installed.
TEST(GraphicalRun, EscapeThenYesLeavesWithNothingInstalled) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  EndsWithTheTest ends{start(sampleCommand("-debug=1"), temp.path())};
  ASSERT_TRUE(ends.run);
  const DWORD pid = ends.pid();
  InstallerWindow setup;
  ASSERT_TRUE(setup.find(pid));
  ASSERT_TRUE(setup.shows(L"Welcome to the Quirn Sample Product setup"));
  ASSERT_TRUE(setup.focusOn(L"&Next"));
  setup.key(VK_ESCAPE);
  ASSERT_TRUE(setup.shows(L"Leave the setup?"));
  ASSERT_TRUE(setup.focusOn(L"&No"));
  setup.key(VK_ESCAPE);
  ASSERT_TRUE(setup.shows(L"Welcome to the Quirn Sample Product setup"))
      << testsupport::readWholeFile(temp.file("installer_debug.log"));
  ASSERT_TRUE(setup.focusOn(L"&Next")) << "back on the page, the focus is on its default button";
  setup.key(VK_ESCAPE);
  ASSERT_TRUE(setup.shows(L"Leave the setup?"));
  ASSERT_TRUE(setup.focusOn(L"&No"));
  setup.key('Y', true);
  EXPECT_EQ(setup.exitCode(), 1602);
  EXPECT_FALSE(exists(installFolder()));
  EXPECT_FALSE(keyExists(kUninstallKey));
}

// A damaged installer started by double-click says so in a message box, opens no window of
// its own and ends with the integrity code.
TEST(GraphicalRun, DamagedPayloadShowsAMessageAndNoWindow) {
  ScratchFolder temp;
  std::string image = testsupport::readWholeFile(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"));
  size_t at = image.find("<description>Quirn");
  ASSERT_NE(at, std::string::npos);
  image[at + 13] = 'K';
  std::string copy = temp.file("damaged-setup.exe");
  ASSERT_TRUE(testsupport::writeWholeFile(copy, image));
  const UniqueProcessInformation run = start(L"\"" + wide(copy) + L"\"", temp.path());
  ASSERT_TRUE(run);
  const DWORD pid = run.get().dwProcessId;
  HWND box = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (HWND window : topWindows(pid, nullptr))
      if (classOf(window) == L"#32770")
        box = window;
    return box != nullptr;
  })) << "no message box";
  EXPECT_NE(childContaining(box, L"The checksum of the installation does not match."), nullptr);
  EXPECT_TRUE(topWindows(pid, kTitle).empty()) << "no main window";
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(exitCodeOf(run.process()), -3);
}

namespace {

// The screenshot handshake with scripts/screenshots.sh: "NAME.ready" says the page is shown,
// the script answers with "NAME.png" once it has taken the picture of the display.
class ScreenshotFolder {
public:
  explicit ScreenshotFolder(const std::string &path) : path_(path) {}
  bool take(const std::string &name) {
    Sleep(500); // the page's last paint
    if (!testsupport::writeWholeFile(path_ + "\\" + name + ".ready", name))
      return false;
    return waitFor([&] { return exists(path_ + "\\" + name + ".png"); }, 30000);
  }

private:
  std::string path_;
};

} // namespace

// Walks every page of the sample for the README's pictures; only when the screenshot script
// runs it (QUIRN_SCREENSHOT_DIR names the folder of the handshake).
TEST(GraphicalRun, PageScreenshots) {
  const char *folder = getenv("QUIRN_SCREENSHOT_DIR");
  if (!folder || !*folder)
    GTEST_SKIP() << "only for scripts/screenshots.sh";
  ScreenshotFolder shots(folder);
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder temp;
  const std::string installed = installFolder();
  ASSERT_TRUE(start(sampleCommand(), temp.path()));
  InstallerWindow setup;
  ASSERT_TRUE(setup.find());
  ASSERT_TRUE(setup.shows(L"Welcome to the Quirn Sample Product setup"));
  ASSERT_TRUE(shots.take("1-welcome"));
  ASSERT_TRUE(setup.press(L"&Cancel"));
  ASSERT_TRUE(setup.shows(L"Leave the setup?"));
  ASSERT_TRUE(shots.take("2-exit-confirmation"));
  ASSERT_TRUE(setup.press(L"&No"));
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Where and what to install"));
  ASSERT_TRUE(shots.take("8-options"));
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Installing Quirn Sample Product"));
  ASSERT_TRUE(waitFor([&] { return exists(installed + "\\uninstall.bak"); }));
  ASSERT_TRUE(setup.enabled(L"&Next"));
  ASSERT_TRUE(shots.take("3-install-progress"));
  ASSERT_TRUE(setup.press(L"&Next"));
  ASSERT_TRUE(setup.shows(L"Setup complete"));
  ASSERT_TRUE(shots.take("4-finish"));
  ASSERT_TRUE(setup.press(L"&Finish"));
  ASSERT_EQ(setup.exitCode(), 0);

  ScratchFolder uninstallTemp;
  ASSERT_TRUE(start(uninstallString(), uninstallTemp.path()));
  InstallerWindow removal;
  ASSERT_TRUE(removal.find(0, kRemovalTitle));
  ASSERT_TRUE(removal.shows(L"Remove Quirn Sample Product"));
  ASSERT_TRUE(shots.take("5-uninstall-welcome"));
  ASSERT_TRUE(removal.press(L"&Next"));
  ASSERT_TRUE(removal.shows(L"Removing Quirn Sample Product"));
  ASSERT_TRUE(waitFor([&] { return !exists(installed + "\\readme.txt"); }));
  ASSERT_TRUE(removal.enabled(L"&Next"));
  ASSERT_TRUE(shots.take("6-uninstall-progress"));
  ASSERT_TRUE(removal.press(L"&Next"));
  ASSERT_TRUE(removal.shows(L"Removal complete"));
  ASSERT_TRUE(shots.take("7-uninstall-finish"));
  ASSERT_TRUE(removal.press(L"&Finish"));
  EXPECT_EQ(removal.exitCode(), 0);
}

// The pages are scaled once, by the front end, with a scale fixed at start-up: the manifest
// asks for system DPI awareness, so that the toolkit never rescales them on another monitor.
TEST(GraphicalRun, ManifestAsksForSystemDpiAwareness) {
  UniqueModule image(LoadLibraryExW(wide(testsupport::installerPath()).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(image.valid());
  HRSRC resource = FindResourceW(image.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(resource, nullptr);
  const char *bytes = static_cast<const char *>(LockResource(LoadResource(image.get(), resource)));
  std::string manifest(bytes, SizeofResource(image.get(), resource));
  image.reset();
  EXPECT_NE(manifest.find(">system</dpiAwareness>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("PerMonitor"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("/pm<"), std::string::npos) << manifest;
}
