#pragma once

#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

#include <cstdint>

struct HKEY__;

// The current user's Internet proxy: one proxy per protocol ("http://" host:port, null when
// none) and the addresses that bypass it.
struct ProxySettings {
  int32_t enabled = 0;
  SharedString httpProxy;
  SharedString httpsProxy;
  SharedString ftpProxy;
  SharedString bypassText;           // as stored in the registry
  DynArray<SharedString> bypassList; // bypassText split at ';'
};

// Fills `out` from the process-wide settings, read from the registry on first use or when
// reload is true. `error` is empty on success; only a failure to open the key or to read
// "ProxyEnable" is reported, and the cleared settings then stay loaded.
void getSystemProxySettings(ErrorRef &error, ProxySettings &out, bool reload);

// Reads the settings from the values "ProxyEnable", "ProxyServer" and "ProxyOverride" of
// root\keyPath into `settings` (cleared first). ProxyServer is either one proxy for every
// protocol or, when it holds ';' or '=', a list "name=host:port;..." of which http, https and
// ftp (any case) are taken.
void loadProxySettings(ErrorRef &error, ProxySettings &settings, HKEY__ *root, const char *keyPath);
