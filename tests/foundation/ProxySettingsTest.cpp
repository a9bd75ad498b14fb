/*
 * Tests how proxy settings are read from a registry key and split into one proxy per protocol and
 * a bypass list. Each case fills a key of its own under HKEY_CURRENT_USER, passes its path to
 * loadProxySettings and checks both the error and the settings. The loader has to clear old
 * settings first, on success and on failure. The last test instead reads the real system settings,
 * which are loaded once and then shared.
 */
#include "foundation/ProxySettings.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fresh key HKCU\Software\QuirnTests\<unique>, removed with its values at the end.
class TestKey {
public:
  // The counter separates keys made within one tick of GetTickCount, and the process number
  // separates test programs running side by side. The text is widened character by character,
  // which is right only for ASCII. A failure shows up through ok().
  TestKey() {
    path_ = "Software\\QuirnTests\\Proxy" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(GetTickCount()) + "_" + std::to_string(counter++);
    std::wstring wide(path_.begin(), path_.end());
    RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(), nullptr);
  }
  ~TestKey() {
    // The handle is closed first, so that no open key stands in the way of the deletion.
    key_.reset();
    std::wstring wide(path_.begin(), path_.end());
    RegDeleteTreeW(HKEY_CURRENT_USER, wide.c_str());
  }
  bool ok() const { return key_.valid(); }
  const std::string &path() const { return path_; }
  void setDword(const wchar_t *name, DWORD value) {
    RegSetValueExW(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
  }
  void setString(const wchar_t *name, const std::string &value, DWORD type = REG_SZ) {
    std::wstring wide(value.begin(), value.end());
    // The size is in bytes and includes the terminator, as the registry expects for text values.
    RegSetValueExW(key_.get(), name, 0, type, reinterpret_cast<const BYTE *>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }

private:
  static int counter;
  std::string path_;
  UniqueKey key_;
};
int TestKey::counter = 0;

// Spells out a null string so that the tables can tell "no proxy" from an empty text.
std::string text(const SharedString &s) { return s.c_str() ? s.c_str() : "(null)"; }

} // namespace

