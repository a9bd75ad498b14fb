/*
 * Reads, writes, searches, creates and removes Windows registry keys and values for callers that
 * name the root as text. getRootKey turns that text into a handle, and mapRoot can redirect two of
 * the roots process-wide through a pair of atomics, so the operations below follow a mapping
 * without knowing of it. Writers and removers work together through level counts: setValue and
 * createKey report how many key levels they made, and deleteKey or removeCreatedKeys takes that
 * number back to remove the deepest levels first. Wildcard searches expand a path pattern step by
 * step into concrete key paths before a value is read. Most results are Windows status codes, with
 * -1 for arguments that cannot be used.
 */
#include "windows/WinRegistryOperations.h"

#include "foundation/FileFaults.h"
#include "foundation/Numbers.h"
#include "foundation/Paths.h"
#include "foundation/Registry.h"
#include "foundation/RegularExpression.h"
#include "foundation/SizeAndHexTexts.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Marks a root name that is not accepted. It differs from null, which in the slots below means
// "not mapped", and callers compare against it before they touch the registry.
HKEY rejectedRoot() { return reinterpret_cast<HKEY>(static_cast<intptr_t>(-2)); }

// The keys HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are mapped onto; null while unmapped.
std::atomic<HKEY> machineRoot{nullptr};
std::atomic<HKEY> userRoot{nullptr};

// Null for a root that cannot be mapped, which both mapRoot and mappedRoot rely on.
std::atomic<HKEY> *rootSlot(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE)
    return &machineRoot;
  if (root == HKEY_CURRENT_USER)
    return &userRoot;
  return nullptr;
}

std::string unified(const char *path) {
  std::string copy = path ? path : "";
  for (char &c : copy)
    if (c == '/')
      c = '\\';
  return copy;
}

// The key path's components after separator unification (empty components dropped).
std::vector<std::string> splitKeyPath(const char *keyPath) {
  std::vector<std::string> components;
  std::string path = unified(keyPath);
  // The loop also runs for the piece after the last separator; empty pieces fail the end > start
  // test. "A\\B\" with a doubled separator in the middle gives A and B, so indexes count real key
  // levels.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos)
      end = path.size();
    if (end > start)
      components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Joins the first `count` components. A count beyond the size takes them all, and 0 gives the
// empty path, which stands for the root itself.
std::wstring joinedWide(const std::vector<std::string> &components, size_t count) {
  std::string path;
  for (size_t i = 0; i < count && i < components.size(); ++i) {
    if (i)
      path += '\\';
    path += components[i];
  }
  WideNarrowString converted(path.c_str());
  return converted.wide() ? converted.wide() : L"";
}

LONG openKey(HKEY root, const std::wstring &path, REGSAM access, UniqueKey &key) {
  return RegOpenKeyExW(root, path.c_str(), 0, access, key.put());
}

// A key path as the operations use it: at most 511 characters, separators unified.
std::string boundedPath(const char *keyPath) {
  char path[512];
  copyStringBounded(path, keyPath ? keyPath : "", sizeof path);
  unifyPathSeparators(path, 0);
  return path;
}

std::wstring boundedWidePath(const char *keyPath) { return wideString(boundedPath(keyPath).c_str()); }

// Queries a value into twice the caller's size in bytes and converts it to text.
int queryAsText(HKEY key, const char *valueName, char *buffer, int size) {
  std::wstring name = wideString(valueName ? valueName : "");
  // Twice the size in bytes is room for `size` UTF-16 units: a 260 character buffer accepts 520
  // bytes of data. Larger data makes the query fail with ERROR_MORE_DATA, which is returned
  // instead of a shortened text.
  std::vector<BYTE> data(static_cast<size_t>(size) * 2 + sizeof(wchar_t), 0);
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size) * 2;
  LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &bytes);
  if (status != ERROR_SUCCESS)
    return static_cast<int>(status);
  return WinRegistryOperations::valueToText(buffer, size, data.data(), static_cast<int>(bytes), type);
}

} // namespace

