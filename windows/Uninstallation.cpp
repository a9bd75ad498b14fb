// The replay of an action log that undoes one installation, the revert of a pre-installation
// backup and the removal of files held by running programs.
#include "windows/Uninstallation.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "engine/procedures/UninstallPlan.h"
#include "engine/variables/LogVariableBlock.h"
#include "foundation/ErrorChain.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/KillPoints.h"
#include "foundation/Numbers.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/PhaseTrace.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/BackupFile.h"
#include "windows/FilePlacement.h"
#include "windows/FirewallOperations.h"
#include "windows/RecordKinds.h"
#include "windows/RemovalJournal.h"
#include "windows/ReplayConfinement.h"
#include "windows/WinRegistryOperations.h"
#include "windows/Wini.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kLineSize = 2604;

// The Windows separator to put between a folder and a name, none when the folder ends in one.
const char *separatorAfter(const char *folder) {
  size_t n = folder ? strlen(folder) : 0;
  return n > 0 && (folder[n - 1] == '\\' || folder[n - 1] == '/') ? "" : "\\";
}

// The text after the record's kind; the empty text when there is none.
const char *recordText(const char *line) {
  const char *rest = ActionLog::field(line, 1);
  return rest ? rest : "";
}

// "NUMVARS" followed by a decimal count; false for any other line.
bool parseVariableCount(const char *line, long *count) {
  if (!ActionLog::isRecord(line, ActionLog::kVariableCount))
    return false;
  const char *p = line + strlen(ActionLog::kVariableCount);
  while (*p == '\t' || *p == ' ')
    ++p;
  if (!isdigit(static_cast<unsigned char>(*p)))
    return false;
  *count = strtol(p, nullptr, 10);
  return true;
}

// Positions the log after its header and variable block; at the top of the log when the block
// cannot be found or is cut short.
void skipLogHeader(FILE *file) {
  char line[kLineSize];
  fseek(file, 0, SEEK_SET);
  long count = -1;
  while (ActionLog::readLine(file, line, sizeof line))
    if (parseVariableCount(line, &count))
      break;
  bool complete = count >= 0;
  for (long i = 0; complete && i < count; ++i)
    complete = ActionLog::readLine(file, line, sizeof line);
  if (!complete)
    fseek(file, 0, SEEK_SET);
}

int percentOf(int done, int total) {
  if (total <= 0)
    return 100;
  return static_cast<int>(std::ceil(100.0f * static_cast<float>(done) / static_cast<float>(total)));
}

// Paths compared as Windows does, without regard to ASCII case.
std::string foldedPath(const char *path) {
  std::string out = path ? path : "";
  for (char &c : out)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

struct CreatedKey {
  std::string root;
  std::string path;
  int levels;
};

// Saves every file below `folder` that matches the pattern (as the wildcard removal finds them)
// into the journal and lists every folder below it; false when one could not be saved.
bool journalMatches(RemovalJournal &journal, const std::string &folder, const char *pattern, bool folders) {
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(wideString((folder + "\\*").c_str()).c_str(), &found));
  if (!search)
    return true;
  bool ok = true;
  do {
    WideNarrowString name(found.cFileName);
    const char *narrow = name.narrow() ? name.narrow() : "";
    if (strcmp(narrow, ".") == 0 || strcmp(narrow, "..") == 0)
      continue;
    std::string path = folder + "\\" + narrow;
    const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (directory && !link) {
      ok = journalMatches(journal, path, pattern, folders) && ok;
      if (folders)
        ok = journal.listRemovedFolder(path.c_str()) && ok;
    } else if (!directory && matchFileNamePattern(narrow, pattern)) {
      ok = journal.saveFile(path.c_str()) && ok;
    }
  } while (FindNextFileW(search.get(), &found));
  return ok;
}

// Lists each level of a DIR record that is there before the levels are removed.
bool journalFolderLevels(RemovalJournal &journal, const StringIntPair &record) {
  std::string path = record.text.c_str() ? record.text.c_str() : "";
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
    path.pop_back();
  for (int level = 0; level < record.value && !path.empty(); ++level) {
    if (isDirectory(path.c_str()) && !journal.listRemovedFolder(path.c_str()))
      return false;
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0)
      break;
    path.resize(cut);
  }
  return true;
}

} // namespace

namespace ActionLog {

// What the replay of one action log keeps while it goes through the records.
struct Replay {
  Wini &installer;
  InstallerUI *ui;
  PFileConsole &report;
  // The folded paths whose FILE OVER records the backup answers for.
  const std::unordered_set<std::string> &heldByBackup;
  // Whether a backup was there to restore (restored or not): OVER files are then left to it.
  bool backupHandled;
  int index = 0; // the record's place in the log
  int steps = 0; // what the progress counts: every line of the log, then every created folder
  bool failed = false;
  bool environmentChanged = false;
  // Undone after the replay: created folders deepest first, created keys in reverse order.
  DynArray<StringIntPair> directories{};
  std::vector<CreatedKey> keys{};
  // The values whose first record was undone: a later record of the same value holds what this
  // installation wrote before, not what was there.
  std::unordered_set<std::string> values{};
  // The folded paths of the files that the Uninstall entry's command needs: their records wait
  // in `deferred` until the entry is gone.
  std::unordered_set<std::string> entryFiles{};
  std::vector<std::string> deferred{};
  // The run finishes an uninstallation that began before (its marker was there): what that run
  // undid and removed is gone already.
  bool resumed = false;
  // The folded folders of working files that were found gone with their folder (the copy's
  // staging folders): the other working files there are not looked up.
  std::unordered_set<std::string> goneFolders{};
  // While the records are replayed: the folder whose created files are being removed.
  FilePlacement::FolderRemoval *folderRemoval = nullptr;
};

// One record as its kind's reader took it apart: the typed record of its kind, or its fields.
struct Record {
  const char *text = "";        // the record after its kind
  const char *first = nullptr;  // the first field and the rest of the line
  const char *second = nullptr; // the second field and the rest of the line
  ModifyFileRecord modification;
  EnvironmentRecord environment;
  FirewallRecord firewall;
  RegistryKeyRecord key;
  RegistryValueRecord value;
};

} // namespace ActionLog

