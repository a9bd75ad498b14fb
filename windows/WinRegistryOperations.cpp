#include "windows/WinRegistryOperations.h"

#include "foundation/Paths.h"
#include "foundation/Registry.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

HKEY rejectedRoot() { return reinterpret_cast<HKEY>(static_cast<intptr_t>(-2)); }

std::string unified(const char *path) {
  std::string copy = path ? path : "";
  for (char &c : copy)
    if (c == '/')
      c = '\\';
  return copy;
}

void copyOut(char *buffer, int size, const char *text) {
  if (!buffer || size <= 0)
    return;
  snprintf(buffer, static_cast<size_t>(size), "%s", text ? text : "");
}

// The names of the key's subkeys in enumeration order; an index that fails is skipped.
std::vector<std::string> subkeyNames(HKEY key) {
  std::vector<std::string> names;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0; i < count; ++i) {
    wchar_t name[513];
    DWORD length = 513;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    WideNarrowString narrow(name);
    names.push_back(narrow.narrow() ? narrow.narrow() : "");
  }
  return names;
}

// '*' stands for any run of characters within one key name; case is ignored as the registry does.
bool globMatches(const char *pattern, const char *text, char wildcard) {
  if (!*pattern)
    return !*text;
  if (*pattern == wildcard)
    return globMatches(pattern + 1, text, wildcard) || (*text && globMatches(pattern, text + 1, wildcard));
  return *text && (tolower(static_cast<unsigned char>(*pattern)) == tolower(static_cast<unsigned char>(*text))) &&
         globMatches(pattern + 1, text + 1, wildcard);
}

int searchWildcards(const char *rootName, const std::string &path, const char *valueName, char *buffer, int size,
                    char wildcard, bool view32) {
  size_t star = path.find(wildcard);
  if (star == std::string::npos)
    return WinRegistryOperations::readValue(rootName, path.c_str(), valueName, buffer, size, view32);
  size_t segmentStart = path.rfind('\\', star);
  segmentStart = segmentStart == std::string::npos ? 0 : segmentStart + 1;
  size_t segmentEnd = path.find('\\', star);
  std::string parent = segmentStart > 0 ? path.substr(0, segmentStart - 1) : std::string();
  std::string pattern = path.substr(segmentStart, segmentEnd == std::string::npos ? std::string::npos : segmentEnd - segmentStart);
  std::string rest = segmentEnd == std::string::npos ? std::string() : path.substr(segmentEnd);
  KUtils::RegistryKey root(WinRegistryOperations::getRootKey(rootName));
  KUtils::RegistryKey key;
  ErrorRef error;
  if (parent.empty()) {
    key = KUtils::RegistryKey(WinRegistryOperations::getRootKey(rootName));
  } else {
    key.open(error, root, parent.c_str(), KUtils::RegistryKey::kRead | (view32 ? KUtils::RegistryKey::kView32 : 0));
    if (error)
      return getErrorCode(error) ? getErrorCode(error) : -1;
  }
  int result = ERROR_FILE_NOT_FOUND;
  for (const std::string &name : subkeyNames(key.get())) {
    if (!globMatches(pattern.c_str(), name.c_str(), wildcard))
      continue;
    std::string expanded = (parent.empty() ? std::string() : parent + "\\") + name + rest;
    result = searchWildcards(rootName, expanded, valueName, buffer, size, wildcard, view32);
    if (result == 0)
      return 0;
  }
  return result == 0 ? ERROR_FILE_NOT_FOUND : result;
}

bool wholeMatch(const std::regex &expression, const char *text) { return std::regex_match(text ? text : "", expression); }

} // namespace

