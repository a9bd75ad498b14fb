// The installation run: the file copy out of the payload with backups and action-log records,
// the installation actions, and the final action log and backup file.
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "engine/files/FilePlan.h"
#include "engine/payload/PayloadStream.h"
#include "engine/procedures/ActionLogTrust.h"
#include "engine/procedures/InstallationPlan.h"
#include "foundation/FileOperations.h"
#include "foundation/FileReading.h"
#include "foundation/KillPoints.h"
#include "foundation/Md5.h"
#include "foundation/Paths.h"
#include "foundation/PhaseTrace.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/BackupFile.h"
#include "windows/FilePlacement.h"
#include "windows/Journal.h"
#include "windows/RemovalJournal.h"
#include "windows/ReplayConfinement.h"
#include "windows/Wini.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1u;
constexpr int64_t kCompareLimit = int64_t(1) << 30;
constexpr int64_t kCompareStep = int64_t(1) << 20;
// The placement queue's workers, and the most files and bytes on their way at once. Enough small
// files to keep the workers busy while the copy inflates a chunk of the payload. Two: under Wine
// the files they make meet in the one Wine server and in the process's name look-ups, where more
// workers only wait on each other.
constexpr int kPlacementWorkers = 2;
constexpr size_t kQueuedFiles = 512;
constexpr size_t kQueuedBytes = size_t(8) << 20;

using Action = int (*)(Wini &, Journal &, const InstallationPlan &, InstallerUI *);

// The steps after the file copy, in order; the status text doubles as the step's name.
struct Step {
  int bit;
  const char *logLine;
  const char *status;
  Action action; // null: the AdditionalInstall programs
};

// Each step is handed its part of the plan.
template <auto part, auto apply>
int applyPart(Wini &self, Journal &journal, const InstallationPlan &plan, InstallerUI *ui) {
  return apply(self, journal, plan.*part, ui);
}

constexpr Step kSteps[] = {
    {1, "Updating environment variables", "Updating environment variables",
     &applyPart<&InstallationPlan::environment, &Wini::applyEnvironment>},
    {2, "Updating INI files", "Updating .ini files", &applyPart<&InstallationPlan::iniFiles, &Wini::applyIniFiles>},
    {4, "Modifying files", "Modifying files",
     &applyPart<&InstallationPlan::textModifications, &Wini::applyModifyFiles>},
    {8, "Creating shortcuts", "Creating shortcuts", &applyPart<&InstallationPlan::shortcuts, &Wini::createShortcuts>},
    {16, "Updating firewall rules", "Updating Firewall", &applyPart<&InstallationPlan::firewall, &Wini::applyFirewall>},
    {32, "Performing additional installations", "Running additional installations", nullptr},
};

// Whether each step has a bit of its own: the failures are told apart by it.
constexpr bool stepBitsDistinct() {
  int seen = 0;
  for (const Step &step : kSteps) {
    if (step.bit <= 0 || (step.bit & (step.bit - 1)) != 0 || (seen & step.bit) != 0)
      return false;
    seen |= step.bit;
  }
  return true;
}
static_assert(stepBitsDistinct(), "each row of kSteps has a single bit no other row has");

// Whether the file at the path exists and whether its bytes differ from the payload's digest.
// Files of 1 GiB or more, and files that cannot be read back, count as different.
void inspectExisting(const char *path, const uint8_t digest[16], bool &exists, bool &differs) {
  // A file that is there but cannot be opened (held, unreadable) counts as existing and
  // different: it is backed up before it is replaced, or left alone when that fails. A name
  // that is not there needs no second look (under Wine each miss scans the whole folder).
  exists = false;
  differs = true;
  PFileStream existing;
  if (ErrorRef opened = existing.OpenFile(path, kGenericRead, kShareRead, StreamOpenMode::kExisting)) {
    int code = getErrorCode(opened, 0);
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      DWORD attributes = GetFileAttributesW(wideString(path).c_str());
      exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    return;
  }
  exists = true;
  int64_t size = existing.GetSize();
  if (size >= 0 && size < kCompareLimit) {
    // Read in steps, so that a big file never sits in memory whole.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(size, kCompareStep)) + 1);
    MD5Context context;
    md5Init(&context);
    bool read = true;
    for (int64_t at = 0; read && at < size;) {
      int step = static_cast<int>(std::min<int64_t>(size - at, kCompareStep));
      read = !existing.ReadBuffer(bytes.data(), step);
      md5Update(&context, bytes.data(), static_cast<uint32_t>(step));
      at += step;
    }
    uint8_t current[16];
    md5Final(current, &context);
    if (read)
      differs = memcmp(current, digest, sizeof current) != 0;
  }
  (void)existing.Close(); // read only: a failed close loses nothing
}

std::string errorText(const ErrorRef &error) {
  SharedString text = errorChainToString(error);
  return text.c_str() ? text.c_str() : "";
}