namespace WinRegistryOperations {

// Accepts the full root names in any letter case; short forms such as HKLM are rejected. The user
// and machine roots come back as their mapped keys when a mapping is set, so the result need not
// be a predefined handle.
HKEY__ *getRootKey(const char *rootName) {
  if (!rootName)
    return rejectedRoot();
  if (_stricmp(rootName, "HKEY_CLASSES_ROOT") == 0)
    return HKEY_CLASSES_ROOT;
  if (_stricmp(rootName, "HKEY_CURRENT_USER") == 0)
    return mappedRoot(HKEY_CURRENT_USER);
  if (_stricmp(rootName, "HKEY_LOCAL_MACHINE") == 0)
    return mappedRoot(HKEY_LOCAL_MACHINE);
  if (_stricmp(rootName, "HKEY_USERS") == 0)
    return HKEY_USERS;
  return rejectedRoot();
}

// Falls back to the given root when it has no slot or its slot is empty, so the result is null
// only for a null root.
HKEY__ *mappedRoot(HKEY__ *root) {
  std::atomic<HKEY> *slot = rootSlot(root);
  HKEY mapped = slot ? slot->load() : nullptr;
  return mapped ? mapped : root;
}

// Stores the bare handle without duplicating it, so `key` must stay open for as long as the
// mapping is in force. A null key ends the mapping. False when the root cannot be mapped.
bool mapRoot(HKEY__ *root, HKEY__ *key) {
  std::atomic<HKEY> *slot = rootSlot(root);
  if (!slot)
    return false;
  slot->store(key);
  return true;
}

// Converts raw registry data to narrow text, 0 on success and -1 otherwise. Unusable arguments and
// unsupported types leave the buffer untouched, while a conversion that fails midway empties it.
// Data of zero length counts as a failure, even for a string type.
int valueToText(char *buffer, int size, const void *data, int dataSize, unsigned long type) {
  if (!buffer || size <= 0 || !data || dataSize <= 0)
    return -1;
  switch (type) {
  case REG_SZ:
  case REG_EXPAND_SZ: {
    // The text ends at its terminator or at the end of the data, whichever comes first.
    const wchar_t *units = static_cast<const wchar_t *>(data);
    // An odd last byte is dropped: 7 bytes are read as 3 units. Registry strings need not be
    // terminated, so the scan is limited by this count.
    size_t count = static_cast<size_t>(dataSize) / sizeof(wchar_t);
    size_t length = 0;
    while (length < count && units[length])
      ++length;
    std::wstring text(units, length);
    if (type == REG_EXPAND_SZ) {
      // The call without a buffer only returns the needed length, with the terminator included.
      DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
      if (needed == 0) {
        buffer[0] = '\0';
        return -1;
      }
      std::wstring expanded(needed, L'\0');
      DWORD written = ExpandEnvironmentStringsW(text.c_str(), &expanded[0], needed);
      // The environment can change between the two calls. A result above `needed` means the text
      // no longer fitted, so the buffer's content must not be used.
      if (written == 0 || written > needed) {
        buffer[0] = '\0';
        return -1;
      }
      // Drops the terminator that `needed` counted, leaving just the text.
      expanded.resize(wcslen(expanded.c_str()));
      text.swap(expanded);
    }
    WideNarrowString narrow(text.c_str());
    copyStringBounded(buffer, narrow.narrow() ? narrow.narrow() : "", size);
    return 0;
  }
  case REG_BINARY:
    if (InstallerFileUtils::hexEncode(buffer, size, data, dataSize) < 0) {
      buffer[0] = '\0';
      return -1;
    }
    return 0;
  case REG_DWORD: {
    uint32_t number = 0;
    // Data shorter than four bytes fills the low bytes and the rest stay zero: the two bytes 34 12
    // give 0x1234. Longer data is cut to four bytes, so the copy cannot run past `number`.
    memcpy(&number, data, dataSize < 4 ? static_cast<size_t>(dataSize) : 4u);
    char text[16];
    int32ToString(static_cast<int32_t>(number), text, 16, sizeof text);
    copyStringBounded(buffer, text, size);
    return 0;
  }
  default:
    return -1;
  }
}

// Returns 0 with the text in `buffer`, -1 for unusable arguments or data that cannot be converted,
// or else the Windows status of the open or the query. `view32` selects the 32-bit registry view
// on 64-bit Windows.
int readValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size, bool view32) {
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot() || !keyPath || !buffer || size <= 0)
    return -1;
  UniqueKey key;
  LONG status = openKey(root, boundedWidePath(keyPath), KEY_READ | (view32 ? KEY_WOW64_32KEY : 0), key);
  if (status != ERROR_SUCCESS)
    return static_cast<int>(status);
  return queryAsText(key.get(), valueName, buffer, size);
}