namespace WinRegistryOperations {

HKEY__ *getRootKey(const char *rootName) {
  if (!rootName)
    return rejectedRoot();
  if (_stricmp(rootName, "HKEY_CLASSES_ROOT") == 0)
    return HKEY_CLASSES_ROOT;
  if (_stricmp(rootName, "HKEY_CURRENT_USER") == 0)
    return HKEY_CURRENT_USER;
  if (_stricmp(rootName, "HKEY_LOCAL_MACHINE") == 0)
    return HKEY_LOCAL_MACHINE;
  if (_stricmp(rootName, "HKEY_USERS") == 0)
    return HKEY_USERS;
  return rejectedRoot();
}

int readValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size, bool view32) {
  HKEY rootKey = getRootKey(rootName);
  if (rootKey == rejectedRoot() || !keyPath || !buffer || size <= 0)
    return -1;
  KUtils::RegistryKey root(rootKey);
  KUtils::RegistryKey key;
  ErrorRef error;
  std::string path = unified(keyPath);
  key.open(error, root, path.c_str(), KUtils::RegistryKey::kRead | (view32 ? KUtils::RegistryKey::kView32 : 0));
  if (error)
    return getErrorCode(error) ? getErrorCode(error) : -1;
  KUtils::RegistryValue value;
  KUtils::readRegistryValue(error, key, valueName ? valueName : "", value);
  if (error)
    return getErrorCode(error) ? getErrorCode(error) : -1;
  switch (value.type) {
  case REG_SZ:
  case REG_EXPAND_SZ: {
    SharedString text;
    if (value.getString(text) != 0)
      return -1;
    copyOut(buffer, size, text.c_str());
    return 0;
  }
  case REG_DWORD: {
    char text[16];
    snprintf(text, sizeof text, "%X", static_cast<unsigned>(value.number & 0xffffffffu));
    copyOut(buffer, size, text);
    return 0;
  }
  case REG_BINARY: {
    std::string text;
    char pair[3];
    for (uint32_t i = 0; i < value.size && value.data; ++i) {
      snprintf(pair, sizeof pair, "%02x", value.data[i]);
      text += pair;
    }
    copyOut(buffer, size, text.c_str());
    return 0;
  }
  default:
    return -1;
  }
}

int findMatchingValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                      const char *preferredKey, char wildcard, bool view32) {
  if (getRootKey(rootName) == rejectedRoot() || !keyPath || !buffer || size <= 0)
    return -1;
  if (preferredKey && *preferredKey && readValue(rootName, preferredKey, valueName, buffer, size, view32) == 0)
    return 0;
  return searchWildcards(rootName, unified(keyPath), valueName, buffer, size, wildcard, view32);
}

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
  bool valueTest = matchValueName && *matchValueName && matchValue && *matchValue;
  // An invalid expression is an error of this call, never an exception out of it.
  std::regex keyExpression;
  std::regex valueExpression;
  const char *compiling = matchKey;
  try {
    keyExpression = std::regex(matchKey, std::regex::ECMAScript);
    compiling = matchValue;
    if (valueTest)
      valueExpression = std::regex(matchValue, std::regex::ECMAScript);
  } catch (const std::regex_error &failure) {
    error = makeError(kWhere, -3, "Invalid regular expression (%s): %s", compiling, failure.what());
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
    SharedString reason = getSystemErrorText(static_cast<unsigned long>(status));
    error = makeError(kWhere, static_cast<int>(status), "Could not query number of subkeys: %s",
                      reason.c_str() && *reason.c_str() ? reason.c_str() : "<unknown>");
    return;
  }
  std::vector<std::string> candidates;
  for (DWORD i = 0; i < count; ++i) {
    wchar_t name[513];
    DWORD length = 513;
    if (RegEnumKeyExW(parent.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    WideNarrowString narrow(name);
    const char *text = narrow.narrow() ? narrow.narrow() : "";
    if (!wholeMatch(keyExpression, text))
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
      ErrorRef passed;
      key.open(passed, parent, candidate.c_str(), KUtils::RegistryKey::kRead);
      if (passed)
        continue;
      KUtils::RegistryValue value;
      KUtils::readRegistryValue(passed, key, matchValueName, value);
      SharedString text;
      if (passed || value.getString(text) != 0)
        continue;
      if (text.c_str() && *text.c_str() && wholeMatch(valueExpression, text.c_str())) {
        chosen = &candidate;
        break;
      }
    }
  }
  if (!chosen) {
    error = makeError(kWhere, 2, "Matching key does not exist");
    return;
  }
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

} // namespace WinRegistryOperations
