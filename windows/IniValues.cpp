#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/IniFile.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/FilePlacement.h"
#include "windows/Journal.h"
#include "windows/RecordKinds.h"
#include "windows/SystemEnvironment.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The line of a change in the details; a failed one with its reason, in the debug log too.
void reportLine(Installer &installer, InstallerUI *ui, const char *verb, const char *failedVerb, bool ok,
                const char *file, const char *section, const char *key, const std::string &why = std::string()) {
  std::string line = std::string(ok ? verb : failedVerb) + "[" + section + "]/" + key + " in " + file;
  if (!ok && !why.empty())
    line += ": " + why;
  if (!ok)
    installer.logConsole()->Print("ERROR: %s", line.c_str());
  // The details view keeps the line only where a front end shows it.
  if (!hasFrontEnd(ui))
    return;
  if (!ok)
    installer.addDetailsLine(line.c_str());
  ui->addDetailsText(line.c_str(), false);
}

} // namespace

bool Wini::writeIniValue(const char *file, const char *section, const char *key, const char *value, int kind,
                         const char *beforeKey) {
  switch (kind) {
  case 1:
    return writeIniText(file, section, key, value, nullptr);
  case 2:
    return writeIniText(file, section, key, value, beforeKey);
  case 3:
    return writeIniText(file, section, key, nullptr, nullptr);
  default:
    return false;
  }
}

bool Wini::applyIniValue(Journal &journal, const char *file, const char *section, const char *key, const char *value,
                         int kind, char *record, int recordSize, InstallerUI *ui, bool folderTest,
                         const char *beforeKey) {
  if (kind != 1)
    return true;
  if (!file || !section || !key || !value)
    return false;
  // A TAB or line break in a name would split the record into other fields or records.
  if (ActionLog::hasFieldBreak(file) || ActionLog::hasFieldBreak(section) || ActionLog::hasFieldBreak(key) ||
      strpbrk(value, "\r\n"))
    return false;
  // A link at the file's name or in its folders leads to a file that is not the product's: its
  // text is neither read nor written there.
  if (std::string link = FilePlacement::followedLink(file); !link.empty()) {
    reportLine(*this, ui, "", "FAILED to change ", false, file, section, key, link);
    return false;
  }
  if (folderTest && sectionListsFolder(file, section, value)) {
    if (record && recordSize > 0)
      snprintf(record, static_cast<size_t>(recordSize), "%s", "NONE");
    return journal.record<JournalPoint::kIni>(ActionLog::IniRecord{"NONE", "", "", "", ""});
  }
  ui->updateUI();

  // The file is read in its own encoding; the texts go into the form its lines hold, in which the
  // record keeps them too (the old value as the file held it), so that the undo writes back the
  // same bytes. A file that is there but cannot be read is not taken for one without the key: its
  // old value would be recorded as absent and lost on the undo.
  std::string why;
  IniFileLines current;
  const bool folder = fileExists(file) && isDirectory(file);
  const bool exists = fileExists(file) && !folder;
  if (exists && !readIniFileLines(file, current, &why)) {
    reportLine(*this, ui, "", "FAILED to read ", false, file, section, key, why);
    return false;
  }
  // A new file is made as writeIniText makes one.
  if (!exists)
    current.encoding = IniEncoding::Ansi;
  const char *before = beforeKey && beforeKey[0] ? beforeKey : nullptr;
  std::vector<std::string> texts;
  if (!iniTextsForLines(current, !exists, {section, key, value, before}, texts, &why)) {
    reportLine(*this, ui, "", "FAILED to change ", false, file, section, key, why);
    return false;
  }
  const char *lineSection = texts[0].c_str(), *lineKey = texts[1].c_str(), *lineValue = texts[2].c_str();
  char previousText[4096] = "";
  bool present =
      exists && readIniStringFromLines(current, lineSection, lineKey, nullptr, previousText, sizeof previousText) > 0;
  // A section that the set adds goes again with the key on the undo.
  const char *word = present ? "REPLACE" : hasIniSection(current, lineSection) ? "CREATE" : "CREATESECTION";
  const char *failedVerb = present ? "FAILED to replace " : "FAILED to create ";
  const ActionLog::IniRecord planned{word, file, lineSection, lineKey, present ? previousText : lineValue};
  std::string composed;
  if (record && recordSize > 0 && planned.compose(composed))
    snprintf(record, static_cast<size_t>(recordSize), "%s", composed.c_str());
  if (folder) {
    reportLine(*this, ui, "", failedVerb, false, file, section, key, "it is a folder");
    return false;
  }

  // The new content, before anything is recorded: a change the file cannot take leaves it as it was.
  if (!applyIniChange(current, lineSection, lineKey, lineValue, before ? texts[3].c_str() : nullptr)) {
    reportLine(*this, ui, "", failedVerb, false, file, section, key, "the line would be longer than 4095 characters");
    return false;
  }

  // The undo record, the file's when the change makes it, and the working file the change goes
  // through reach the action log before the file changes.
  const ActionLog::WorkingFileRecord working{iniWorkingName(file)};
  bool recorded = exists ? journal.record<JournalPoint::kIni>(planned, working)
                         : journal.record<JournalPoint::kIni>(planned, ActionLog::FileRecord{false, file}, working);
  if (!recorded) {
    reportLine(*this, ui, "", failedVerb, false, file, section, key, "the action log could not be written");
    return false;
  }
  bool ok = replaceIniFile(file, iniFileBytes(current), &why);
  reportLine(*this, ui, present ? "Replace " : "Create ", failedVerb, ok, file, section, key, why);
  return ok;
}

bool Wini::undoIniValue(const char *record, InstallerUI *ui) {
  if (!record)
    return false;
  ActionLog::IniRecord undone;
  if (!ActionLog::IniRecord::parse((std::string(ActionLog::kIni) + "\t" + record).c_str(), undone))
    return false;
  const std::string &word = undone.word;
  // Nothing was changed.
  if (word == "NONE")
    return true;
  bool addedSection = word == "CREATESECTION";
  bool create = addedSection || word == "CREATE";
  if (!create && word != "REPLACE")
    return false;
  const char *file = undone.file.c_str(), *section = undone.section.c_str(), *key = undone.key.c_str();
  const char *value = undone.value.c_str();
  ui->updateUI();
  // Removing a key from a file that is gone must not create the file; nor is a file changed
  // through a link that is not the installation's.
  std::string why = FilePlacement::followedLink(file);
  bool ok = !why.empty()        ? false
            : !create           ? writeIniString(file, section, key, value, nullptr, &why)
            : !fileExists(file) ? true
            : addedSection      ? removeIniKeyAndEmptySection(file, section, key, &why)
                                : writeIniString(file, section, key, nullptr, nullptr, &why);
  // A working file that a killed change of the file left goes too.
  std::string working = iniWorkingName(file);
  if (ok && fileExists(working.c_str()) && !isDirectory(working.c_str()))
    DeleteFileW(wideString(working.c_str()).c_str());
  reportLine(*this, ui, create ? "Remove " : "Restore ", create ? "FAILED to remove " : "FAILED to restore ", ok, file,
             section, key, why);
  return ok;
}
