/*
 * Turns the registry's Internet proxy values into one URL per protocol and a bypass list, and
 * caches them for the process. loadProxySettings clears its target, opens the key and goes on to
 * the server and bypass texts only when the proxy is enabled. getSystemProxySettings runs it on
 * the cached settings when needed, then copies them into the caller's structure. The cache is
 * shared without a lock.
 */
#include "foundation/ProxySettings.h"

#include "foundation/Registry.h"
#include "foundation/TextUtils.h"
#include "foundation/WinApi.h"

#include <cstring>
#include <string>

namespace {

const char *const kInternetSettingsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A string value as UTF-8; null when it is missing or no string.
SharedString readString(const KUtils::RegistryKey &key, const char *name) {
  // The error stays local because a missing server or bypass text is an ordinary state, which the
  // caller sees as null.
  ErrorRef ignored;
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(ignored, key, name, value);
  SharedString text;
  if (ignored || value.getString(text) != 0)
    return SharedString();
  return text;
}

SharedString withScheme(const char *hostAndPort) {
  return SharedString((std::string("http://") + hostAndPort).c_str());
}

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
    // An entry without a value, such as "ftp=", leaves that protocol as clearSettings left it.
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
  KUtils::RegistryKey key;
  key.open(error, KUtils::RegistryKey(root), keyPath, KUtils::RegistryKey::kRead);
  if (error)
    return;
  KUtils::RegistryValue enable;
  KUtils::readRegistryValue(error, key, "ProxyEnable", enable);
  if (error)
    return;
  int32_t enabled = 0;
  // A value that is not a DWORD counts as switched off, not as an error; the texts are then not
  // read and the settings stay cleared.
  if (enable.getDword(&enabled) != 0 || enabled == 0)
    return;
  settings.enabled = 1;

  SharedString server = readString(key, "ProxyServer");
  if (server.c_str() && *server.c_str())
    applyProxyServer(settings, server.c_str());

  SharedString bypass = readString(key, "ProxyOverride");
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
    // Set before the load, so a failure is reported once; later calls return the cleared settings
    // without an error until `reload` asks again.
    loaded = true;
    loadProxySettings(error, settings, HKEY_CURRENT_USER, kInternetSettingsKey);
  }
  out.enabled = settings.enabled;
  out.httpProxy = settings.httpProxy;
  out.httpsProxy = settings.httpsProxy;
  out.ftpProxy = settings.ftpProxy;
  out.bypassText = settings.bypassText;
  // The copy also runs after a failed load, and the old entries go first because append adds to
  // what the list holds.
  for (int i = 0; i < out.bypassList.count; ++i)
    out.bypassList[i].release();
  out.bypassList.count = 0;
  for (int i = 0; i < settings.bypassList.count; ++i)
    out.bypassList.append(settings.bypassList[i]);
}