// Replaces the first wildcard at or after `entry.position` by the names of the existing subkeys
// and appends one entry for each fit. "Software\Foo*\Bar" splits into parent "Software\", prefix
// "Foo" and suffix "\Bar"; a subkey Foo1 yields "Software\Foo1\Bar" with position 13, just after
// the inserted name. A parent that cannot be opened adds nothing, so that branch of the search
// ends.
void enumerateSubkeys(HKEY__ *root, const RegistryKeyPattern &entry, DynArray<RegistryKeyPattern> &list, char wildcard,
                      bool view32) {
  size_t length = strnlen(entry.path, sizeof entry.path - 1);
  // Text before the position is already resolved. Skipping it keeps a wildcard character inside a
  // real key name from being expanded again.
  size_t from = entry.position < length ? entry.position : length;
  const char *star = static_cast<const char *>(memchr(entry.path + from, wildcard, length - from));
  if (!star) {
    // An entry without a wildcard is carried over with its position at the end, so it survives
    // further passes unchanged while other entries are still expanding.
    RegistryKeyPattern carried = entry;
    carried.path[length] = '\0';
    carried.position = static_cast<unsigned short>(length);
    list.append(carried);
    return;
  }
  size_t starAt = static_cast<size_t>(star - entry.path);
  std::string path(entry.path, length);
  // The test for 0 keeps starAt - 1 from wrapping round. With no separator before the wildcard,
  // the parent is empty and the subkeys of the root itself are listed.
  size_t slash = starAt == 0 ? std::string::npos : path.rfind('\\', starAt - 1);
  std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string prefix = path.substr(parent.size(), starAt - parent.size());
  std::string suffix = path.substr(starAt + 1);
  std::string parentPath = parent.empty() ? std::string() : parent.substr(0, parent.size() - 1);
  UniqueKey key;
  if (openKey(root, wideString(parentPath.c_str()), KEY_READ | (view32 ? KEY_WOW64_32KEY : 0), key) != ERROR_SUCCESS)
    return;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0; i < count; ++i) {
    wchar_t name[513];
    // The call overwrites this with the length of the name, so it has to be set to the full
    // capacity again for each subkey.
    DWORD nameLength = 513;
    if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    WideNarrowString narrow(name);
    std::string subkey = narrow.narrow() ? narrow.narrow() : "";
    if (!prefix.empty() && subkey.compare(0, prefix.size(), prefix) != 0)
      continue;
    RegistryKeyPattern expanded;
    std::string combined = parent + subkey;
    size_t position = combined.size();
    combined += suffix;
    copyStringBounded(expanded.path, combined.c_str(), sizeof expanded.path);
    size_t stored = strlen(expanded.path);
    // The copy above may have cut the path; the position must not point beyond what was stored.
    expanded.position = static_cast<unsigned short>(position < stored ? position : stored);
    list.append(expanded);
  }
}

