/*
 * Reads a product's folders, registry keys and two environment variables into one sorted map of
 * texts, so that two states of the machine can be compared key by key. Folders pass through
 * readFolder and listFolder and keys through readKey, each adding to the map its caller hands in.
 * valueText gives registry data the same form for readKey and registryValue. difference then walks
 * two such maps and prints values through shown, while removeProduct clears the places that
 * snapshot reads.
 */
#include "tests/journeys/Machine.h"

#include "foundation/Md5.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace journeys {
namespace {

const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// A conversion that yields null becomes an empty text, since a std::wstring cannot be built from a
// null pointer.
std::wstring wide(const std::string &text) {
  WideNarrowString converted(text.c_str());
  return converted.wide() ? converted.wide() : L"";
}

std::string narrow(const wchar_t *text) {
  WideNarrowString converted(text);
  return converted.narrow() ? converted.narrow() : "";
}

// The result always starts with the type, so it is never empty, even for a value without data;
// snapshot relies on this to tell a stored value from a missing one.
std::string valueText(DWORD type, const BYTE *data, DWORD size) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::wstring text(reinterpret_cast<const wchar_t *>(data), size / sizeof(wchar_t));
    // The stored bytes: a missing or doubled terminator shows.
    std::string out = type == REG_SZ ? "REG_SZ " : "REG_EXPAND_SZ ";
    // Six bytes holding "ab" and one terminator give three characters with nul at 2, so nothing is
    // added. Eight bytes with two terminators give 4 - 2 - 1 = 1 character after the terminator.
    size_t nul = text.find(L'\0');
    out += narrow(text.substr(0, nul).c_str());
    if (nul == std::wstring::npos)
      out += "<no terminator>";
    else if (nul + 1 != text.size())
      out += "<" + std::to_string(text.size() - nul - 1) + " chars after the terminator>";
    return out;
  }
  // A REG_DWORD of any other size falls through to the hex form, which shows its bytes as stored.
  if (type == REG_DWORD && size == 4) {
    DWORD number = 0;
    memcpy(&number, data, 4);
    return "REG_DWORD " + std::to_string(number);
  }
  std::string out = "type " + std::to_string(type) + " hex";
  char hex[4];
  for (DWORD i = 0; i < size; ++i) {
    snprintf(hex, sizeof hex, " %02x", data[i]);
    out += hex;
  }
  return out;
}

void readKey(HKEY root, const std::string &rootName, const std::string &path, Snapshot &out) {
  UniqueKey key;
  if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
    return;
  // The key gets an entry of its own, so that one without values or subkeys still differs from one
  // that is absent.
  out["key " + rootName + "\\" + path] = "";
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    // Both lengths are in-out arguments that the call overwrites, so they are set again for each
    // value.
    DWORD nameLength = 16384;
    std::vector<BYTE> data(65536);
    DWORD size = static_cast<DWORD>(data.size()), type = 0;
    LONG rc = RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS)
      break;
    // The brackets keep the key's default value, whose name is empty, visible as "[]".
    out["value " + rootName + "\\" + path + "\\[" + narrow(name) + "]"] = valueText(type, data.data(), size);
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    subkeys.push_back(narrow(name));
  }
  // The subkey names are collected first so that this handle can be closed before the recursion,
  // which then holds one open key at a time however deep the tree goes.
  key.reset();
  for (const std::string &subkey : subkeys)
    readKey(root, rootName, path + "\\" + subkey, out);
}

// Every file and folder below `folder`; false when a listing ended with an error rather than at
// its end (a folder that another process removes meanwhile), so that the caller reads again.
bool listFolder(const std::string &folder, Snapshot &out) {
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(wide(folder + "\\*").c_str(), &found));
  // A folder that is already gone counts as fully listed, with nothing in it.
  if (!search)
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  bool whole = true;
  do {
    std::string name = narrow(found.cFileName);
    if (name == "." || name == "..")
      continue;
    std::string path = folder + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out["dir " + path + "\\"] = "";
      // The recursive call stands first so that it still runs when an earlier subfolder has
      // already made whole false.
      whole = listFolder(path, out) && whole;
    } else {
      out["file " + path] = testsupport::readWholeFile(path);
    }
  } while (FindNextFileW(search.get(), &found));
  return GetLastError() == ERROR_NO_MORE_FILES && whole;
}

// Makes up to five attempts, 200 ms apart. Each fills a fresh map, so entries from a broken
// listing do not mix with the next one; the fifth is taken even if incomplete. A missing folder
// adds nothing.
void readFolder(const std::string &folder, Snapshot &out) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (GetFileAttributesW(wide(folder).c_str()) == INVALID_FILE_ATTRIBUTES)
      return;
    Snapshot read;
    read["dir " + folder + "\\"] = "";
    if (listFolder(folder, read) || attempt == 4) {
      out.insert(read.begin(), read.end());
      return;
    }
    Sleep(200);
  }
}