TEST(ProxySettings, ServerTextGivesOneProxyPerProtocol) {
  struct Row {
    const char *name;
    DWORD enable;
    const char *server; // null: no value
    const char *http;
    const char *https;
    const char *ftp;
  } rows[] = {
      {"one proxy for all", 1, "proxy:8080", "http://proxy:8080", "http://proxy:8080", "http://proxy:8080"},
      {"per protocol", 1, "http=a:80;https=b:443", "http://a:80", "http://b:443", "(null)"},
      {"one protocol without ';' is a list", 1, "https=b:443", "(null)", "http://b:443", "(null)"},
      {"names in any case, others ignored", 1, "HTTP=a:80;Ftp=c:21;socks=d:1", "http://a:80", "(null)", "http://c:21"},
      {"empty value ignored", 1, "http=;https=b:1", "(null)", "http://b:1", "(null)"},
      {"proxy off", 0, "proxy:8080", "(null)", "(null)", "(null)"},
      {"no server value", 1, nullptr, "(null)", "(null)", "(null)"},
      {"empty server value", 1, "", "(null)", "(null)", "(null)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TestKey key;
    ASSERT_TRUE(key.ok());
    key.setDword(L"ProxyEnable", row.enable);
    // A null server leaves the value out of the key altogether, which differs from the row with an
    // empty text.
    if (row.server)
      key.setString(L"ProxyServer", row.server);
    ErrorRef error;
    ProxySettings settings;
    loadProxySettings(error, settings, HKEY_CURRENT_USER, key.path().c_str());
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(settings.enabled, row.enable ? 1 : 0);
    EXPECT_EQ(text(settings.httpProxy), row.http);
    EXPECT_EQ(text(settings.httpsProxy), row.https);
    EXPECT_EQ(text(settings.ftpProxy), row.ftp);
  }
}

TEST(ProxySettings, BypassListIsSplitAtSemicolons) {
  TestKey key;
  ASSERT_TRUE(key.ok());
  key.setDword(L"ProxyEnable", 1);
  key.setString(L"ProxyServer", "proxy:1");
  key.setString(L"ProxyOverride", "localhost;*.local;;<local>");
  ErrorRef error;
  ProxySettings settings;
  loadProxySettings(error, settings, HKEY_CURRENT_USER, key.path().c_str());
  EXPECT_FALSE(error);
  EXPECT_EQ(text(settings.bypassText), "localhost;*.local;;<local>");
  // Of the four parts between the semicolons one is empty and skipped, so 3 remain. bypassText
  // keeps the value as it was written.
  ASSERT_EQ(settings.bypassList.count, 3);
  EXPECT_EQ(text(settings.bypassList[0]), "localhost");
  EXPECT_EQ(text(settings.bypassList[1]), "*.local");
  EXPECT_EQ(text(settings.bypassList[2]), "<local>");

  // A second load starts from cleared settings.
  TestKey off;
  off.setDword(L"ProxyEnable", 0);
  loadProxySettings(error, settings, HKEY_CURRENT_USER, off.path().c_str());
  EXPECT_EQ(settings.enabled, 0);
  EXPECT_TRUE(settings.httpProxy.isNull());
  EXPECT_TRUE(settings.bypassText.isNull());
  EXPECT_EQ(settings.bypassList.count, 0);
}

// A missing key and a missing ProxyEnable are both errors with the system code 2, file not found,
// told apart by their messages. A ProxyEnable stored as text is no error: the proxy is simply off,
// although a server is given.
TEST(ProxySettings, FailuresOfKeyAndEnableValue) {
  TestKey missingValue;
  ASSERT_TRUE(missingValue.ok());
  missingValue.setString(L"ProxyServer", "proxy:1");
  TestKey textEnable;
  textEnable.setString(L"ProxyEnable", "1");
  textEnable.setString(L"ProxyServer", "proxy:1");
  std::string missingKey = missingValue.path() + "\\absent";

  struct Row {
    const char *name;
    std::string path;
    int code;
    std::string message;
  } rows[] = {
      {"missing key", missingKey, 2, "[KUtils::RegistryKey::open] Failed to open registry sub key: " + missingKey},
      {"missing ProxyEnable", missingValue.path(), 2,
       std::string("[KUtils::readRegistryValue] Error in registry value query of ProxyEnable (") +
           formatSystemError(2).c_str() + ")"},
      {"ProxyEnable not a number leaves the proxy off", textEnable.path(), 0, "No error"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ErrorRef error;
    ProxySettings settings;
    // The old value proves that the settings are cleared even when the load ends in an error.
    settings.httpProxy = SharedString("stale");
    loadProxySettings(error, settings, HKEY_CURRENT_USER, row.path.c_str());
    EXPECT_EQ(getErrorCode(error), row.code);
    EXPECT_STREQ(errorChainToString(error).c_str(), row.message.c_str());
    EXPECT_EQ(settings.enabled, 0);
    EXPECT_TRUE(settings.httpProxy.isNull());
  }
}

TEST(ProxySettings, SystemSettingsAreLoadedOnce) {
  ErrorRef first;
  ProxySettings settings;
  getSystemProxySettings(first, settings, true);
  // Whatever the prefix holds, later calls answer the same settings without an error.
  ErrorRef second;
  ProxySettings again;
  // The old entry must be replaced by the stored list and not added to it; otherwise the counts
  // below would differ.
  again.bypassList.append(SharedString("old entry"));
  getSystemProxySettings(second, again, false);
  EXPECT_FALSE(second);
  EXPECT_EQ(again.enabled, settings.enabled);
  // Compares addresses: both strings point to the same text, or both are null when no proxy is
  // set.
  EXPECT_EQ(again.httpProxy.c_str(), settings.httpProxy.c_str()); // shared, not copied
  EXPECT_EQ(again.bypassList.count, settings.bypassList.count);
}
