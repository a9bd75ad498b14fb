#include "windows/ReplayConfinement.h"

#include "engine/Installer.h"
#include "engine/procedures/ChangePlan.h"
#include "engine/procedures/RunFilesPlan.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/RecordKinds.h"
#include "windows/SystemEnvironment.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The upper-case wide form with backslashes and without trailing separators, for comparisons.
std::wstring comparableWide(std::wstring wide) {
  wide = foldedPathName(std::move(wide));
  while (wide.size() > 1 && wide.back() == L'\\')
    wide.pop_back();
  return wide;
}

std::wstring comparable(const std::string &path) { return comparableWide(wideString(path.c_str())); }

// Whether `path` is `folder` or lies below it (both comparable forms).
bool isWithin(const std::wstring &path, const std::wstring &folder) {
  if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
    return false;
  return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

bool isReservedDeviceName(std::string name) {
  size_t dot = name.find('.');
  if (dot != std::string::npos)
    name.resize(dot);
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  for (char &c : name)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  static const char *const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char *reserved : kNames)
    if (name == reserved)
      return true;
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) && name[3] >= '0' &&
         name[3] <= '9';
}

// The folders that no removal may reach, in comparable form.
const std::vector<std::wstring> &protectedFolders() {
  static const std::vector<std::wstring> folders = [] {
    std::vector<std::wstring> out;
    auto add = [&out](const std::wstring &folder) {
      if (!folder.empty())
        out.push_back(comparableWide(folder));
    };
    static const KNOWNFOLDERID *const kKnown[] = {&FOLDERID_Windows,
                                                  &FOLDERID_System,
                                                  &FOLDERID_SystemX86,
                                                  &FOLDERID_ProgramFiles,
                                                  &FOLDERID_ProgramFilesX86,
                                                  &FOLDERID_ProgramFilesX64,
                                                  &FOLDERID_ProgramFilesCommon,
                                                  &FOLDERID_ProgramData,
                                                  &FOLDERID_UserProfiles,
                                                  &FOLDERID_Profile,
                                                  &FOLDERID_Public,
                                                  &FOLDERID_Desktop,
                                                  &FOLDERID_PublicDesktop,
                                                  &FOLDERID_Documents,
                                                  &FOLDERID_PublicDocuments,
                                                  &FOLDERID_Downloads,
                                                  &FOLDERID_RoamingAppData,
                                                  &FOLDERID_LocalAppData,
                                                  &FOLDERID_StartMenu,
                                                  &FOLDERID_CommonStartMenu,
                                                  &FOLDERID_Programs,
                                                  &FOLDERID_CommonPrograms,
                                                  &FOLDERID_Startup,
                                                  &FOLDERID_CommonStartup,
                                                  &FOLDERID_Fonts,
                                                  &FOLDERID_ProgramFilesCommonX86};
    for (const KNOWNFOLDERID *id : kKnown) {
      UniqueCoTaskMemory<wchar_t> path;
      if (SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, path.put())) && path)
        add(path.get());
    }
    wchar_t buffer[MAX_PATH + 1] = L"";
    if (GetTempPathW(MAX_PATH, buffer))
      add(buffer);
    return out;
  }();
  return folders;
}

std::string fieldText(const char *line, int index, bool toEnd) {
  const char *start = ActionLog::field(line, index);
  if (!start)
    return std::string();
  return toEnd ? std::string(start) : std::string(start, strcspn(start, "\t"));
}

int fieldCount(const char *line) {
  int count = 0;
  while (ActionLog::field(line, count))
    ++count;
  return count;
}

// The path with its last `levels` - 1 steps cut off: the highest level that a removal of
// `levels` levels reaches; empty when the path has too few steps.
std::string topLevel(std::string path, int levels) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
    path.pop_back();
  for (int level = 1; level < levels; ++level) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0)
      return std::string();
    path.resize(cut);
  }
  return path;
}

