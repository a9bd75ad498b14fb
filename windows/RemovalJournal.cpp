#include "windows/RemovalJournal.h"

#include "foundation/FileOperations.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/FilePlacement.h"
#include "windows/RecordKinds.h"
#include "windows/SystemEnvironment.h"
#include "windows/WinRegistryOperations.h"
#include "windows/Wini.h"

#include <string>

RemovalJournal::~RemovalJournal() { close(); }

std::string RemovalJournal::journalName(const char *finalLog) { return std::string(finalLog) + ".undone"; }

std::string RemovalJournal::committedName(const char *finalLog) { return std::string(finalLog) + ".undone.commit"; }

std::string RemovalJournal::backupName(const char *finalLog) { return std::string(finalLog) + ".undone.bak"; }

bool RemovalJournal::open(Wini &owner, const char *finalLog) {
  if (opened)
    return true;
  failure.clear();
  if (!finalLog || !*finalLog) {
    failure = "the installation names no action log";
    return false;
  }
  log = journalName(finalLog);
  saved = backupName(finalLog);
  int levels = 0;
  InstallerFileUtils::createParentDirectories(log.c_str(), &levels);
  std::string folder = log.substr(0, log.find_last_of("\\/") + 1);
  (void)writer.Close(); // always no error
  writer.stream = new PFileStream();
  writer.stopped = false;
  writer.ClearWriteFailed();
  writer.prefixFlags = 0;
  // Written through: each record is on the disk before the removal after it.
  ErrorRef error = FilePlacement::createNew(*writer.stream, log.c_str(), kStreamWriteThrough);
  if (error) {
    SharedString text = errorChainToString(error);
    failure = "could not create " + log + ": " + (text.c_str() ? text.c_str() : "");
  } else if (backup.create(saved.c_str()) != 0) {
    failure = "could not create " + saved;
  }
  if (!failure.empty()) {
    bool logMade = !error;
    (void)writer.Close(); // always no error
    if (logMade)
      InstallerFileUtils::removeFile(log.c_str());
    if (levels > 0)
      InstallerFileUtils::removeEmptyDirectories(folder.c_str());
    return false;
  }
  backup.keepBackupFiles = true;
  char description[kPathBufferSize] = "";
  if (owner.getUninstallXmlFile(description, sizeof description) != 0)
    description[0] = '\0';
  writer.Print("%s", description);
  writer.Print("%s", saved.c_str());
  owner.writeActionLogVariables(writer);
  if (levels > 0)
    ActionLog::writeDirectoryRecord(writer, levels, folder.c_str());
  opened = true;
  if (!written()) {
    failure = "could not write " + log;
    close();
    InstallerFileUtils::removeFile(log.c_str());
    InstallerFileUtils::removeFile(saved.c_str());
    return false;
  }
  return true;
}

bool RemovalJournal::isOwnFile(const char *path) const {
  std::wstring folded = foldedPathName(wideString(path));
  return folded == foldedPathName(wideString(log.c_str())) || folded == foldedPathName(wideString(saved.c_str()));
}

bool RemovalJournal::written() { return writer.FlushHeld() && !writer.HasWriteFailed(); }

bool RemovalJournal::saveFile(const char *path) {
  if (!opened || !path || !*path)
    return false;
  if (isOwnFile(path))
    return true;
  DWORD attributes = GetFileAttributesW(wideString(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return true;
  bool there = attributes != INVALID_FILE_ATTRIBUTES;
  if (there) {
    ErrorRef error;
    backup.addFile(error, path, kPathBufferSize, 0, true);
    if (error) {
      SharedString text = errorChainToString(error);
      failure = std::string("could not save ") + path + ": " + (text.c_str() ? text.c_str() : "");
      return false;
    }
  }
  ++records;
  bool ok = journal.record<JournalPoint::kSavedFile>(ActionLog::FileRecord{there, path});
  if (!ok)
    failure = std::string("could not list ") + path + " in " + log;
  return ok;
}

bool RemovalJournal::listRemovedFolder(const char *path) {
  if (!opened || !path || !*path)
    return false;
  std::string folder = path;
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
    folder.pop_back();
  ++records;
  return journal.record<JournalPoint::kSavedRemovedFolder>(ActionLog::RemovedDirectoryRecord{folder});
}

bool RemovalJournal::listMadeFolder(const char *path) {
  if (!opened || !path || !*path)
    return false;
  ++records;
  return journal.record<JournalPoint::kSavedMadeFolder>(ActionLog::DirectoryRecord{1, path});
}

bool RemovalJournal::saveValue(const char *root, const char *key, const char *name) {
  if (!opened || !root || !key)
    return false;
  unsigned long type = 0;
  std::string data;
  bool there = name && WinRegistryOperations::readStoredValue(root, key, name, type, data);
  ++records;
  ActionLog::RegistryValueRecord value;
  value.root = root;
  value.path = key;
  value.name = name ? name : "";
  value.named = true;
  value.existed = there;
  value.oldType = type;
  value.oldData = data;
  return journal.record<JournalPoint::kSavedValue>(value);
}

namespace {

const char kMachineRoot[] = "HKEY_LOCAL_MACHINE";

std::string environmentKey() {
  WideNarrowString key(kSystemEnvironmentKeyPath);
  return key.narrow() ? key.narrow() : "";
}

} // namespace

bool RemovalJournal::saveEnvironmentVariable(const char *name) {
  return name && *name && saveValue(kMachineRoot, environmentKey().c_str(), name);
}

bool RemovalJournal::listFirewallRemoval(const char *text) {
  if (!opened || !text || !*text)
    return false;
  ++records;
  bool ok = journal.record<JournalPoint::kSavedFirewall>(ActionLog::FirewallRecord::addBack({text}));
  if (!ok)
    failure = std::string("could not list the firewall exception ") + text + " in " + log;
  return ok;
}

bool RemovalJournal::isEnvironmentValue(const char *root, const char *key) {
  return root && key && _stricmp(root, kMachineRoot) == 0 && _stricmp(key, environmentKey().c_str()) == 0;
}

bool RemovalJournal::close() {
  if (!opened)
    return true;
  opened = false;
  bool ok = !writer.HasWriteFailed();
  (void)writer.Close(); // always no error
  if (backup.close() != 0)
    ok = false;
  return ok;
}
