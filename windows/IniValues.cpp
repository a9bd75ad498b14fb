#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/IniFile.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/SystemEnvironment.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Whether some key of the section holds a value that names the same folder as `folder`.
bool sectionListsFolder(const char *file, const char *section, const char *folder) {
  char keys[2048];
  if (readIniString(file, section, nullptr, nullptr, keys, sizeof keys) <= 0)
    return false;
  for (const char *key = keys; *key; key += strlen(key) + 1) {
    char value[512] = "";
    readIniString(file, section, key, "", value, sizeof value);
    if (isSameFolder(value, folder))
      return true;
  }
  return false;
}

void reportLine(Installer &installer, InstallerUI *ui, const char *verb, const char *failedVerb, bool ok,
                const char *file, const char *section, const char *key) {
  // The details view keeps the line only where a front end shows it.
  if (!hasFrontEnd(ui))
    return;
  char line[kPathBufferSize];
  snprintf(line, sizeof line, "%s[%s]/%s in %s", ok ? verb : failedVerb, section, key, file);
  if (!ok && installer.detailsLog)
    installer.detailsLog->addLine(line);
  ui->addDetailsText(line, false);
}

// Copies the field up to the next TAB (at most size - 1 bytes) and returns the text after it.
const char *readField(const char *text, char *out, size_t size) {
  size_t length = strcspn(text, "\t");
  snprintf(out, size, "%.*s", static_cast<int>(length), text);
  return text[length] == '\t' ? text + length + 1 : text + length;
}

} // namespace

bool Wini::writeIniValue(const char *file, const char *section, const char *key, const char *value, int kind,
                         const char *beforeKey) {
  switch (kind) {
  case 1:
    return writeIniString(file, section, key, value, nullptr);
  case 2:
    return writeIniString(file, section, key, value, beforeKey);
  case 3:
    return writeIniString(file, section, key, nullptr, nullptr);
  default:
    return false;
  }
}

bool Wini::applyIniValue(const char *file, const char *section, const char *key, const char *value, int kind,
                         char *record, int recordSize, InstallerUI *ui, bool folderTest, const char *beforeKey) {
  if (kind != 1)
    return true;
  if (!file || !section || !key || !value)
    return false;
  // A TAB or line break in a name would split the record into other fields or records.
  if (ActionLog::hasFieldBreak(file) || ActionLog::hasFieldBreak(section) || ActionLog::hasFieldBreak(key) ||
      strpbrk(value, "\r\n"))
    return false;
  if (folderTest && sectionListsFolder(file, section, value)) {
    if (record && recordSize > 0)
      snprintf(record, static_cast<size_t>(recordSize), "%s", "NONE");
    return true;
  }
  ui->updateUI();

  // The old value byte for byte, as the writer keeps it: the system's reader would drop quotes
  // and convert the bytes through the ANSI code page.
  // A file that is there but cannot be read is not taken for one without the key: its old value
  // would be recorded as absent and lost on the undo.
  char previousText[4096] = "";
  IniFileLines current;
  bool exists = fileExists(file) && !isDirectory(file);
  if (exists && !readIniFileLines(file, current)) {
    reportLine(*this, ui, "Replace ", "FAILED to read ", false, file, section, key);
    return false;
  }
  bool present =
      exists && readIniStringFromLines(current, section, key, nullptr, previousText, sizeof previousText) > 0;
  // A section that the set adds goes again with the key on the undo.
  const char *word = present ? "REPLACE" : hasIniSection(current, section) ? "CREATE" : "CREATESECTION";

  std::string planned =
      std::string(word) + '\t' + file + '\t' + section + '\t' + key + '\t' + (present ? previousText : value);
  if (record && recordSize > 0)
    snprintf(record, static_cast<size_t>(recordSize), "%s", planned.c_str());
  // The undo record reaches the action log before the file changes; a folder at the file's place
  // is refused before anything is recorded.
  if ((fileExists(file) && isDirectory(file)) || !recordFirst(planned.c_str())) {
    reportLine(*this, ui, "", present ? "FAILED to replace " : "FAILED to create ", false, file, section, key);
    return false;
  }
  bool ok = writeIniString(file, section, key, value, beforeKey && beforeKey[0] ? beforeKey : nullptr);
  reportLine(*this, ui, present ? "Replace " : "Create ", present ? "FAILED to replace " : "FAILED to create ", ok,
             file, section, key);
  return ok;
}

bool Wini::undoIniValue(const char *record, InstallerUI *ui) {
  if (!record)
    return false;
  size_t wordLength = strcspn(record, "\t");
  std::string word(record, wordLength);
  // Nothing was changed.
  if (word == "NONE")
    return true;
  bool addedSection = word == "CREATESECTION";
  bool create = addedSection || word == "CREATE";
  if (!create && word != "REPLACE")
    return false;
  const char *rest = record + wordLength;
  while (*rest == '\t')
    ++rest;
  char file[kPathBufferSize], section[512], key[512], value[4096];
  rest = readField(rest, file, sizeof file);
  rest = readField(rest, section, sizeof section);
  rest = readField(rest, key, sizeof key);
  // The value is the rest of the record: it may hold TABs of its own.
  snprintf(value, sizeof value, "%s", rest);
  ui->updateUI();
  // Removing a key from a file that is gone must not create the file.
  bool ok = !create             ? writeIniString(file, section, key, value, nullptr)
            : !fileExists(file) ? true
            : addedSection      ? removeIniKeyAndEmptySection(file, section, key)
                                : writeIniString(file, section, key, nullptr, nullptr);
  reportLine(*this, ui, create ? "Remove " : "Restore ", create ? "FAILED to remove " : "FAILED to restore ", ok, file,
             section, key);
  return ok;
}