namespace {

using ActionLog::Phase;
using ActionLog::Record;
using ActionLog::RecordKind;
using ActionLog::Replay;

// The text after the kind, whatever it holds.
bool readText(const char *line, Record &record) {
  record.text = recordText(line);
  return true;
}

// The first two fields; false when the record lacks them.
bool readTwoFields(const char *line, Record &record) {
  record.text = recordText(line);
  record.first = ActionLog::field(line, 1);
  record.second = ActionLog::field(record.first, 1);
  return record.first && record.second;
}

// The first field; false when it is absent or empty.
bool readOneField(const char *line, Record &record) {
  record.text = recordText(line);
  record.first = ActionLog::field(line, 1);
  return record.first && *record.first;
}

// A DIR record: levels and folder, either may be missing.
bool readDirectory(const char *line, Record &record) {
  record.first = ActionLog::field(line, 1);
  record.second = ActionLog::field(record.first, 1);
  return true;
}

// The typed record of the kind, as its parse takes the line apart, into its member of the record.
template <typename Typed, Typed Record::*Member> bool readTyped(const char *line, Record &record) {
  record.text = recordText(line);
  return Typed::parse(line, record.*Member);
}

// Whether the change may be made: the journal of a run that removes an earlier installation has
// saved the file first. A file that could not be saved is not changed, which fails the replay.
bool journaled(Replay &replay, const std::string &path) {
  RemovalJournal *journal = replay.installer.removalJournal;
  if (!journal || path.empty() || journal->saveFile(path.c_str()))
    return true;
  std::string text = "FAILED to save " + path + " before its removal: " + journal->failure;
  replay.report.Print("File: %s (failed)", path.c_str());
  replay.installer.logConsole()->Print("ERROR: %s", text.c_str());
  replay.installer.addDetailsLine(text.c_str());
  replay.ui->addDetailsText(text.c_str(), false);
  replay.failed = true;
  return false;
}

// Whether the environment change may be undone: the journal of a run that removes an earlier
// installation has listed the variable as it is first. A variable that could not be listed is
// not changed, which fails the replay.
bool journaledVariable(Replay &replay, const ActionLog::EnvironmentRecord &record) {
  RemovalJournal *journal = replay.installer.removalJournal;
  if (!journal || record.word == "NONE")
    return true;
  const std::string &name = record.name;
  if (name.empty() || journal->saveEnvironmentVariable(name.c_str()))
    return true;
  std::string line = "FAILED to save the environment variable " + name + " before its change: " + journal->failure;
  replay.installer.logConsole()->Print("ERROR: %s", line.c_str());
  replay.installer.addDetailsLine(line.c_str());
  replay.ui->addDetailsText(line.c_str(), false);
  replay.failed = true;
  return false;
}

// Whether the file of a change is reached through a link that is not the installation's (or is
// also another file): the change is not made and the replay fails, saying why.
bool linkedAway(Replay &replay, const std::string &path, const char *what) {
  std::string why = FilePlacement::followedLink(path.c_str());
  if (why.empty())
    return false;
  std::string text = std::string("REFUSED to ") + what + " " + path + ": " + why;
  replay.report.Print("File: %s (refused: %s)", path.c_str(), why.c_str());
  replay.installer.logConsole()->Print("ERROR: %s", text.c_str());
  replay.installer.addDetailsLine(text.c_str());
  replay.ui->addDetailsText(text.c_str(), false);
  replay.failed = true;
  return true;
}

void undoModification(Replay &replay, const Record &record) {
  const std::string &target = record.modification.target;
  if (linkedAway(replay, target, "restore") || !journaled(replay, target))
    return;
  const std::string &source = record.modification.source;
  // Modifications are undone before any file goes: a source that an earlier run of this
  // uninstallation removed was used by that run.
  if (replay.resumed && !source.empty() && !fileExists(source.c_str())) {
    replay.report.Print("Modify: %s (undone by the interrupted uninstallation)", target.c_str());
    return;
  }
  std::string text = record.text;
  if (replay.installer.undoTextFileModification(&text[0], replay.ui))
    return;
  // The source stays for the next run, which undoes the modification with it.
  replay.failed = true;
  if (!source.empty())
    replay.entryFiles.insert(foldedPath(source.c_str()));
}

// One created directory per DIR record, kept for the removal after the replay.
void collectDirectory(Replay &replay, const Record &record) {
  StringIntPair directory;
  directory.value = record.first ? static_cast<int>(strtol(record.first, nullptr, 10)) : 0;
  directory.text = SharedString(record.second ? record.second : "");
  replay.directories.append(directory);
  ++replay.steps;
}

// A folder that a RunFiles removal may have taken away is made again, with its missing parents.
void undoRemovedDirectory(Replay &replay, const Record &record) {
  std::string folder = record.first;
  if (isDirectory(folder.c_str()))
    return;
  // Made again only where the folders above are the installation's, not through a link.
  if (std::string link = FilePlacement::FolderLinks().find(folder.c_str()); !link.empty()) {
    replay.report.Print("Dir: %s (refused: %s is a link)", folder.c_str(), link.c_str());
    std::string text = "REFUSED to make again " + folder + ": " + link + " is a link that ordinary users can change";
    replay.installer.logConsole()->Print("ERROR: %s", text.c_str());
    replay.installer.addDetailsLine(text.c_str());
    replay.ui->addDetailsText(text.c_str(), false);
    replay.failed = true;
    return;
  }
  if (RemovalJournal *journal = replay.installer.removalJournal; journal && !journal->listMadeFolder(folder.c_str())) {
    replay.failed = true;
    return;
  }
  if (InstallerFileUtils::createParentDirectories((folder + "\\").c_str()) == 0 && isDirectory(folder.c_str())) {
    replay.report.Print("Dir: %s (made again)", folder.c_str());
    return;
  }
  replay.report.Print("Dir: %s (failed)", folder.c_str());
  replay.failed = true;
  std::string text = "FAILED to make again " + folder;
  replay.installer.addDetailsLine(text.c_str());
  replay.ui->addDetailsText(text.c_str(), false);
}

// Moves the first process's program into the private folder of this copy, its deletion there
// scheduled for the next start as a fallback; the new path, empty when it cannot be moved.
std::string movedAside(const char *program) {
  char executable[kPathBufferSize] = "";
  if (!getProcessImagePath(executable, sizeof executable, 0))
    return std::string();
  std::string folder = executable;
  size_t cut = folder.find_last_of("\\/");
  if (cut == std::string::npos)
    return std::string();
  folder.resize(cut);
  size_t name = folder.find_last_of("\\/");
  if (name == std::string::npos || folder.compare(name + 1, 11, "keshuninst_") != 0)
    return std::string(); // not a private copy
  std::string aside = folder + "\\keshuninst_first" + std::to_string(GetCurrentProcessId()) + ".old";
  if (!MoveFileExW(wideString(program).c_str(), wideString(aside.c_str()).c_str(), MOVEFILE_WRITE_THROUGH))
    return std::string();
  MoveFileExW(wideString(aside.c_str()).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return aside;
}

// A created file goes. An OVER record deletes its file only when there is no backup at all: a
// backup that could not be read may still bring the original back on the next run.
void undoFile(Replay &replay, const Record &record) {
  const char *path = record.second;
  if (path && replay.entryFiles.count(foldedPath(path))) {
    replay.deferred.push_back(std::string(ActionLog::kFile) + "\t" + record.first);
    return;
  }
  // The first process runs from its program until it has this copy's code: the program is moved
  // into this copy's private folder (a running program may be renamed on its volume), or, where
  // it cannot be, left with its folders until that process has ended.
  const std::string &firstProgram = replay.installer.getFirstProcessProgram();
  if (path && !firstProgram.empty() && foldedPath(path) == foldedPath(firstProgram.c_str())) {
    std::string aside = movedAside(path);
    replay.installer.afterFirstProcessFiles.push_back(aside.empty() ? std::string(path) : aside);
    replay.report.Print("File: %s (%s)", path, aside.empty() ? "after the first process" : "ok");
    return;
  }
  bool remove = ActionLog::isRecord(record.first, ActionLog::kFileCreated) ||
                (ActionLog::isRecord(record.first, ActionLog::kFileOverwritten) && !replay.backupHandled &&
                 !replay.heldByBackup.count(foldedPath(path)));
  if (!remove)
    return;
  // The removal's stand-in that this process runs from (started from the entry of an interrupted
  // run) is deleted by the uninstallation it starts, after its first process.
  if (replay.installer.restoringJournal && RemovalJournal::runsFrom(path)) {
    replay.report.Print("File: %s (running: deleted after this run)", path);
    return;
  }
  InstallerUI *ui = replay.ui;
  PFileConsole &report = replay.report;
  ui->updateUI();
  char target[kPathBufferSize];
  copyStringBounded(target, path, sizeof target);
  sanitizePath(target);
  char text[2048];
  const char *why = nullptr;
  // A folder at the place is not the file the record names (a file that never arrived there).
  WideNarrowString name(target);
  const DWORD attributes = name.wide() ? GetFileAttributesW(name.wide()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    snprintf(text, sizeof text, "Missing %s", target);
    report.Print("File: %s (missing)", target);
  } else if (!replay.installer.removalJournal &&
             ((replay.folderRemoval && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
               replay.folderRemoval->remove(target) == FilePlacement::Removal::kRemoved) ||
              FilePlacement::removeUnlessLinked(target, &why) == FilePlacement::Removal::kRemoved)) {
    // Without a journal to save it first, the file is removed inside its checked folder, or else
    // checked and removed through one handle; one that cannot be removed either way takes the way
    // below, which says why.
    snprintf(text, sizeof text, "Delete %s", target);
    report.Print("File: %s (ok)", target);
  } else if (why || (why = FilePlacement::linkRefusal(target, false)) != nullptr) {
    // A folder of the installation replaced by a link leads elsewhere: nothing is deleted there.
    snprintf(text, sizeof text, "REFUSED to delete %s: it %s", target, why);
    report.Print("File: %s (refused: %s)", target, why);
    replay.failed = true;
    replay.installer.addDetailsLine(text);
  } else if (!journaled(replay, target)) {
    return;
  } else {
    errno = 0;
    SetLastError(0);
    int removed = InstallerFileUtils::removeFile(target);
    int code = removed != 0 ? errno : 0;
    DWORD systemCode = removed != 0 ? GetLastError() : 0;
    // A removal that succeeded needs no second look (under Wine a lookup of a name that is gone
    // scans the whole folder); a failed one is tried again and then looked at.
    bool gone = removed == 0 || code == ENOENT || !fileExists(target) ||
                replay.installer.stopProgramAndDeleteFile(ui, target, 2000) || !fileExists(target);
    if (gone) {
      snprintf(text, sizeof text, "Delete %s", target);
      report.Print("File: %s (ok)", target);
    } else {
      if (systemCode != 0) {
        // The system's reason in words: "being used by another process", "Access is denied".
        SharedString reason = systemErrorText(systemCode, "", true);
        snprintf(text, sizeof text, "FAILED to delete %s: %s", target, reason.c_str() ? reason.c_str() : "");
      } else if (code != 0) {
        SharedString reason = formatErrnoError(code);
        snprintf(text, sizeof text, "FAILED to delete %s (%d - %s)", target, code,
                 reason.c_str() && *reason.c_str() ? reason.c_str() : "<unknown>");
      } else {
        snprintf(text, sizeof text, "FAILED to delete %s", target);
      }
      report.Print("File: %s (failed)", target);
      replay.failed = true;
      replay.installer.addDetailsLine(text);
    }
  }
  ui->addDetailsText(text, (replay.index & 31) == 31);
}

// A working file that a run left when it died; routinely gone, most often with the staging folder
// that held it. Under Wine every lookup of a name that is not there reads the whole folder above
// it, so the files of a folder found gone are not looked up again: the replay of the records
// makes no folders (the removed ones are made again before).
void undoWorkingFile(Replay &replay, const Record &record) {
  const char *path = record.first;
  const char *separator = strrchr(path, '\\');
  std::string folder = separator ? foldedPath(std::string(path, separator).c_str()) : std::string();
  if (!folder.empty() && replay.goneFolders.count(folder))
    return;
  WideNarrowString name(path);
  if (!name.wide())
    return;
  if (GetFileAttributesW(name.wide()) == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() == ERROR_PATH_NOT_FOUND && !folder.empty())
      replay.goneFolders.insert(folder);
    return;
  }
  if (InstallerFileUtils::removeFile(path) != 0) {
    replay.report.Print("File: %s (failed)", path);
    replay.failed = true;
  }
}

void undoEnvironment(Replay &replay, const Record &record) {
  if (!journaledVariable(replay, record.environment))
    return;
  if (!replay.installer.undoSystemEnvironmentVariable(record.text, replay.ui))
    replay.failed = true;
  replay.environmentChanged = true;
}

void undoIni(Replay &replay, const Record &record) {
  ActionLog::IniRecord ini;
  (void)ActionLog::IniRecord::parse((std::string(ActionLog::kIni) + "\t" + record.text).c_str(),
                                    ini); // any text parses
  const std::string &file = ini.file;
  if (linkedAway(replay, file, "change") || !journaled(replay, file))
    return;
  if (!replay.installer.undoIniValue(record.text, replay.ui))
    replay.failed = true;
}

void undoShortcut(Replay &replay, const Record &record) {
  if (strncmp(record.text, "CREATE\t", 7) == 0) {
    const char *link = record.text + 7;
    while (*link == '\t')
      ++link;
    if (fileExists(link) && !journaled(replay, link))
      return;
  }
  replay.installer.removeShortcut(record.text, replay.ui);
}

// The way back of a removal opens the exception it removed again: the application (named as its
// program's file) or the port's protocols with the rule's name.
bool addBackFirewallEntry(Replay &replay, const ActionLog::FirewallRecord &record) {
  Wini &installer = replay.installer;
  ActionLog::FirewallRecord::Exception exception;
  int result = 2;
  std::string what;
  if (!record.exception(exception)) {
    installer.logConsole()->Print("ERROR: Uninstall: a malformed firewall record of the way back: %s",
                                  record.text.c_str());
    return false;
  }
  if (exception.application) {
    const std::string &program = exception.program;
    size_t cut = program.find_last_of("\\/");
    result = installer.reopenFirewallApplication(program.c_str(), cut == std::string::npos ? program.c_str()
                                                                                           : program.c_str() + cut + 1);
    what = "application " + program;
  } else {
    FirewallPortRule rule;
    rule.port = exception.port;
    std::string protocols = exception.protocols;
    for (char &c : protocols)
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    rule.protocols = static_cast<uint8_t>((protocols.find("TCP") != std::string::npos ? FirewallPortRule::kTcp : 0) |
                                          (protocols.find("UDP") != std::string::npos ? FirewallPortRule::kUdp : 0));
    rule.written = exception.protocols.c_str();
    snprintf(rule.name, sizeof rule.name, "%s", exception.name.c_str());
    result = rule.port > 0 && rule.protocols ? installer.reopenFirewallPort(rule) : 2;
    what = "port " + std::to_string(exception.port) + " (" + exception.protocols + ")";
  }
  // There again (3) or with the firewall off (1), nothing is missing that could be added.
  std::string line = (result == 2 ? "FAILED to open again in the firewall: " : "Opened again in the firewall: ") + what;
  replay.ui->addDetailsText(line.c_str(), false);
  if (result == 2) {
    installer.logConsole()->Print("ERROR: %s", line.c_str());
    installer.addDetailsLine(line.c_str());
  }
  return result != 2;
}

void undoFirewall(Replay &replay, const Record &record) {
  if (record.firewall.addsBack()) {
    // Only a journal's replay opens an exception; any other log's record is refused.
    if (!replay.installer.restoringJournal || !addBackFirewallEntry(replay, record.firewall))
      replay.failed = true;
    return;
  }
  if (RemovalJournal *journal = replay.installer.removalJournal;
      journal && !journal->listFirewallRemoval(record.text)) {
    std::string line = std::string("FAILED to save the firewall exception ") + record.text +
                       " before its removal: " + journal->failure;
    replay.installer.logConsole()->Print("ERROR: %s", line.c_str());
    replay.installer.addDetailsLine(line.c_str());
    replay.failed = true;
    return;
  }
  if (!replay.installer.undoFirewallEntry(record.text, replay.ui)) {
    replay.failed = true;
    if (PConsole *log = replay.installer.logConsole())
      log->Print("ERROR: Uninstall: Failed to undo a FirwallAction (%s)!", record.text);
  }
}

void collectRegistryKey(Replay &replay, const Record &record) {
  replay.keys.push_back({record.key.root, record.key.path, record.key.levels});
}

// A value that was overwritten gets its old type and bytes ("-" for none) back; a new one goes.
void undoRegistryValue(Replay &replay, const Record &record) {
  const ActionLog::RegistryValueRecord &stored = record.value;
  const char *root = stored.root.c_str();
  const char *path = stored.path.c_str();
  std::string key = foldedPath(path);
  for (char &c : key)
    if (c == '/')
      c = '\\';
  std::string value = foldedPath(root) + "\t" + key + "\t" + (stored.named ? foldedPath(stored.name.c_str()) : "");
  if (!replay.values.insert(value).second)
    return;
  if (RemovalJournal *journal = replay.installer.removalJournal;
      journal && !journal->saveValue(root, path, stored.name.c_str())) {
    replay.failed = true;
    return;
  }
  // A journal brings a value back into the key that the removal took away with it, and an
  // environment variable back as the system's programs see it.
  if (replay.installer.restoringJournal && stored.existed)
    WinRegistryOperations::createKey(root, path);
  if (replay.installer.restoringJournal && RemovalJournal::isEnvironmentValue(root, path))
    replay.environmentChanged = true;
  if (stored.existed) {
    if (WinRegistryOperations::restoreStoredValue(root, path, stored.name.c_str(), stored.oldType,
                                                  stored.oldData.c_str()) != 0)
      replay.failed = true;
  } else {
    // A value (or key) that is gone already counts as removed.
    int status = WinRegistryOperations::deleteValue(root, path, stored.name.c_str());
    if (status != 0 && status != ERROR_FILE_NOT_FOUND)
      replay.failed = true;
  }
}

// Every record kind: its reader, its undo, the confinement's rule, whether the backup before
// an installation saves its file. A line is taken by the first kind it starts with.
constexpr RecordKind kRecordKinds[] = {
    {ActionLog::Kind::kModifyFile, ActionLog::kModifyFile, Phase::kTextModifications,
     &readTyped<ActionLog::ModifyFileRecord, &Record::modification>, &undoModification, &ConfinementRules::modification,
     false, true},
    {ActionLog::Kind::kDirectory, ActionLog::kDirectory, Phase::kRecords, &readDirectory, &collectDirectory,
     &ConfinementRules::directory, false, false},
    {ActionLog::Kind::kRemovedDirectory, ActionLog::kRemovedDirectory, Phase::kRemovedFolders, &readOneField,
     &undoRemovedDirectory, &ConfinementRules::removedDirectory, false, false},
    {ActionLog::Kind::kFile, ActionLog::kFile, Phase::kRecords, &readTwoFields, &undoFile, &ConfinementRules::file,
     true, false},
    {ActionLog::Kind::kWorkingFile, ActionLog::kWorkingFile, Phase::kRecords, &readOneField, &undoWorkingFile,
     &ConfinementRules::workingFile, false, false},
    {ActionLog::Kind::kEnvironment, ActionLog::kEnvironment, Phase::kRecords,
     &readTyped<ActionLog::EnvironmentRecord, &Record::environment>, &undoEnvironment, &ConfinementRules::environment,
     false, false},
    {ActionLog::Kind::kIni, ActionLog::kIni, Phase::kRecords, &readText, &undoIni, &ConfinementRules::ini, false,
     false},
    {ActionLog::Kind::kShortcut, ActionLog::kShortcut, Phase::kRecords, &readText, &undoShortcut,
     &ConfinementRules::shortcut, true, false},
    {ActionLog::Kind::kFirewall, ActionLog::kFirewall, Phase::kRecords,
     &readTyped<ActionLog::FirewallRecord, &Record::firewall>, &undoFirewall, &ConfinementRules::firewall, false,
     false},
    {ActionLog::Kind::kRegistryKey, ActionLog::kRegistryKey, Phase::kRecords,
     &readTyped<ActionLog::RegistryKeyRecord, &Record::key>, &collectRegistryKey, &ConfinementRules::registryKey, false,
     true},
    {ActionLog::Kind::kRegistryValue, ActionLog::kRegistryValue, Phase::kRecords,
     &readTyped<ActionLog::RegistryValueRecord, &Record::value>, &undoRegistryValue, &ConfinementRules::registryValue,
     false, true},
};

constexpr bool everyColumnGiven() {
  for (const RecordKind &kind : kRecordKinds)
    if (!kind.name || !kind.read || !kind.undo || !kind.confine)
      return false;
  return true;
}
static_assert(everyColumnGiven(), "every record kind has a reader, an undo and a confinement rule");

// A new kind that named the rule of another would be confined as that one is, without a word.
constexpr bool aRuleOfItsOwn() {
  for (const RecordKind &kind : kRecordKinds)
    for (const RecordKind &other : kRecordKinds)
      if (&kind != &other && kind.confine == other.confine)
        return false;
  return true;
}
static_assert(aRuleOfItsOwn(), "every record kind has a confinement rule of its own");

constexpr bool oneRowPerKind() {
  int index = 0;
  for (const RecordKind &kind : kRecordKinds)
    if (static_cast<int>(kind.kind) != index++)
      return false;
  return index == static_cast<int>(ActionLog::Kind::kCount);
}
static_assert(oneRowPerKind(), "kRecordKinds has one row per ActionLog::Kind, in its order");

} // namespace

