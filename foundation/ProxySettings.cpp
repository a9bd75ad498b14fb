#include "foundation/ProxySettings.h"

#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/WinApi.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kInternetSettingsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct ScopedKey {
  HKEY key = nullptr;
  ~ScopedKey() {
    if (key)
      RegCloseKey(key);
  }
};

// A value of the key: its type and data. The error names the value as the registry reader does.
bool queryValue(ErrorRef &error, HKEY key, const char *name, DWORD *type, std::vector<BYTE> *data) {
  std::wstring wideName = wideString(name);
  DWORD size = 0;
  LONG status = RegQueryValueExW(key, wideName.c_str(), nullptr, type, nullptr, &size);
  if (status != ERROR_SUCCESS) {
    error = makeError("KUtils::readRegistryValue", static_cast<int>(status), "Error in registry value query of %s (%s)",
                      name, formatSystemError(static_cast<unsigned long>(status)).c_str());
    return false;
  }
  data->assign(static_cast<size_t>(size) + 2, 0); // room for a UTF-16 NUL behind a text
  status = RegQueryValueExW(key, wideName.c_str(), nullptr, type, data->data(), &size);
  if (status != ERROR_SUCCESS) {
    error = makeError("KUtils::readRegistryValue", static_cast<int>(status), "Error in registry value read of %s (%s)",
                      name, formatSystemError(static_cast<unsigned long>(status)).c_str());
    return false;
  }
  data->resize(static_cast<size_t>(size) + 2);
  (*data)[size] = 0;
  (*data)[size + 1] = 0;
  return true;
}

// A string value as UTF-8; null when it is missing or no string.
SharedString readString(HKEY key, const char *name) {
  ErrorRef ignored;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!queryValue(ignored, key, name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ))
    return SharedString();
  std::wstring text(reinterpret_cast<const wchar_t *>(data.data()));
  if (type == REG_EXPAND_SZ) {
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
      return SharedString();
    std::wstring expanded(needed, L'\0');
    ExpandEnvironmentStringsW(text.c_str(), &expanded[0], needed);
    text = expanded.c_str();
  }
  return WideNarrowString(text.c_str()).toSharedString();
}

SharedString withScheme(const char *hostAndPort) { return SharedString((std::string("http://") + hostAndPort).c_str()); }

void clearSettings(ProxySettings &settings) {
  settings.enabled = 0;
  settings.httpProxy.release();
  settings.httpsProxy.release();
  settings.ftpProxy.release();
  settings.bypassText.release();
  for (int i = 0; i < settings.bypassList.count; ++i)
    settings.bypassList[i].release();
  settings.bypassList.count = 0;
}

void applyProxyServer(ProxySettings &settings, const char *server) {
  // "https=b:443" alone is a list of one protocol too: '=' marks a list as well as ';'.
  if (!strchr(server, ';') && !strchr(server, '=')) {
    settings.httpProxy = withScheme(server);
    settings.httpsProxy = withScheme(server);
    settings.ftpProxy = withScheme(server);
    return;
  }
  DynArray<StringPair> pairs;
  splitKeyValueList(server, pairs, ";", '=', 0);
  for (int i = 0; i < pairs.count; ++i) {
    const char *name = pairs[i].first.c_str();
    const char *value = pairs[i].second.c_str();
    if (!name || !value || !*value)
      continue;
    if (_stricmp(name, "http") == 0)
      settings.httpProxy = withScheme(value);
    else if (_stricmp(name, "https") == 0)
      settings.httpsProxy = withScheme(value);
    else if (_stricmp(name, "ftp") == 0)
      settings.ftpProxy = withScheme(value);
  }
}

} // namespace

void loadProxySettings(ErrorRef &error, ProxySettings &settings, HKEY__ *root, const char *keyPath) {
  error.reset();
  clearSettings(settings);
  if (!keyPath || !*keyPath) {
    error = makeError("KUtils::RegistryKey::open", -1, "Can not key with empty sub key path");
    return;
  }
  ScopedKey key;
  LONG status = RegOpenKeyExW(root, wideString(keyPath).c_str(), 0, KEY_READ, &key.key);
  if (status != ERROR_SUCCESS) {
    key.key = nullptr;
    error = makeError("KUtils::RegistryKey::open", static_cast<int>(status), "Failed to open registry sub key: %s",
                      keyPath);
    return;
  }
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!queryValue(error, key.key, "ProxyEnable", &type, &data))
    return;
  DWORD enable = 0;
  if (type != REG_DWORD)
    return;
  memcpy(&enable, data.data(), sizeof enable);
  if (enable == 0)
    return;
  settings.enabled = 1;

  SharedString server = readString(key.key, "ProxyServer");
  if (server.c_str() && *server.c_str())
    applyProxyServer(settings, server.c_str());

  SharedString bypass = readString(key.key, "ProxyOverride");
  if (bypass.c_str() && *bypass.c_str()) {
    settings.bypassText = bypass;
    splitString(bypass.c_str(), ';', settings.bypassList, 0);
  }
}

void getSystemProxySettings(ErrorRef &error, ProxySettings &out, bool reload) {
  // Built on first use; its destruction is registered then and runs at exit.
  static ProxySettings settings;
  static bool loaded = false;
  error.reset();
  if (!loaded || reload) {
    loaded = true;
    loadProxySettings(error, settings, HKEY_CURRENT_USER, kInternetSettingsKey);
  }
  out.enabled = settings.enabled;
  out.httpProxy = settings.httpProxy;
  out.httpsProxy = settings.httpsProxy;
  out.ftpProxy = settings.ftpProxy;
  out.bypassText = settings.bypassText;
  for (int i = 0; i < out.bypassList.count; ++i)
    out.bypassList[i].release();
  out.bypassList.count = 0;
  for (int i = 0; i < settings.bypassList.count; ++i)
    out.bypassList.append(settings.bypassList[i]);
}
