/*
 * Writes values with the raw Windows registry calls and reads them back through KUtils, so the
 * writing side never depends on the code under test. The fixture creates a key of its own for each
 * test, and its helpers seed that key and reopen it by path with chosen flags. Results come back
 * in two layers: the call fills an ErrorRef, and the RegistryValue it filled is then asked for
 * text or a number, where 0 means the conversion fits the stored type and 1 that it does not. One
 * ErrorRef serves many calls in a row, so each call has to replace what the previous one left.
 */
#include "foundation/Registry.h"

#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A fresh key under HKCU\Software\QuirnTests, deleted with everything below it.
class RegistryTest : public ::testing::Test {
protected:
  // The process id keeps concurrent runs apart and the tick count separates later ones. The
  // longest possible name takes 49 characters, well inside the 128 byte buffer.
  void SetUp() override {
    char name[128];
    snprintf(name, sizeof name, "Software\\QuirnTests\\Registry%lu_%lu", GetCurrentProcessId(), GetTickCount());
    path = name;
    WideNarrowString wide(path.c_str());
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, wide.wide(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
        ERROR_SUCCESS);
  }
  // The handle is closed before the tree is deleted, because Windows keeps a deleted key around
  // until its last handle is closed.
  void TearDown() override {
    key.reset();
    WideNarrowString wide(path.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, wide.wide());
  }
  // Writes the bytes exactly as given, with no terminator added, so the caller's size decides
  // whether the stored text is terminated. A failing assertion leaves just this helper; the test
  // goes on.
  void set(const wchar_t *name, DWORD type, const void *data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE *>(data), size), ERROR_SUCCESS);
  }
  // Opens by path from HKEY_CURRENT_USER instead of reusing the fixture's full access handle, so
  // the flags passed here decide what the opened key may do.
  void openTestKey(KUtils::RegistryKey &opened, int flags) {
    ErrorRef error;
    opened.open(error, KUtils::RegistryKey(HKEY_CURRENT_USER), path.c_str(), flags);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
  }

  std::string path;
  UniqueKey key;
};

