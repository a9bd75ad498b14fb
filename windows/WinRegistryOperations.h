#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

struct HKEY__;

// Registry reads of the default-value sources, each relative to a root named by text.
namespace WinRegistryOperations {

// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS (case ignored); the
// value -2 as a handle for any other name.
HKEY__ *getRootKey(const char *rootName);

// Reads a value as UTF-8 text: REG_SZ unchanged, REG_EXPAND_SZ expanded, REG_BINARY as
// lower-case hex pairs, REG_DWORD as upper-case hex. 0 on success, -1 for a rejected root or a
// failed conversion, else the Windows code of the open or the query. `size` is in characters.
int readValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
              bool view32);

// Expands each `wildcard` of the key path over the existing subkeys, level by level, and reads
// the value from the first expanded key that holds it (the preferred key first when given).
// 0 on success, -1 for a rejected root or missing arguments, else non-zero.
int findMatchingValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                      const char *preferredKey, char wildcard, bool view32);

// The string value of the first subkey of `keyPath` whose whole name matches the ECMAScript
// expression `matchKey` (and, with both given, whose `matchValueName` value matches
// `matchValue`). Code 2 "Matching key does not exist" when none does; an invalid expression
// gives code -3.
void getWinRegStrMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                       const char *matchKey, const char *valueName, const char *matchValueName,
                       const char *matchValue);

// Deletes the last `levels` components of the key path, deepest first, each only while it has
// no subkeys; the number of keys deleted, -1 for a null argument or 0 levels.
int deleteKey(const char *rootName, const char *keyPath, int levels);
// Deletes a value (the empty name is the default value): 0, a Win32 code, or -1 for a null
// argument or an unrecognised root.
int deleteValue(const char *rootName, const char *keyPath, const char *valueName);

} // namespace WinRegistryOperations
