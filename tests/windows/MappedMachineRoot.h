#pragma once
// HKEY_LOCAL_MACHINE of the Windows layer mapped onto a key of the running test's own, so that
// tests which change the machine's keys run side by side without meeting there.
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/SystemEnvironment.h"
#include "windows/WinRegistryOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace installtest {

// While it lives, the Windows layer opens HKEY_LOCAL_MACHINE's keys below
// HKCU\Software\QuirnTests\Machine\<test> <process>, where the machine's keys that it opens but
// never makes (the Uninstall list, the system environment) are in place. The test reads the
// machine's keys through the same mapping (WinRegistryOperations::mappedRoot). At the end the
// root is the machine's again and the test's key is gone.
class MappedMachineRoot {
public:
  MappedMachineRoot() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("outside");
    for (char &c : name)
      if (c == '/' || c == '\\')
        c = '.';
    path_ =
        L"Software\\QuirnTests\\Machine\\" + wideString(name.c_str()) + L" " + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(), nullptr),
        ERROR_SUCCESS);
    for (const wchar_t *machineKey :
         {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", kSystemEnvironmentKeyPath}) {
      UniqueKey made;
      EXPECT_EQ(RegCreateKeyExW(key_.get(), machineKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, made.put(), nullptr),
                ERROR_SUCCESS);
    }
    WinRegistryOperations::mapRoot(HKEY_LOCAL_MACHINE, key_.get());
  }
  MappedMachineRoot(const MappedMachineRoot &) = delete;
  MappedMachineRoot &operator=(const MappedMachineRoot &) = delete;
  ~MappedMachineRoot() {
    WinRegistryOperations::mapRoot(HKEY_LOCAL_MACHINE, nullptr);
    key_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }

private:
  std::wstring path_;
  UniqueKey key_;
};

// Sets (or, for a null value, deletes) a system environment variable in the machine's key, as the
// Windows layer sees it: below the mapped root while a MappedMachineRoot lives, else the real one.
inline void setSystemEnvironmentValue(const char *name, const char *value, DWORD type) {
  UniqueKey environment;
  ASSERT_EQ(RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kSystemEnvironmentKeyPath, 0,
                          KEY_SET_VALUE, environment.put()),
            ERROR_SUCCESS);
  if (value)
    ASSERT_EQ(RegSetValueExA(environment.get(), name, 0, type, reinterpret_cast<const BYTE *>(value),
                             static_cast<DWORD>(strlen(value) + 1)),
              ERROR_SUCCESS);
  else
    RegDeleteValueA(environment.get(), name);
}

} // namespace installtest
