#pragma once

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <string>
#include <vector>

// Shared pieces of the tests of the Windows actions.
namespace actiontest {

// A front end without a screen that records the details lines, the progress values and how
// often pending events were processed.
class RecordingUI : public enginetest::SilentUI {
public:
  void processPendingEvents() override { ++pendingEvents; }
  int setProgress(int percent) override {
    progress.push_back(percent);
    return 0;
  }
  int addDetailsText(const char *text, bool flush) override {
    details.push_back(std::string(text ? text : "<null>") + (flush ? " +flush" : ""));
    return 0;
  }

  std::vector<std::string> details;
  std::vector<int> progress;
  int pendingEvents = 0;
};

// A log sink without prefixes that keeps its complete lines.
using RecordingLog = enginetest::RecordingLog;

// A per-test key below HKCU\Software\QuirnTests, removed with its subtree before and after.
class TestRegistryKey {
public:
  explicit TestRegistryKey(const std::string &unique) : path("Software\\QuirnTests\\" + unique) { remove(); }
  ~TestRegistryKey() { remove(); }
  TestRegistryKey(const TestRegistryKey &) = delete;
  TestRegistryKey &operator=(const TestRegistryKey &) = delete;
  void remove() { RegDeleteTreeW(HKEY_CURRENT_USER, wide(path).c_str()); }
  static std::wstring wide(const std::string &text) { return testsupport::wide(text); }
  bool exists(const std::string &sub) const {
    UniqueKey key;
    std::string full = sub.empty() ? path : path + "\\" + sub;
    return RegOpenKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  }
  // The REG_SZ value's text, or "<none>".
  std::string text(const std::string &sub, const char *name) const {
    std::string full = sub.empty() ? path : path + "\\" + sub;
    wchar_t data[512];
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
      return "<none>";
    LONG status =
        RegQueryValueExW(key.get(), wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data), &size);
    key.reset();
    if (status != ERROR_SUCCESS)
      return "<none>";
    data[size / sizeof(wchar_t)] = L'\0';
    char out[1024];
    WideCharToMultiByte(CP_UTF8, 0, data, -1, out, sizeof out, nullptr, nullptr);
    return out;
  }
  void create(const std::string &sub) const {
    UniqueKey key;
    std::string full = sub.empty() ? path : path + "\\" + sub;
    RegCreateKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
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
