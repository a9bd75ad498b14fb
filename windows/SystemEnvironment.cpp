#include "windows/SystemEnvironment.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/FileFaults.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/Wini.h"

#include <cstdio>
#include <cstring>
#include <string>

const wchar_t *const kSystemEnvironmentKeyPath = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

namespace {

// The Environment key opened with the access; empty when it cannot be opened.
UniqueKey openEnvironmentKey(REGSAM access) {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSystemEnvironmentKeyPath, 0, access, key.put()) != ERROR_SUCCESS)
    key.reset();
  return key;
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Every run of ';' becomes one.
std::string collapseSeparators(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != ';' || out.empty() || out.back() != ';')
      out.push_back(c);
  return out;
}

// The first position at which `text` stands as whole entries of `value`: it starts the value or
// follows a ';', and ends the value, is followed by a ';' or ends with one itself.
size_t findWholeEntries(const std::string &value, const std::string &text) {
  if (text.empty())
    return std::string::npos;
  for (size_t at = value.find(text); at != std::string::npos; at = value.find(text, at + 1)) {
    size_t end = at + text.size();
    bool startsEntry = at == 0 || value[at - 1] == ';';
    bool endsEntry = end == value.size() || value[end] == ';' || text.back() == ';';
    if (startsEntry && endsEntry)
      return at;
  }
  return std::string::npos;
}

// Shows a details line, and keeps a failed one in the installer's details list.
void reportLine(Installer &installer, InstallerUI *ui, const std::string &line, bool failed) {
  // The details view keeps the line only where a front end shows it.
  if (!hasFrontEnd(ui))
    return;
  if (failed && installer.detailsLog)
    installer.detailsLog->addLine(line.c_str());
  ui->addDetailsText(line.c_str(), false);
}

// The rest of a record field list: the text after the next TAB and the TABs that follow it.
const char *skipField(const char *text) {
  const char *tab = strchr(text, '\t');
  if (!tab)
    return text + strlen(text);
  while (*tab == '\t')
    ++tab;
  return tab;
}

} // namespace

uint32_t environmentTypeForText(const char *text) {
  if (!text || !text[0])
    return REG_NONE;
  return strchr(text, '%') ? REG_EXPAND_SZ : REG_SZ;
}

bool readSystemEnvironmentValue(const char *name, StringBuilder &out, uint32_t &type) {
  if (!name)
    return false;
  UniqueKey key = openEnvironmentKey(KEY_READ);
  if (!key.get())
    return false;
  std::wstring valueName = wideString(name);
  DWORD valueType = 0, bytes = 0;
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &valueType, nullptr, &bytes) != ERROR_SUCCESS ||
      !isStringType(valueType) || bytes == 0)
    return false;
  std::wstring data(bytes / sizeof(wchar_t) + 2, L'\0');
  DWORD read = bytes;
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &valueType, reinterpret_cast<BYTE *>(&data[0]), &read) !=
          ERROR_SUCCESS ||
      !isStringType(valueType))
    return false;
  data[read / sizeof(wchar_t)] = L'\0';
  WideNarrowString text(data.c_str());
  out.append(text.narrow() ? text.narrow() : "");
  type = valueType;
  return true;
}

bool systemEnvironmentValueExists(const char *name) {
  if (!name)
    return false;
  UniqueKey key = openEnvironmentKey(KEY_READ);
  return key.get() &&
         RegQueryValueExW(key.get(), wideString(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool writeSystemEnvironmentValue(const char *name, const char *text, uint32_t type) {
  if (!name)
    return false;
  UniqueKey key = openEnvironmentKey(KEY_SET_VALUE);
  if (!key.get())
    return false;
  if (FileFaults::registryChangeFails(name))
    return false;
  std::wstring valueName = wideString(name);
  std::wstring data = wideString(text);
  DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), valueName.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.c_str()), bytes) ==
         ERROR_SUCCESS;
}