const RecordKind *ActionLog::recordKinds(int &count) {
  count = static_cast<int>(std::size(kRecordKinds));
  return kRecordKinds;
}

const RecordKind *ActionLog::findRecordKind(const char *line) {
  for (const RecordKind &kind : kRecordKinds)
    if (ActionLog::isRecord(line, kind.name))
      return &kind;
  return nullptr;
}

namespace {

void replayRecord(Replay &replay, const RecordKind &kind, const char *line) {
  Record record;
  if (kind.read(line, record))
    kind.undo(replay, record);
  else if (kind.reportMalformed && replay.installer.logConsole())
    replay.installer.logConsole()->Print("WARNING: (Dev) Wrong number of tokens in the install.log for %s", kind.name);
}

// A record that lies outside what the installation made is not replayed; it counts as an error.
void reportRefusal(const char *line, const char *reason, InstallerUI *ui, DetailsLog *details, PConsole *log) {
  char text[2048];
  snprintf(text, sizeof text, "FAILED (%s): %s", reason, line);
  log->Print("ERROR: Uninstall: refused record (%s): %s", reason, line);
  if (details)
    details->addLine(text);
  ui->addDetailsText(text, false);
}

} // namespace

int removeDirectoryLevel(const char *path, PConsole *sink, InstallerUI *ui, DetailsLog *details) {
  if (!path)
    return 0;
  bool failed = false;
  bool kept = false;
  // Only this one level, and only when it is empty: the record names each level it made. One that
  // still holds what the installation did not make (a user's file) stays, which is no error.
  if (fileExists(path) && !RemoveDirectoryW(wideString(path).c_str())) {
    DWORD code = GetLastError();
    kept = code == ERROR_DIR_NOT_EMPTY && isDirectory(path);
    failed = !kept && fileExists(path);
  }
  if (sink)
    sink->Print("Dir: %s (%s)", path, failed ? "failed" : kept ? "kept: it holds other files" : "ok");
  ui->updateUI();
  char text[kPathBufferSize + 64];
  snprintf(text, sizeof text, "%s%s%s",
           failed ? "FAILED to remove "
           : kept ? "Keep "
                  : "Remove ",
           path, kept ? " (it holds other files)" : "");
  // The details view keeps the line only where a front end shows it.
  if (failed && details && hasFrontEnd(ui))
    details->addLine(text);
  ui->addDetailsText(text, false);
  return failed ? 1 : kept ? 2 : 0;
}