void deleteEnvironmentValue(const std::string &name) {
  UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) ==
      ERROR_SUCCESS)
    RegDeleteValueW(key.get(), wide(name).c_str());
}

} // namespace

std::string folded(const std::string &text) {
  std::string out = text;
  // tolower is only defined for unsigned char values and EOF, hence the cast for bytes above 0x7F.
  for (char &c : out)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

bool inside(const std::string &path, const std::string &folder) {
  std::string p = folded(path), f = folded(folder);
  while (!f.empty() && f.back() == '\\')
    f.pop_back();
  // The backslash after the folder keeps siblings out: "C:\Foo\" is cut to "c:\foo", which takes
  // in "c:\foo\bar" but not "c:\foobar".
  return p == f || p == f + "\\" || p.rfind(f + "\\", 0) == 0;
}

Snapshot snapshot(const Product &product) {
  Snapshot out;
  readFolder(product.root, out);
  readFolder(product.programFiles + "\\Quirn Journeys " + product.tag, out);
  readFolder(product.startMenu, out);
  readKey(HKEY_LOCAL_MACHINE, "HKLM", product.machineKey(), out);
  readKey(HKEY_CURRENT_USER, "HKCU", product.machineKey(), out);
  readKey(HKEY_LOCAL_MACHINE, "HKLM", product.entryKey(), out);
  // Only these two names are read from the shared key, so other variables that change do not show
  // up as differences.
  for (const std::string &name : {product.appendVariable(), product.replaceVariable()}) {
    std::string value = registryValue(true, kEnvironmentKey, name);
    if (!value.empty())
      out["env " + name] = value;
  }
  return out;
}

std::string registryValue(bool machine, const std::string &key, const std::string &name) {
  UniqueKey opened;
  if (RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                    opened.put()) != ERROR_SUCCESS)
    return "";
  std::vector<BYTE> data(65536);
  DWORD size = static_cast<DWORD>(data.size()), type = 0;
  if (RegQueryValueExW(opened.get(), wide(name).c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    return "";
  return valueText(type, data.data(), size);
}

std::string shown(const std::string &value) {
  bool text = value.size() <= 160;
  // Without the cast, bytes above 0x7F would be negative where char is signed, and accented text
  // would be shown as a digest.
  for (char c : value)
    text = text && (static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n' || c == '\t');
  if (text) {
    std::string out = "\"";
    for (char c : value)
      out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
  }
  uint8_t digest[16];
  md5Digest(value.data(), static_cast<uint32_t>(value.size()), digest);
  char hex[40] = "";
  // Four digest bytes make eight hex digits; each write puts its first digit over the previous
  // terminator.
  for (int i = 0; i < 4; ++i)
    snprintf(hex + i * 2, 3, "%02x", digest[i]);
  return std::to_string(value.size()) + " bytes (md5 " + hex + "...)";
}

std::string difference(const Snapshot &before, const Snapshot &after, size_t limit) {
  std::string out;
  size_t lines = 0;
  auto line = [&](const std::string &text) {
    // Lines past the limit are still counted, so 45 differences with a limit of 40 end in "... and
    // 5 more".
    if (lines++ < limit)
      out += "    " + text + "\n";
  };
  for (const auto &item : before) {
    auto now = after.find(item.first);
    if (now == after.end())
      line("- " + item.first + (item.second.empty() ? "" : ": " + shown(item.second)));
    else if (now->second != item.second)
      line("~ " + item.first + ": " + shown(item.second) + " -> " + shown(now->second));
  }
  for (const auto &item : after)
    if (!before.count(item.first))
      line("+ " + item.first + (item.second.empty() ? "" : ": " + shown(item.second)));
  if (lines > limit)
    out += "    ... and " + std::to_string(lines - limit) + " more\n";
  return out;
}

// Results are not checked, as any of these may be absent. A place added to snapshot needs its
// removal here too, or leftovers of one run appear in the next run's first snapshot.
void removeProduct(const Product &product) {
  testsupport::removeTree(wide(product.root));
  testsupport::removeTree(wide(product.programFiles + "\\Quirn Journeys " + product.tag));
  testsupport::removeTree(wide(product.startMenu));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(product.machineKey()).c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, wide(product.machineKey()).c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(product.entryKey()).c_str());
  deleteEnvironmentValue(product.appendVariable());
  deleteEnvironmentValue(product.replaceVariable());
}

} // namespace journeys