// Environment variables of the system that an undo never deletes or overwrites.
bool isSystemVariable(const std::string &name) {
  static const char *const kNames[] = {"PATH",
                                       "PATHEXT",
                                       "SYSTEMROOT",
                                       "WINDIR",
                                       "COMSPEC",
                                       "TEMP",
                                       "TMP",
                                       "PSMODULEPATH",
                                       "OS",
                                       "SYSTEMDRIVE",
                                       "DRIVERDATA",
                                       "USERNAME",
                                       "PROGRAMDATA",
                                       "PROGRAMFILES",
                                       "NUMBER_OF_PROCESSORS",
                                       "PROCESSOR_ARCHITECTURE",
                                       "PROCESSOR_IDENTIFIER",
                                       "PROCESSOR_LEVEL",
                                       "PROCESSOR_REVISION"};
  for (const char *system : kNames)
    if (_stricmp(name.c_str(), system) == 0)
      return true;
  return false;
}

std::string upperCase(std::string text) {
  for (char &c : text)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// An entry of a ';'-list without the separators at its ends.
std::string withoutOuterSeparators(const std::string &text) {
  size_t first = text.find_first_not_of(';');
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(';') + 1 - first);
}

// Keys that no uninstallation deletes, whatever its records say (a key above one of them
// neither).
bool isProtectedKey(const std::string &path) {
  static const char *const kKeys[] = {"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN",
                                      "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE",
                                      "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL",
                                      "SOFTWARE\\WOW6432NODE\\MICROSOFT\\WINDOWS\\CURRENTVERSION",
                                      "SOFTWARE\\CLASSES\\CLSID",
                                      "SOFTWARE\\POLICIES\\MICROSOFT",
                                      "SYSTEM\\CURRENTCONTROLSET\\SERVICES",
                                      "ENVIRONMENT"};
  std::wstring key = comparable(path);
  if (key.find(L'\\') == std::wstring::npos)
    return true; // "Software", "System" and the like
  for (const char *known : kKeys)
    if (isWithin(comparable(known), key))
      return true;
  return false;
}

} // namespace

bool isSafeFilePath(const char *path) {
  if (!path || !*path)
    return false;
  bool drive = isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  bool unc = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') && path[2] != '?' &&
             path[2] != '.' && path[2] != '\\' && path[2] != '/' && path[2] != '\0';
  if (!drive && !unc)
    return false;
  const char *rest = drive ? path + 3 : path + 2;
  for (const char *p = rest; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return false;
  }
  std::string text = rest;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    std::string step = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool last = end == std::string::npos;
    if (!step.empty()) {
      if (step == "." || step == ".." || step.back() == '.' || step.back() == ' ' || isReservedDeviceName(step))
        return false;
    } else if (!last && start > 0) {
      return false; // an empty step in the middle
    }
    if (last)
      break;
    start = end + 1;
  }
  return true;
}

bool isProtectedFolder(const char *folder) {
  if (!isSafeFilePath(folder))
    return true;
  std::wstring path = comparable(folder);
  // "C:" or "C:\" (the trailing separator is gone in the comparable form), "\\server\share".
  if (path.size() <= 2)
    return true;
  if (path[0] == L'\\') {
    size_t share = path.find(L'\\', 2);
    if (share == std::wstring::npos || path.find(L'\\', share + 1) == std::wstring::npos)
      return true;
  }
  for (const std::wstring &known : protectedFolders())
    if (isWithin(known, path))
      return true;
  return false;
}

void ReplayConfinement::addFolder(const std::string &folder) {
  if (!isProtectedFolder(folder.c_str())) {
    folderRoots.push_back(folder);
    comparableRoots.push_back(comparable(folder));
  }
}

void ReplayConfinement::addKey(const std::string &root, const std::string &path) {
  if (!root.empty() && comparable(path).find(L'\\') != std::wstring::npos && !isProtectedKey(path))
    keyRoots.emplace_back(root, path);
}

void ReplayConfinement::addFile(const std::string &path) {
  if (isSafeFilePath(path.c_str()))
    namedFiles.push_back(comparable(path));
}

void ReplayConfinement::addValue(const std::string &root, const std::string &path, const std::string &name) {
  if (!root.empty() && !path.empty())
    namedValues.push_back(comparable(root) + L"\t" + comparable(path) + L"\t" +
                          comparableWide(wideString(name.c_str())));
}

