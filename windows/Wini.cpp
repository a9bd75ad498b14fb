#include "windows/Wini.h"

#include "foundation/SharedString.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <cstring>
#include <memory>
#include <string>

const wchar_t *const kUninstallKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

namespace {

// Owner of an open registry key.
class UniqueKey {
public:
  UniqueKey() = default;
  UniqueKey(const UniqueKey &) = delete;
  UniqueKey &operator=(const UniqueKey &) = delete;
  ~UniqueKey() { reset(); }
  HKEY get() const { return key_; }
  HKEY *put() {
    reset();
    return &key_;
  }
  void reset() {
    if (key_)
      RegCloseKey(key_);
    key_ = nullptr;
  }

private:
  HKEY key_ = nullptr;
};

// A REG_SZ or REG_EXPAND_SZ value of an open key as UTF-8; false when absent.
bool readStringValue(HKEY key, const wchar_t *name, std::string &out) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value[0]), &bytes) != ERROR_SUCCESS)
    return false;
  value.resize(wcslen(value.c_str()));
  WideNarrowString text(value.c_str());
  out = text.narrow() ? text.narrow() : "";
  return true;
}

} // namespace

Wini::Wini(int debugLevel, int guiValue, int ignoreErrorsValue)
    : startDebugLevel(debugLevel), gui(guiValue), ignoreErrors(ignoreErrorsValue) {}

int Wini::countMakerInstallations() {
  UniqueKey uninstall;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKeyPath, 0, KEY_READ, uninstall.put()) != ERROR_SUCCESS)
    return 0;
  int count = 0;
  for (DWORD i = 0;; ++i) {
    wchar_t subkey[256];
    DWORD length = 256;
    LONG rc = RegEnumKeyExW(uninstall.get(), i, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS)
      break;
    if (rc != ERROR_SUCCESS)
      continue;
    UniqueKey entry;
    if (RegOpenKeyExW(uninstall.get(), subkey, 0, KEY_READ, entry.put()) != ERROR_SUCCESS)
      continue;
    std::string publisher;
    if (readStringValue(entry.get(), L"Publisher", publisher) && publisher == "Quirn Software Ltd")
      ++count;
  }
  return count;
}

bool Wini::isApplicationRegistered(const char *applicationName, int flags) {
  char own[200];
  if (!applicationName) {
    if (getFullname(own, sizeof own) != 0)
      return false;
    applicationName = own;
  }
  std::wstring path = kUninstallKeyPath;
  WideNarrowString nameText(applicationName);
  path += L"\\";
  path += nameText.wide() ? nameText.wide() : L"";
  UniqueKey key;
  REGSAM access = KEY_READ | ((flags & 1) ? KEY_WOW64_32KEY : 0);
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key.put()) == ERROR_SUCCESS;
}

bool Wini::getApplicationActionLogPath(const char *applicationName, char *buffer, int size) {
  if (!applicationName || !buffer)
    return false;
  std::wstring path = kUninstallKeyPath;
  WideNarrowString nameText(applicationName);
  path += L"\\";
  path += nameText.wide() ? nameText.wide() : L"";
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return false;
  std::string command;
  if (!readStringValue(key.get(), L"UninstallString", command))
    return false;
  const char *marker = strstr(command.c_str(), "-uninstall=\"");
  if (!marker)
    return false;
  const char *start = marker + strlen("-uninstall=\"");
  const char *end = strchr(start, '"');
  if (!end)
    return false;
  std::string value(start, static_cast<size_t>(end - start));
  copyStringBounded(buffer, value.c_str(), size);
  return true;
}

void Wini::setConfigFilePath(const char *path) { copyStringBounded(configFilePath_, path ? path : "", 1560); }

bool Wini::getConfigFilePath(char *buffer, int size) {
  if (buffer && size > 0)
    copyStringBounded(buffer, configFilePath_, size);
  return true;
}

void Wini::createEmbeddedInstaller(ErrorRef &error, const InMemoryInstallationEntry &entry) {
  std::unique_ptr<Installer> child(new Wini(startDebugLevel, gui, ignoreErrors));
  commonInitEmbeddedInstaller(error, child, entry, 0);
}
