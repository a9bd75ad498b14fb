/*
 * Keeps a removal undoable: beside the final log it writes a second log and a backup, and the save
 * and list methods put the earlier state of files, folders, registry values and firewall
 * exceptions there, to be called before the change itself. open must succeed first, as these
 * methods return false until then. They count their records and hand them typed to the journal; a
 * file's content goes into the backup beforehand. keepEntryRunnable also points the Uninstall
 * entry at a copy of the running program. Several failures leave their reason in failure, and
 * close tells whether a write was lost.
 */
#include "windows/RemovalJournal.h"

#include "foundation/FileOperations.h"
#include "foundation/Paths.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/FilePlacement.h"
#include "windows/RecordKinds.h"
#include "windows/SystemEnvironment.h"
#include "windows/WinRegistryOperations.h"
#include "windows/Wini.h"

#include <string>

// Does nothing after an explicit close. The result is lost here, so a caller that must know about
// failed writes calls close itself.
RemovalJournal::~RemovalJournal() { close(); }

// The suffix goes after the final log's whole name, so the journal lies in the same folder:
// C:\App\i.log gives C:\App\i.log.undone. The argument must not be null.
std::string RemovalJournal::journalName(const char *finalLog) { return std::string(finalLog) + ".undone"; }

std::string RemovalJournal::committedName(const char *finalLog) { return std::string(finalLog) + ".undone.commit"; }

std::string RemovalJournal::backupName(const char *finalLog) { return std::string(finalLog) + ".undone.bak"; }

std::string RemovalJournal::standInName(const char *finalLog) { return std::string(finalLog) + ".undone.exe"; }

// Looks for the journal first and the committed name second; a folder of that name does not count.
// Empty when neither is there.
std::string RemovalJournal::leftBeside(const char *finalLog) {
  for (const std::string &name : {journalName(finalLog), committedName(finalLog)})
    if (fileExists(name.c_str()) && !isDirectory(name.c_str()))
      return name;
  return std::string();
}

bool RemovalJournal::open(Wini &owner, const char *finalLog) {
  // A second call keeps the running journal, whatever log it names.
  if (opened)
    return true;
  failure.clear();
  if (!finalLog || !*finalLog) {
    failure = "the installation names no action log";
    return false;
  }
  log = journalName(finalLog);
  saved = backupName(finalLog);
  this->finalLog = finalLog;
  standIn.clear();
  int levels = 0;
  InstallerFileUtils::createParentDirectories(log.c_str(), &levels);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the folder is empty.
  // Otherwise it keeps its closing separator.
  std::string folder = log.substr(0, log.find_last_of("\\/") + 1);
  (void)writer.Close(); // always no error
  // The writer may have been used before: it gets a new stream and its failure mark is cleared, or
  // written() below would report an old failure.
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
    // Only what this call made is taken back: a log that it could not create may be a file that
    // was there before, and folders go only if levels says that some were made.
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
  // The log's head is the description's path, then the backup's, then the variables. An unknown
  // description still gets its line, empty, so that the backup stays on the second.
  writer.Print("%s", description);
  writer.Print("%s", saved.c_str());
  owner.writeActionLogVariables(writer);
  if (levels > 0)
    ActionLog::writeDirectoryRecord(writer, levels, folder.c_str());
  // Set before the test, because close() does nothing while it is false, and the files have to be
  // closed before they are deleted.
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
  return folded == foldedPathName(wideString(log.c_str())) || folded == foldedPathName(wideString(saved.c_str())) ||
         (!standIn.empty() && folded == foldedPathName(wideString(standIn.c_str())));
}

// Held lines are flushed first, so that a failure in writing them is known when the flag is read.
bool RemovalJournal::written() { return writer.FlushHeld() && !writer.HasWriteFailed(); }