void ReplayConfinement::addVariable(const std::string &name, const char *kind, const std::string &text) {
  if (name.empty() || !kind)
    return;
  Variable &variable = variables[upperCase(name)];
  if (_stricmp(kind, "Replace") == 0) {
    variable.replaced = true;
  } else if (_stricmp(kind, "Append") == 0 || _stricmp(kind, "Insert") == 0) {
    variable.added = true;
    variable.entries.push_back(withoutOuterSeparators(text));
  }
}

void ReplayConfinement::collect(Installer &installer) {
  collect(planConfinement(installer));
  collectUnplanned(installer);
}

void ReplayConfinement::collect(const ConfinementPlan &plan) {
  // Every part of the plan by name: a new part does not build here until its roots are taken.
  const auto &[environment, iniFiles, textModifications, shortcuts, firewall] = static_cast<const ChangePlans &>(plan);
  for (const PlannedEnvironmentChange &change : environment)
    addVariable(change.name, environmentKindName(change.kind), change.resolved ? change.value : std::string());
  for (const PlannedIniChange &change : iniFiles)
    if (change.resolved)
      addFile(change.file);
  for (const PlannedTextModification &change : textModifications)
    if (change.resolved)
      addFile(change.target);
  for (const PlannedShortcut &shortcut : shortcuts)
    if (shortcut.resolved)
      addFolder(shortcut.folder);
  // A program that an exception is for may lie anywhere, a system program too.
  for (const PlannedFirewallChange &change : firewall.changes)
    if (!change.port && change.resolved)
      addFile(change.program);
  for (const PlannedRegistryChange &change : plan.registry) {
    if (!change.pathResolved)
      continue;
    addKey(change.place, change.path);
    if (!change.valueNamed)
      addValue(change.place, change.path, "");
    else if (change.valueNameResolved)
      addValue(change.place, change.path, change.valueName);
  }
}

void ReplayConfinement::collectUnplanned(Installer &installer) {
  const PXML &description = installer.getDescription();
  auto substituted = [&installer](const char *text, std::string &out) {
    char buffer[kPathBufferSize] = "";
    int needed = installer.substituteVariables(text, buffer, sizeof buffer, true);
    if (needed <= 1 || needed > static_cast<int>(sizeof buffer))
      return false;
    out = buffer;
    return true;
  };
  std::string value;
  for (int index = 0; index < description.tagCount(); ++index) {
    const XmlTag *tag = description.tagAt(index);
    if (!tag || !tag->name)
      continue;
    const XmlTag *parent = description.tagAt(tag->parentIndex);
    // A shortcut's folder comes with its plan.
    bool shortcut = parent && parent->name && strcmp(parent->name, "Shortcuts") == 0;
    const char *dest = description.GetAttribute(index, "Dest");
    if (dest && !shortcut && substituted(dest, value))
      addFolder(value);
    // A RunFiles child gives what its row names. A removal names the file or folder it takes
    // away, which the replay brings back: its text as the installation took it, doubled
    // separators made single.
    auto namedByText = [&](std::string &named) {
      if (!tag->text || !substituted(tag->text, value))
        return false;
      std::vector<char> buffer(value.begin(), value.end());
      buffer.push_back('\0');
      removeDoubleSeparators(buffer.data());
      named = buffer.data();
      return true;
    };
    std::string named;
    if (const RunFileKindRow *kind = runFileKindRow(tag->name)) {
      switch (kind->roots) {
      case RunFileRoots::kNothingUndone:
      case RunFileRoots::kDestination:  // the Dest folder above
      case RunFileRoots::kRegistryPlan: // planConfinement's
        break;
      case RunFileRoots::kTextFile:
        if (namedByText(named))
          addFile(named);
        break;
      case RunFileRoots::kTextFolder:
        if (namedByText(named))
          addFolder(named);
        break;
      }
    }
    static const char *const kFiles[] = {"InstallLogFile", "InstallBackupFile", "UninstallXmlFile", "UninstallCmd"};
    for (const char *name : kFiles) {
      if (strcmp(tag->name, name) != 0 || !tag->text || !substituted(tag->text, value))
        continue;
      size_t cut = value.find_last_of("\\/");
      if (cut != std::string::npos)
        addFolder(value.substr(0, cut));
    }
  }
}