int removeCreatedDirectories(const StringIntPair &record, PConsole *sink, InstallerUI *ui, DetailsLog *details,
                             StringIntPair *kept) {
  const char *text = record.text.c_str();
  if (!text || !*text || record.value <= 0)
    return 0;
  std::string path = text;
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
    path.pop_back();
  // No level is removed through a link, nor a link that stands where a level was made: what it
  // leads to is not the installation's.
  if (std::string link = FilePlacement::FolderLinks().find(path.c_str()); !link.empty()) {
    if (sink)
      sink->Print("Dir: %s (refused: %s is a link)", path.c_str(), link.c_str());
    std::string text = "REFUSED to remove " + path + ": " + link + " is a link that ordinary users can change";
    if (details)
      details->addLine(text.c_str());
    ui->addDetailsText(text.c_str(), false);
    return 1;
  }
  int result = 0;
  for (int level = 0; level < record.value && !path.empty(); ++level) {
    int removed = removeDirectoryLevel(path.c_str(), sink, ui, details);
    if (removed == 2) {
      // The levels above hold this one: they stay too.
      if (kept) {
        kept->text = SharedString(path.c_str());
        kept->value = record.value - level;
      }
      break;
    }
    if (removed == 1)
      result = 1;
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0)
      break;
    path.resize(cut);
  }
  return result;
}