bool RemovalJournal::saveFile(const char *path) {
  if (!opened || !path || !*path)
    return false;
  // True without a record: the journal does not save its own files, nor, below, folders, which
  // have listRemovedFolder.
  if (isOwnFile(path))
    return true;
  DWORD attributes = GetFileAttributesW(wideString(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return true;
  bool there = attributes != INVALID_FILE_ATTRIBUTES;
  if (there) {
    ErrorRef error;
    // The file goes into the backup before its record is written, since an overwritten record
    // promises that the backup holds it. A file that is not there skips this and is listed as
    // created.
    backup.addFile(error, path, kPathBufferSize, 0, true);
    if (error) {
      SharedString text = errorChainToString(error);
      failure = std::string("could not save ") + path + ": " + (text.c_str() ? text.c_str() : "");
      return false;
    }
  }
  // Counted before the attempt, so a record that fails is counted too.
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
  // Each call stands for one folder, hence the fixed level of 1; nested folders are listed one by
  // one.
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
  // The name field is written even when the name is empty. A value that is not there gives a
  // record of three fields, one that is there gives five, with its type and bytes.
  value.named = true;
  value.existed = there;
  value.oldType = type;
  value.oldData = data;
  return journal.record<JournalPoint::kSavedValue>(value);
}

namespace {

const char kMachineRoot[] = "HKEY_LOCAL_MACHINE";

// The text of a command after its program: a quoted program ends at its closing quote, any other
// at the first blank.
std::string commandArguments(const std::string &command) {
  size_t end = command[0] == '"' ? command.find('"', 1) : command.find_first_of(" \t");
  if (end == std::string::npos)
    return std::string();
  size_t start = command.find_first_not_of(" \t", end + 1);
  return start == std::string::npos ? std::string() : command.substr(start);
}

std::string environmentKey() {
  WideNarrowString key(kSystemEnvironmentKeyPath);
  return key.narrow() ? key.narrow() : "";
}

} // namespace

bool RemovalJournal::saveEnvironmentVariable(const char *name) {
  // Machine-wide variables are values under a registry key, so one is saved like any other value.
  return name && *name && saveValue(kMachineRoot, environmentKey().c_str(), name);
}

bool RemovalJournal::listFirewallRemoval(const char *text) {
  if (!opened || !text || !*text)
    return false;
  ++records;
  // The text is what follows the kind in a log line: APP and a program become ADDBACK, APP and the
  // program.
  bool ok = journal.record<JournalPoint::kSavedFirewall>(ActionLog::FirewallRecord::addBack({text}));
  if (!ok)
    failure = std::string("could not list the firewall exception ") + text + " in " + log;
  return ok;
}

// False also when the running program's path cannot be found out.
bool RemovalJournal::runsFrom(const std::string &path) {
  char program[kPathBufferSize] = "";
  return getProcessImagePath(program, sizeof program, 0) &&
         foldedPathName(wideString(program)) == foldedPathName(wideString(path.c_str()));
}

// The order matters: both changes are listed, the program is copied and flushed, and only then is
// the entry rewritten. A failure before that last step leaves the entry with its old command.
bool RemovalJournal::keepEntryRunnable(const char *applicationName) {
  if (!opened || !applicationName || !*applicationName)
    return false;
  char command[4096] = "";
  if (!readUninstallString(applicationName, command, sizeof command, 0) || !command[0])
    return true; // no entry to keep runnable
  char program[kPathBufferSize] = "";
  if (!getProcessImagePath(program, sizeof program, 0)) {
    failure = "the installer's own program is not known";
    return false;
  }
  const std::string copy = standInName(finalLog.c_str());
  WideNarrowString uninstallKey(kUninstallKeyPath);
  ActionLog::RegistryValueRecord value;
  value.root = kMachineRoot;
  value.path = std::string(uninstallKey.narrow() ? uninstallKey.narrow() : "") + "\\" + applicationName;
  value.name = "UninstallString";
  value.named = true;
  unsigned long type = 0;
  value.existed =
      WinRegistryOperations::readStoredValue(kMachineRoot, value.path.c_str(), "UninstallString", type, value.oldData);
  value.oldType = type;
  ++records;
  // Both records come before either change: the entry's old command, and the copy as a created
  // file, for which the backup holds nothing.
  if (!journal.record<JournalPoint::kSavedEntryCommand>(value, ActionLog::FileRecord{false, copy})) {
    failure = "could not list the Uninstall entry's command in " + log;
    return false;
  }
  const std::wstring target = wideString(copy.c_str());
  // FALSE lets the copy replace one that is already there.
  bool copied = CopyFileW(wideString(program).c_str(), target.c_str(), FALSE) != FALSE;
  if (copied) {
    // FlushFileBuffers needs a handle with write access, so the copy is opened again. The entry
    // may name it only once its bytes are on the disk.
    UniqueFileHandle written(
        CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    copied = written && FlushFileBuffers(written.get());
  }
  if (!copied) {
    failure = "could not copy " + std::string(program) + " to " + copy + ": " +
              systemErrorText(GetLastError(), "", true).c_str();
    return false;
  }
  // From here on isOwnFile knows the copy, so saveFile makes no record of it.
  standIn = copy;
  // Held without delete sharing while the removal goes on, so that no wildcard of it takes the copy.
  heldStandIn.reset(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writeUninstallString(applicationName, "\"" + copy + "\" " + commandArguments(command))) {
    failure = "could not point the Uninstall entry of " + std::string(applicationName) + " at " + copy;
    return false;
  }
  return true;
}

bool RemovalJournal::isEnvironmentValue(const char *root, const char *key) {
  // Registry names ignore case, so both are compared that way. The root must be spelled out in
  // full; a short form does not match.
  return root && key && _stricmp(root, kMachineRoot) == 0 && _stricmp(key, environmentKey().c_str()) == 0;
}

bool RemovalJournal::close() {
  if (!opened)
    return true;
  // Cleared first, so a later call, such as the destructor's, returns at once.
  opened = false;
  heldStandIn.reset();
  // Read before the writer is closed. The backup is closed even when writes have failed, and
  // either failure makes the result false.
  bool ok = !writer.HasWriteFailed();
  (void)writer.Close(); // always no error
  if (backup.close() != 0)
    ok = false;
  return ok;
}