const char *ReplayConfinement::pathRefusal(const std::string &path) const {
  if (!isSafeFilePath(path.c_str()))
    return "unsafe path";
  std::wstring target = comparable(path);
  for (const std::wstring &root : comparableRoots)
    if (isWithin(target, root))
      return nullptr;
  return "outside the installation's folders";
}

const char *ReplayConfinement::namedFileRefusal(const std::string &path) const {
  const char *why = pathRefusal(path);
  if (!why)
    return nullptr;
  if (!isSafeFilePath(path.c_str()))
    return why;
  std::wstring target = comparable(path);
  for (const std::wstring &named : namedFiles)
    if (target == named)
      return nullptr;
  return why;
}

// The key lies inside a key root; the levels that a removal of made keys counts may reach above
// it (the parents the run made for the key), never a protected key. Only empty keys go.
const char *ReplayConfinement::keyRefusal(const std::string &root, const std::string &path, int levels) const {
  std::wstring top = comparable(topLevel(path, levels > 0 ? levels : 1));
  if (top.empty() || (levels > 0 && isProtectedKey(topLevel(path, levels))))
    return "protected registry key";
  std::wstring key = comparable(path);
  for (const auto &known : keyRoots)
    if (_stricmp(known.first.c_str(), root.c_str()) == 0 && isWithin(key, comparable(known.second)))
      return nullptr;
  return "outside the installation's registry keys";
}

const char *ReplayConfinement::valueRefusal(const std::string &root, const std::string &path,
                                            const std::string &name) const {
  const char *why = keyRefusal(root, path, 0);
  if (!why)
    return nullptr;
  std::wstring value = comparable(root) + L"\t" + comparable(path) + L"\t" + comparableWide(wideString(name.c_str()));
  for (const std::wstring &named : namedValues)
    if (value == named)
      return nullptr;
  return why;
}

const char *ReplayConfinement::environmentRefusal(const std::string &typedKind, const std::string &name,
                                                  const std::string &text) const {
  // The kind without the old type that may follow it ("REPLACE=1").
  std::string kind = typedKind.substr(0, typedKind.find('='));
  if (kind == "NONE")
    return nullptr;
  auto found = variables.find(upperCase(name));
  if (name.empty() || found == variables.end())
    return "environment variable that the installation does not change";
  const Variable &variable = found->second;
  if (kind == "CREATE" || kind == "RETYPE") {
    // The undo deletes the variable whole, or gives it back its old type.
    if (isSystemVariable(name))
      return "system environment variable";
    return nullptr;
  }
  if (kind == "REPLACE") {
    if (isSystemVariable(name))
      return "system environment variable";
    if (!variable.replaced)
      return "environment variable that the installation does not replace";
    bool exists = variableExists ? variableExists(name.c_str()) : systemEnvironmentValueExists(name.c_str());
    return exists ? nullptr : "environment variable that is not there (the undo would create it)";
  }
  if (kind == "APPEND" || kind == "INSERT" || kind == "ADD") {
    // The undo takes text out of the variable: never more than one entry that the installation
    // added.
    std::string entry = withoutOuterSeparators(text);
    if (!variable.added || entry.empty())
      return "environment entry that the installation does not add";
    for (const std::string &added : variable.entries)
      if (_stricmp(added.c_str(), entry.c_str()) == 0)
        return nullptr;
    return "environment entry that the installation does not add";
  }
  return "unknown environment record";
}

const char *ReplayConfinement::refusal(const char *line) const {
  const ActionLog::RecordKind *kind = line ? ActionLog::findRecordKind(line) : nullptr;
  return kind ? kind->confine(*this, line) : nullptr;
}