TEST_F(RegistryTest, ReadsBackEveryType) {
  // sizeof counts bytes including the terminator: 19 wide characters, 38 bytes. The same text goes
  // in under two types, so a difference in the results comes from the type alone.
  const wchar_t text[] = L"plain %SystemRoot%";
  set(L"sz", REG_SZ, text, sizeof text);
  set(L"expand", REG_EXPAND_SZ, text, sizeof text);
  DWORD all = 0xFFFFFFFFu;
  set(L"dword", REG_DWORD, &all, sizeof all);
  unsigned long long big = 0x123456789ABCDEF0ull;
  set(L"qword", REG_QWORD, &big, sizeof big);
  // Three bytes: an odd length without a terminator.
  set(L"odd", REG_SZ, "A\0B", 3);

  KUtils::RegistryKey opened;
  openTestKey(opened, KUtils::RegistryKey::kRead);
  ErrorRef error;
  KUtils::RegistryValue value;
  SharedString out;

  KUtils::readRegistryValue(error, opened, "sz", value);
  ASSERT_FALSE(error);
  EXPECT_EQ(value.type, static_cast<uint32_t>(REG_SZ));
  EXPECT_EQ(value.getString(out), 0);
  EXPECT_STREQ(out.c_str(), "plain %SystemRoot%");

  // Asking for the text of a REG_EXPAND_SZ value replaces %SystemRoot%, while the REG_SZ value
  // above kept it literally. The expected path is taken from the environment, since it differs
  // between machines.
  KUtils::readRegistryValue(error, opened, "expand", value);
  ASSERT_FALSE(error);
  EXPECT_EQ(value.getString(out), 0);
  wchar_t root[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  WideNarrowString expectedRoot(root);
  EXPECT_EQ(std::string(out.c_str()), std::string("plain ") + expectedRoot.narrow());
  int32_t dword = 0;
  EXPECT_EQ(value.getDword(&dword), 1);

  KUtils::readRegistryValue(error, opened, "dword", value);
  ASSERT_FALSE(error);
  EXPECT_EQ(value.type, static_cast<uint32_t>(REG_DWORD));
  // The number is widened without sign, giving 4294967295, while getDword hands the same 32 bits
  // to a signed integer, giving -1.
  EXPECT_EQ(value.number, 4294967295ull);
  EXPECT_EQ(value.getDword(&dword), 0);
  EXPECT_EQ(dword, -1);
  EXPECT_EQ(value.getString(out), 1);

  KUtils::readRegistryValue(error, opened, "qword", value);
  ASSERT_FALSE(error);
  EXPECT_EQ(value.type, static_cast<uint32_t>(REG_QWORD));
  EXPECT_EQ(value.number, big);
  // A REG_QWORD is refused instead of being cut to its low 32 bits.
  EXPECT_EQ(value.getDword(&dword), 1);

  KUtils::readRegistryValue(error, opened, "odd", value);
  ASSERT_FALSE(error);
  // The size stays the 3 bytes stored, although reading the text needs a fourth byte to complete
  // the second UTF-16 unit.
  EXPECT_EQ(value.size, 3u);
  EXPECT_EQ(value.getString(out), 0);
  EXPECT_STREQ(out.c_str(), "AB"); // "A\0" and "B" completed by the zeroed room behind the data
}

TEST_F(RegistryTest, Failures) {
  ErrorRef error;
  KUtils::RegistryKey empty;
  KUtils::RegistryKey target;
  // Negative codes are the library's own refusals, -2 for an unusable base key and -1 for an empty
  // path. Positive codes come from Windows, such as 2 for a key or value that is not found.
  target.open(error, empty, "Software", KUtils::RegistryKey::kRead);
  EXPECT_EQ(getErrorCode(error), -2);
  EXPECT_STREQ(errorChainToString(error).c_str(),
               "[KUtils::RegistryKey::open] Can not open a key with invalid base key "
               "(not opened or is not predefined)");
  target.open(error, KUtils::RegistryKey(HKEY_CURRENT_USER), "", KUtils::RegistryKey::kRead);
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_STREQ(errorChainToString(error).c_str(), "[KUtils::RegistryKey::open] Can not key with empty sub key path");
  std::string missing = path + "\\Missing";
  target.open(error, KUtils::RegistryKey(HKEY_CURRENT_USER), missing.c_str(), KUtils::RegistryKey::kRead);
  EXPECT_EQ(getErrorCode(error), 2);
  EXPECT_EQ(std::string(errorChainToString(error).c_str()),
            "[KUtils::RegistryKey::open] Failed to open registry sub key: " + missing);

  KUtils::RegistryValue value;
  // A predefined root serves as a base for open, as above, but a value cannot be read from it
  // directly.
  KUtils::readRegistryValue(error, KUtils::RegistryKey(HKEY_CURRENT_USER), "x", value);
  EXPECT_STREQ(errorChainToString(error).c_str(), "[KUtils::readRegistryValue] Invalid registry key");

  KUtils::RegistryKey writeOnly;
  // The open succeeds with write access alone; the read is then refused with the library's -1 and
  // not with a Windows code.
  openTestKey(writeOnly, KUtils::RegistryKey::kWrite);
  KUtils::readRegistryValue(error, writeOnly, "x", value);
  EXPECT_EQ(getErrorCode(error), -1);

  KUtils::RegistryKey flagsZero;
  openTestKey(flagsZero, 0);
  EXPECT_EQ(flagsZero.openFlags, 0);
  KUtils::readRegistryValue(error, flagsZero, "x", value);
  EXPECT_EQ(getErrorCode(error), -1);

  KUtils::RegistryKey readable;
  openTestKey(readable, KUtils::RegistryKey::kRead);
  KUtils::readRegistryValue(error, readable, "absent", value);
  EXPECT_EQ(getErrorCode(error), 2);
  // Windows words this message in the system's language, so the expected text is built at run
  // time.
  SharedString system = formatSystemError(2);
  EXPECT_EQ(std::string(errorChainToString(error).c_str()),
            std::string("[KUtils::readRegistryValue] Error in registry value query of absent (") + system.c_str() +
                ")");
  // No read into this value has succeeded so far, so its type is 0.
  EXPECT_EQ(value.type, 0u);

  // A sub-key opened from an opened key.
  UniqueKey child;
  ASSERT_EQ(RegCreateKeyExW(key.get(), L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
            ERROR_SUCCESS);
  DWORD seven = 7;
  RegSetValueExW(child.get(), L"n", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&seven), sizeof seven);
  child.reset();
  KUtils::RegistryKey nested;
  // The error still holds code 2 from the absent value, so the assertion below also proves that a
  // successful open clears an old error.
  nested.open(error, readable, "Child", KUtils::RegistryKey::kRead);
  ASSERT_FALSE(error);
  KUtils::readRegistryValue(error, nested, "n", value);
  ASSERT_FALSE(error);
  EXPECT_EQ(value.number, 7u);
}

} // namespace