// Looks for the value in `preferredKey` first, then in the keys that the pattern `keyPath` expands
// to, and stops at the first one that can be read as text. 0 on success, -1 for unusable arguments
// or root. Otherwise the status of the last key tried, or, when the pattern leads to no key, the
// preferred key's result or 1.
int findMatchingValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                      const char *preferredKey, char wildcard, bool view32) {
  if (!rootName || !keyPath || !valueName || !buffer || size <= 0)
    return -1;
  bool preferredTried = false;
  int preferredResult = 1;
  if (preferredKey && *preferredKey) {
    preferredTried = true;
    // The preferred key is read in the default registry view, whatever `view32` says; that flag
    // applies to the pattern search.
    preferredResult = readValue(rootName, preferredKey, valueName, buffer, size, false);
    if (preferredResult == 0)
      return 0;
  }
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return -1;
  DynArray<RegistryKeyPattern> list;
  RegistryKeyPattern start;
  copyStringBounded(start.path, keyPath, sizeof start.path);
  unifyPathSeparators(start.path, 0);
  list.append(start);
  // Looks past the position only, the same range in which enumerateSubkeys searches; the two must
  // agree or the loop below would not end.
  auto holdsWildcard = [wildcard](const RegistryKeyPattern &entry) {
    size_t length = strlen(entry.path);
    return entry.position < length && memchr(entry.path + entry.position, wildcard, length - entry.position);
  };
  // Each pass resolves one wildcard per entry. "A\*\B\*" becomes "A\x\B\*" and then "A\x\B\y". The
  // position moves beyond each inserted name, so the number of open wildcards falls until none is
  // left or the list is empty.
  for (;;) {
    bool pending = false;
    for (int i = 0; i < list.count && !pending; ++i)
      pending = holdsWildcard(list.items[i]);
    if (list.count == 0 || !pending)
      break;
    DynArray<RegistryKeyPattern> next;
    for (int i = 0; i < list.count; ++i)
      enumerateSubkeys(root, list.items[i], next, wildcard, view32);
    list = next;
  }
  if (list.count == 0)
    return preferredTried ? preferredResult : 1;
  int result = 1;
  for (int i = 0; i < list.count; ++i) {
    UniqueKey key;
    LONG status = openKey(root, wideString(list.items[i].path), KEY_READ | (view32 ? KEY_WOW64_32KEY : 0), key);
    if (status != ERROR_SUCCESS) {
      // Kept as the answer in case no later key succeeds; one unreadable key does not end the
      // search.
      result = static_cast<int>(status);
      continue;
    }
    result = queryAsText(key.get(), valueName, buffer, size);
    if (result == 0)
      return 0;
  }
  return result;
}

// Appends to `out` the paths of the keys directly below `keyPath` whose REG_SZ value equals
// `expected` exactly, letter case included, and returns how many were added. Entries already in
// `out` stay. Keys that cannot be opened or lack the value are passed over.
int findKeysWithValue(DynArray<SharedString> &out, const char *rootName, const char *keyPath, const char *valueName,
                      const char *expected, bool view32) {
  if (!rootName || !keyPath || !valueName || !expected)
    return 0;
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return 0;
  char cleaned[kPathBufferSize];
  copyStringBounded(cleaned, keyPath, sizeof cleaned);
  sanitizePath(cleaned);
  stripTrailingSeparators(cleaned, sizeof cleaned);
  RegistryKeyPattern pattern;
  // The final "*" has an empty prefix and so accepts every subkey name. An empty path lists the
  // keys directly below the root.
  std::string text = cleaned[0] ? std::string(cleaned) + "\\*" : std::string("*");
  copyStringBounded(pattern.path, text.c_str(), sizeof pattern.path);
  DynArray<RegistryKeyPattern> subkeys;
  enumerateSubkeys(root, pattern, subkeys, '*', view32);
  std::wstring wanted = wideString(expected);
  std::wstring name = wideString(valueName);
  int found = 0;
  for (int i = 0; i < subkeys.count; ++i) {
    UniqueKey key;
    if (openKey(root, wideString(subkeys.items[i].path), KEY_READ | (view32 ? KEY_WOW64_32KEY : 0), key) !=
        ERROR_SUCCESS)
      continue;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
        bytes == 0)
      continue;
    // The extra zero unit ends data that was stored without a terminator. If the value grows
    // between the two queries, the second one fails and the key is skipped.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &bytes) !=
        ERROR_SUCCESS)
      continue;
    if (wanted != std::wstring(data.data(), wcsnlen(data.data(), bytes / sizeof(wchar_t))))
      continue;
    out.append(SharedString(subkeys.items[i].path));
    ++found;
  }
  return found;
}

