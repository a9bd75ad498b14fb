#pragma once

#include <string>

#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

struct HKEY__;

// One entry of a wildcard expansion: a key path that may hold the wildcard and the offset from
// which the next wildcard is searched.
struct RegistryKeyPattern {
  char path[512] = "";
  unsigned short position = 0;
};

// The registry operations of the Windows layer, each relative to a root named by text. Key paths
// take at most 511 characters; "/" and "\\" both separate. Keys are opened in the 64-bit view
// unless a 32-bit-view flag is given. None of them logs.
namespace WinRegistryOperations {

// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS (case ignored), as
// mappedRoot gives it; the value -2 as a handle for any other name.
HKEY__ *getRootKey(const char *rootName);

// The key that stands for a predefined root wherever the Windows layer opens keys below it: the
// key the root is mapped onto, else the root itself.
HKEY__ *mappedRoot(HKEY__ *root);
// Maps HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER onto an open key, which the caller keeps open
// while the mapping holds; a null key maps the root back onto itself. False for any other root.
// Tests map the roots onto keys of their own; a real run never does.
bool mapRoot(HKEY__ *root, HKEY__ *key);

// Reads a value as UTF-8 text: REG_SZ unchanged, REG_EXPAND_SZ expanded, REG_BINARY as
// lower-case hex pairs, REG_DWORD as upper-case hex. 0 on success, -1 for a rejected root or a
// failed conversion, else the Windows code of the open or the query. `size` is in characters.
int readValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size, bool view32);

// Expands each `wildcard` of the key path over the existing subkeys, level by level (a subkey
// matches when its name begins with the text before the wildcard), and reads the value from the
// first expanded key that holds it (the preferred key first, in the 64-bit view, when given).
// 0 on success, -1 for a rejected root or missing arguments, 1 when no key matched, else the
// Windows code of the last key tried.
int findMatchingValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                      const char *preferredKey, char wildcard, bool view32);

// The string value of the first subkey of `keyPath` whose whole name matches the ECMAScript
// expression `matchKey` (and, with both given, whose `matchValueName` value matches
// `matchValue`). Code 2 "Matching key does not exist" when none does; an invalid expression
// gives code -3.
void getWinRegStrMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                       const char *matchKey, const char *valueName, const char *matchValueName, const char *matchValue);

// Creates the key and every missing level; the number of levels this call created (0 when the
// key existed, for bad arguments and on failure; a failure part-way removes what it created).
int createKey(const char *rootName, const char *keyPath);
// The number of levels of the key that are not there (what createKey would make): 0 when the key
// exists, -1 for bad arguments.
int missingKeyLevels(const char *rootName, const char *keyPath);
// Writes a value, creating the key when it is missing (*createdLevels, may be null, gets the
// levels created). Types: null or "REG_SZ" the text, "REG_EXPAND_SZ" the text as an expandable
// string, "REG_DWORD" the text as hex, "REG_BINARY" hex pairs (zero bytes when they do not
// decode); any other name writes nothing and gives ERROR_INVALID_DATATYPE. 0, a Win32 code, or -1
// for a null argument or an unrecognised root.
int setValue(const char *rootName, const char *keyPath, const char *typeName, const char *valueName,
             const char *valueText, int *createdLevels);
// Stored data as text (REG_SZ, REG_EXPAND_SZ expanded, REG_BINARY lower-case hex pairs,
// REG_DWORD upper-case hex), cut to the buffer. 0, or -1: a failed conversion empties the
// buffer, an unsupported type leaves it untouched.
int valueToText(char *buffer, int size, const void *data, int dataSize, unsigned long type);
// One wildcard step for one entry: appends the entry itself (position moved to its end) when
// it holds no further wildcard, else one entry per subkey of the parent whose name begins with
// the text before the wildcard.
void enumerateSubkeys(HKEY__ *root, const RegistryKeyPattern &entry, DynArray<RegistryKeyPattern> &list, char wildcard,
                      bool view32);
// Appends every direct subkey of the key whose REG_SZ value `valueName` is exactly `expected`;
// their count (0 for bad arguments).
int findKeysWithValue(DynArray<SharedString> &out, const char *rootName, const char *keyPath, const char *valueName,
                      const char *expected, bool view32);

// Deletes the last `levels` components of the key path, deepest first, each only while it has
// no subkeys; the number of keys deleted, -1 for a null argument or 0 levels.
int deleteKey(const char *rootName, const char *keyPath, int levels);
// Undoes the creation of the last `levels` components of the key path, deepest first. A level
// that is gone counts as removed; a level that holds a subkey or a value (added since by someone
// else) is kept, and so are the levels above it. False when a level that was to go could not be
// deleted, or for a bad argument.
bool removeCreatedKeys(const char *rootName, const char *keyPath, int levels);
// Deletes a value (the empty name is the default value): 0, a Win32 code, or -1 for a null
// argument or an unrecognised root.
int deleteValue(const char *rootName, const char *keyPath, const char *valueName);
// The stored type and bytes (as lower-case hex pairs) of a value; false when it is not there or
// cannot be read.
bool readStoredValue(const char *rootName, const char *keyPath, const char *valueName, unsigned long &type,
                     std::string &hexData);
// Writes a value back with the type and hex-pair bytes readStoredValue gave. 0, a Win32 code, or
// -1 for bad arguments.
int restoreStoredValue(const char *rootName, const char *keyPath, const char *valueName, unsigned long type,
                       const char *hexData);

} // namespace WinRegistryOperations
