#pragma once

#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include <string>
#include <vector>

// Shared pieces of the tests of the Windows actions.
namespace actiontest {

// A front end without a screen that records the details lines, the progress values and how
// often pending events were processed.
class RecordingUI : public InstallerUI {
public:
  int startUI() override { return 0; }
  int finishUI() override { return 0; }
  int showDialog(int) override { return 0; }
  int showSubDialog(int, int) override { return 0; }
  void updateControlsState(int, int) override {}
  int updateDialog(int, int, int, bool) override { return 0; }
  int refreshFields(int, int) override { return 0; }
  void updateControlsVisibility() override {}
  void showPageControls(int, int, bool) override {}
  int beginDialog(int) override { return 0; }
  int beginSubDialog(int, int) override { return 0; }
  int endDialog(int) override { return 0; }
  int endSubDialog(int, int) override { return 0; }
  int clearTaskList() override { return 0; }
  int clearPage() override { return 0; }
  int keepControl(const char *) override { return 0; }
  int confirmCancel() override { return 0; }
  int enableControls(bool) override { return 0; }
  void processPendingEvents() override { ++pendingEvents; }
  int setProgress(int percent) override {
    progress.push_back(percent);
    return 0;
  }
  int setStatusText(const char *) override { return 0; }
  int updateUI() override { return 0; }
  int addDetailsText(const char *text, bool flush) override {
    details.push_back(std::string(text ? text : "<null>") + (flush ? " +flush" : ""));
    return 0;
  }
  void clearDetails() override {}
  int askConfirmation(const char *, int) override { return 0; }
  int isGraphical() override { return 0; }
  int isIgnoringErrors() override { return 0; }
  int setTaskStatus(const char *, const char *, int) override { return 0; }
  void setWindowState(int) override {}
  void setExitCode(int) override {}
  int showMessage(const char *, const char *, int, int) override { return 0; }

  std::vector<std::string> details;
  std::vector<int> progress;
  int pendingEvents = 0;
};

// A log sink without prefixes that keeps its complete lines.
class RecordingLog : public PConsole {
public:
  RecordingLog() { prefixFlags = 0; }
  void Write(const char *data, int length) override { text.append(data, static_cast<size_t>(length)); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      out.push_back(text.substr(start, end - start));
    return out;
  }
  bool has(const std::string &line) const {
    for (const std::string &l : lines())
      if (l == line)
        return true;
    return false;
  }
  std::string text;
};

// A per-test key below HKCU\Software\QuirnTests, removed with its subtree before and after.
class TestRegistryKey {
public:
  explicit TestRegistryKey(const std::string &unique) : path("Software\\QuirnTests\\" + unique) { remove(); }
  ~TestRegistryKey() { remove(); }
  TestRegistryKey(const TestRegistryKey &) = delete;
  TestRegistryKey &operator=(const TestRegistryKey &) = delete;
  void remove() { RegDeleteTreeW(HKEY_CURRENT_USER, wide(path).c_str()); }
  static std::wstring wide(const std::string &text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0)
      MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
  }
  bool exists(const std::string &sub) const {
    HKEY key = nullptr;
    std::string full = sub.empty() ? path : path + "\\" + sub;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }
  // The REG_SZ value's text, or "<none>".
  std::string text(const std::string &sub, const char *name) const {
    std::string full = sub.empty() ? path : path + "\\" + sub;
    wchar_t data[512];
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "<none>";
    LONG status = RegQueryValueExW(key, wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
      return "<none>";
    data[size / sizeof(wchar_t)] = L'\0';
    char out[1024];
    WideCharToMultiByte(CP_UTF8, 0, data, -1, out, sizeof out, nullptr, nullptr);
    return out;
  }
  void create(const std::string &sub) const {
    HKEY key = nullptr;
    std::string full = sub.empty() ? path : path + "\\" + sub;
    RegCreateKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (key)
      RegCloseKey(key);
  }
  const std::string path;
};

// The lines of a text file without their CR LF.
inline std::vector<std::string> fileLines(const std::string &path) {
  std::string text = testsupport::readWholeFile(path);
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out.push_back(line);
  }
  if (start < text.size())
    out.push_back(text.substr(start));
  return out;
}

} // namespace actiontest