bool Wini::stopProgramAndDeleteFile(InstallerUI *ui, const char *path, int timeout) {
  if (!path || !strstr(path, ".exe"))
    return false;
  const char *slash = strrchr(path, '\\');
  const char *other = strrchr(path, '/');
  if (other && (!slash || other > slash))
    slash = other;
  char program[200];
  copyStringBounded(program, slash ? slash + 1 : path, sizeof program);
  // Only the program started from this file's folder can hold the file; a program of the same
  // name elsewhere is left running.
  std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
  const char *directory = folder.empty() ? nullptr : folder.c_str();
  if (isAppRunning(program, directory) &&
      (terminateApp(program, false, directory) || terminateApp(program, true, directory))) {
    int step = timeout > 999 ? 50 : timeout / 20;
    if (step < 1)
      step = 1;
    for (int waited = 0; waited < timeout && isAppRunning(program, directory); waited += step) {
      Sleep(static_cast<DWORD>(step));
      ui->processPendingEvents();
    }
  }
  return InstallerFileUtils::removeFile(path) == 0;
}

std::string Wini::uninstallationMarker(const char *logPath) { return std::string(logPath) + ".uninstalling"; }

namespace {

// Written through before the first change of the uninstallation; one that is there stays.
bool writeUninstallationMarker(const std::string &path) {
  static const char kText[] = "An uninstallation of this installation has begun.\r\n";
  // A new file of this run's own, written through and moved over the name: a link planted at the
  // marker's name is replaced, never written through.
  return !FilePlacement::writeAtomically(path.c_str(), FilePlacement::workingName(path.c_str()), kText,
                                         static_cast<int64_t>(sizeof kText - 1));
}

// The confinement of the replay comes from what the installation recorded: the description's
// folders, files and keys with the values of the replayed log's variable block (the folder the
// user chose, whatever the defaults or the command line say now), held for the time of the
// collection only.
void collectRecordedConfinement(Wini &installer, FILE *logFile, ReplayConfinement &confinement) {
  std::vector<std::pair<std::string, std::string>> recorded;
  if (logFile && fseek(logFile, 0, SEEK_SET) == 0) {
    int count = 0;
    (void)readLogVariableBlock( // a log without its block replays nothing but what the description names
        logFile, kLineSize, &count,
        [&recorded](const char *name, const char *value) {
          recorded.emplace_back(name, value);
          return true;
        },
        nullptr);
  }
  struct Saved {
    std::string name, value;
  };
  std::vector<Saved> saved;
  for (const auto &variable : recorded) {
    std::vector<char> current(4096, '\0');
    if (installer.resolveVariableReference(variable.first.c_str(), current.data(), static_cast<int>(current.size())) >=
        0)
      saved.push_back({variable.first, current.data()});
    installer.setVariable(variable.first.c_str(), variable.second.c_str());
  }
  confinement.collect(installer);
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    installer.setVariable(it->name.c_str(), it->value.c_str());
}

} // namespace

int Wini::finishPendingUninstallation(InstallerUI *ui) {
  char finalLog[kPathBufferSize] = "";
  if (!ownsUninstallEntry() || !hasOwnActionLog() || getInstallLogFile(finalLog, sizeof finalLog) != 0 || !finalLog[0])
    return 0;
  std::string marker = uninstallationMarker(finalLog);
  if (!fileExists(marker.c_str()) || isDirectory(marker.c_str()))
    return 0;
  // A marker that ordinary users could have planted starts nothing without the user's consent.
  PinnedFile pin;
  ErrorRef untrusted = pin.pin(marker.c_str(), "uninstallation marker");
  if (untrusted) {
    log->Print("ERROR: The interrupted uninstallation is not finished at start-up: %s",
               errorChainToString(untrusted).c_str());
    return -1;
  }
  pin.release();
  log->Print("Finishing the interrupted uninstallation marked by %s", marker.c_str());
  if (uninstallFromActionLog(ui, ownActionLog(), nullptr) != 0) {
    // The pages run as always; their replay tries again.
    setControlVariable(kControlUninstallError, "");
    return -1;
  }
  pendingUninstallationFinished = true;
  return 0;
}

namespace {

// What one uninstallation keeps from phase to phase.
struct UninstallRun {
  Wini &self;
  InstallerUI *ui;
  FILE *logFile; // the log replayed
  const char *backupPath;
  UninstallPlan plan{};
  int detailsBefore = 0;
  PFileConsole report{};
  ReplayConfinement confinement{};
  bool failed = false;
  int result = 0; // what the run answers when a phase ends it
  // The uninstaller's own run keeps what the Uninstall entry's command needs (its program, the
  // log, the backup and the description) until every record is undone and the entry is gone, so
  // that a run that fails or is killed can be run again from the entry. Its marker, written before
  // the first change, makes the next run finish it at start-up.
  std::vector<std::string> entryFiles{};
  std::string marker{};
  bool markedBefore = false;
  bool backupUsedUp = false;
  // The targets the backup held: their FILE OVER records are never deleted, whatever happened
  // to the rest of the backup.
  std::vector<std::string> backedUp{};
  std::unordered_set<std::string> heldByBackup{};
  bool restored = false;
  bool restoreFailed = false;
  bool backupRefused = false;
  std::unique_ptr<Replay> replay{};
  // The log, the backup and the entry's files, held open without delete sharing.
  std::vector<UniqueHandle> kept{};
  std::string heldDescription{}; // the description, held open without delete sharing
  std::string descriptionRecord{};
  bool entryGone = false;