// Returns the number of levels this call added: with only A present, "A\B\C" gives 2. 0 means that
// the key was already there or that nothing could be created, so a caller that needs to know which
// must open the key afterwards.
int createKey(const char *rootName, const char *keyPath) {
  if (!rootName || !keyPath)
    return 0;
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return 0;
  {
    UniqueKey existing;
    LONG status = openKey(root, boundedWidePath(keyPath), KEY_WRITE, existing);
    // Only a missing key is worth creating. An existing key and any other failure, such as denied
    // access, both end here.
    if (status != ERROR_FILE_NOT_FOUND)
      return 0;
  }
  std::vector<std::string> components = splitKeyPath(boundedPath(keyPath).c_str());
  int created = 0;
  UniqueKey current;
  // `parent` merely borrows the handle that `current` owns. It is taken again after each move,
  // because the previous handle no longer serves once `current` is replaced.
  HKEY parent = root;
  for (size_t i = 0; i < components.size(); ++i) {
    UniqueKey next;
    DWORD disposition = 0;
    std::wstring component = wideString(components[i].c_str());
    LONG status = FileFaults::registryChangeFails(keyPath)
                      ? ERROR_ACCESS_DENIED
                      : RegCreateKeyExW(parent, component.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                        nullptr, next.put(), &disposition);
    if (status != ERROR_SUCCESS) {
      // Leave nothing of this call behind: the created levels end at the previous component.
      current.reset();
      if (created > 0) {
        std::string madePath;
        for (size_t k = 0; k < i; ++k)
          madePath += (k ? "\\" : "") + components[k];
        deleteKey(rootName, madePath.c_str(), created);
      }
      return 0;
    }
    // Below a new key nothing can exist yet, so the new levels are the deepest ones of the path.
    // That is why a plain count is enough for the removal.
    if (disposition == REG_CREATED_NEW_KEY)
      ++created;
    current = std::move(next);
    parent = current.get();
  }
  return created;
}

// Tells, without changing anything, how many levels of the path are absent. It tries the full path
// and then shorter ones: "Software\A\B" with only Software present gives 2. Any status other than
// "not found" ends the count, so a key that refuses access is taken as present. -1 for unusable
// arguments.
int missingKeyLevels(const char *rootName, const char *keyPath) {
  if (!rootName || !keyPath)
    return -1;
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return -1;
  std::vector<std::string> components = splitKeyPath(boundedPath(keyPath).c_str());
  int missing = 0;
  for (size_t count = components.size(); count > 0; --count, ++missing) {
    std::string path;
    for (size_t k = 0; k < count; ++k)
      path += (k ? "\\" : "") + components[k];
    UniqueKey existing;
    if (openKey(root, wideString(path.c_str()), KEY_READ, existing) != ERROR_FILE_NOT_FOUND)
      break;
  }
  return missing;
}

