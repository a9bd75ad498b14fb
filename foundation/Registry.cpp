/*
 * Opens Windows registry keys and reads single values from them into owned memory.
 * RegistryKey::open() resolves a path below a base that is predefined or already opened and stores
 * the flags it used; those flags later tell close() whether the handle is its own to close and
 * readRegistryValue() whether reading is permitted. readRegistryValue() fills a RegistryValue,
 * which getString() and getDword() then convert according to the stored type.
 */
#include "foundation/Registry.h"

#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace KUtils {

namespace {

REGSAM accessOf(int flags) {
  REGSAM access = 0;
  if (flags & RegistryKey::kRead)
    access |= KEY_READ;
  if (flags & RegistryKey::kWrite)
    access |= KEY_WRITE;
  if (flags & RegistryKey::kView32)
    access |= KEY_WOW64_32KEY;
  return access;
}

} // namespace

RegistryKey::RegistryKey(RegistryKey &&other) noexcept
    : predefined(other.predefined), openFlags(other.openFlags), key(other.key) {
  // Emptying the source keeps its destructor from closing the handle that now belongs to this
  // object.
  other.predefined = false;
  other.openFlags = 0;
  other.key = nullptr;
}

RegistryKey &RegistryKey::operator=(RegistryKey &&other) noexcept {
  if (this != &other) {
    // The key held so far is closed before its handle is overwritten, or it would leak; the self
    // check above keeps this from closing the very key being moved.
    close();
    predefined = other.predefined;
    openFlags = other.openFlags;
    key = other.key;
    other.predefined = false;
    other.openFlags = 0;
    other.key = nullptr;
  }
  return *this;
}

void RegistryKey::close() {
  // Flags other than 0 mark ownership. A predefined root has flags 0, so it passes through here
  // unclosed and stays usable.
  if (openFlags != 0) {
    if (key)
      RegCloseKey(key);
    key = nullptr;
    openFlags = 0;
  }
}

void RegistryKey::open(ErrorRef &error, const RegistryKey &base, const char *path, int flags) {
  error.reset();
  if (!path || !*path) {
    error = makeError("KUtils::RegistryKey::open", -1, "Can not key with empty sub key path");
    return;
  }
  if (base.openFlags == 0 && !base.predefined) {
    error = makeError("KUtils::RegistryKey::open", -2,
                      "Can not open a key with invalid base key (not opened or is not predefined)");
    return;
  }
  HKEY baseKey = base.key;
  // The argument checks above return with the old key still held. Past this point a failed open
  // leaves a formerly opened object closed, while a predefined root keeps its handle and mark.
  close();
  WideNarrowString widePath(path);
  UniqueKey opened;
  LONG status = RegOpenKeyExW(baseKey, widePath.wide(), 0, accessOf(flags), opened.put());
  if (status != ERROR_SUCCESS) {
    error =
        makeError("KUtils::RegistryKey::open", static_cast<int>(status), "Failed to open registry sub key: %s", path);
    return;
  }
  predefined = false;
  openFlags = flags;
  // A key opened with flags 0 counts as not opened; it is not kept.
  key = flags != 0 ? opened.release() : nullptr;
}

RegistryValue::~RegistryValue() { free(data); }

void RegistryValue::setData(uint8_t *owned) {
  // The buffer must come from malloc or calloc, since it is freed here and in the destructor.
  // Passing the pointer already held must not free it.
  if (data != owned)
    free(data);
  data = owned;
}

void readRegistryValue(ErrorRef &error, const RegistryKey &key, const char *name, RegistryValue &value) {
  error.reset();
  if (!(key.openFlags & RegistryKey::kRead) || !key.key) {
    error = makeError("KUtils::readRegistryValue", -1, "Invalid registry key");
    return;
  }
  WideNarrowString wideName(name ? name : "");
  DWORD type = 0;
  DWORD size = 0;
  // Without a buffer this call yields only the type and the byte count, which choose between the
  // two reads below.
  LONG status = RegQueryValueExW(key.key, wideName.wide(), nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) {
    error = makeError("KUtils::readRegistryValue", static_cast<int>(status), "Error in registry value query of %s (%s)",
                      name ? name : "", systemErrorText(static_cast<unsigned long>(status), "").c_str());
    return;
  }
  uint8_t *buffer = nullptr;
  uint64_t number = 0;
  DWORD got = size;
  if (type == REG_DWORD || type == REG_QWORD) {
    // The read may not write beyond the eight bytes of number. A REG_DWORD fills the low four, and
    // the rest stay 0 from the initialisation.
    if (got > sizeof number)
      got = sizeof number;
    status = RegQueryValueExW(key.key, wideName.wide(), nullptr, &type, reinterpret_cast<BYTE *>(&number), &got);
  } else {
    // Zeroed with room for a UTF-16 NUL behind data of any length, odd ones included.
    buffer = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(size) + 4));
    if (!buffer) {
      error = makeError("KUtils::readRegistryValue", -1, "Error in registry value read of %s (%s)", name ? name : "",
                        "out of memory");
      return;
    }
    status = RegQueryValueExW(key.key, wideName.wide(), nullptr, &type, buffer, &got);
  }
  if (status != ERROR_SUCCESS) {
    free(buffer);
    error = makeError("KUtils::readRegistryValue", static_cast<int>(status), "Error in registry value read of %s (%s)",
                      name ? name : "", systemErrorText(static_cast<unsigned long>(status), "").c_str());
    return;
  }
  // For 5 bytes of data, bytes 5 and 6 are cleared here and byte 7 is still zero from calloc, so
  // the 16-bit unit at bytes 6 and 7 ends the text.
  if (buffer && (type == REG_SZ || type == REG_EXPAND_SZ))
    memset(buffer + got, 0, 2);
  // The result is touched only after a successful read, so an error leaves the earlier contents in
  // place. For a number, setData() receives null and frees the former buffer.
  value.type = type;
  value.size = got;
  value.number = buffer ? 0 : number;
  value.setData(buffer);
}

int RegistryValue::getString(SharedString &out) const {
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    return 1;
  if (!data)
    return 2;
  const wchar_t *text = reinterpret_cast<const wchar_t *>(data);
  std::vector<wchar_t> expanded;
  if (type == REG_EXPAND_SZ) {
    // With no buffer the call returns the needed length in characters, terminator included; 0
    // means failure.
    DWORD needed = ExpandEnvironmentStringsW(text, nullptr, 0);
    if (static_cast<int>(needed) <= 0)
      return 3;
    expanded.assign(needed + 1, L'\0');
    ExpandEnvironmentStringsW(text, expanded.data(), needed);
    text = expanded.data();
  }
  WideNarrowString narrow(text);
  out.assign(narrow.narrow() ? narrow.narrow() : "");
  return 0;
}

int RegistryValue::getDword(int32_t *out) const {
  if (type != REG_DWORD)
    return 1;
  // A null out turns the call into a mere type check.
  if (out)
    *out = static_cast<int32_t>(static_cast<uint32_t>(number));
  return 0;
}

} // namespace KUtils
