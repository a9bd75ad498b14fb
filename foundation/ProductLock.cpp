#include "foundation/ProductLock.h"

#include "foundation/Md5.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <sddl.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>

const wchar_t ProductLock::kHandOverVariable[] = L"QUIRN_PRODUCT_LOCK_HANDLE";

namespace {

// Only SYSTEM and administrators may open the lock.
const wchar_t kLockSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// The name of the object a handle refers to ("\BaseNamedObjects\..." for a Global\ mutex), or
// empty when the system cannot tell.
std::wstring objectNameOf(HANDLE handle) {
  struct UnicodeText {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
  };
  using QueryObject = LONG(WINAPI *)(HANDLE, int, void *, ULONG, ULONG *);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto query =
      ntdll ? reinterpret_cast<QueryObject>(reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryObject"))) : nullptr;
  if (!query)
    return std::wstring();
  alignas(8) unsigned char buffer[2048];
  ULONG needed = 0;
  const int kObjectNameInformation = 1;
  if (query(handle, kObjectNameInformation, buffer, sizeof buffer - sizeof(wchar_t), &needed) < 0)
    return std::wstring();
  const UnicodeText *text = reinterpret_cast<const UnicodeText *>(buffer);
  if (!text->buffer)
    return std::wstring();
  return std::wstring(text->buffer, text->length / sizeof(wchar_t));
}

// The part after the last backslash.
std::wstring lastPart(const std::wstring &name) {
  size_t at = name.find_last_of(L'\\');
  return at == std::wstring::npos ? name : name.substr(at + 1);
}

} // namespace

std::wstring ProductLock::objectName(const char *productName) {
  std::wstring folded = foldedPathName(wideString(productName ? productName : ""));
  int size = utf16ToUtf8(folded.c_str(), nullptr, 0);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
  if (size > 0)
    utf16ToUtf8(folded.c_str(), &utf8[0], size + 1);
  utf8.resize(static_cast<size_t>(size > 0 ? size : 0));
  uint8_t digest[16];
  md5Digest(utf8.data(), static_cast<uint32_t>(utf8.size()), digest);
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"Global\\QuirnProductLock.";
  for (uint8_t byte : digest) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name;
}

ProductLock::Outcome ProductLock::take(const char *productName, unsigned waitMilliseconds,
                                       const std::function<void()> &onWait) {
  std::wstring wanted = objectName(productName);
  if (held && wanted == name)
    return Outcome::kTaken;
  release();
  UniqueLocalMemory<> descriptor;
  bool described =
      ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSddl, SDDL_REVISION_1, descriptor.put(), nullptr) != 0;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, described ? descriptor.get() : nullptr, FALSE};
  DWORD start = GetTickCount();
  bool waited = false;
  for (;;) {
    // The run that makes the mutex holds the lock; one that finds it made (or cannot open it) waits.
    UniqueHandle made(CreateMutexW(&attributes, FALSE, wanted.c_str()));
    DWORD error = GetLastError();
    if (made && error != ERROR_ALREADY_EXISTS) {
      held = std::move(made);
      name = wanted;
      return Outcome::kTaken;
    }
    made.reset();
    if (GetTickCount() - start >= waitMilliseconds)
      return Outcome::kBusy;
    if (!waited) {
      waited = true;
      if (onWait)
        onWait();
    }
    Sleep(100);
  }
}

bool ProductLock::adoptHandedOver(const char *productName) {
  wchar_t text[32] = L"";
  DWORD length = GetEnvironmentVariableW(kHandOverVariable, text, 32);
  SetEnvironmentVariableW(kHandOverVariable, nullptr);
  if (length == 0 || length >= 32)
    return false;
  wchar_t *end = nullptr;
  unsigned long long value = wcstoull(text, &end, 16);
  if (!end || *end || value == 0)
    return false;
  HANDLE inherited = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  DWORD flags = 0;
  if (!GetHandleInformation(inherited, &flags))
    return false;
  // Only a handle to this product's lock counts; any other handle of that number is left alone.
  // Where the system cannot name the object, the handle that the first process named is taken.
  std::wstring wanted = objectName(productName);
  std::wstring found = objectNameOf(inherited);
  if (!found.empty() && lastPart(found) != lastPart(wanted))
    return false;
  // A mutex that nobody here owns refuses its release with ERROR_NOT_OWNER; any other kind of
  // object with another error.
  if (ReleaseMutex(inherited) || GetLastError() != ERROR_NOT_OWNER)
    return false;
  // Nothing this run starts inherits it in turn.
  SetHandleInformation(inherited, HANDLE_FLAG_INHERIT, 0);
  release();
  held.reset(inherited);
  name = wanted;
  return true;
}

bool ProductLock::handOver() {
  if (!held || !SetHandleInformation(held.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return false;
  wchar_t text[32];
  swprintf(text, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(held.get())));
  if (!SetEnvironmentVariableW(kHandOverVariable, text)) {
    SetHandleInformation(held.get(), HANDLE_FLAG_INHERIT, 0);
    return false;
  }
  return true;
}

void ProductLock::endHandOver() {
  SetEnvironmentVariableW(kHandOverVariable, nullptr);
  if (held)
    SetHandleInformation(held.get(), HANDLE_FLAG_INHERIT, 0);
}

unsigned productLockWaitMilliseconds() {
  wchar_t text[32] = L"";
  DWORD length = GetEnvironmentVariableW(L"QUIRN_PRODUCT_LOCK_WAIT", text, 32);
  if (length == 0 || length >= 32)
    return kProductLockWaitMilliseconds;
  wchar_t *end = nullptr;
  unsigned long value = wcstoul(text, &end, 10);
  return end && !*end ? static_cast<unsigned>(value) : kProductLockWaitMilliseconds;
}