// Writes one value and creates its key when that is missing. The text is converted before the
// registry is touched, so an unknown type changes nothing. `createdLevels` may be null; otherwise
// it receives the number of new key levels, which a caller can later hand to deleteKey or
// removeCreatedKeys. A null type name means REG_SZ.
int setValue(const char *rootName, const char *keyPath, const char *typeName, const char *valueName,
             const char *valueText, int *createdLevels) {
  if (createdLevels)
    *createdLevels = 0;
  if (!rootName || !keyPath || !valueName || !valueText)
    return -1;
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
  bool expandable = typeName && _stricmp(typeName, "REG_EXPAND_SZ") == 0;
  if (!typeName || _stricmp(typeName, "REG_SZ") == 0 || expandable) {
    type = expandable ? REG_EXPAND_SZ : REG_SZ;
    std::wstring text = wideString(valueText);
    const BYTE *bytes = reinterpret_cast<const BYTE *>(text.c_str());
    // The stored size includes the terminator, as registry strings expect: "ab" takes 6 bytes.
    data.assign(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
  } else if (_stricmp(typeName, "REG_DWORD") == 0) {
    type = REG_DWORD;
    // The text is read as hexadecimal with or without a 0x prefix, so "10" stores 16. Reading
    // stops at the first character that does not fit, and a text without digits stores 0.
    uint32_t number = static_cast<uint32_t>(strtoul(valueText, nullptr, 16));
    const BYTE *bytes = reinterpret_cast<const BYTE *>(&number);
    data.assign(bytes, bytes + sizeof number);
  } else if (_stricmp(typeName, "REG_BINARY") == 0) {
    type = REG_BINARY;
    size_t digits = strlen(valueText);
    int count = static_cast<int>(digits / 2);
    data.assign(static_cast<size_t>(count), 0);
    // The length has to be even: "ABC" has a count of 1 and is stored as a single zero byte.
    bool wellFormed = digits % 2 == 0;
    for (size_t i = 0; i < digits && wellFormed; ++i)
      wellFormed = isxdigit(static_cast<unsigned char>(valueText[i])) != 0;
    // A text that is not whole hexadecimal pairs gives zero bytes of the same count.
    if (count > 0 && (!wellFormed || InstallerFileUtils::hexDecode(data.data(), count, valueText) < 0))
      std::fill(data.begin(), data.end(), 0);
  } else {
    // A type this writer does not know writes nothing (not even the key).
    return ERROR_INVALID_DATATYPE;
  }
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return -1;
  std::wstring path = boundedWidePath(keyPath);
  UniqueKey key;
  LONG status = openKey(root, path, KEY_WRITE, key);
  // createKey returns a count and no handle, so the key is opened again. If the creation failed,
  // this second open supplies the status that is returned.
  if (status == ERROR_FILE_NOT_FOUND) {
    int created = createKey(rootName, keyPath);
    if (createdLevels)
      *createdLevels = created;
    status = openKey(root, path, KEY_WRITE, key);
  }
  std::wstring name = wideString(valueName);
  if (status == ERROR_SUCCESS)
    status = FileFaults::registryChangeFails(keyPath)
                 ? ERROR_ACCESS_DENIED
                 : RegSetValueExW(key.get(), name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                                  static_cast<DWORD>(data.size()));
  // A failed write leaves none of the keys it made: nothing records them.
  if (status != ERROR_SUCCESS && createdLevels && *createdLevels > 0) {
    // Our own handle to the key is closed first. Resetting the count afterwards tells the caller
    // that there is nothing to undo.
    key.reset();
    deleteKey(rootName, keyPath, *createdLevels);
    *createdLevels = 0;
  }
  return static_cast<int>(status);
}

// Finds the first subkey of `keyPath` whose whole name matches the expression `matchKey` and, when
// a value test is given, whose value `matchValueName` matches `matchValue` as a whole. The text of
// `valueName` in that key goes to `out`, which is left alone on any failure. `error` is cleared at
// the start and set when something goes wrong.
void getWinRegStrMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                       const char *matchKey, const char *valueName, const char *matchValueName,
                       const char *matchValue) {
  static const char kWhere[] = "WinRegistryOperations::getWinRegStrMatch";
  error = ErrorRef();
  if (!rootName || !*rootName || !keyPath || !*keyPath || !matchKey || !*matchKey) {
    error = makeError(kWhere, -1, "Registry place and key name are requried");
    return;
  }
  HKEY rootKey = getRootKey(rootName);
  if (rootKey == rejectedRoot()) {
    error = makeError(kWhere, -2, "Invalid registry place specified (%s)", rootName);
    return;
  }
  // The test applies only when both the value name and the expression are non-empty; with one of
  // them missing, the name alone decides.
  bool valueTest = matchValueName && *matchValueName && matchValue && *matchValue;
  RegularExpression keyExpression;
  RegularExpression valueExpression;
  std::string failure;
  // Remembers which of the two expressions is being compiled, so that the message quotes the one
  // that failed.
  const char *compiling = matchKey;
  bool compiled = keyExpression.compile(matchKey, failure);
  if (compiled && valueTest) {
    compiling = matchValue;
    compiled = valueExpression.compile(matchValue, failure);
  }
  if (!compiled) {
    error = makeError(kWhere, -3, "Invalid regular expression (%s): %s", compiling, failure.c_str());
    return;
  }
  KUtils::RegistryKey root(rootKey);
  KUtils::RegistryKey parent;
  std::string path = unified(keyPath);
  parent.open(error, root, path.c_str(), KUtils::RegistryKey::kRead);
  if (error)
    return;
  DWORD count = 0;
  LONG status = RegQueryInfoKeyW(parent.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) {
    error = makeError(kWhere, static_cast<int>(status), "Could not query number of subkeys: %s",
                      systemErrorText(static_cast<unsigned long>(status), "<unknown>").c_str());
    return;
  }
  // Names are collected in enumeration order. Without a value test the first match settles the
  // choice, so the enumeration can stop there.
  std::vector<std::string> candidates;
  for (DWORD i = 0; i < count; ++i) {
    wchar_t name[513];
    DWORD length = 513;
    if (RegEnumKeyExW(parent.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    WideNarrowString narrow(name);
    const char *text = narrow.narrow() ? narrow.narrow() : "";
    if (!keyExpression.matchesWhole(text))
      continue;
    candidates.push_back(text);
    if (!valueTest)
      break;
  }
  const std::string *chosen = nullptr;
  if (!valueTest) {
    if (!candidates.empty())
      chosen = &candidates.front();
  } else {
    for (const std::string &candidate : candidates) {
      KUtils::RegistryKey key;
      // A separate error object, because a candidate that cannot be opened or read is merely
      // skipped and must not become the caller's error.
      ErrorRef passed;
      key.open(passed, parent, candidate.c_str(), KUtils::RegistryKey::kRead);
      if (passed)
        continue;
      KUtils::RegistryValue value;
      KUtils::readRegistryValue(passed, key, matchValueName, value);
      SharedString text;
      if (passed || value.getString(text) != 0)
        continue;
      // An empty text never qualifies, even if the expression would accept one.
      if (text.c_str() && *text.c_str() && valueExpression.matchesWhole(text.c_str())) {
        chosen = &candidate;
        break;
      }
    }
  }
  if (!chosen) {
    error = makeError(kWhere, 2, "Matching key does not exist");
    return;
  }
  // The handle used for the test closed with its loop pass, so the chosen key is opened anew. From
  // here a failure is final and goes to the caller.
  KUtils::RegistryKey key;
  key.open(error, parent, chosen->c_str(), KUtils::RegistryKey::kRead);
  if (error)
    return;
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(error, key, valueName ? valueName : "", value);
  if (error)
    return;
  SharedString text;
  int code = value.getString(text);
  if (code != 0) {
    error = makeError(kWhere, code, "Could not read string from value: %s", valueName ? valueName : "");
    return;
  }
  out = text;
}

// Removes the last `levels` components of the path, deepest first, and returns how many went.
// "A\B\C" with 2 deletes C, then B, and keeps A. Values do not protect a key here: they disappear
// with it. -1 for unusable arguments, 0 for an unknown root or a path shorter than `levels`.
int deleteKey(const char *rootName, const char *keyPath, int levels) {
  if (!rootName || !keyPath || levels <= 0)
    return -1;
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return 0;
  std::vector<std::string> components = splitKeyPath(keyPath);
  // Keeps the index below from wrapping under zero.
  if (components.size() < static_cast<size_t>(levels))
    return 0;
  int deleted = 0;
  for (int level = 0; level < levels; ++level) {
    size_t index = components.size() - 1 - static_cast<size_t>(level);
    std::wstring leaf = wideString(components[index].c_str());
    if (FileFaults::registryChangeFails(keyPath))
      continue;
    // RegDeleteKeyW refuses a key that has subkeys, so a key that gained some since is kept.
    if (index == 0) {
      // The first component has no parent in the path, so it is deleted directly below the root.
      if (RegDeleteKeyW(root, leaf.c_str()) == ERROR_SUCCESS)
        ++deleted;
      continue;
    }
    UniqueKey parent;
    if (openKey(root, joinedWide(components, index), KEY_WRITE, parent) != ERROR_SUCCESS)
      continue;
    if (RegDeleteKeyW(parent.get(), leaf.c_str()) == ERROR_SUCCESS)
      ++deleted;
  }
  return deleted;
}

// The cautious counterpart of deleteKey: a level goes only when it holds neither subkeys nor
// values. True when the levels are gone or the removal stopped at a key in use, false when a key
// could not be examined or deleted.
bool removeCreatedKeys(const char *rootName, const char *keyPath, int levels) {
  if (!rootName || !keyPath || levels <= 0)
    return false;
  HKEY root = getRootKey(rootName);
  std::vector<std::string> components = splitKeyPath(keyPath);
  if (root == rejectedRoot() || components.size() < static_cast<size_t>(levels))
    return false;
  for (int level = 0; level < levels; ++level) {
    size_t index = components.size() - 1 - static_cast<size_t>(level);
    UniqueKey key;
    LONG status = openKey(root, joinedWide(components, index + 1), KEY_READ, key);
    // A level that is already gone counts as removed; the ones above it still need their turn.
    if (status == ERROR_FILE_NOT_FOUND)
      continue;
    DWORD subkeys = 0, values = 0;
    if (status != ERROR_SUCCESS || RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                    &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return false;
    key.reset();
    // A key in use stays, and the levels above it then have a subkey, so going on would be
    // pointless.
    if (subkeys > 0 || values > 0)
      return true;
    if (FileFaults::registryChangeFails(keyPath))
      return false;
    std::wstring leaf = wideString(components[index].c_str());
    UniqueKey parent;
    if (index > 0 && openKey(root, joinedWide(components, index), KEY_WRITE, parent) != ERROR_SUCCESS)
      return false;
    status = RegDeleteKeyW(index > 0 ? parent.get() : root, leaf.c_str());
    // The key may have vanished since it was examined, which is the wanted result too.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return false;
  }
  return true;
}

int deleteValue(const char *rootName, const char *keyPath, const char *valueName) {
  if (!rootName || !keyPath || !valueName)
    return -1;
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return -1;
  UniqueKey key;
  // The largest size_t takes all components. The path is rebuilt this way to drop doubled and
  // trailing separators.
  LONG status = openKey(root, joinedWide(splitKeyPath(keyPath), static_cast<size_t>(-1)), KEY_WRITE, key);
  if (status != ERROR_SUCCESS)
    return static_cast<int>(status);
  std::wstring name = wideString(valueName);
  if (FileFaults::registryChangeFails(keyPath))
    return ERROR_ACCESS_DENIED;
  return static_cast<int>(RegDeleteValueW(key.get(), name.c_str()));
}

// Saves a value as its type and the hexadecimal form of its raw bytes, the pair that
// restoreStoredValue writes back. No text conversion takes place, so any type is kept byte for
// byte. On failure `hexData` is empty and `type` unchanged.
bool readStoredValue(const char *rootName, const char *keyPath, const char *valueName, unsigned long &type,
                     std::string &hexData) {
  hexData.clear();
  if (!rootName || !keyPath || !valueName)
    return false;
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return false;
  UniqueKey key;
  if (openKey(root, boundedWidePath(keyPath), KEY_READ, key) != ERROR_SUCCESS)
    return false;
  std::wstring name = wideString(valueName);
  DWORD stored = 0, size = 0;
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &stored, nullptr, &size) != ERROR_SUCCESS)
    return false;
  // The spare byte keeps the pointer non-null for a value without data; with a null pointer the
  // query would only report the size.
  std::vector<BYTE> data(size + 1);
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &stored, data.data(), &size) != ERROR_SUCCESS)
    return false;
  // Two digits per byte and one place for the terminator, which the resize below removes: 3 bytes
  // need 7 characters and end as 6.
  std::string hex(static_cast<size_t>(size) * 2 + 1, '\0');
  if (InstallerFileUtils::hexEncode(&hex[0], static_cast<int>(hex.size()), data.data(), static_cast<int>(size)) < 0)
    return false;
  hex.resize(static_cast<size_t>(size) * 2);
  type = stored;
  hexData = hex;
  return true;
}