namespace ConfinementRules {

// Records are read as their undo reads them: one that its kind's parse refuses is reported by
// the replay as malformed and not undone.
const char *modification(const ReplayConfinement &confinement, const char *line) {
  ActionLog::ModifyFileRecord record;
  if (!ActionLog::ModifyFileRecord::parse(line, record) || record.command != "ADDAFTER")
    return nullptr;
  return confinement.namedFileRefusal(record.target);
}

// A made folder lies inside the folders; the levels its record counts may reach above them, as
// the parents that the run made for a folder the user chose (C:\Tools\Product, three new levels
// of C:\A\B\Product), but never up to a drive, a share or a profile or system folder. Only empty
// levels are removed.
const char *directory(const ReplayConfinement &confinement, const char *line) {
  int levels = atoi(fieldText(line, 1, false).c_str());
  std::string path = fieldText(line, 2, true);
  if (const char *why = confinement.pathRefusal(path))
    return why;
  std::string top = topLevel(path, levels);
  if (levels < 1 || top.empty() || isProtectedFolder(top.c_str()))
    return "removal above the installation's folders";
  return nullptr;
}

// A created file may be one that an INI action made.
const char *file(const ReplayConfinement &confinement, const char *line) {
  return confinement.namedFileRefusal(fieldText(line, 2, true));
}

const char *removedDirectory(const ReplayConfinement &confinement, const char *line) {
  return confinement.pathRefusal(fieldText(line, 1, true));
}

// A working file lies inside the folders, or beside a file that the description's actions name
// (a RunFiles copy's destination): its name is that file's with ".~qi" and a number behind it.
const char *workingFile(const ReplayConfinement &confinement, const char *line) {
  std::string path = fieldText(line, 1, true);
  const char *why = confinement.pathRefusal(path);
  size_t suffix = path.rfind(".~qi");
  if (!why || !isSafeFilePath(path.c_str()) || suffix == std::string::npos || suffix == 0)
    return why;
  for (size_t at = suffix + 4; at < path.size(); ++at)
    if (!isdigit(static_cast<unsigned char>(path[at])) && path[at] != '-')
      return why;
  return confinement.namedFileRefusal(path.substr(0, suffix)) ? why : nullptr;
}

const char *environment(const ReplayConfinement &confinement, const char *line) {
  ActionLog::EnvironmentRecord record;
  if (!ActionLog::EnvironmentRecord::parse(line, record))
    return nullptr;
  return confinement.environmentRefusal(record.word, record.name, record.value);
}

const char *ini(const ReplayConfinement &confinement, const char *line) {
  // The record is read as its undo reads it.
  ActionLog::IniRecord record;
  if (!ActionLog::IniRecord::parse(line, record))
    return nullptr;
  const std::string &word = record.word;
  return word == "CREATE" || word == "CREATESECTION" || word == "REPLACE" ? confinement.namedFileRefusal(record.file)
                                                                          : nullptr;
}

const char *shortcut(const ReplayConfinement &confinement, const char *line) {
  return confinement.pathRefusal(fieldText(line, 2, true));
}

const char *firewall(const ReplayConfinement &confinement, const char *line) {
  ActionLog::FirewallRecord record;
  if (!ActionLog::FirewallRecord::parse(line, record))
    return nullptr;
  // An exception is opened again only by the journal of a removal, which is replayed unconfined.
  if (record.addsBack())
    return "firewall exception that only the way back of a removal opens";
  ActionLog::FirewallRecord::Exception exception;
  return record.exception(exception) && exception.application ? confinement.namedFileRefusal(exception.program)
                                                              : nullptr;
}

const char *registryKey(const ReplayConfinement &confinement, const char *line) {
  if (fieldCount(line) != 4)
    return nullptr; // reported by the replay as a malformed record
  return confinement.keyRefusal(fieldText(line, 2, false), fieldText(line, 3, false),
                                atoi(fieldText(line, 1, false).c_str()));
}

const char *registryValue(const ReplayConfinement &confinement, const char *line) {
  // A value that goes (place, key, name) and one whose old bytes come back (and type, bytes).
  ActionLog::RegistryValueRecord record;
  if (!ActionLog::RegistryValueRecord::parse(line, record))
    return nullptr; // reported by the replay as a malformed record
  return confinement.valueRefusal(record.root, record.path, record.name);
}

} // namespace ConfinementRules
