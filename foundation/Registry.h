#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

#include <cstdint>

struct HKEY__;

namespace KUtils {

// A registry key handle that knows whether it must close its key. Move-only.
class RegistryKey {
public:
  // Open flags: read (KEY_READ), write (KEY_WRITE), the 32-bit view (KEY_WOW64_32KEY).
  enum : int { kRead = 1, kWrite = 2, kView32 = 4 };

  RegistryKey() = default;
  // A predefined root key (HKEY_CURRENT_USER and the like), valid without opening.
  explicit RegistryKey(HKEY__ *root) : predefined(true), key(root) {}
  RegistryKey(RegistryKey &&other) noexcept;
  RegistryKey &operator=(RegistryKey &&other) noexcept;
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;
  ~RegistryKey() { close(); }

  // Closes the key when this object opened it (openFlags not 0).
  void close();
  // Opens the sub-key of `base` into this object (never creates it). Errors from
  // "KUtils::RegistryKey::open": -1 empty path, -2 a base that is neither opened nor
  // predefined, else the Windows code of RegOpenKeyExW.
  void open(ErrorRef &error, const RegistryKey &base, const char *path, int flags);
  HKEY__ *get() const { return key; }

  bool predefined = false;
  int32_t openFlags = 0;
  HKEY__ *key = nullptr;
};

// One value of any type: numbers of REG_DWORD and REG_QWORD in `number`, everything else in
// the owned `data` (REG_SZ and REG_EXPAND_SZ as NUL-terminated UTF-16).
class RegistryValue {
public:
  RegistryValue() = default;
  RegistryValue(const RegistryValue &) = delete;
  RegistryValue &operator=(const RegistryValue &) = delete;
  ~RegistryValue();

  // 0 ok, 1 no string type, 2 no data, 3 the environment references cannot be expanded.
  int getString(SharedString &out) const;
  // 0 ok (the low 32 bits of number), 1 the type is not REG_DWORD.
  int getDword(int32_t *out) const;
  // Replaces the data buffer, freeing the old one.
  void setData(uint8_t *owned);

  uint32_t type = 0;
  uint32_t size = 0;
  uint64_t number = 0;
  uint8_t *data = nullptr;
};

// Reads a value of a key opened with the read bit. Errors from "KUtils::readRegistryValue":
// -1 for a key not opened for reading, else the Windows code of the query or the read.
void readRegistryValue(ErrorRef &error, const RegistryKey &key, const char *name, RegistryValue &value);

} // namespace KUtils