// Writes back what readStoredValue saved. The key has to exist already, since a missing one is not
// created and its status is returned. The text is checked and decoded first, so malformed digits
// return -1 before the registry is opened.
int restoreStoredValue(const char *rootName, const char *keyPath, const char *valueName, unsigned long type,
                       const char *hexData) {
  if (!rootName || !keyPath || !valueName || !hexData)
    return -1;
  size_t digits = strlen(hexData);
  if (digits % 2 != 0)
    return -1;
  // One byte more than needed, so that an empty value still has a valid pointer; the size passed
  // to the write leaves it out.
  std::vector<BYTE> data(digits / 2 + 1);
  if (digits > 0 && InstallerFileUtils::hexDecode(data.data(), static_cast<int>(digits / 2), hexData) < 0)
    return -1;
  HKEY root = getRootKey(rootName);
  if (root == rejectedRoot())
    return -1;
  UniqueKey key;
  LONG status = openKey(root, boundedWidePath(keyPath), KEY_WRITE, key);
  if (status != ERROR_SUCCESS)
    return static_cast<int>(status);
  std::wstring name = wideString(valueName);
  if (FileFaults::registryChangeFails(keyPath))
    return ERROR_ACCESS_DENIED;
  return static_cast<int>(
      RegSetValueExW(key.get(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(digits / 2)));
}

} // namespace WinRegistryOperations