  // A journal of this run's removal of an earlier installation lists only what that removal's own
  // confined replay touched (in the earlier installation's folders, which may not be this run's),
  // and is pinned as the product's own file: it is replayed whole.
  const char *refusal(const char *line) const { return self.restoringJournal ? nullptr : confinement.refusal(line); }
};

// A phase answers false when the run ends with `result`.
struct UninstallPhase {
  const char *name;
  const char *mark; // its phase mark, without blanks
  bool (*run)(UninstallRun &);
};

bool prepareRun(UninstallRun &run) {
  Wini &self = run.self;
  self.PrepareUninstall(run.ui, run.logFile, run.backupPath);
  run.detailsBefore = self.getDetailsLog() ? self.getDetailsLog()->count() : 0;
  collectRecordedConfinement(self, run.logFile, run.confinement);
  return true;
}

// Planned once the PreUninstall programs have set their variables.
bool planRun(UninstallRun &run) {
  run.plan = planUninstall(run.self, run.self.revertingInterrupted);
  return true;
}

bool markUninstallation(UninstallRun &run) {
  Wini &self = run.self;
  // An uninstallation killed after it removed its entry may have deleted the backup it restored
  // and kept the log and its marker: the files the log's OVER records name are the originals
  // again, and stay.
  char finalLogPath[kPathBufferSize] = "";
  run.markedBefore = self.getInstallLogFile(finalLogPath, sizeof finalLogPath) == 0 && finalLogPath[0] &&
                     fileExists(Wini::uninstallationMarker(finalLogPath).c_str());
  run.backupUsedUp = run.markedBefore && self.getBackupFilePath()[0] && !fileExists(self.getBackupFilePath());
  // Started from the stand-in of an interrupted run's removal, the uninstallation takes it away
  // with the installation: moved into this copy's folder, deleted once the first process ended.
  const std::string &firstProgram = self.getFirstProcessProgram();
  if (finalLogPath[0] && !firstProgram.empty() &&
      foldedPath(firstProgram.c_str()) == foldedPath(RemovalJournal::standInName(finalLogPath).c_str())) {
    std::string aside = movedAside(firstProgram.c_str());
    self.afterFirstProcessFiles.push_back(aside.empty() ? firstProgram : aside);
  }
  if (run.plan.keepsEntryFiles) {
    char path[kPathBufferSize];
    if (self.getUninstallCmd(path, sizeof path) == 0 && path[0])
      run.entryFiles.push_back(path);
    if (self.getInstallLogFile(path, sizeof path) == 0 && path[0]) {
      run.entryFiles.push_back(path);
      run.marker = Wini::uninstallationMarker(path);
    }
    if (self.getUninstallXmlFile(path, sizeof path) == 0 && path[0])
      run.entryFiles.push_back(path);
    if (self.getBackupFilePath()[0])
      run.entryFiles.push_back(self.getBackupFilePath());
  }
  if (!run.marker.empty()) {
    if (writeUninstallationMarker(run.marker))
      run.entryFiles.push_back(run.marker);
    else
      self.logConsole()->Print("WARNING: Could not write the uninstallation marker %s", run.marker.c_str());
    KillPoints::reached("marker-written");
  }
  return true;
}

// Folders that a RunFiles removal took away come back first, so that the backup can restore the
// files they held.
bool restoreRemovedFolders(UninstallRun &run) {
  Wini &self = run.self;
  if (run.logFile) {
    std::unordered_set<std::string> none;
    Replay folders{self, run.ui, run.report, none, false};
    skipLogHeader(run.logFile);
    std::string whole;
    while (ActionLog::readWholeLine(run.logFile, whole)) {
      const RecordKind *kind = ActionLog::findRecordKind(whole.c_str());
      if (kind && kind->phase == Phase::kRemovedFolders && !run.refusal(whole.c_str()))
        replayRecord(folders, *kind, whole.c_str());
    }
    run.failed = run.failed || folders.failed;
    KillPoints::reached("replay-folders");
  }
  return true;
}

bool restoreBackup(UninstallRun &run) {
  Wini &self = run.self;
  const char *backupFilePath = self.getBackupFilePath();
  if (backupFilePath[0]) {
    PinnedFile pin;
    ErrorRef refused = pin.pin(backupFilePath, "backup file");
    BackupFile backup;
    backup.acceptUnfinished = self.revertingInterrupted;
    backup.restoreAlways = self.restoringJournal;
    if (self.removalJournal)
      backup.beforeRestore = [&self](const char *target) { return self.removalJournal->saveFile(target); };
    int refusedTargets = 0;
    backup.admitTarget = [&](const char *target) {
      // A file that the description's actions name (one a RunFiles removal took) comes back too.
      bool admitted = self.restoringJournal || run.confinement.namedFileRefusal(target) == nullptr;
      refusedTargets += admitted ? 0 : 1;
      return admitted;
    };
    if (refused && fileExists(backupFilePath)) {
      // Not used, but kept: once it is protected a later run may still bring the originals back.
      run.failed = true;
      run.backupRefused = true;
      self.logConsole()->Print("ERROR: Uninstall: %s", errorChainToString(refused).c_str());
      self.addDetailsLine(refused.get()->message);
    } else if (!refused && backup.open(backupFilePath) == 0) {
      // A restore that reached the end marker counts, even when single entries were refused.
      int result = backup.restoreFiles(&run.report, run.ui, self.getDetailsLogForUpdate(), &run.backedUp);
      run.restored = result >= 0;
      run.restoreFailed = result != 0;
      backup.close();
      for (const std::string &target : run.backedUp)
        run.heldByBackup.insert(foldedPath(target.c_str()));
      // A damaged backup or a target outside the installation is an error of the run.
      if (!run.restored || refusedTargets > 0)
        run.failed = true;
    } else if (backupFilePath[0] && fileExists(backupFilePath)) {
      run.restoreFailed = true;
    }
  }
  if (run.restoreFailed) {
    std::string text = std::string("FAILED to restore the backup ") + backupFilePath;
    self.logConsole()->Print("ERROR: %s", text.c_str());
    self.addDetailsLine(text.c_str());
  }
  run.ui->setStatusText("Uninstalling");
  if (!run.logFile) {
    self.logConsole()->Print("ERROR: Uninstall: No action log is open");
    run.ui->setStatusText("There were errors during the uninstall.");
    self.setControlVariable(kControlUninstallError, "1");
    run.result = -1;
    return false;
  }
  run.failed = run.failed || run.restoreFailed;
  return true;
}

// Records are read whole: a long value (a long Path) is restored in full. Text-file
// modifications are undone first, before any file they changed is restored or deleted.
bool undoTextModifications(UninstallRun &run) {
  Wini &self = run.self;
  skipLogHeader(run.logFile);
  run.replay.reset(new Replay{self, run.ui, run.report, run.heldByBackup,
                              run.restored || run.restoreFailed || run.backupRefused || run.backupUsedUp});
  Replay &replay = *run.replay;
  replay.resumed = run.markedBefore;
  for (const std::string &file : run.entryFiles)
    replay.entryFiles.insert(foldedPath(file.c_str()));
  long start = ftell(run.logFile);
  std::string whole;
  int &n = replay.steps;
  while (ActionLog::readWholeLine(run.logFile, whole)) {
    const char *line = whole.c_str();
    const RecordKind *kind = ActionLog::findRecordKind(line);
    if (kind && kind->phase == Phase::kTextModifications && !run.refusal(line))
      replayRecord(replay, *kind, line);
    if ((n & 31) == 31)
      run.ui->addDetailsText(nullptr, true);
    ++n;
  }
  fseek(run.logFile, start, SEEK_SET);
  return true;
}

bool undoRecords(UninstallRun &run) {
  Wini &self = run.self;
  InstallerUI *ui = run.ui;
  Replay &replay = *run.replay;
  ui->addDetailsText(nullptr, true);
  ui->beginProgress();
  int &d = replay.index;
  constexpr long kNamedRefusals = 100;
  long refusedRecords = 0;
  std::string whole;
  FilePlacement::FolderRemoval folderRemoval;
  replay.folderRemoval = &folderRemoval;
  for (; ActionLog::readWholeLine(run.logFile, whole); ++d) {
    const char *line = whole.c_str();
    const RecordKind *kind = ActionLog::findRecordKind(line);
    if (const char *reason = run.refusal(line)) {
      // The first refusals are named one by one, the rest counted: a forged log of many records
      // neither floods the console nor holds the run.
      if (++refusedRecords <= kNamedRefusals)
        reportRefusal(line, reason, ui, self.getDetailsLogForUpdate(), self.logConsole());
      replay.failed = true;
    } else if (kind && kind->phase == Phase::kRecords) {
      replayRecord(replay, *kind, line);
    }
    ui->setProgress(percentOf(d, replay.steps));
  }
  if (refusedRecords > kNamedRefusals) {
    char text[160];
    snprintf(text, sizeof text, "FAILED: %ld more records outside the installation were refused",
             refusedRecords - kNamedRefusals);
    self.logConsole()->Print("ERROR: Uninstall: %s", text);
    self.addDetailsLine(text);
    ui->addDetailsText(text, false);
  }
  replay.folderRemoval = nullptr;
  folderRemoval.release();
  run.failed = run.failed || replay.failed;
  KillPoints::reached("replay-records");
  return true;
}

// A key that gained subkeys or values from elsewhere stays; one that could not be deleted is an
// error, and the kept log deletes it on the next run.
bool deleteCreatedKeys(UninstallRun &run) {
  Wini &self = run.self;
  std::vector<CreatedKey> &keys = run.replay->keys;
  run.ui->addDetailsText(nullptr, true);
  for (size_t i = keys.size(); i-- > 0;) {
    if (WinRegistryOperations::removeCreatedKeys(keys[i].root.c_str(), keys[i].path.c_str(), keys[i].levels))
      continue;
    run.failed = true;
    std::string text = "FAILED to delete the registry key " + keys[i].root + "\\" + keys[i].path;
    run.report.Print("Key: %s\\%s (failed)", keys[i].root.c_str(), keys[i].path.c_str());
    self.addDetailsLine(text.c_str());
    run.ui->addDetailsText(text.c_str(), false);
  }
  return true;
}

// A failed uninstallation keeps its action log and backup so that it can be run again: both are
// held open without delete sharing while the wildcards and folders go. So are the files of the
// Uninstall entry while the entry is there.
bool holdKeptFiles(UninstallRun &run) {
  Wini &self = run.self;
  std::vector<std::string> holds = run.entryFiles;
  if (run.failed) {
    char logPath[kPathBufferSize] = "";
    if (self.getInstallLogFile(logPath, sizeof logPath) != 0)
      logPath[0] = '\0';
    for (const char *path : {static_cast<const char *>(self.getBackupFilePath()), static_cast<const char *>(logPath)})
      if (path[0])
        holds.push_back(path);
  }
  for (const std::string &path : holds)
    run.kept.emplace_back(CreateFileW(wideString(path.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return true;
}

void deleteWildcards(UninstallRun &run, bool report) {
  Wini &self = run.self;
  InstallerUI *ui = run.ui;
  const std::vector<PlannedWildcard> &wildcards = run.plan.wildcards;
  if (wildcards.empty())
    return;
  for (size_t k = 0; k < wildcards.size(); ++k) {
    const char *folder = wildcards[k].folder.c_str();
    const char *pattern = wildcards[k].pattern.c_str();
    const char *dest = wildcards[k].dest.c_str();
    bool removeDirs = wildcards[k].removeFolders;
    // The deletion goes through the folder and all below it: never a folder that reaches too
    // far or whose variables could not be resolved.
    if (isProtectedFolder(folder)) {
      if (report) {
        reportRefusal(dest, "wildcard folder", ui, self.getDetailsLogForUpdate(), self.logConsole());
        run.failed = true;
      }
      continue;
    }
    // A matching file that stays is an error; the kept log and backup of a failed run, and the
    // entry's files while the entry is there, stay on purpose.
    int undeleted = 0;
    if (self.removalJournal && !journalMatches(*self.removalJournal, folder, pattern, removeDirs)) {
      run.failed = true;
      self.logConsole()->Print("ERROR: Uninstall: FAILED to save %s/%s before its removal: %s", folder, pattern,
                               self.removalJournal->failure.c_str());
      continue;
    }
    // The journal of this run stays whatever the wildcards name, and so does the description
    // while it is held for the last step.
    bool journalMatched = false;
    std::vector<std::string> stays = {run.heldDescription};
    if (self.removalJournal) {
      stays.push_back(self.removalJournal->logPath());
      stays.push_back(self.removalJournal->backupPath());
      stays.push_back(self.removalJournal->standInPath());
    }
    for (const std::string &own : stays)
      if (!own.empty()) {
        size_t cut = own.find_last_of("\\/");
        journalMatched = journalMatched ||
                         (cut != std::string::npos && foldedPath(own.substr(0, cut).c_str()) == foldedPath(folder) &&
                          matchFileNamePattern(own.c_str() + cut + 1, pattern));
      }
    InstallerFileUtils::removeFiles(folder, pattern, removeDirs,
                                    run.kept.empty() && !journalMatched ? &undeleted : nullptr);
    char text[3200];
    if (undeleted > 0) {
      run.failed = true;
      snprintf(text, sizeof text, "FAILED to delete %d of %s%s%s", undeleted, folder, separatorAfter(folder), pattern);
      self.logConsole()->Print("ERROR: Uninstall: %s", text);
      self.addDetailsLine(text);
    } else {
      snprintf(text, sizeof text, "Delete: %s%s%s", folder, separatorAfter(folder), pattern);
    }
    if (!report)
      KillPoints::reached("entry-wildcard-deleted");
    if (!report && undeleted == 0)
      continue;
    ui->addDetailsText(text, (k & 31) == 31);
  }
  ui->addDetailsText(nullptr, true);
}

// A journal brings back what a removal took, the files that the wildcards name included.
bool deleteWildcardFiles(UninstallRun &run) {
  if (!run.self.restoringJournal)
    deleteWildcards(run, true);
  KillPoints::reached("replay-wildcards");
  return true;
}

// Every record is undone: the entry goes, then the files its command needed.
bool removeUninstallEntry(UninstallRun &run) {
  Wini &self = run.self;
  Replay &replay = *run.replay;
  if (run.entryFiles.empty() || run.failed)
    return true;
  char fullName[1024] = "";
  bool named = self.getFullname(fullName, sizeof fullName) == 0 && fullName[0];
  if (named && (self.unregisterApplication(fullName) || !self.isApplicationRegistered(fullName, 0))) {
    self.markUninstallEntryRemoved();
    KillPoints::reached("entry-removed");
    run.kept.clear();
    std::vector<std::string> deferred;
    deferred.swap(replay.deferred);
    replay.entryFiles.clear();
    // The description goes last of all: a run killed before then leaves the log, its marker and
    // the description that the next run needs to finish it; one killed after leaves no log.
    char description[kPathBufferSize] = "";
    if (self.getUninstallXmlFile(description, sizeof description) != 0)
      description[0] = '\0';
    for (const std::string &line : deferred) {
      const char *path = ActionLog::field(line.c_str(), 2);
      if (description[0] && path && foldedPath(path) == foldedPath(description))
        run.descriptionRecord = line;
      else if (const RecordKind *kind = ActionLog::findRecordKind(line.c_str()))
        replayRecord(replay, *kind, line.c_str());
    }
    KillPoints::reached("entry-files-deleted");
    UniqueHandle held;
    if (!run.descriptionRecord.empty()) {
      held.reset(CreateFileW(wideString(description).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
      if (held)
        run.heldDescription = description;
    }
    deleteWildcards(run, false);
    held.reset();
    run.heldDescription.clear();
    run.failed = run.failed || replay.failed;
    run.entryGone = true;
  } else {
    run.failed = true;
    static const char kKept[] = "FAILED to remove the Uninstall entry";
    self.logConsole()->Print("ERROR: %s %s", kKept, fullName);
    self.addDetailsLine(kKept);
  }
  return true;
}

// The undone run's own log and backup go last, before the folders that hold them; a run that
// failed keeps them for the next one. So do the uninstallation's own, whether or not the
// wildcards named them: a log left behind would be taken for a previous installation by every
// later run. The marker goes after them (a log without it would be replayed again, its backup
// taken for lost), and so does the marker of an uninstallation that was killed, whose log this
// run replayed: the undo of a run or the removal of an earlier installation, whose successor
// would otherwise find it beside its own log and take itself for a resumed uninstallation.
bool deleteOwnFiles(UninstallRun &run) {
  Wini &self = run.self;
  if (run.failed)
    return true;
  std::vector<std::string> ownFiles = self.getReplayOwnFiles();
  char finalLog[kPathBufferSize] = "";
  if (self.getInstallLogFile(finalLog, sizeof finalLog) == 0 && finalLog[0]) {
    if (run.entryGone && !run.marker.empty()) {
      if (self.getBackupFilePath()[0])
        ownFiles.push_back(self.getBackupFilePath());
      ownFiles.push_back(finalLog);
    }
    bool replayedOwnLog = run.entryGone || (run.markedBefore && run.marker.empty());
    for (const std::string &own : self.getReplayOwnFiles())
      replayedOwnLog = replayedOwnLog || foldedPath(own.c_str()) == foldedPath(finalLog);
    if (replayedOwnLog)
      ownFiles.push_back(Wini::uninstallationMarker(finalLog));
  }
  for (const std::string &own : ownFiles) {
    if (!fileExists(own.c_str()))
      continue;
    if (self.removalJournal && !self.removalJournal->saveFile(own.c_str())) {
      run.failed = true;
      self.logConsole()->Print("ERROR: Uninstall: FAILED to save %s before its removal: %s", own.c_str(),
                               self.removalJournal->failure.c_str());
      continue;
    }
    if (InstallerFileUtils::removeFile(own.c_str()) == 0 || !fileExists(own.c_str()))
      continue;
    run.failed = true;
    std::string text = "FAILED to delete " + own;
    run.report.Print("File: %s (failed)", own.c_str());
    self.addDetailsLine(text.c_str());
    run.ui->addDetailsText(text.c_str(), false);
  }
  return true;
}

bool deleteDescription(UninstallRun &run) {
  if (!run.failed && !run.descriptionRecord.empty()) {
    if (const RecordKind *kind = ActionLog::findRecordKind(run.descriptionRecord.c_str()))
      replayRecord(*run.replay, *kind, run.descriptionRecord.c_str());
    run.failed = run.failed || run.replay->failed;
  }
  return true;
}

// The made folders that hold the first process's program, when it is still there, go after it.
bool removeMadeFolders(UninstallRun &run) {
  Wini &self = run.self;
  InstallerUI *ui = run.ui;
  Replay &replay = *run.replay;
  DynArray<StringIntPair> &directories = replay.directories;
  int &d = replay.index;
  std::string waitingProgram;
  for (const std::string &left : self.afterFirstProcessFiles)
    if (foldedPath(left.c_str()) == foldedPath(self.getFirstProcessProgram().c_str()))
      waitingProgram = foldedPath(left.c_str());
  for (int i = directories.count - 1, index = 0; i >= 0; --i, ++index) {
    std::string folder = foldedPath(directories.items[i].text.c_str());
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/'))
      folder.pop_back();
    if (!waitingProgram.empty() && !folder.empty() && waitingProgram.size() > folder.size() &&
        waitingProgram.compare(0, folder.size(), folder) == 0 &&
        (waitingProgram[folder.size()] == '\\' || waitingProgram[folder.size()] == '/')) {
      self.afterFirstProcessFolders.emplace_back(directories.items[i].text.c_str(), directories.items[i].value);
      continue;
    }
    StringIntPair kept;
    if (self.removalJournal && !journalFolderLevels(*self.removalJournal, directories.items[i])) {
      run.failed = true;
      continue;
    }
    if (removeCreatedDirectories(directories.items[i], &run.report, ui, self.getDetailsLogForUpdate(), &kept) == 1)
      run.failed = true;
    if (kept.value > 0)
      self.keptDirectories.append(kept);
    ++d;
    ui->setProgress(percentOf(d, replay.steps));
    if ((index & 31) == 31)
      ui->addDetailsText(nullptr, true);
  }

  KillPoints::reached("replay-directories");
  ui->setProgress(100);
  ui->endProgress();
  (void)run.report.Close(); // always no error
  return true;
}

bool reportOutcome(UninstallRun &run) {
  Wini &self = run.self;
  InstallerUI *ui = run.ui;
  if (run.replay->environmentChanged) {
    ui->setStatusText("Updating environment");
    self.broadcastEnvironmentChange();
  }
  ui->setStatusText(run.failed ? "There were errors during the uninstall." : "The uninstall was successful.");
  if (run.failed)
    self.setControlVariable(kControlUninstallError, "1");
  // The uninstaller's own run tells where the user looks what failed and why (an unattended run
  // shows no details); a replay inside another run leaves that to its caller.
  if (run.failed && self.ownsUninstallEntry() && !self.revertingInterrupted) {
    std::string text = "The uninstallation failed:";
    int shown = 0;
    for (int i = run.detailsBefore; self.getDetailsLog() && i < self.getDetailsLog()->count() && shown < 20;
         ++i, ++shown)
      text += std::string("\n  ") + self.getDetailsLog()->line(i);
    if (shown == 0)
      text += " see the details of the run";
    if (!self.isUninstallEntryRemoved())
      text += "\nThe Uninstall entry, the action log and the backup stay, so that the uninstallation can be run "
              "again.";
    self.logConsole()->Print("ERROR: %s", text.c_str());
    ui->showMessage(text.c_str(), nullptr, 2, 0);
  }
  run.result = run.failed ? -1 : 0;
  return true;
}

// The uninstallation's phases, in order.
const UninstallPhase kUninstallPhases[] = {
    {"prepare", "uninstall-prepare", &prepareRun},
    {"plan", "uninstall-plan", &planRun},
    {"mark the uninstallation", "uninstall-mark", &markUninstallation},
    {"restore removed folders", "uninstall-removed-folders", &restoreRemovedFolders},
    {"restore the backup", "uninstall-backup", &restoreBackup},
    {"undo text modifications", "uninstall-modifications", &undoTextModifications},
    {"undo records", "uninstall-records", &undoRecords},
    {"delete created keys", "uninstall-keys", &deleteCreatedKeys},
    {"hold kept files", "uninstall-kept-files", &holdKeptFiles},
    {"delete wildcards", "uninstall-wildcards", &deleteWildcardFiles},
    {"remove the Uninstall entry", "uninstall-entry", &removeUninstallEntry},
    {"delete own files", "uninstall-own-files", &deleteOwnFiles},
    {"delete the description", "uninstall-description", &deleteDescription},
    {"remove made folders", "uninstall-made-folders", &removeMadeFolders},
    {"report", "uninstall-report", &reportOutcome},
};

} // namespace

int Wini::uninstallFromActionLog(InstallerUI *ui, FILE *logFile, const char *backupPath) {
  UninstallRun run{*this, ui, logFile, backupPath};
  for (const UninstallPhase &phase : kUninstallPhases) {
    const bool failedBefore = run.failed;
    PhaseTrace::begin(phase.mark);
    const bool goesOn = phase.run(run);
    if (run.failed && !failedBefore)
      log->Print("Uninstall: the first errors came in the phase: %s", phase.name);
    if (!goesOn)
      break;
  }
  return run.result;
}

bool Wini::removeAfterFirstProcess() {
  bool removed = true;
  for (const std::string &file : afterFirstProcessFiles) {
    const char *path = file.c_str();
    if (!fileExists(path) || InstallerFileUtils::removeFile(path) == 0 || !fileExists(path)) {
      log->Print("Deleted %s after the first process ended", path);
      continue;
    }
    removed = false;
    log->Print("ERROR: Uninstall: Could not delete %s after the first process ended", path);
    MoveFileExW(wideString(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  // Deepest first, as the replay removes them.
  for (auto it = afterFirstProcessFolders.rbegin(); it != afterFirstProcessFolders.rend(); ++it) {
    StringIntPair record;
    record.text = SharedString(it->first.c_str());
    record.value = it->second;
    if (removeCreatedDirectories(record, log, noFrontEnd(), nullptr) == 1) {
      removed = false;
      log->Print("ERROR: Uninstall: Could not remove the made folder %s", it->first.c_str());
    }
  }
  afterFirstProcessFiles.clear();
  afterFirstProcessFolders.clear();
  return removed;
}

bool Wini::unpackBackup(InstallerUI *ui, const StringTriple &backup) {
  const char *application = backup.productName.c_str();
  const char *backupFile = backup.backupFile.c_str();
  const char *dirsFile = backup.directoriesFile.c_str();
  if (!application || !*application || !backupFile || !*backupFile || !dirsFile || !*dirsFile)
    return false;
  log->Print("Unpacking backup for application: \"%s\"", application);
  UniqueFile dirs(fopenUtf8(dirsFile, "r"));
  if (!dirs) {
    log->Print("ERROR: Could not open backup dirs file (%s)!", dirsFile);
    return false;
  }
  char line[kPathBufferSize];
  while (ActionLog::readLine(dirs.get(), line, sizeof line))
    if (line[0])
      InstallerFileUtils::createParentDirectories(line);
  dirs.reset();

  PFileConsole report;
  BackupFile archive;
  int result = -1;
  if (archive.open(backupFile) == 0) {
    result = archive.restoreFiles(&report, ui, detailsLog);
    archive.close();
  }
  if (result != 0)
    log->Print("ERROR: Unpacking backup file (%s)!", backupFile);
  return result == 0;
}