// The system's reason for a Windows error code as a clause ("there is not enough space on the
// disk"); empty when the system has no text for it.
std::string systemReason(unsigned long code) {
  SharedString text = formatSystemError(code);
  std::string reason = text.c_str() ? text.c_str() : "";
  size_t start = reason.find(") ");
  reason = start == std::string::npos ? std::string() : reason.substr(start + 2);
  while (!reason.empty() && (isspace(static_cast<unsigned char>(reason.back())) || reason.back() == '.'))
    reason.pop_back();
  if (!reason.empty() && isupper(static_cast<unsigned char>(reason[0])) &&
      !(reason.size() > 1 && isupper(static_cast<unsigned char>(reason[1]))))
    reason[0] = static_cast<char>(tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// The first level of the folder's path that is a file, not a folder; empty when none is (the
// folder itself is one, or a level is not there yet).
std::string fileInTheWay(const std::string &folder) {
  DWORD attributes = GetFileAttributesW(wideString(folder.c_str()).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::string();
  for (size_t end = 3; end <= folder.size(); ++end) {
    end = folder.find_first_of("\\/", end);
    if (end == std::string::npos)
      end = folder.size();
    std::string level = folder.substr(0, end);
    attributes = GetFileAttributesW(wideString(level.c_str()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      return std::string();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return level;
    if (end == folder.size())
      break;
  }
  return std::string();
}

// Why the operation failed, as the system says it: the reason of the deepest Windows error code
// of the chain, else the chain's own text.
std::string failureReason(const ErrorRef &error) {
  unsigned long code = 0;
  for (const ErrorChain *link = error.get(); link; link = link->cause)
    if (link->code > 0)
      code = static_cast<unsigned long>(link->code);
  std::string reason = code ? systemReason(code) : std::string();
  return reason.empty() ? errorText(error) : reason;
}

// The working names of the action log and the backup while the run writes them: beside their
// final names, so that they are made in the final folder and take its protection. A run that
// dies leaves them, and the next run reverts what they list.
const char kPendingSuffix[] = ".pending";

std::string pendingName(const char *finalPath) { return std::string(finalPath) + kPendingSuffix; }

int percent(int done, int total) {
  if (total <= 0)
    return 100;
  return static_cast<int>(ceilf(100.0f * static_cast<float>(done) / static_cast<float>(total)));
}

// The action log and the backup while the run writes them: under their working names in their
// final folders, moved over the final names at the end; without final names they live in
// temporary files.
struct WorkingFiles {
  char finalLog[kPathBufferSize] = "";
  char finalBackup[kPathBufferSize] = "";
  std::string logPath, backupPath;
  std::string logFolder, backupFolder;
  int logLevels = 0, backupLevels = 0;
  // The marks of the folders made for them, until the head of the log records the folders.
  std::string logMark, backupMark;
};

void reportInterface(Wini &self, InstallerUI *ui) {
  PConsole *log = self.logConsole();
  if (!log)
    return;
  if (hasFrontEnd(ui)) {
    const char *uiName = ui->getUIName();
    log->Print("Installer UI implementation is %s", uiName && *uiName ? uiName : "<unspecified>");
  } else {
    log->Print("No installer UI specified");
  }
}

void reportFailure(Wini &self, InstallerUI *ui, const std::string &text);
void reportOutcome(Wini &self, InstallerUI *ui, int result, int errorBits);

// Names the working files and reverts what an interrupted run left in them; false, told, when
// the run cannot go on.
bool nameWorkingFiles(Wini &self, InstallerUI *ui, WorkingFiles &files) {
  PConsole *log = self.logConsole();
  if (self.getInstallLogFile(files.finalLog, sizeof files.finalLog) != 0)
    files.finalLog[0] = '\0';
  if (self.getInstallBackupFile(files.finalBackup, sizeof files.finalBackup) != 0)
    files.finalBackup[0] = '\0';
  // The working name beside a final name, else a temporary file.
  auto workingPath = [&](const char *finalPath, std::string &out, const char *what) {
    if (finalPath[0]) {
      out = pendingName(finalPath);
      return true;
    }
    char temporary[kPathBufferSize] = "";
    if (self.getPrivateFileName(temporary, sizeof temporary) != 0) {
      log->Print("ERROR: Obtaining temp filename for install temp %s!", what);
      return false;
    }
    out = temporary;
    return true;
  };
  if (!workingPath(files.finalLog, files.logPath, "log") || !workingPath(files.finalBackup, files.backupPath, "backup"))
    return false;
  if (!files.finalLog[0] || self.revertInterruptedInstallation(ui, files.logPath.c_str()) == 0)
    return true;
  std::string text = self.pendingRefusal.empty()
                         ? "The interrupted installation recorded in " + files.logPath + " could not be reverted"
                         : self.pendingRefusal;
  reportFailure(self, ui, text + "; the installation stops, nothing more was changed");
  reportOutcome(self, ui, -1, 0);
  return false;
}

// Tells the user why the run stops, in the debug log, the details and a message of the front
// end; the outcome's report follows.
void reportFailure(Wini &self, InstallerUI *ui, const std::string &text) {
  self.logConsole()->Print("ERROR: %s", text.c_str());
  self.addDetailsLine(text.c_str());
  ui->addDetailsText(text.c_str(), true);
  ui->showMessage(text.c_str(), nullptr, 2, 0);
}

// A destination that the uninstallation would refuse to touch ("..", ":" streams, device
// names, names ending in a dot or blank) or that the system's file functions cannot reach (as
// long as MAX_PATH or longer) is refused before anything changes.
bool admitDestinations(Wini &self, InstallerUI *ui, const FilePlan &plan) {
  for (const PlannedFile &file : plan.files) {
    if (!file.resolved)
      continue;
    const char *why = !isSafeFilePath(file.path.c_str()) ? "it is no plain path (\"..\", \":\", a device name or a "
                                                           "name ending in a dot or blank)"
                      : wideString(file.path.c_str()).size() >= MAX_PATH ? "it is too long"
                                                                         : nullptr;
    if (!why)
      continue;
    reportFailure(self, ui, "The destination " + file.path + " is refused: " + why);
    reportOutcome(self, ui, -1, 0);
    return false;
  }
  return true;
}

// A change whose file, folder or program holds a reference that no variable answers would be made
// at, or name, a place of that literal text: the run is refused before anything changes.
bool admitPlacedChanges(Wini &self, InstallerUI *ui, const InstallationPlan &plan) {
  std::string refusal;
  for (const PlannedShortcut &shortcut : plan.shortcuts)
    if (refusal.empty() && !shortcut.undefined.empty())
      refusal = "The shortcut " + shortcut.link + " is refused: its " + shortcut.undefinedIn + " holds the reference " +
                shortcut.undefined;
  for (const PlannedIniChange &change : plan.iniFiles)
    if (refusal.empty() && !change.undefined.empty())
      refusal = "The change of the INI file " + change.file + " is refused: its FileName holds the reference " +
                change.undefined;
  for (const PlannedTextModification &change : plan.textModifications)
    if (refusal.empty() && !change.undefined.empty())
      refusal =
          "The modification of " + change.target + " is refused: its Path holds the reference " + change.undefined;
  for (const PlannedFirewallChange &change : plan.firewall.changes)
    if (refusal.empty() && !change.undefined.empty())
      refusal = "The firewall rule " + change.name + " is refused: its Target holds the reference " + change.undefined;
  if (refusal.empty())
    return true;
  reportFailure(self, ui, refusal + ", which no variable defines");
  reportOutcome(self, ui, -1, 0);
  return false;
}

// Both files exist before the first change; a run that cannot make them changes nothing.
bool createWorkingFiles(Wini &self, InstallerUI *ui, WorkingFiles &files, BackupFile &backup) {
  PFileConsole &writer = self.actionLogWriter;
  const std::string &logPath = files.logPath;
  const std::string &backupPath = files.backupPath;
  files.logFolder = logPath.substr(0, logPath.find_last_of("\\/") + 1);
  files.backupFolder = backupPath.substr(0, backupPath.find_last_of("\\/") + 1);
  // A folder made for them is marked until the log's head records it.
  ErrorRef folderError = FilePlacement::makeMarkedFolders(logPath.c_str(), files.logLevels, files.logMark);
  std::string failedPath = logPath;
  if (!folderError) {
    folderError = FilePlacement::makeMarkedFolders(backupPath.c_str(), files.backupLevels, files.backupMark);
    failedPath = backupPath;
  }
  (void)writer.Close(); // always no error
  writer.stream = new PFileStream();
  writer.stopped = false;
  writer.ClearWriteFailed();
  // Written through: each record is on the disk before the change after it.
  ErrorRef logError =
      folderError ? ErrorRef() : FilePlacement::createNew(*writer.stream, logPath.c_str(), kStreamWriteThrough);
  if (!folderError && !logError)
    KillPoints::reached("log-opened");
  writer.prefixFlags = 0;
  bool backupMade = !folderError && !logError && backup.create(backupPath.c_str()) == 0;
  if (!folderError && !logError && backupMade)
    return true;
  // Said where the user looks: a folder that cannot be made (no such drive, a file in the way)
  // stops the run here, before its first change.
  if (folderError)
    reportFailure(self, ui,
                  std::string("Could not create the ") + (failedPath == logPath ? "action log " : "backup file ") +
                      failedPath + ": " + failureReason(folderError));
  else if (logError)
    reportFailure(self, ui, "Could not create the action log " + logPath + ": " + failureReason(logError));
  else
    reportFailure(self, ui, "Could not create the backup file " + backupPath);
  (void)writer.Close(); // always no error
  if (!folderError && !logError)
    InstallerFileUtils::removeFile(logPath.c_str());
  backup.close();
  if (backupMade ||
      (!folderError && !logError && fileExists(backupPath.c_str()) && BackupFile::isBackupFile(backupPath.c_str())))
    InstallerFileUtils::removeFile(backupPath.c_str());
  if (files.backupLevels > 0)
    InstallerFileUtils::removeEmptyDirectories(files.backupFolder.c_str());
  if (files.logLevels > 0)
    InstallerFileUtils::removeEmptyDirectories(files.logFolder.c_str());
  for (const std::string *mark : {&files.backupMark, &files.logMark})
    if (!mark->empty())
      InstallerFileUtils::removeFile(mark->c_str());
  return false;
}

// The log's head: the description the uninstaller loads, the backup, the variable block, the
// records written before the copy and the folders made for the log and the backup.
void writeLogHead(Wini &self, const WorkingFiles &files) {
  PFileConsole &writer = self.actionLogWriter;
  char text[kPathBufferSize] = "";
  if (self.getUninstallXmlFile(text, sizeof text) != 0)
    text[0] = '\0';
  writer.Print("%s", text);
  writer.Print("%s", files.finalBackup[0] ? files.finalBackup : files.backupPath.c_str());
  self.writeActionLogVariables(writer);
  // Records that registry actions wrote to the final log before this run keep their place.
  const std::string recordsBeforeCopy = self.takeRecordsBeforeCopy();
  if (!recordsBeforeCopy.empty())
    writer.Write(recordsBeforeCopy.data(), static_cast<int>(recordsBeforeCopy.size()));
  // The folders made for the log and the backup go with the installation too.
  if (files.logLevels > 0)
    ActionLog::writeDirectoryRecord(writer, files.logLevels, files.logFolder.c_str());
  if (files.backupLevels > 0 && files.backupFolder != files.logFolder)
    ActionLog::writeDirectoryRecord(writer, files.backupLevels, files.backupFolder.c_str());
  // So do the folders of an undone installation that stayed for the user's files in them.
  for (int i = 0; i < self.keptDirectories.count; ++i) {
    const StringIntPair &kept = self.keptDirectories.items[i];
    if (kept.text.c_str() && isDirectory(kept.text.c_str()))
      ActionLog::writeDirectoryRecord(writer, kept.value, kept.text.c_str());
  }
  self.keptDirectories.clear();
  // Recorded now: the folders' marks go.
  if (!writer.HasWriteFailed())
    for (const std::string &mark : {files.logMark, files.backupMark})
      if (!mark.empty())
        InstallerFileUtils::removeFile(mark.c_str());
}

// A path in the form that compares as Windows compares names: separators unified, capitals.
std::wstring foldedName(const std::string &path) { return foldedPathName(wideString(path.c_str())); }

// Whether the application's Uninstall entry runs the stand-in.
bool entryRuns(const char *applicationName, const std::string &standIn) {
  char command[4096] = "";
  return readUninstallString(applicationName, command, sizeof command, 0) && command[0] == '"' &&
         foldedName(std::string(command + 1, strcspn(command + 1, "\""))) == foldedName(standIn);
}

// Once this run's installation is placed, the Uninstall entry that ran the removal's stand-in
// runs this installation's uninstaller, and the stand-in goes; while this process runs from it,
// the uninstallation it starts deletes it after its first process.
void retireStandIn(Wini &self, const char *finalLog) {
  const std::string standIn = RemovalJournal::standInName(finalLog);
  if (!fileExists(standIn.c_str()) || isDirectory(standIn.c_str()))
    return;
  char fullName[512] = "";
  if (self.getFullname(fullName, sizeof fullName) == 0 && fullName[0] && entryRuns(fullName, standIn)) {
    char program[4096] = "";
    char arguments[4096] = "";
    if (!self.buildUninstallCommandLine(program, sizeof program, arguments, sizeof arguments, true) ||
        !writeUninstallString(fullName, std::string(program) + " " + arguments)) {
      self.logConsole()->Print("ERROR: The Uninstall entry of %s still runs %s, which stays", fullName,
                               standIn.c_str());
      return;
    }
  }
  if (!RemovalJournal::runsFrom(standIn))
    InstallerFileUtils::removeFile(standIn.c_str());
}

// The deepest existing level of `folder` (itself when it is there), without its trailing
// separator; empty when none is a folder.
std::string existingLevel(std::string folder, std::unordered_map<std::wstring, bool> &known) {
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
    folder.pop_back();
  while (!folder.empty()) {
    std::wstring folded = foldedName(folder);
    auto found = known.find(folded);
    bool there = found != known.end() ? found->second : (known[folded] = isDirectory(folder.c_str()));
    if (there)
      return folder;
    size_t cut = folder.find_last_of("\\/");
    if (cut == std::string::npos || folder.size() <= 3)
      return std::string();
    folder.resize(cut == 2 ? 3 : cut);
  }
  return std::string();
}

// Before the first change, the existing folders that the run writes into or makes its folders in
// (those of the product's files and of the files that later runs trust: the action log, the
// backup, the description copy): one that ordinary users can change is taken over or refused, and
// one in their own place, or one the system lets them change, is used as it is, with a warning.
bool admitKeptFolders(Wini &self, InstallerUI *ui, const FilePlan &plan) {
  char paths[3][kPathBufferSize] = {};
  if (self.getInstallLogFile(paths[0], sizeof paths[0]) != 0)
    paths[0][0] = '\0';
  if (self.getInstallBackupFile(paths[1], sizeof paths[1]) != 0)
    paths[1][0] = '\0';
  if (self.getUninstallXmlFile(paths[2], sizeof paths[2]) != 0)
    paths[2][0] = '\0';
  std::vector<std::string> folders;
  for (const char *path : paths) {
    const char *cut = strrchr(path, '\\');
    if (cut)
      folders.emplace_back(path, static_cast<size_t>(cut - path));
  }
  for (const PlannedFile &file : plan.files)
    if (file.resolved)
      folders.push_back(file.directory);
  // Each folder once, those above before those in them: a folder taken over makes the place of
  // the folders in it one that ordinary users cannot change.
  std::unordered_map<std::wstring, bool> known;
  std::vector<std::pair<std::wstring, std::string>> levels;
  std::unordered_set<std::wstring> seenFolders;
  for (const std::string &folder : folders) {
    if (!seenFolders.insert(foldedName(folder)).second)
      continue;
    std::string level = existingLevel(folder, known);
    if (!level.empty())
      levels.emplace_back(foldedName(level), level);
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(
      std::unique(levels.begin(), levels.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
      levels.end());
  FilePlacement::FolderLinks links;
  for (const auto &level : levels) {
    const std::string &folder = level.second;
    FilePlacement::FolderStanding standing;
    std::vector<std::string> above;
    std::string refusal = FilePlacement::admitFolder(folder.c_str(), standing, &links, &above);
    for (const std::string &taken : above)
      self.logConsole()->Print("The folder %s could be changed by ordinary users: it is the administrators' own now",
                               taken.c_str());
    if (!refusal.empty()) {
      reportFailure(self, ui, refusal);
      reportOutcome(self, ui, -1, 0);
      return false;
    }
    if (standing == FilePlacement::FolderStanding::TakenOver)
      self.logConsole()->Print("The folder %s could be changed by ordinary users: it is the administrators' own now",
                               folder.c_str());
    else if (standing == FilePlacement::FolderStanding::UsersPlace)
      self.logConsole()->Print("WARNING: The folder %s lies where ordinary users can change it", folder.c_str());
    else if (standing == FilePlacement::FolderStanding::Shared)
      self.logConsole()->Print(
          "WARNING: The folder %s can be changed by ordinary users by the leave of its owner, the system "
          "or the administrators; it is used as it is",
          folder.c_str());
  }
  return true;
}

// What the copy knows across files, so that files into one folder do not look it up again.
struct CopyState {
  explicit CopyState(PFileConsole &log) : journal(log) {}

  // The copy's records, each on the disk before its change.
  Journal journal;
  std::string directory; // the folder that the last file found or made
  // Folders whose last level this run made (empty then): any name in them that the run did not
  // write is known not to be there. And the files that the run wrote or began to write.
  std::unordered_set<std::wstring> madeFolders;
  std::unordered_set<std::wstring> written;
  // The number of planned files of each folder, and the staging folders of the folders that get
  // enough of them (by folded folder; an empty name where none could be made).
  std::unordered_map<std::wstring, int> plannedIn;
  struct Staging {
    std::string path;
    std::unique_ptr<FilePlacement::HeldFolder> held; // null when it could not be held
  };
  std::unordered_map<std::wstring, Staging> staging;
  // The folders this run made that get new files at their names, held while the copy runs (null
  // where one could not be held: its files are then checked by their final paths).
  std::unordered_map<std::wstring, std::unique_ptr<FilePlacement::HeldFolder>> madeHeld;
  // The levels of the destination folders that are known to be no link.
  FilePlacement::FolderLinks links;
  // Small new files on their way into place, and whether one of them failed.
  std::unique_ptr<FilePlacement::Queue> queue;
  bool queuedFailed = false;
  // What went wrong first, as the user is told ("Could not write <file>: <the system's reason>"),
  // and every failure in turn.
  std::string failure;
  std::vector<std::string> failures;
  // A failure that no -ignoreErrors=1 lets the run go on over: the run's own records, the
  // payload's content, a refused destination.
  bool refused = false;

  // A file or folder that the system would not write.
  void fail(const std::string &text) {
    if (failure.empty())
      failure = text;
    failures.push_back(text);
  }
  void refuse(const std::string &text) {
    refused = true;
    fail(text);
  }
};

// Tells how a file of the placement queue ended, as a file placed in turn tells it.
void finishQueued(Wini &self, InstallerUI *ui, const FilePlacement::Queue::Job &job, int total, CopyState &state) {
  const bool failed = static_cast<bool>(job.error);
  if (self.logDebugLevel() >= 3)
    self.logConsole()->Print("+ Creating file \"%s\" (size = %lld, iores = %s)", job.path.c_str(),
                             static_cast<long long>(job.bytes.size()), failed ? errorText(job.error).c_str() : "");
  ui->setProgress(percent(job.index, total));
  std::string line = std::string(failed ? "FAILED to " : "") + "Create " + job.path;
  if (failed) {
    state.queuedFailed = true;
    state.fail("Could not write " + job.path + ": " + failureReason(job.error));
    self.addDetailsLine(line.c_str());
  }
  ui->addDetailsText(line.c_str(), (job.index & 31) == 31);
}

// Takes back the queue's files, oldest first, until at most `keep` are on their way.
void drainQueue(Wini &self, InstallerUI *ui, int total, CopyState &state, size_t keep = 0) {
  for (size_t size; state.queue && (size = state.queue->size()) > keep;)
    for (const auto &job : state.queue->takeFinished(size - keep))
      finishQueued(self, ui, *job, total, state);
}

// The reader's content in memory, each piece at its place.
ErrorRef readWhole(ContentReader &reader, int64_t size, std::vector<uint8_t> &bytes) {
  bytes.clear();
  bytes.reserve(static_cast<size_t>(size));
  ErrorRef error;
  ContentPiece piece;
  while (reader.next(error, piece)) {
    size_t end = static_cast<size_t>(piece.offset + piece.size);
    if (end > bytes.size())
      bytes.resize(end);
    std::copy(piece.data, piece.data + piece.size, bytes.begin() + piece.offset);
  }
  return error;
}

// Lists the working file, and a file that was not there as created, before the file takes its
// name: a run killed at any point leaves nothing unlisted, and a created file that never arrived
// is only missing to the uninstallation.
template <JournalPoint P>
ErrorRef listBeforePlacing(Journal &journal, const PlannedFile &file, const std::string &working, const char *path,
                           bool exists) {
  std::vector<ActionLog::FileRecord> created;
  if (!exists && (file.recordMask & 1))
    created.push_back({false, path});
  bool listed = journal.record<P>(ActionLog::WorkingFileRecord{working}, created);
  return listed ? ErrorRef() : makeError("Installer::performInstallation", -1, "The action log could not be written");
}

// Lists a new file that is made at its name, without a working file, as created before it is made.
ErrorRef listNewFile(Journal &journal, const char *path) {
  bool listed = journal.record<JournalPoint::kNewFile>(ActionLog::FileRecord{false, path});
  return listed ? ErrorRef() : makeError("Installer::performInstallation", -1, "The action log could not be written");
}

// The working file for the planned file: in its folder's staging folder when the folder gets at
// least `stagedFolderFiles` files, else beside the file. The staging folder is listed (DIR)
// before it is made, so that an undo or the next run removes it with whatever a kill left in it;
// one that cannot be made leaves its folder's working files beside their files. `*in` gets the
// staging folder held open, in which the working file is made by its name alone (null: by its
// path).
std::string workingFileFor(Wini &self, const PlannedFile &file, const char *path, CopyState &state,
                           const FilePlacement::HeldFolder **in) {
  *in = nullptr;
  const std::wstring folder = foldedName(file.directory);
  auto planned = state.plannedIn.find(folder);
  if (self.stagedFolderFiles <= 0 || planned == state.plannedIn.end() || planned->second < self.stagedFolderFiles ||
      state.directory != file.directory)
    return FilePlacement::workingName(path);
  auto found = state.staging.find(folder);
  if (found == state.staging.end()) {
    CopyState::Staging staging{FilePlacement::stagingFolder(file.directory), nullptr};
    if (!state.journal.record<JournalPoint::kStagingFolder>(ActionLog::DirectoryRecord{1, staging.path + "\\"}) ||
        !CreateDirectoryW(wideString(staging.path.c_str()).c_str(), nullptr)) {
      if (self.logDebugLevel() >= 3)
        self.logConsole()->Print("+ No staging folder %s: the working files go beside their files",
                                 staging.path.c_str());
      staging.path.clear();
    } else {
      KillPoints::reached("staging-made");
      staging.held = std::make_unique<FilePlacement::HeldFolder>();
      if (!staging.held->hold(staging.path))
        staging.held.reset(); // each working file is then checked by its final path
    }
    found = state.staging.emplace(folder, std::move(staging)).first;
  }
  if (found->second.path.empty())
    return FilePlacement::workingName(path);
  std::string working = FilePlacement::workingName(path, found->second.path);
  // A name too long for the system's file functions goes beside its file, as it would without one.
  if (wideString(working.c_str()).size() >= MAX_PATH)
    return FilePlacement::workingName(path);
  *in = found->second.held.get();
  return working;
}

// Removes the staging folders once every file of the copy is in place. One that cannot go stays
// for the uninstallation, which removes it by its record.
void removeStagingFolders(Wini &self, CopyState &state) {
  bool any = false;
  for (auto &item : state.staging) {
    any = any || !item.second.path.empty();
    if (item.second.held)
      item.second.held->release();
  }
  if (!any)
    return;
  KillPoints::reached("staging-emptied");
  for (const auto &item : state.staging) {
    const std::string &staging = item.second.path;
    if (staging.empty() || RemoveDirectoryW(wideString(staging.c_str()).c_str()))
      continue;
    std::string reason = systemReason(GetLastError());
    self.logConsole()->Print("WARNING: Could not remove the staging folder %s%s%s", staging.c_str(),
                             reason.empty() ? "" : ": ", reason.c_str());
  }
  state.staging.clear();
}

// Puts a small file that is not there yet in place through the queue; it is listed first. One
// `atName` is made at its name in its held folder: it is new in a folder this run made and listed
// as created, so nothing but the run's own file can be there.
void queueNewFile(Wini &self, InstallerUI *ui, const PlannedFile &file, ContentReader &reader, int64_t size,
                  const char *path, int total, CopyState &state, bool atName) {
  auto job = std::make_unique<FilePlacement::Queue::Job>();
  job->path = path;
  job->index = file.index;
  job->atName = atName;
  job->error = readWhole(reader, size, job->bytes);
  if (!job->error && atName) {
    auto &held = state.madeHeld[foldedName(file.directory)];
    if (!held) {
      held = std::make_unique<FilePlacement::HeldFolder>();
      if (!held->hold(file.directory))
        held.reset();
    }
    job->in = held.get();
    job->error = listNewFile(state.journal, path);
  } else if (!job->error) {
    job->working = workingFileFor(self, file, path, state, &job->in);
    job->error = listBeforePlacing<JournalPoint::kQueuedFile>(state.journal, file, job->working, path, false);
  }
  if (!job->error) {
    // A full queue is taken back to half at once, so that the copy seldom waits for it.
    while (!state.queue->hasRoomFor(job->bytes.size()))
      drainQueue(self, ui, total, state, state.queue->size() / 2);
    if (state.queue->give(job))
      return;
    // No worker to take it: placed here.
    const int64_t bytes = static_cast<int64_t>(job->bytes.size());
    job->error = atName ? FilePlacement::writeNew(path, job->bytes.data(), bytes, job->in)
                        : FilePlacement::writeAtomically(path, job->working, job->bytes.data(), bytes, false, job->in);
  }
  drainQueue(self, ui, total, state);
  finishQueued(self, ui, *job, total, state);
}

// Saves the file at `path` into the backup before the working file replaces it; the restore
// recognises the installed file by the checksum of the bytes actually written, which the working
// file holds. False when the saved copy could not be made.
bool backUpOriginal(Wini &self, InstallerUI *ui, BackupFile &backup, char *path, const std::string &working, bool flush,
                    CopyState &state) {
  ui->updateUI();
  uint32_t checksum = 0;
  ErrorRef backupError;
  if (!BackupFile::computeChecksum(working.c_str(), checksum))
    backupError = makeError("BackupFile::addFile", -1, "The new content could not be read back");
  else
    backup.addFile(backupError, path, kPathBufferSize, checksum, true);
  std::string line;
  if (backupError) {
    char reason[kPathBufferSize];
    errorChainToBuffer(backupError, reason, sizeof reason);
    line = std::string("FAILED to back up ") + path + ": " + reason;
    state.refuse(std::string("Could not back up ") + path + ": " + failureReason(backupError));
    self.addDetailsLine(line.c_str());
  } else {
    line = std::string("Back up ") + path;
  }
  ui->addDetailsText(line.c_str(), flush);
  return !backupError;
}

// Carries out one planned file; false when it failed.
bool copyPlannedFile(Wini &self, InstallerUI *ui, BackupFile &backup, const PlannedFile &file, int total,
                     CopyState &state) {
  PConsole *log = self.logConsole();
  const bool flush = (file.index & 31) == 31;
  if (!file.resolved) {
    drainQueue(self, ui, total, state);
    log->Print("ERROR: Expanding full destination of a file: %s (alias: %s)", file.described.c_str(),
               file.alias.c_str());
    state.refuse("Could not expand the destination " + file.described + " of " + file.name);
    std::string failed = "FAILED to Create " + file.described + "\\" + file.name;
    self.addDetailsLine(failed.c_str());
    ui->addDetailsText(failed.c_str(), flush);
    return false;
  }
  bool ok = true;
  if (file.directory != state.directory) {
    state.directory.clear();
    // A folder reached through a link that an ordinary user can change is not the product's:
    // nothing is made or written there.
    if (std::string link = state.links.find(file.directory.c_str()); !link.empty()) {
      drainQueue(self, ui, total, state);
      std::string reason = link + " is a link that ordinary users can change";
      log->Print("ERROR: Not writing %s: %s", file.path.c_str(), reason.c_str());
      state.refuse("Could not write " + file.path + ": " + reason);
      std::string failed = "FAILED to Create " + file.path;
      self.addDetailsLine(failed.c_str());
      ui->addDetailsText(failed.c_str(), flush);
      return false;
    }
    // The levels that are not there are listed, on the disk, before they are made.
    const char *directory = file.directory.c_str();
    int missing = InstallerFileUtils::missingParentDirectories(directory);
    int created = 0;
    bool listed =
        missing == 0 || state.journal.record<JournalPoint::kFolder>(ActionLog::DirectoryRecord{missing, directory});
    if (!listed) {
      ok = false;
      state.refuse("Could not list the folder " + file.directory + " in the action log");
    } else if (missing > 0 && InstallerFileUtils::createParentDirectories(directory, &created) != 0) {
      ok = false;
      std::string reason = systemReason(GetLastError());
      std::string blocker = fileInTheWay(file.directory);
      if (!blocker.empty())
        reason = "the file " + blocker + " is in the way";
      state.fail("Could not create the folder " + file.directory + (reason.empty() ? "" : ": " + reason));
    } else if (std::string blocker = missing == 0 ? fileInTheWay(file.directory) : std::string(); !blocker.empty()) {
      ok = false;
      state.fail("Could not create the folder " + file.directory + ": the file " + blocker + " is in the way");
    } else {
      state.directory = file.directory;
    }
    if (created > 0) {
      state.madeFolders.insert(foldedName(file.directory));
      KillPoints::reached("folder-made");
    }
  }

  char path[kPathBufferSize] = "";
  copyStringBounded(path, file.path.c_str(), sizeof path);
  ui->setStatusText(path);

  std::unique_ptr<ContentReader> reader;
  uint8_t digest[16] = {};
  int64_t size = 0;
  ErrorRef error = file.source ? file.source->open(reader, digest, size)
                               : makeError("Installer::performInstallation", -7, "No content for %s", path);
  if (error) {
    if (getErrorCode(error, 0) > 0) {
      log->Print("WARNING: Skipping 0-size file (alias: %s, full-error: %s)", file.alias.c_str(),
                 errorText(error).c_str());
    } else if (!file.okIfMissing) {
      log->Print("ERROR: File missing from the compressed cabinet! (alias: %s, error: %s)", file.alias.c_str(),
                 errorText(error).c_str());
      state.refuse(std::string("Could not write ") + path + ": the installer holds no content for it");
      ok = false;
    }
    return ok;
  }

  bool exists = false, differs = true;
  std::wstring folded = foldedName(path);
  const bool ownFolder = state.madeFolders.count(foldedName(file.directory)) != 0;
  const bool writtenBefore = state.written.count(folded) != 0;
  if (writtenBefore) // its first content may still be on its way
    drainQueue(self, ui, total, state);
  if (!ownFolder || writtenBefore)
    inspectExisting(path, digest, exists, differs);

  if (file.recordMask & 2)
    self.addCleanupFile(path);
  ui->updateUI();

  if (!exists && ok && size <= self.queuedFileBytes && state.queue) {
    state.written.insert(folded);
    // A listed new file of a folder this run made needs no working file: a kill leaves at most a
    // cut file of the run's own, which the undo removes.
    const bool atName = ownFolder && !writtenBefore && (file.recordMask & 1);
    queueNewFile(self, ui, file, *reader, size, path, total, state, atName);
    return true; // its outcome is told when it is taken back
  }
  // A new file of a folder the run made, which no file on its way names, is written while they
  // are placed and taken back after it; anything else is done in turn, after them.
  const bool besideQueue = !exists && ownFolder && !writtenBefore;
  if (!besideQueue)
    drainQueue(self, ui, total, state);

  // A file that was there before this run is saved before it is replaced, whether or not its
  // record asks for it: the user may have put it there, and the uninstallation puts it back.
  const bool saveOriginal = exists && (file.backup || !writtenBefore);
  bool fileFailed = false;
  bool written = false;
  if (!exists || differs) {
    if (size > INT32_MAX) {
      log->Print("ERROR: File too big to be installed (size %lld).", static_cast<long long>(size));
      state.fail(std::string("Could not write ") + path + ": the file is too big to be installed");
      fileFailed = true;
    } else {
      // The new content goes into a working file beside the target and replaces it in one move,
      // so that a run that dies leaves the old or the new file, never a cut one; the working
      // file is recorded first so that the replay deletes one left behind. Only a replacement is
      // flushed to the disk before the move: a new file has no old content to keep.
      const FilePlacement::HeldFolder *in = nullptr;
      std::string working = workingFileFor(self, file, path, state, &in);
      state.written.insert(folded);
      ErrorRef writeError;
      int64_t length = 0;
      bool renamed = false;
      // The records so far reach the log with this one, before the file is put in place.
      writeError = listBeforePlacing<JournalPoint::kFile>(state.journal, file, working, path, exists);
      // The window answers while a large file is written, and a cancel the user confirms meanwhile
      // stops the file: the copy then ends and is undone.
      auto answer = [&self, ui]() -> ErrorRef {
        ui->updateUI();
        return self.isExitConfirmed()
                   ? makeError("Installer::performInstallation", -1, "the installation was cancelled")
                   : ErrorRef();
      };
      if (!writeError)
        writeError = FilePlacement::stage(working, *reader, &length, exists ? nullptr : path, &renamed, answer, in);
      // A replaced file is saved before it is replaced; a file whose saved copy could not be
      // made is left alone.
      if (!writeError && saveOriginal && !backUpOriginal(self, ui, backup, path, working, flush, state)) {
        DeleteFileW(wideString(working.c_str()).c_str());
        fileFailed = true;
      }
      if (!writeError && !fileFailed && !renamed) {
        writeError = FilePlacement::replace(working.c_str(), path);
        if (writeError && exists && self.stopProgramAndDeleteFile(ui, path, 2000))
          writeError = FilePlacement::replace(working.c_str(), path);
        if (writeError)
          DeleteFileW(wideString(working.c_str()).c_str());
      }
      if (self.logDebugLevel() >= 3)
        log->Print("+ Creating file \"%s\" (size = %lld, iores = %s)", path, static_cast<long long>(length),
                   writeError ? errorText(writeError).c_str() : "");
      if (writeError)
        state.fail(std::string("Could not write ") + path + ": " + failureReason(writeError));
      fileFailed = fileFailed || static_cast<bool>(writeError);
      written = !fileFailed;
    }
  }
  if (besideQueue)
    drainQueue(self, ui, total, state);

  // The record of a file that was there follows its replacement. OVER leaves the file to the
  // backup's restore on uninstallation; one this run wrote before is recorded as created. A file
  // that was already there as it is gets no record.
  if ((file.recordMask & 1) && exists && (written || (!fileFailed && file.backup))) {
    const bool over = file.backup || (written && saveOriginal);
    // The record reaches the log before the next file is begun.
    if (!state.journal.record<JournalPoint::kReplacedFile>(ActionLog::FileRecord{over, path})) {
      state.refuse(std::string("Could not list ") + path + " in the action log");
      fileFailed = true;
    }
  }

  ui->setProgress(percent(file.index, total));
  std::string line =
      std::string(fileFailed ? "FAILED to " : "") + (exists && differs ? "Overwrite " : "Create ") + path;
  if (fileFailed)
    self.addDetailsLine(line.c_str());
  ui->addDetailsText(line.c_str(), flush);
  return ok && !fileFailed;
}

// The debug log while a step runs: every line goes on to the log, and the step's ERROR lines are
// kept, so that the failure of the step can say what failed and why where the user looks.
class StepErrors : public PConsole {
public:
  explicit StepErrors(Wini &self) : self_(self), log_(self.logConsole()) {
    // The lines reach this sink bare; the log adds its own prefixes.
    prefixFlags = 0;
    escapeControls = true;
    // Kept also when the debug log is off: the failure tells them.
    enabled = 1;
    self_.setLogConsole(this, self_.logDebugLevel());
  }
  StepErrors(const StepErrors &) = delete;
  StepErrors &operator=(const StepErrors &) = delete;
  ~StepErrors() override { self_.setLogConsole(log_, self_.logDebugLevel()); }
  void Write(const char *data, int length) override {
    line_.append(data, static_cast<size_t>(length));
    if (line_.size() < 2 || line_.compare(line_.size() - 2, 2, "\r\n") != 0)
      return;
    line_.resize(line_.size() - 2);
    log_->PrintLine(line_.c_str());
    static const char kError[] = "ERROR: ";
    if (line_.compare(0, sizeof kError - 1, kError) == 0 && errors.size() < 5)
      errors.push_back(line_.substr(sizeof kError - 1));
    line_.clear();
  }
  std::vector<std::string> errors;

private:
  Wini &self_;
  PConsole *log_;
  std::string line_;
};

// The steps after the copy, with the run's backup; the bits of the steps that failed, and in
// `failures` what they said failed.
int runInstallationSteps(Wini &self, InstallerUI *ui, const InstallationPlan &plan, BackupFile &backup,
                         std::string *failures = nullptr) {
  int errorBits = 0;
  // One journal for every step: the steps' records go into the run's working log, what they
  // replace or remove into its backup.
  Journal journal(self.actionLogWriter, backup);
  for (const Step &step : kSteps) {
    // Changes that the log could not list are not made.
    if (self.actionLogWriter.HasWriteFailed()) {
      errorBits |= step.bit;
      continue;
    }
    self.logConsole()->Print("%s", step.logLine);
    ui->setStatusText(step.status);
    StepErrors errors(self);
    int result = step.action ? step.action(self, journal, plan, ui) : self.RunFiles(ui, "AdditionalInstall", &journal);
    if (result != 0)
      errorBits |= step.bit;
    if (result != 0 && failures)
      for (const std::string &error : errors.errors)
        *failures += (failures->empty() ? "" : "; ") + error;
  }
  return errorBits;
}

// The whole text of the working log, read through its writer's own handle; false when it cannot
// be read.
bool readBackWorkingLog(PFileConsole &writer, std::string &text) {
  PFileStream *stream = writer.stream;
  text.clear();
  if (!stream || !stream->IsOpen() || stream->Flush() || stream->Seek(0))
    return false;
  char block[65536];
  for (;;) {
    int count = 0;
    if (stream->Read(block, sizeof block, &count))
      return false;
    if (count <= 0)
      break;
    text.append(block, static_cast<size_t>(count));
  }
  return !stream->SeekEnd(0);
}

// Closes the log and the backup and moves each over its final file; false when one of them
// could not be written or placed.
bool closeAndPlace(Wini &self, WorkingFiles &files, BackupFile &backup) {
  PConsole *log = self.logConsole();
  bool ok = true;
  if (self.actionLogWriter.HasWriteFailed()) {
    ok = false;
    static const char kLost[] = "FAILED to write the action log";
    log->Print("ERROR: %s %s", kLost, files.logPath.c_str());
    self.addDetailsLine(kLost);
  }
  // What the log holds, through the handle that created it, which no one else may write.
  self.actionLogPlaced = false;
  std::string written;
  bool readBack = ok && readBackWorkingLog(self.actionLogWriter, written);
  (void)self.actionLogWriter.Close(); // always no error; lost writes show in HasWriteFailed
  if (backup.close() != 0) {
    ok = false;
    log->Print("ERROR: FAILED to write the backup file %s", files.backupPath.c_str());
    self.addDetailsLine("FAILED to write the backup file");
  }

  // The backup and then the log replace their final files in one move each. A failed move keeps
  // the working file (named in the log) so that nothing is lost, and the run ends with errors.
  bool placed = true;
  auto place = [&](const std::string &working, const char *finalPath, const char *what) {
    if (!placed || !finalPath[0])
      return;
    InstallerFileUtils::createParentDirectories(finalPath);
    ErrorRef error = FilePlacement::replace(working.c_str(), finalPath);
    if (error) {
      placed = false;
      ok = false;
      std::string line = std::string("FAILED to move the ") + what + " to " + finalPath + "; it stays at " + working;
      log->Print("ERROR: %s (%s)", line.c_str(), errorText(error).c_str());
      self.addDetailsLine(line.c_str());
    }
  };
  // The run is kept from here on: the journal of the earlier installation's removal is marked as
  // committed before the first move, and goes after the last.
  self.commitEarlierRemoval(1);
  KillPoints::reached("journal-committed");
  place(files.backupPath, files.finalBackup, "backup file");
  KillPoints::reached("backup-placed");
  // The uninstallation of the new log has not begun: a marker that a killed uninstallation left
  // beside the log it had deleted would make it look resumed.
  if (placed && files.finalLog[0]) {
    std::string marker = Wini::uninstallationMarker(files.finalLog);
    if (fileExists(marker.c_str()) && !isDirectory(marker.c_str())) {
      log->Print("Deleting the uninstallation marker %s that an earlier run left", marker.c_str());
      InstallerFileUtils::removeFile(marker.c_str());
    }
  }
  place(files.logPath, files.finalLog, "action log");
  KillPoints::reached("log-placed");
  self.commitEarlierRemoval(2);
  if (placed && readBack && files.finalLog[0]) {
    self.placedActionLog.swap(written);
    self.actionLogPlaced = true;
  }
  return ok;
}

// Undoes a copy, or the steps after it, that failed from the run's own log and backup and tells
// why it failed (with the steps that failed); -1.
int undoFailedCopy(Wini &self, InstallerUI *ui, const WorkingFiles &files, const std::string &failure,
                   int errorBits = 0) {
  reportFailure(self, ui, failure);
  self.logConsole()->Print("Installation failed: undoing the files copied so far");
  ui->setStatusText("The installation failed; undoing it.");
  const std::string &logPath = files.logPath;
  if (self.undoRun(ui, logPath.c_str(), files.backupPath.c_str(), {logPath, files.backupPath}) != 0)
    // The working log and backup stay: the next run of the installer reverts the rest from them.
    reportFailure(self, ui,
                  "The failed installation could not be undone completely; " + logPath + " stays for the next run");
  // The earlier installation that this run removed comes back; gone, its Uninstall entry names
  // nothing.
  self.rollBackEarlierRemoval(ui);
  char fullName[1024] = "";
  if (self.earlierInstallationUndone && self.getFullname(fullName, sizeof fullName) == 0)
    self.unregisterApplication(fullName);
  reportOutcome(self, ui, -1, errorBits);
  return -1;
}

// Tells the outcome: the status, the log and, for a failed run, the details and the error
// control variable.
void reportOutcome(Wini &self, InstallerUI *ui, int result, int errorBits) {
  PConsole *log = self.logConsole();
  ui->setProgress(100);
  ui->endProgress();
  ui->addDetailsText(nullptr, true);
  ui->setStatusText(result ? "There were errors during the installation." : "The installation was successful.");
  if (result == 0) {
    log->Print("No errors occurred.");
    return;
  }
  if (ui->isIgnoringErrors())
    log->Print("There were errors; the run went on over them, as -ignoreErrors=1 asks");
  log->Print("WARNING: An error ocurred during installation");
  for (const Step &step : kSteps)
    if (errorBits & step.bit)
      log->Print("ERROR: Encountered an error during %s", step.status);
  self.setControlVariable(kControlInstallError, "1");
  for (const Step &step : kSteps) {
    if (errorBits & step.bit) {
      std::string line = std::string("Error during: ") + step.status;
      self.addDetailsLine(line.c_str());
    }
  }
  if (const DetailsLog *details = self.getDetailsLog())
    details->showInUI(ui, "Encountered errors during installation:");
}

} // namespace

int Wini::performInstallation(InstallerUI *ui) {
  reportInterface(*this, ui);
  // A run that stops before its copy takes back what it removed of the earlier installations.
  auto leftAsItWas = [&]() -> std::string {
    if (!ownJournal)
      return "nothing more was changed";
    return rollBackEarlierRemoval(ui) == 0 ? "the earlier installation is back as it was"
                                           : "the earlier installation could not be brought back completely";
  };
  // A product whose Uninstall entry could not be written could not be removed: the run stops first.
  if (std::string refusal = uninstallEntryRefusal(); !refusal.empty()) {
    reportFailure(*this, ui, refusal + "; the installation stops, " + leftAsItWas());
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }
  if (!previousUninstalled)
    (void)uninstallPreviousInstallations(ui); // its failures are in previousUninstallFailures
  if (!previousLogRefusal.empty()) {
    reportFailure(*this, ui, previousLogRefusal + "; the installation stops, " + leftAsItWas());
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }
  // Whether this call or a page before it removed the previous installations: the product is not
  // installed over one that is still there.
  if (!previousUninstallFailures.empty()) {
    std::string names;
    for (size_t i = 0; i < previousUninstallFailures.size(); ++i) {
      const std::string &why = i < previousUninstallReasons.size() ? previousUninstallReasons[i] : std::string();
      names +=
          (names.empty() ? "\"" : ", \"") + previousUninstallFailures[i] + "\"" + (why.empty() ? "" : " (" + why + ")");
    }
    reportFailure(*this, ui,
                  std::string("Could not uninstall the previous installation") +
                      (previousUninstallFailures.size() > 1 ? "s " : " ") + names + "; the installation stops, " +
                      leftAsItWas());
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }

  // The engine plans the run once: which files go where and the changes after the copy. A
  // destination that the uninstallation would refuse is refused here, before anything changes.
  const InstallationPlan installation = planInstallation(*this);
  const FilePlan &plan = installation.files;
  if (!admitDestinations(*this, ui, plan) || !admitPlacedChanges(*this, ui, installation) ||
      !admitKeptFolders(*this, ui, plan)) {
    rollBackEarlierRemoval(ui);
    return -1;
  }

  WorkingFiles working;
  BackupFile backup;
  PhaseTrace::begin("working-files");
  if (!nameWorkingFiles(*this, ui, working)) {
    rollBackEarlierRemoval(ui);
    return -1;
  }
  if (!undoEarlierInstallation(ui)) {
    rollBackEarlierRemoval(ui);
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }
  if (!createWorkingFiles(*this, ui, working, backup)) {
    rollBackEarlierRemoval(ui);
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }
  writeLogHead(*this, working);
  // The final log holds only the records of this run's changes before the copy, which the working
  // log has taken over.
  if (working.finalLog[0] && fileExists(working.finalLog) && !isDirectory(working.finalLog))
    InstallerFileUtils::removeFile(working.finalLog);
  ui->beginProgress();
  PhaseTrace::begin("copy");

  int copyError = 0;
  copyRunning = 1;
  log->Print("Copying the files (%d planned)", static_cast<int>(plan.files.size()));
  CopyState state(actionLogWriter);
  if (working.logLevels > 0)
    state.madeFolders.insert(foldedName(working.logFolder));
  if (working.backupLevels > 0)
    state.madeFolders.insert(foldedName(working.backupFolder));
  state.written = {foldedName(working.logPath), foldedName(working.backupPath)};
  if (stagedFolderFiles > 0)
    for (const PlannedFile &file : plan.files)
      if (file.resolved)
        ++state.plannedIn[foldedName(file.directory)];
  const auto small = std::count_if(plan.files.begin(), plan.files.end(), [&](const PlannedFile &file) {
    return file.resolved && file.size <= queuedFileBytes;
  });
  if (queuedFileBytes > 0 && small >= queuedFilesLeast)
    state.queue = std::make_unique<FilePlacement::Queue>(kPlacementWorkers, kQueuedFiles, kQueuedBytes);
  // The copy's records are written in one go before each file is put in place and after the copy.
  actionLogWriter.HoldWrites(true);
  for (const PlannedFile &file : plan.files) {
    // While the exit confirmation asks, the copy holds: No lets it go on, Yes undoes what it did.
    while (outcome.cancelAsked && !outcome.exitConfirmed) {
      ui->updateUI();
      Sleep(20);
    }
    // A confirmed cancel stops the copy between two files; what was done is undone below.
    if (actionLogWriter.HasWriteFailed() || outcome.exitConfirmed)
      break;
    KillPoints::reached("file-begun");
    if (!copyPlannedFile(*this, ui, backup, file, plan.total, state))
      copyError = 1;
  }
  PhaseTrace::begin("copy-drain");
  drainQueue(*this, ui, plan.total, state);
  state.queue.reset();
  state.madeHeld.clear();
  removeStagingFolders(*this, state);
  if (state.queuedFailed)
    copyError = 1;
  (void)actionLogWriter.FlushHeld(); // a lost record shows in HasWriteFailed
  actionLogWriter.HoldWrites(false);
  copyRunning = 0;
  if (outcome.exitConfirmed) {
    (void)actionLogWriter.Close(); // always no error
    backup.close();
    int undone = undoCancelledCopy(ui, working.logPath.c_str(), working.backupPath.c_str());
    if (undone != 0)
      // The working log and backup stay: the next run of the installer reverts the rest from them.
      reportFailure(*this, ui,
                    "The cancelled installation could not be undone completely; " + working.logPath +
                        " stays for the next run");
    int restored = rollBackEarlierRemoval(ui);
    return undone != 0 ? undone : restored;
  }
  if (actionLogWriter.HasWriteFailed()) {
    copyError = 1;
    state.refuse("Could not write the action log " + working.logPath);
  }
  ui->addDetailsText(nullptr, true);
  log->Print("Main installation complete, error=%i", copyError);
  // Told to ignore errors, the run goes on without the files and folders that the system would not
  // write, and says which and why; the product is placed and registered, so that it can be removed.
  bool ignored = false;
  if (copyError && ui->isIgnoringErrors() && !state.refused && !state.failures.empty()) {
    for (const std::string &failure : state.failures)
      reportFailure(*this, ui, failure + "; the installation goes on without it, as -ignoreErrors=1 asks");
    copyError = 0;
    ignored = true;
  }
  // A failed copy is undone at once from the run's own log and backup: nothing of it stays.
  if (copyError) {
    (void)actionLogWriter.Close(); // always no error
    backup.close();
    return undoFailedCopy(*this, ui, working,
                          state.failure.empty() ? "The files could not be installed" : state.failure);
  }

  PhaseTrace::begin("steps");
  std::string stepFailures;
  int errorBits = runInstallationSteps(*this, ui, installation, backup, &stepFailures);
  // A step that failed takes the whole run back, the removal of the earlier installation with it,
  // unless the run was told to ignore errors: then it goes on, says so, and is registered, so that
  // no product stays half installed without its entry.
  if (errorBits != 0) {
    std::string steps;
    for (const Step &step : kSteps)
      if (errorBits & step.bit)
        steps += std::string(steps.empty() ? "" : ", ") + step.status;
    if (!stepFailures.empty())
      steps += " (" + stepFailures + ")";
    if (ui->isIgnoringErrors()) {
      reportFailure(*this, ui,
                    "The installation failed in its step " + steps + "; it goes on, as -ignoreErrors=1 asks");
      ignored = true;
    } else {
      (void)actionLogWriter.Close(); // always no error
      backup.close();
      return undoFailedCopy(*this, ui, working, "The installation failed in its step " + steps + "; it is undone",
                            errorBits);
    }
  }
  PhaseTrace::begin("log-close");
  if (!closeAndPlace(*this, working, backup))
    copyError = 1;
  if (working.finalLog[0]) {
    // A later copy of this run (the copy page entered again) undoes this one first: the log there
    // is no longer one that was undone.
    const std::wstring placed = foldedName(working.finalLog);
    replayedLogs.erase(std::remove_if(replayedLogs.begin(), replayedLogs.end(),
                                      [&](const std::string &path) { return foldedName(path) == placed; }),
                       replayedLogs.end());
    installationPlaced = true;
    earlierInstallationHandled = false;
    earlierInstallationUndone = false;
  }

  log->Print("error=%i, additionalErrors=%i", copyError, errorBits);
  // An ignored failure leaves the run placed, to be registered, and still ends it as failed.
  int result = copyError || (errorBits && !ignored) ? -1 : 0;
  if (ignored)
    outcome.errors = 1;
  PhaseTrace::begin("cleanup-log");
  if (updateCleanupLog() != 0)
    log->Print("ERROR: Could not update the installation cleanup log.");
  reportOutcome(*this, ui, result || ignored ? -1 : 0, errorBits);

  if (!working.finalLog[0])
    InstallerFileUtils::removeFile(working.logPath.c_str());
  if (!working.finalBackup[0])
    InstallerFileUtils::removeFile(working.backupPath.c_str());
  return result;
}

std::string Wini::folderRefusal(const char *path) {
  if (!path || !*path)
    return "no folder is named";
  if (!isSafeFilePath(path))
    return "it is no plain path (\"..\", \":\", a device name or a name ending in a dot or blank)";
  std::wstring wanted = wideString(path);
  DWORD length = GetFullPathNameW(wanted.c_str(), 0, nullptr, nullptr);
  std::wstring level(length, L'\0');
  if (length == 0 || GetFullPathNameW(wanted.c_str(), length, &level[0], nullptr) >= length)
    return "it is no valid path";
  level.resize(wcslen(level.c_str()));
  if (level.size() >= MAX_PATH)
    return "it is too long";
  auto narrow = [](const std::wstring &text) {
    WideNarrowString converted(text.c_str());
    return std::string(converted.narrow() ? converted.narrow() : "");
  };
  // The deepest level that is there: a file there is in the way; one that cannot be looked at
  // (an absent share) says why.
  for (;;) {
    while (level.size() > 3 && (level.back() == L'\\' || level.back() == L'/'))
      level.pop_back();
    DWORD attributes = GetFileAttributesW(level.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "the file " + narrow(level) + " is in the way";
      break;
    }
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_DRIVE && level.size() >= 2 && level[1] == L':')
      return "the drive " + narrow(level.substr(0, 2)) + " is not there";
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      std::string reason = systemReason(error);
      return narrow(level) + " cannot be reached" + (reason.empty() ? "" : ": " + reason);
    }
    size_t cut = level.find_last_of(L"\\/");
    if (level.size() <= 3 || cut == std::wstring::npos || cut == 0) {
      if (level.size() >= 2 && level[1] == L':')
        return "the drive " + narrow(level.substr(0, 2)) + " is not there";
      return narrow(level) + " is not there";
    }
    // "C:\" stays a root, not the drive's current folder.
    level.resize(cut == 2 && level[1] == L':' ? cut + 1 : cut);
  }
  // The right to make folders and files in it, asked without making anything.
  UniqueFileHandle folder(CreateFileW(level.c_str(), FILE_ADD_SUBDIRECTORY | FILE_ADD_FILE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    std::string reason = systemReason(GetLastError());
    return "no folder or file can be made in " + narrow(level) + (reason.empty() ? "" : ": " + reason);
  }
  return std::string();
}

bool Wini::undoEarlierInstallation(InstallerUI *ui) {
  if (earlierInstallationHandled || isUninstallation())
    return true;
  if (!admitInstallationElsewhere(ui))
    return false;
  char logPath[kPathBufferSize] = "";
  char backupPath[kPathBufferSize] = "";
  if (getInstallLogFile(logPath, sizeof logPath) != 0)
    logPath[0] = '\0';
  if (getInstallBackupFile(backupPath, sizeof backupPath) != 0)
    backupPath[0] = '\0';
  // A run killed while it placed its files into a folder that the start-up did not look in (one
  // the user chose on a page) had kept its installation: its placement is finished, and it is the
  // earlier installation now.
  if (logPath[0] && !ownJournal && fileExists(RemovalJournal::committedName(logPath).c_str()) &&
      !isDirectory(RemovalJournal::committedName(logPath).c_str()) && finishKeptRun(logPath) != 0) {
    reportFailure(*this, ui,
                  "The run kept by " + RemovalJournal::committedName(logPath) +
                      " could not be finished; the installation stops");
    return false;
  }
  // A journal that a run killed in its removal left in a folder that the start-up did not look in
  // (one the user chose on a page): the earlier installation comes back from it first, and is
  // then removed as any other.
  if (logPath[0] && !ownJournal && fileExists(RemovalJournal::journalName(logPath).c_str()) &&
      rollBackEarlierRemoval(ui) != 0) {
    reportFailure(*this, ui,
                  "The earlier installation could not be brought back from the journal " +
                      RemovalJournal::journalName(logPath) + " that a run left; the installation stops");
    return false;
  }
  if (logPath[0] && fileExists(logPath) && !isDirectory(logPath)) {
    // What the removal takes away is saved into this run's journal first.
    if (!journalEarlierRemoval(ui))
      return false;
    const std::wstring folded = foldedName(logPath);
    bool replayed = std::any_of(replayedLogs.begin(), replayedLogs.end(),
                                [&](const std::string &path) { return foldedName(path) == folded; });
    if (replayed) {
      // The removal of the previous installation has undone it already.
      for (const char *path : {static_cast<const char *>(logPath), static_cast<const char *>(backupPath)}) {
        if (!path[0] || !fileExists(path))
          continue;
        if (ownJournal && !ownJournal->saveFile(path)) {
          reportFailure(*this, ui,
                        std::string("Could not save ") + path + " before its removal: " + ownJournal->failure);
          return false;
        }
        InstallerFileUtils::removeFile(path);
      }
    } else {
      log->Print("Uninstalling the earlier installation recorded in %s", logPath);
      // The earlier run's log is replayed only when it is this product's and no ordinary user could
      // have changed it; the replay reads the pinned content. A log that holds nothing but the
      // records this run's registry actions wrote is this run's own.
      PinnedFile pin;
      ErrorRef untrusted = pinActionLog(pin, logPath, nullptr);
      std::string content;
      bool ownRecords = !untrusted && !recordsBeforeCopy.empty() && !pin.read(content) && content == recordsBeforeCopy;
      if (!untrusted && !ownRecords)
        untrusted = pinProductActionLog(*this, pin, logPath);
      if (untrusted) {
        reportFailure(*this, ui,
                      std::string("The earlier installation recorded in ") + logPath +
                          " is not uninstalled: " + errorText(untrusted) + "; nothing was changed");
        return false;
      }
      ui->setStatusText("Removing the earlier installation");
      const int shown = detailsLog ? detailsLog->count() : 0;
      // Only this replay saves what it removes into the journal; the undo of this run's own files
      // does not.
      removalJournal = ownJournal.get();
      int undone = undoRun(ui, logPath, backupPath, {logPath, backupPath}, &pin);
      removalJournal = nullptr;
      if (undone != 0) {
        // Its log and backup stay for the uninstallation; what the removal took comes back. The
        // first thing that failed is named.
        const char *why = detailsLog ? detailsLog->line(shown) : nullptr;
        reportFailure(*this, ui,
                      std::string("Could not uninstall the earlier installation recorded in ") + logPath +
                          (why ? std::string(": ") + why : std::string()) + "; the installation stops");
        return false;
      }
      replayedLogs.emplace_back(logPath);
    }
    earlierInstallationUndone = true;
    // Records of this run's changes since its last copy were in that log and are undone with it.
    recordsBeforeCopy.clear();
  }
  earlierInstallationHandled = true;
  return true;
}

int Wini::finishKeptRun(const char *finalLog) {
  std::string committed = RemovalJournal::committedName(finalLog);
  // A run killed while it placed its files had kept its installation: the placement is finished.
  PinnedFile pin;
  if (ErrorRef untrusted = pinProductActionLog(*this, pin, committed.c_str())) {
    log->Print("ERROR: The kept run marked by %s is not finished: %s", committed.c_str(), errorText(untrusted).c_str());
    return -1;
  }
  pin.release();
  log->Print("Finishing the placement of the run that %s marks as kept", committed.c_str());
  char finalBackup[kPathBufferSize] = "";
  if (getInstallBackupFile(finalBackup, sizeof finalBackup) != 0)
    finalBackup[0] = '\0';
  bool placed = true;
  for (const char *target : {static_cast<const char *>(finalBackup), static_cast<const char *>(finalLog)}) {
    std::string working = pendingName(target);
    if (!target[0] || !fileExists(working.c_str()))
      continue;
    if (ErrorRef error = FilePlacement::replace(working.c_str(), target)) {
      placed = false;
      log->Print("ERROR: FAILED to move %s to %s: %s", working.c_str(), target, errorText(error).c_str());
    }
  }
  if (!placed)
    return -1;
  retireStandIn(*this, finalLog);
  InstallerFileUtils::removeFile(RemovalJournal::backupName(finalLog).c_str());
  InstallerFileUtils::removeFile(committed.c_str());
  return 0;
}

int Wini::revertPendingRun(InstallerUI *ui) {
  if (isUninstallation())
    return finishPendingUninstallation(ui);
  char finalLog[kPathBufferSize] = "";
  if (hasOwnActionLog() || getInstallLogFile(finalLog, sizeof finalLog) != 0 || !finalLog[0])
    return 0;
  return recoverKilledRun(ui, finalLog);
}

int Wini::recoverKilledRun(InstallerUI *ui, const char *finalLog) {
  std::string committed = RemovalJournal::committedName(finalLog);
  if (fileExists(committed.c_str()) && !isDirectory(committed.c_str()))
    return finishKeptRun(finalLog);
  // The killed run's own changes go first, then the earlier installation comes back from the
  // journal: its files are then as that installation left them, not under the run's.
  int result = revertInterruptedInstallation(ui, pendingName(finalLog).c_str());
  return result != 0 ? result : rollBackEarlierRemoval(ui);
}

namespace {

// Whether the journal lists nothing but the entry's command and its stand-in after its head: the
// removal was killed before it took anything of the installation.
bool listsOnlyItsStandIn(const std::string &journal, const std::string &standIn) {
  UniqueFile file(fopenUtf8(journal.c_str(), "rb"));
  if (!file)
    return false;
  std::string line;
  long variables = -1;
  bool standInListed = false;
  for (long index = 0; ActionLog::readWholeLine(file.get(), line); ++index) {
    if (index == 2) {
      const char *count = ActionLog::field(line.c_str(), 1);
      if (!ActionLog::isRecord(line.c_str(), ActionLog::kVariableCount) || !count)
        return false;
      variables = strtol(count, nullptr, 10);
    }
    if (index < 3 || index < 3 + variables)
      continue;
    ActionLog::RegistryValueRecord value;
    ActionLog::FileRecord created;
    if (ActionLog::RegistryValueRecord::parse(line.c_str(), value) && value.name == "UninstallString")
      continue;
    if (!ActionLog::FileRecord::parse(line.c_str(), created) || created.overwritten ||
        foldedName(created.path) != foldedName(standIn))
      return false;
    standInListed = true;
  }
  return standInListed;
}

} // namespace

std::string Wini::interruptedRunLeft(const char *actionLog, const char *applicationName) {
  if (!actionLog || !*actionLog)
    return std::string();
  // A removal killed before it pointed the entry at its stand-in took nothing: its journal goes
  // (its backup and the stand-in first), and the installation is as it was.
  const std::string journal = RemovalJournal::journalName(actionLog);
  const std::string standIn = RemovalJournal::standInName(actionLog);
  if (fileExists(journal.c_str()) && applicationName && !entryRuns(applicationName, standIn) &&
      !RemovalJournal::runsFrom(standIn) && listsOnlyItsStandIn(journal, standIn)) {
    for (const std::string &path : {standIn, RemovalJournal::backupName(actionLog), journal})
      if (fileExists(path.c_str()) && InstallerFileUtils::removeFile(path.c_str()) != 0)
        return path;
    log->Print("The journal %s of a removal that took nothing is removed", journal.c_str());
  }
  for (const std::string &left :
       {RemovalJournal::journalName(actionLog), RemovalJournal::committedName(actionLog), pendingName(actionLog)})
    if (fileExists(left.c_str()) && !isDirectory(left.c_str()))
      return left;
  return std::string();
}

bool Wini::journalEarlierRemoval(InstallerUI *ui) {
  if (ownJournal)
    return true;
  char finalLog[kPathBufferSize] = "";
  if (getInstallLogFile(finalLog, sizeof finalLog) != 0 || !finalLog[0]) {
    log->Print("WARNING: The installation names no action log: its removal of the earlier installation cannot be "
               "taken back");
    return true;
  }
  for (const std::string &left : {RemovalJournal::journalName(finalLog), RemovalJournal::committedName(finalLog)})
    if (fileExists(left.c_str())) {
      reportFailure(*this, ui,
                    "The journal " + left +
                        " that an earlier run left is still there; the earlier installation is not removed");
      return false;
    }
  auto journal = std::make_shared<RemovalJournal>();
  if (!journal->open(*this, finalLog)) {
    reportFailure(*this, ui,
                  "The earlier installation is not removed: its removal cannot be journaled: " + journal->failure);
    return false;
  }
  ownJournal = journal;
  log->Print("The removal of the earlier installation is journaled in %s", journal->logPath().c_str());
  // The entry's command must run whatever moment the run is killed at, also once the removal has
  // taken the program it names; a failed change is taken back at the run's end.
  char fullName[512] = "";
  if (getFullname(fullName, sizeof fullName) == 0 && fullName[0] && !journal->keepEntryRunnable(fullName)) {
    reportFailure(*this, ui, "The earlier installation is not removed: " + journal->failure);
    return false;
  }
  if (!journal->standInPath().empty())
    log->Print("The Uninstall entry runs %s until this run has placed its installation",
               journal->standInPath().c_str());
  return true;
}

int Wini::rollBackEarlierRemoval(InstallerUI *ui) {
  std::string journalLog, journalBackup;
  if (ownJournal) {
    ownJournal->close();
    journalLog = ownJournal->logPath();
    journalBackup = ownJournal->backupPath();
    removalJournal = nullptr;
    ownJournal.reset();
    entriesRemovedAtCommit.clear();
  } else {
    char finalLog[kPathBufferSize] = "";
    if (getInstallLogFile(finalLog, sizeof finalLog) != 0 || !finalLog[0])
      return 0;
    journalLog = RemovalJournal::journalName(finalLog);
    journalBackup = RemovalJournal::backupName(finalLog);
  }
  DWORD attributes = GetFileAttributesW(wideString(journalLog.c_str()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  PinnedFile pin;
  // A journal that holds no record (the removal stopped before its first change, as when the
  // earlier log is refused) has nothing to bring back, whoever's description its head names.
  constexpr size_t kHeadRead = size_t(1) << 20;
  std::string head;
  if (!pinActionLog(pin, journalLog.c_str(), nullptr) && !pin.read(head, kHeadRead + 1) &&
      ActionLog::holdsNoRecord(head, head.size() <= kHeadRead)) {
    pin.release();
    InstallerFileUtils::removeFile(journalLog.c_str());
    InstallerFileUtils::removeFile(journalBackup.c_str());
    log->Print("The journal %s holds no record and is removed", journalLog.c_str());
    earlierInstallationHandled = false;
    earlierInstallationUndone = false;
    return 0;
  }
  pin.release();
  log->Print("Bringing the earlier installation back from the journal %s", journalLog.c_str());
  ui->setStatusText("Restoring the earlier installation");
  if (ErrorRef untrusted = pinProductActionLog(*this, pin, journalLog.c_str())) {
    std::string text = "The earlier installation is not brought back: " + errorText(untrusted);
    log->Print("ERROR: %s", text.c_str());
    if (detailsLog)
      detailsLog->addLine(text.c_str());
    return -1;
  }
  // A kill may have cut the backup's last entry short: what it was saving was not removed yet.
  restoringJournal = true;
  revertingInterrupted = true;
  int result = undoRun(ui, journalLog.c_str(), journalBackup.c_str(), {journalLog, journalBackup}, &pin);
  revertingInterrupted = false;
  restoringJournal = false;
  if (result != 0) {
    std::string text = "FAILED to bring the earlier installation back completely; the journal " + journalLog +
                       " stays for the next run";
    log->Print("ERROR: %s", text.c_str());
    if (detailsLog)
      detailsLog->addLine(text.c_str());
    return -1;
  }
  log->Print("The earlier installation is back");
  earlierInstallationHandled = false;
  earlierInstallationUndone = false;
  previousUninstalled = 0;
  replayedLogs.clear();
  keptDirectories.clear();
  return 0;
}

void Wini::commitEarlierRemoval(int step) {
  if (!ownJournal)
    return;
  const std::string journalLog = ownJournal->logPath();
  const std::string committed = journalLog + ".commit";
  if (step == 1) {
    ownJournal->close();
    // Unrenamed, the journal must not outlive the placement: the next start-up would take it for
    // a run that never finished and bring the earlier installation back over this one.
    if (!MoveFileExW(wideString(journalLog.c_str()).c_str(), wideString(committed.c_str()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      InstallerFileUtils::removeFile(journalLog.c_str());
    return;
  }
  const std::string journalBackup = ownJournal->backupPath();
  char finalLog[kPathBufferSize] = "";
  if (getInstallLogFile(finalLog, sizeof finalLog) == 0 && finalLog[0])
    retireStandIn(*this, finalLog);
  removalJournal = nullptr;
  ownJournal.reset();
  InstallerFileUtils::removeFile(journalBackup.c_str());
  InstallerFileUtils::removeFile(committed.c_str());
  for (const std::string &name : entriesRemovedAtCommit)
    unregisterApplication(name.c_str());
  entriesRemovedAtCommit.clear();
}

int Wini::finishRun(InstallerUI *ui, int result) {
  // Closed after its copy and its steps succeeded, the run finishes the installation: the product
  // is registered, so that its entry removes it, and the run ends as the success it is.
  if (outcome.exitConfirmed && isInstallationKept() && result == 1602) {
    log->Print("The run was closed after its installation: the installation is finished");
    if (!applicationRegistered && getDescription().FindTag("RegisterApplication", -1) >= 0) {
      ErrorRef error;
      registerApplication(error);
      if (error) {
        SharedString text = errorChainToString(error);
        std::string line = std::string("The product is installed but its Uninstall entry could not be written: ") +
                           (text.c_str() ? text.c_str() : "");
        while (!line.empty() && isspace(static_cast<unsigned char>(line.back())))
          line.pop_back();
        // The product's own uninstaller still removes it.
        char program[4096] = "";
        char arguments[4096] = "";
        if (buildUninstallCommandLine(program, sizeof program, arguments, sizeof arguments, true))
          line += std::string("\nTo remove it, run: ") + program + " " + arguments;
        log->Print("ERROR: %s", line.c_str());
        fprintf(stderr, "%s\n", line.c_str());
        finishFailure = line;
        return 1603;
      }
    }
    printf("The installation is complete; closing the setup kept it.\n");
    result = 0;
  }
  if (!ownJournal)
    return result;
  if (result == 0 && !outcome.exitConfirmed && !outcome.copyFailed) {
    // A run that removed the earlier installation and had nothing to copy keeps the removal.
    commitEarlierRemoval(1);
    commitEarlierRemoval(2);
    return result;
  }
  log->Print("The run ends (%d) before its installation was placed: the earlier installation comes back", result);
  if (rollBackEarlierRemoval(ui) == 0)
    return result;
  return result == 0 ? 1603 : result;
}

int Wini::removeRecordlessBackup() {
  char finalBackup[kPathBufferSize] = "";
  if (getInstallBackupFile(finalBackup, sizeof finalBackup) != 0 || !finalBackup[0])
    return 0;
  std::string backup = pendingName(finalBackup);
  // A backup with saved files and no log is left for an administrator; the run's own backup
  // cannot take its name, so the run stops there.
  if (!fileExists(backup.c_str()) || isDirectory(backup.c_str()) || !BackupFile::holdsNoEntry(backup.c_str()))
    return 0;
  if (!DeleteFileW(wideString(backup.c_str()).c_str())) {
    std::string reason = systemReason(GetLastError());
    pendingRefusal = "Could not remove the working backup " + backup + " of an interrupted installation" +
                     (reason.empty() ? "" : ": " + reason);
    log->Print("ERROR: %s", pendingRefusal.c_str());
    return -1;
  }
  log->Print("The working backup %s of an interrupted installation holds no saved file and has no log: removed",
             backup.c_str());
  return 0;
}

int Wini::removeRecordlessRun(const char *pendingLog) {
  char finalBackup[kPathBufferSize] = "";
  std::string backup;
  if (getInstallBackupFile(finalBackup, sizeof finalBackup) == 0 && finalBackup[0])
    backup = pendingName(finalBackup);
  bool backupThere = !backup.empty() && fileExists(backup.c_str()) && !isDirectory(backup.c_str());
  // A backup that saved a file belongs to a run that changed one: neither file is the trace of a
  // run that changed nothing.
  if (backupThere && !BackupFile::holdsNoEntry(backup.c_str())) {
    pendingRefusal = std::string("The interrupted installation recorded in ") + pendingLog +
                     " is not reverted: its log holds no record, but its backup " + backup + " holds saved files";
    log->Print("ERROR: %s", pendingRefusal.c_str());
    return -1;
  }
  // The backup goes first: a log left alone is found again by the next run.
  bool removed =
      (!backupThere || DeleteFileW(wideString(backup.c_str()).c_str())) && DeleteFileW(wideString(pendingLog).c_str());
  if (!removed) {
    std::string reason = systemReason(GetLastError());
    pendingRefusal = std::string("Could not remove the working files of the interrupted installation recorded in ") +
                     pendingLog + (reason.empty() ? "" : ": " + reason);
    log->Print("ERROR: %s", pendingRefusal.c_str());
    return -1;
  }
  log->Print("The interrupted installation recorded in %s changed nothing (its log holds no record): its working "
             "log%s removed",
             pendingLog, backupThere ? " and backup were" : " was");
  return 0;
}

int Wini::revertInterruptedInstallation(InstallerUI *ui, const char *pendingLog) {
  pendingRefusal.clear();
  if (!pendingLog || hasOwnActionLog())
    return 0;
  int result = revertPendingLog(ui, pendingLog);
  if (result == 0)
    removeUnrecordedFolders(pendingLog);
  return result;
}

void Wini::removeUnrecordedFolders(const char *pendingLog) {
  char finalBackup[kPathBufferSize] = "";
  std::string backup;
  if (getInstallBackupFile(finalBackup, sizeof finalBackup) == 0 && finalBackup[0])
    backup = pendingName(finalBackup);
  for (const std::string &path : {std::string(pendingLog), backup}) {
    std::string said;
    ErrorRef error = FilePlacement::removeMarkedFolders(path.c_str(), said);
    if (!said.empty())
      log->Print("%s", said.c_str());
    if (error)
      log->Print("ERROR: %s", errorText(error).c_str());
  }
}

int Wini::revertPendingLog(InstallerUI *ui, const char *pendingLog) {
  DWORD attributes = GetFileAttributesW(wideString(pendingLog).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return removeRecordlessBackup();
  log->Print("Reverting the interrupted installation recorded in %s", pendingLog);
  // A pending log that ordinary users could have planted or changed is never replayed: the run
  // stops, and the file stays for an administrator to look at.
  PinnedFile pin;
  ErrorRef untrusted = pinActionLog(pin, pendingLog, nullptr);
  // A run killed before its first record (its log empty, or cut inside its head) changed nothing.
  constexpr size_t kHeadRead = size_t(1) << 20;
  std::string head;
  if (!untrusted && !pin.read(head, kHeadRead + 1) && ActionLog::holdsNoRecord(head, head.size() <= kHeadRead)) {
    pin.release();
    return removeRecordlessRun(pendingLog);
  }
  pin.release();
  if (!untrusted)
    untrusted = pinProductActionLog(*this, pin, pendingLog);
  if (untrusted) {
    pendingRefusal = std::string("The interrupted installation recorded in ") + pendingLog +
                     " is not reverted: " + errorText(untrusted);
    log->Print("ERROR: %s", pendingRefusal.c_str());
    return -1;
  }
  UniqueFile file(pin.openStream());
  if (!file) {
    pendingRefusal = std::string("Could not open the action log of an interrupted installation (") + pendingLog + ")";
    log->Print("ERROR: %s", pendingRefusal.c_str());
    return -1;
  }
  // The second line names the final backup; its working copy is there while the run had not
  // placed it.
  std::string first, second;
  ActionLog::readWholeLine(file.get(), first);
  ActionLog::readWholeLine(file.get(), second);
  file.reset();
  std::string backupPath = second.empty() ? std::string() : pendingName(second.c_str());
  bool ownBackup = !backupPath.empty() && fileExists(backupPath.c_str());
  if (!ownBackup)
    backupPath = second;
  // The pending log, and the pending backup, go once everything is undone; the replay reads a copy
  // made from the pin, which it then releases.
  // A kill may have cut the backup's last entry short; its original was never replaced.
  revertingInterrupted = true;
  int result = undoRun(ui, pendingLog, backupPath.c_str(), {pendingLog, ownBackup ? backupPath : std::string()}, &pin);
  revertingInterrupted = false;
  if (result != 0) {
    pendingRefusal =
        std::string("The interrupted installation recorded in ") + pendingLog + " could not be reverted completely";
    log->Print("ERROR: %s", pendingRefusal.c_str());
    if (detailsLog) {
      std::string line = std::string("FAILED to revert the interrupted installation recorded in ") + pendingLog;
      detailsLog->addLine(line.c_str());
    }
    return -1;
  }
  return 0;
}