bool deleteSystemEnvironmentValue(const char *name) {
  if (!name)
    return false;
  UniqueKey key = openEnvironmentKey(KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
  if (!key.get())
    return false;
  if (FileFaults::registryChangeFails(name))
    return false;
  LONG rc = RegDeleteValueW(key.get(), wideString(name).c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool eraseFromSystemEnvironmentValue(const char *name, const char *text) {
  StringBuilder current;
  uint32_t type = 0;
  if (!readSystemEnvironmentValue(name, current, type))
    return false;
  std::string value = current.c_str() ? current.c_str() : "";
  // Only whole entries are erased: the first plain occurrence of "C:\b" may lie inside "C:\bin".
  size_t at = findWholeEntries(value, text ? text : "");
  if (at != std::string::npos)
    value.erase(at, strlen(text));
  return writeSystemEnvironmentValue(name, value.c_str(), type);
}

bool isSameFolder(const char *folderA, const char *folderB) {
  if (!folderA || !folderB)
    return false;
  std::string created = std::string(folderB) + "/test$$$$.$$$file";
  FILE *file = fopenUtf8(created.c_str(), "wb");
  if (!file)
    return false;
  fputs("test", file);
  fclose(file);
  std::string probe = std::string(folderA) + "/test$$$$.$$$file";
  FILE *other = fopenUtf8(probe.c_str(), "rb");
  bool same = other != nullptr;
  if (other)
    fclose(other);
  DeleteFileW(wideString(created.c_str()).c_str());
  return same;
}

bool listContainsFolder(const char *folder, const char *list) {
  if (!folder || !list)
    return false;
  std::string wanted(folder);
  if (!wanted.empty() && wanted.front() == '"') {
    wanted.erase(0, 1);
    if (!wanted.empty())
      wanted.pop_back();
  }
  if (wanted.size() > 1559)
    wanted.resize(1559);
  std::string entries(list);
  size_t start = 0;
  while (start <= entries.size()) {
    size_t end = entries.find(';', start);
    if (end == std::string::npos)
      end = entries.size();
    std::string entry;
    for (size_t i = start; i < end; ++i)
      if (entries[i] != '"')
        entry.push_back(entries[i]);
    if (!entry.empty() && isSameFolder(entry.c_str(), wanted.c_str()))
      return true;
    start = end + 1;
  }
  return false;
}

bool Wini::applySystemEnvironmentVariable(const char *name, const char *value, int kind, StringBuilder *record,
                                          InstallerUI *ui, int flags) {
  if (!name)
    return false;
  const char *text = value ? value : "";
  StringBuilder current;
  uint32_t currentType = 0;
  std::string line;
  bool ok;

  if (kind == 1) {
    ui->updateUI();
    bool exists = readSystemEnvironmentValue(name, current, currentType);
    uint32_t type = (flags & 2) ? REG_EXPAND_SZ : exists ? currentType : environmentTypeForText(text);
    if (exists) {
      if (record)
        record->appendFormat("%s%c%s%c%s", "REPLACE", '\t', name, '\t', current.c_str() ? current.c_str() : "");
      ok = writeSystemEnvironmentValue(name, text, type);
      line = ok ? std::string("Replace ") + name : std::string("FAILED to replace ") + name;
    } else {
      if (record)
        record->appendFormat("%s%c%s", "CREATE", '\t', name);
      ok = writeSystemEnvironmentValue(name, text, type);
      line = (ok ? "Create " : "FAILED to create ") + std::string(name);
    }
  } else if (kind == 2 || kind == 3) {
    ui->updateUI();
    bool exists = readSystemEnvironmentValue(name, current, currentType);
    std::string existing = current.c_str() ? current.c_str() : "";
    if (exists && (flags & 1) && listContainsFolder(text, existing.c_str())) {
      if (!(flags & 2) || currentType == REG_EXPAND_SZ) {
        if (record)
          record->append("NONE");
        return true;
      }
      return writeSystemEnvironmentValue(name, existing.c_str(), REG_EXPAND_SZ);
    }
    std::string newValue;
    uint32_t type;
    if (exists) {
      type = (flags & 2) ? REG_EXPAND_SZ : currentType;
      if (kind == 2) {
        newValue = collapseSeparators(existing + ";" + text);
        if (record)
          record->appendFormat("%s%c%s%c%s", "ADD", '\t', name, '\t', text);
      } else {
        newValue = std::string(text) + ";" + existing;
        if (record)
          record->appendFormat("%s%c%s%c%s;", "ADD", '\t', name, '\t', text);
      }
    } else {
      // A variable that this adds to was not there: the undo removes it whole.
      type = (flags & 2) ? REG_EXPAND_SZ : environmentTypeForText(text);
      newValue = text;
      if (record)
        record->appendFormat("%s%c%s", "CREATE", '\t', name);
    }
    ok = writeSystemEnvironmentValue(name, newValue.c_str(), type);
    line = (ok ? "Add to " : "FAILED to add to ") + std::string(name);
  } else if (kind == 4) {
    ok = deleteSystemEnvironmentValue(name);
    ui->addDetailsText(((ok ? "Removed " : "FAILED to remove ") + std::string(name)).c_str(), false);
    return ok;
  } else {
    if (record)
      record->append("NONE");
    return true;
  }
  reportLine(*this, ui, line, !ok);
  return ok;
}

bool Wini::undoSystemEnvironmentVariable(const char *record, InstallerUI *ui) {
  if (!record)
    return false;
  const char *rest = skipField(record);
  size_t wordLength = strcspn(record, "\t");
  std::string word(record, wordLength);
  if (word != "REPLACE" && word != "CREATE" && word != "ADD")
    return false;
  ui->updateUI();

  std::string name(rest, strcspn(rest, "\t"));
  const char *text = skipField(rest);
  bool ok;
  std::string line;
  if (word == "REPLACE") {
    if (name.empty())
      return true;
    StringBuilder current;
    uint32_t type = 0;
    if (!readSystemEnvironmentValue(name.c_str(), current, type))
      type = environmentTypeForText(text);
    ok = writeSystemEnvironmentValue(name.c_str(), text, type);
    line = (ok ? "Restore " : "FAILED to restore ") + name;
  } else if (word == "CREATE") {
    ok = deleteSystemEnvironmentValue(rest);
    line = (ok ? "Remove " : "FAILED to remove ") + std::string(rest);
  } else {
    if (name.empty())
      return true;
    ok = eraseFromSystemEnvironmentValue(name.c_str(), text);
    line = (ok ? "Erase from " : "FAILED to erase from ") + name;
  }
  reportLine(*this, ui, line, !ok);
  return ok;
}

bool Wini::broadcastEnvironmentChange() {
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"), SMTO_ABORTIFHUNG,
                      1000, &answer);
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                      1000, &answer);
  return true;
}
