#include "windows/SystemEnvironment.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/FileFaults.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/Journal.h"
#include "windows/WinRegistryOperations.h"
#include "windows/Wini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const wchar_t *const kSystemEnvironmentKeyPath = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

namespace {

// The Environment key opened with the access; empty when it cannot be opened.
UniqueKey openEnvironmentKey(REGSAM access) {
  UniqueKey key;
  if (RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kSystemEnvironmentKeyPath, 0, access,
                    key.put()) != ERROR_SUCCESS)
    key.reset();
  return key;
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The first (or the last) position at which `entry` stands as a whole entry of `value`: it
// starts the value or follows a ';', and ends the value or is followed by a ';'.
size_t findWholeEntry(const std::string &value, const std::string &entry, bool last) {
  size_t found = std::string::npos;
  if (entry.empty())
    return found;
  for (size_t at = value.find(entry); at != std::string::npos; at = value.find(entry, at + 1)) {
    size_t end = at + entry.size();
    if ((at == 0 || value[at - 1] == ';') && (end == value.size() || value[end] == ';')) {
      found = at;
      if (!last)
        break;
    }
  }
  return found;
}

// The value without the first (or last) whole entry that `text` names (its own ';' at either
// end ignored) and without one ';' beside it; unchanged when there is none.
std::string withoutEntry(std::string value, const std::string &text, bool last) {
  size_t first = text.find_first_not_of(';');
  if (first == std::string::npos)
    return value;
  std::string entry = text.substr(first, text.find_last_not_of(';') + 1 - first);
  size_t at = findWholeEntry(value, entry, last);
  if (at == std::string::npos)
    return value;
  size_t length = entry.size();
  if (at > 0) {
    --at;
    ++length;
  } else if (length < value.size()) {
    ++length;
  }
  return value.erase(at, length);
}

// What an Append adds after the existing value (`atEnd`) or an Insert before it: the text and,
// where none is there, one ';' between the two.
std::string addedPart(const std::string &existing, const char *text, bool atEnd) {
  std::string part = text;
  if (atEnd) {
    size_t start = part.find_first_not_of(';');
    if (existing.empty() || existing.back() == ';')
      part.erase(0, start == std::string::npos ? part.size() : start);
    else if (start == 0)
      part.insert(part.begin(), ';');
  } else if (!existing.empty() && existing.front() != ';' && part.back() != ';') {
    part.push_back(';');
  }
  return part;
}

// Shows a details line, and keeps a failed one in the installer's details list.
void reportLine(Installer &installer, InstallerUI *ui, const std::string &line, bool failed) {
  // The details view keeps the line only where a front end shows it.
  if (!hasFrontEnd(ui))
    return;
  if (failed)
    installer.addDetailsLine(line.c_str());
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

// A record's kind word; a change that gives the variable another type adds "=" and the old
// type's number, which the undo writes back.
std::string typedWord(const char *word, uint32_t oldType, uint32_t newType) {
  std::string out = word;
  if (oldType != newType)
    out += "=" + std::to_string(oldType);
  return out;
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
  // Only whole entries are erased: the first plain occurrence of "C:\b" may lie inside "C:\bin".
  std::string value = withoutEntry(current.c_str() ? current.c_str() : "", text ? text : "", false);
  return writeSystemEnvironmentValue(name, value.c_str(), type);
}

bool takeAddedPartFromSystemEnvironmentValue(const char *name, const char *added, bool atEnd, uint32_t oldType) {
  StringBuilder current;
  uint32_t type = 0;
  if (!added || !readSystemEnvironmentValue(name, current, type))
    return false;
  if (oldType)
    type = oldType;
  std::string value = current.c_str() ? current.c_str() : "";
  size_t size = strlen(added);
  if (size <= value.size() && value.compare(atEnd ? value.size() - size : 0, size, added) == 0)
    value.erase(atEnd ? value.size() - size : 0, size);
  else
    value = withoutEntry(value, added, atEnd);
  return writeSystemEnvironmentValue(name, value.c_str(), type);
}

bool isSameFolder(const char *folderA, const char *folderB) {
  if (!folderA || !folderB)
    return false;
  std::string created = std::string(folderB) + "/test$$$$.$$$file";
  {
    UniqueFile file(fopenUtf8(created.c_str(), "wb"));
    if (!file)
      return false;
    fputs("test", file.get());
  }
  std::string probe = std::string(folderA) + "/test$$$$.$$$file";
  bool same = static_cast<bool>(UniqueFile(fopenUtf8(probe.c_str(), "rb")));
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

bool Wini::applySystemEnvironmentVariable(Journal &journal, const char *name, const char *value, int kind,
                                          StringBuilder *record, InstallerUI *ui, int flags) {
  if (!name)
    return false;
  const char *text = value ? value : "";
  StringBuilder current;
  uint32_t currentType = 0;
  std::string line;
  // The undo record reaches the action log before the variable changes; a change that the log
  // could not list is not made.
  auto recordFirst = [&](const ActionLog::EnvironmentRecord &planned) {
    std::string composed;
    if (record && planned.compose(composed))
      record->append(composed.c_str());
    return journal.record<JournalPoint::kEnvironment>(planned);
  };
  bool ok;

  if (kind == 1) {
    ui->updateUI();
    bool exists = readSystemEnvironmentValue(name, current, currentType);
    uint32_t type = (flags & 2) ? REG_EXPAND_SZ : exists ? currentType : environmentTypeForText(text);
    if (exists) {
      ok = recordFirst({typedWord("REPLACE", currentType, type), name, current.c_str() ? current.c_str() : "", true}) &&
           writeSystemEnvironmentValue(name, text, type);
      line = ok ? std::string("Replace ") + name : std::string("FAILED to replace ") + name;
    } else {
      ok = recordFirst({"CREATE", name, "", false}) && writeSystemEnvironmentValue(name, text, type);
      line = (ok ? "Create " : "FAILED to create ") + std::string(name);
    }
  } else if (kind == 2 || kind == 3) {
    ui->updateUI();
    bool exists = readSystemEnvironmentValue(name, current, currentType);
    std::string existing = current.c_str() ? current.c_str() : "";
    // Nothing to add, or a folder the list holds already: the value stays as it is.
    if (exists && (!text[0] || ((flags & 1) && listContainsFolder(text, existing.c_str())))) {
      if (!(flags & 2) || currentType == REG_EXPAND_SZ)
        return recordFirst({"NONE", "", "", false});
      // Only the type changes; the record keeps the old one for the undo.
      return recordFirst({typedWord("RETYPE", currentType, REG_EXPAND_SZ), name, "", false}) &&
             writeSystemEnvironmentValue(name, existing.c_str(), REG_EXPAND_SZ);
    }
    std::string newValue;
    ActionLog::EnvironmentRecord planned;
    uint32_t type;
    if (exists) {
      type = (flags & 2) ? REG_EXPAND_SZ : currentType;
      // The record holds the exact bytes added, so that the undo gives the old value back as it was.
      std::string added = addedPart(existing, text, kind == 2);
      newValue = kind == 2 ? existing + added : added + existing;
      planned = {typedWord(kind == 2 ? "APPEND" : "INSERT", currentType, type), name, added, true};
    } else {
      // A variable that this adds to was not there: the undo removes it whole.
      type = (flags & 2) ? REG_EXPAND_SZ : environmentTypeForText(text);
      newValue = text;
      planned = {"CREATE", name, "", false};
    }
    ok = recordFirst(planned) && writeSystemEnvironmentValue(name, newValue.c_str(), type);
    line = (ok ? "Add to " : "FAILED to add to ") + std::string(name);
  } else if (kind == 4) {
    return removeSystemEnvironmentVariable(name, ui);
  } else {
    return recordFirst({"NONE", "", "", false});
  }
  reportLine(*this, ui, line, !ok);
  return ok;
}

bool Wini::removeSystemEnvironmentVariable(const char *name, InstallerUI *ui) {
  if (!name)
    return false;
  bool ok = deleteSystemEnvironmentValue(name);
  ui->addDetailsText(((ok ? "Removed " : "FAILED to remove ") + std::string(name)).c_str(), false);
  return ok;
}

bool Wini::undoSystemEnvironmentVariable(const char *record, InstallerUI *ui) {
  if (!record)
    return false;
  const char *rest = skipField(record);
  size_t wordLength = strcspn(record, "\t");
  std::string word(record, wordLength);
  // "=" and a number after the kind: the type the variable had before the change.
  uint32_t oldType = 0;
  size_t equals = word.find('=');
  if (equals != std::string::npos) {
    std::string number = word.substr(equals + 1);
    word.resize(equals);
    oldType = static_cast<uint32_t>(strtoul(number.c_str(), nullptr, 10));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || !isStringType(oldType))
      return false;
  }
  // Nothing was changed.
  if (word == "NONE" && equals == std::string::npos)
    return true;
  if (word != "REPLACE" && word != "CREATE" && word != "ADD" && word != "APPEND" && word != "INSERT" &&
      word != "RETYPE")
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
    uint32_t type = oldType;
    if (!type && !readSystemEnvironmentValue(name.c_str(), current, type))
      type = environmentTypeForText(text);
    ok = writeSystemEnvironmentValue(name.c_str(), text, type);
    line = (ok ? "Restore " : "FAILED to restore ") + name;
  } else if (word == "CREATE") {
    ok = deleteSystemEnvironmentValue(rest);
    line = (ok ? "Remove " : "FAILED to remove ") + std::string(rest);
  } else if (word == "RETYPE") {
    if (name.empty())
      return true;
    if (!oldType)
      return false;
    StringBuilder current;
    uint32_t type = 0;
    // A variable that is gone needs no type.
    ok = !readSystemEnvironmentValue(name.c_str(), current, type) ||
         writeSystemEnvironmentValue(name.c_str(), current.c_str() ? current.c_str() : "", oldType);
    line = (ok ? "Restore " : "FAILED to restore ") + name;
  } else {
    if (name.empty())
      return true;
    // An ADD record, of older logs, names the entry only.
    ok = word == "ADD" ? eraseFromSystemEnvironmentValue(name.c_str(), text)
                       : takeAddedPartFromSystemEnvironmentValue(name.c_str(), text, word == "APPEND", oldType);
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
