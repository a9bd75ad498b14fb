// The installation run: the file copy out of the payload with backups and action-log records,
// the installation actions, and the final action log and backup file.
#include "engine/Installer.h"

#include "engine/GenericError.h"
#include "engine/InstallerUI.h"
#include "engine/files/FilePlan.h"
#include "engine/payload/PayloadStream.h"
#include "engine/procedures/ActionLogTrust.h"
#include "foundation/FileOperations.h"
#include "foundation/FileReading.h"
#include "foundation/KillPoints.h"
#include "foundation/Md5.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/BackupFile.h"
#include "windows/FilePlacement.h"
#include "windows/ReplayConfinement.h"
#include "windows/Wini.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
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
// files to keep the workers busy while the copy inflates a chunk of the payload.
constexpr int kPlacementWorkers = 4;
constexpr size_t kQueuedFiles = 512;
constexpr size_t kQueuedBytes = size_t(8) << 20;

using Action = int (*)(Wini &, PFileConsole &, InstallerUI *);

// The steps after the file copy, in order; the status text doubles as the step's name.
struct Step {
  int bit;
  const char *logLine;
  const char *status;
  Action action; // null: the AdditionalInstall programs
};

const Step kSteps[] = {
    {1, "Updating environment variables", "Updating environment variables", &Wini::applyEnvironment},
    {2, "Updating INI files", "Updating .ini files", &Wini::applyIniFiles},
    {4, "Modifying files", "Modifying files", &Wini::applyModifyFiles},
    {8, "Creating shortcuts", "Creating shortcuts", &Wini::createShortcuts},
    {16, "Updating firewall rules", "Updating Firewall", &Wini::applyFirewall},
    {32, "Performing additional installations", "Running additional installations", nullptr},
};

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
};

void reportInterface(Wini &self, InstallerUI *ui) {
  PConsole *log = self.log;
  if (!log)
    return;
  if (hasFrontEnd(ui)) {
    const char *uiName = ui->getUIName();
    log->Print("Installer UI implementation is %s", uiName && *uiName ? uiName : "<unspecified>");
  } else {
    log->Print("No installer UI specified");
  }
}

// Names the working files and reverts what an interrupted run left in them; false when the run
// cannot go on.
bool nameWorkingFiles(Wini &self, InstallerUI *ui, WorkingFiles &files) {
  PConsole *log = self.log;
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
  return !files.finalLog[0] || self.revertInterruptedInstallation(ui, files.logPath.c_str()) == 0;
}

void reportOutcome(Wini &self, InstallerUI *ui, int result, int errorBits);

// Tells the user why the run stops, in the debug log, the details and a message of the front
// end; the outcome's report follows.
void reportFailure(Wini &self, InstallerUI *ui, const std::string &text) {
  self.log->Print("ERROR: %s", text.c_str());
  if (self.detailsLog)
    self.detailsLog->addLine(text.c_str());
  ui->addDetailsText(text.c_str(), true);
  if (!ui->isIgnoringErrors())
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

// Both files exist before the first change; a run that cannot make them changes nothing.
bool createWorkingFiles(Wini &self, WorkingFiles &files, BackupFile &backup) {
  PConsole *log = self.log;
  PFileConsole &writer = self.actionLogWriter;
  const std::string &logPath = files.logPath;
  const std::string &backupPath = files.backupPath;
  files.logFolder = logPath.substr(0, logPath.find_last_of("\\/") + 1);
  files.backupFolder = backupPath.substr(0, backupPath.find_last_of("\\/") + 1);
  InstallerFileUtils::createParentDirectories(logPath.c_str(), &files.logLevels);
  InstallerFileUtils::createParentDirectories(backupPath.c_str(), &files.backupLevels);
  (void)writer.Close(); // always no error
  writer.stream = new PFileStream();
  writer.stopped = false;
  writer.ClearWriteFailed();
  // Written through: each record is on the disk before the change after it.
  ErrorRef logError = FilePlacement::createNew(*writer.stream, logPath.c_str(), kStreamWriteThrough);
  writer.prefixFlags = 0;
  bool backupMade = !logError && backup.create(backupPath.c_str()) == 0;
  if (!logError && backupMade)
    return true;
  if (logError)
    log->Print("ERROR: Could not create the action log %s: %s", logPath.c_str(), errorText(logError).c_str());
  else
    log->Print("ERROR: Could not create the backup file %s", backupPath.c_str());
  (void)writer.Close(); // always no error
  if (!logError)
    InstallerFileUtils::removeFile(logPath.c_str());
  backup.close();
  if (backupMade || (!logError && fileExists(backupPath.c_str()) && BackupFile::isBackupFile(backupPath.c_str())))
    InstallerFileUtils::removeFile(backupPath.c_str());
  if (files.backupLevels > 0)
    InstallerFileUtils::removeEmptyDirectories(files.backupFolder.c_str());
  if (files.logLevels > 0)
    InstallerFileUtils::removeEmptyDirectories(files.logFolder.c_str());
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
  if (!self.recordsBeforeCopy.empty()) {
    writer.Write(self.recordsBeforeCopy.data(), static_cast<int>(self.recordsBeforeCopy.size()));
    self.recordsBeforeCopy.clear();
  }
  // The folders made for the log and the backup go with the installation too.
  if (files.logLevels > 0)
    ActionLog::writeDirectoryRecord(writer, files.logLevels, files.logFolder.c_str());
  if (files.backupLevels > 0 && files.backupFolder != files.logFolder)
    ActionLog::writeDirectoryRecord(writer, files.backupLevels, files.backupFolder.c_str());
}

// A path in the form that compares as Windows compares names: separators unified, capitals.
std::wstring foldedName(const std::string &path) { return foldedPathName(wideString(path.c_str())); }

// What the copy knows across files, so that files into one folder do not look it up again.
struct CopyState {
  std::string directory; // the folder that the last file found or made
  // Folders whose last level this run made (empty then), and the files that it wrote or began to
  // write into them: any other name in them is known not to be there.
  std::unordered_set<std::wstring> madeFolders;
  std::unordered_set<std::wstring> written;
  // The number of planned files of each folder, and the staging folders of the folders that get
  // enough of them (by folded folder; an empty name where none could be made).
  std::unordered_map<std::wstring, int> plannedIn;
  std::unordered_map<std::wstring, std::string> staging;
  // Small new files on their way into place, and whether one of them failed.
  std::unique_ptr<FilePlacement::Queue> queue;
  bool queuedFailed = false;
  // What went wrong first, as the user is told ("Could not write <file>: <the system's reason>").
  std::string failure;

  void fail(const std::string &text) {
    if (failure.empty())
      failure = text;
  }
};

// Tells how a file of the placement queue ended, as a file placed in turn tells it.
void finishQueued(Wini &self, InstallerUI *ui, const FilePlacement::Queue::Job &job, int total, CopyState &state) {
  const bool failed = static_cast<bool>(job.error);
  if (self.debugLevel >= 3)
    self.log->Print("+ Creating file \"%s\" (size = %lld, iores = %s)", job.path.c_str(),
                    static_cast<long long>(job.bytes.size()), failed ? errorText(job.error).c_str() : "");
  ui->setProgress(percent(job.index, total));
  std::string line = std::string(failed ? "FAILED to " : "") + "Create " + job.path;
  if (failed) {
    state.queuedFailed = true;
    state.fail("Could not write " + job.path + ": " + failureReason(job.error));
    if (self.detailsLog)
      self.detailsLog->addLine(line.c_str());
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
ErrorRef listBeforePlacing(PFileConsole &writer, const PlannedFile &file, const std::string &working, const char *path,
                           bool exists) {
  bool listed = ActionLog::writeWorkingFileRecord(writer, working.c_str()) &&
                (exists || !(file.recordMask & 1) || ActionLog::writeFileRecord(writer, false, path)) &&
                writer.FlushHeld();
  return listed ? ErrorRef() : makeError("Installer::performInstallation", -1, "The action log could not be written");
}

// The working file for the planned file: in its folder's staging folder when the folder gets at
// least `stagedFolderFiles` files, else beside the file. The staging folder is listed (DIR)
// before it is made, so that an undo or the next run removes it with whatever a kill left in it;
// one that cannot be made leaves its folder's working files beside their files.
std::string workingFileFor(Wini &self, const PlannedFile &file, const char *path, CopyState &state) {
  const std::wstring folder = foldedName(file.directory);
  auto planned = state.plannedIn.find(folder);
  if (self.stagedFolderFiles <= 0 || planned == state.plannedIn.end() || planned->second < self.stagedFolderFiles ||
      state.directory != file.directory)
    return FilePlacement::workingName(path);
  auto found = state.staging.find(folder);
  if (found == state.staging.end()) {
    std::string staging = FilePlacement::stagingFolder(file.directory);
    PFileConsole &writer = self.actionLogWriter;
    if (!ActionLog::writeDirectoryRecord(writer, 1, (staging + "\\").c_str()) || !writer.FlushHeld() ||
        !CreateDirectoryW(wideString(staging.c_str()).c_str(), nullptr)) {
      if (self.debugLevel >= 3)
        self.log->Print("+ No staging folder %s: the working files go beside their files", staging.c_str());
      staging.clear();
    } else {
      KillPoints::reached("staging-made");
    }
    found = state.staging.emplace(folder, staging).first;
  }
  if (found->second.empty())
    return FilePlacement::workingName(path);
  std::string working = FilePlacement::workingName(path, found->second);
  // A name too long for the system's file functions goes beside its file, as it would without one.
  return wideString(working.c_str()).size() < MAX_PATH ? working : FilePlacement::workingName(path);
}

// Removes the staging folders once every file of the copy is in place. One that cannot go stays
// for the uninstallation, which removes it by its record.
void removeStagingFolders(Wini &self, CopyState &state) {
  bool any = false;
  for (const auto &item : state.staging)
    any = any || !item.second.empty();
  if (!any)
    return;
  KillPoints::reached("staging-emptied");
  for (const auto &item : state.staging) {
    if (item.second.empty() || RemoveDirectoryW(wideString(item.second.c_str()).c_str()))
      continue;
    std::string reason = systemReason(GetLastError());
    self.log->Print("WARNING: Could not remove the staging folder %s%s%s", item.second.c_str(),
                    reason.empty() ? "" : ": ", reason.c_str());
  }
  state.staging.clear();
}

// Puts a small file that is not there yet in place through the queue; it is listed first.
void queueNewFile(Wini &self, InstallerUI *ui, const PlannedFile &file, ContentReader &reader, int64_t size,
                  const char *path, int total, CopyState &state) {
  auto job = std::make_unique<FilePlacement::Queue::Job>();
  job->path = path;
  job->index = file.index;
  job->error = readWhole(reader, size, job->bytes);
  if (!job->error) {
    job->working = workingFileFor(self, file, path, state);
    job->error = listBeforePlacing(self.actionLogWriter, file, job->working, path, false);
  }
  if (!job->error) {
    // A full queue is taken back to half at once, so that the copy seldom waits for it.
    while (!state.queue->hasRoomFor(job->bytes.size()))
      drainQueue(self, ui, total, state, state.queue->size() / 2);
    if (state.queue->give(job))
      return;
    // No worker to take it: placed here.
    job->error = FilePlacement::writeAtomically(path, job->working, job->bytes.data(),
                                                static_cast<int64_t>(job->bytes.size()), false);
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
    state.fail(std::string("Could not back up ") + path + ": " + failureReason(backupError));
    if (self.detailsLog)
      self.detailsLog->addLine(line.c_str());
  } else {
    line = std::string("Back up ") + path;
  }
  ui->addDetailsText(line.c_str(), flush);
  return !backupError;
}

// Carries out one planned file; false when it failed.
bool copyPlannedFile(Wini &self, InstallerUI *ui, BackupFile &backup, const PlannedFile &file, int total,
                     CopyState &state) {
  PConsole *log = self.log;
  PFileConsole &writer = self.actionLogWriter;
  const bool flush = (file.index & 31) == 31;
  if (!file.resolved) {
    drainQueue(self, ui, total, state);
    log->Print("ERROR: Expanding full destination of a file: %s (alias: %s)", file.described.c_str(),
               file.alias.c_str());
    state.fail("Could not expand the destination " + file.described + " of " + file.name);
    std::string failed = "FAILED to Create " + file.described + "\\" + file.name;
    if (self.detailsLog)
      self.detailsLog->addLine(failed.c_str());
    ui->addDetailsText(failed.c_str(), flush);
    return false;
  }
  bool ok = true;
  int created = 0;
  if (file.directory != state.directory) {
    state.directory.clear();
    if (InstallerFileUtils::createParentDirectories(file.directory.c_str(), &created) != 0) {
      ok = false;
      std::string reason = systemReason(GetLastError());
      state.fail("Could not create the folder " + file.directory + (reason.empty() ? "" : ": " + reason));
    } else
      state.directory = file.directory;
    if (created > 0)
      state.madeFolders.insert(foldedName(file.directory));
  }
  if (created > 0)
    ActionLog::writeDirectoryRecord(writer, created, file.directory.c_str());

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
      state.fail(std::string("Could not write ") + path + ": the installer holds no content for it");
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
    self.cleanupLog.addFile(path);
  ui->updateUI();

  if (!exists && ok && size <= self.queuedFileBytes && state.queue) {
    if (ownFolder)
      state.written.insert(folded);
    queueNewFile(self, ui, file, *reader, size, path, total, state);
    return true; // its outcome is told when it is taken back
  }
  // Anything else is done in turn, after the files on their way.
  drainQueue(self, ui, total, state);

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
      std::string working = workingFileFor(self, file, path, state);
      if (ownFolder)
        state.written.insert(folded);
      ErrorRef writeError;
      int64_t length = 0;
      bool renamed = false;
      // The records so far reach the log with this one, before the file is put in place.
      writeError = listBeforePlacing(writer, file, working, path, exists);
      KillPoints::reached("file-listed");
      if (!writeError)
        writeError = FilePlacement::stage(working, *reader, &length, exists ? nullptr : path, &renamed);
      // A replaced file is saved before it is replaced; a file whose saved copy could not be
      // made is left alone.
      if (!writeError && exists && file.backup && !backUpOriginal(self, ui, backup, path, working, flush, state)) {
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
      if (self.debugLevel >= 3)
        log->Print("+ Creating file \"%s\" (size = %lld, iores = %s)", path, static_cast<long long>(length),
                   writeError ? errorText(writeError).c_str() : "");
      if (writeError)
        state.fail(std::string("Could not write ") + path + ": " + failureReason(writeError));
      fileFailed = fileFailed || static_cast<bool>(writeError);
      written = !fileFailed;
    }
  }

  // The record of a file that was there follows its replacement. OVER leaves the file to the
  // backup's restore on uninstallation; without a backup it is recorded as created. A file that
  // was already there as it is gets no record.
  if ((file.recordMask & 1) && exists && (written || (!fileFailed && file.backup))) {
    // The record reaches the log before the next file is begun.
    if (!ActionLog::writeFileRecord(writer, file.backup, path) || !writer.FlushHeld() || writer.HasWriteFailed()) {
      state.fail(std::string("Could not list ") + path + " in the action log");
      fileFailed = true;
    }
  }

  ui->setProgress(percent(file.index, total));
  std::string line =
      std::string(fileFailed ? "FAILED to " : "") + (exists && differs ? "Overwrite " : "Create ") + path;
  if (fileFailed && self.detailsLog)
    self.detailsLog->addLine(line.c_str());
  ui->addDetailsText(line.c_str(), flush);
  return ok && !fileFailed;
}

// The steps after the copy; the bits of the steps that failed.
int runInstallationSteps(Wini &self, InstallerUI *ui) {
  int errorBits = 0;
  for (const Step &step : kSteps) {
    // Changes that the log could not list are not made.
    if (self.actionLogWriter.HasWriteFailed()) {
      errorBits |= step.bit;
      continue;
    }
    self.log->Print("%s", step.logLine);
    ui->setStatusText(step.status);
    int result = step.action ? step.action(self, self.actionLogWriter, ui) : self.RunFiles(ui, "AdditionalInstall");
    if (result != 0)
      errorBits |= step.bit;
  }
  return errorBits;
}

// Closes the log and the backup and moves each over its final file; false when one of them
// could not be written or placed.
bool closeAndPlace(Wini &self, WorkingFiles &files, BackupFile &backup) {
  PConsole *log = self.log;
  DetailsLog *detailsLog = self.detailsLog;
  bool ok = true;
  if (self.actionLogWriter.HasWriteFailed()) {
    ok = false;
    static const char kLost[] = "FAILED to write the action log";
    log->Print("ERROR: %s %s", kLost, files.logPath.c_str());
    if (detailsLog)
      detailsLog->addLine(kLost);
  }
  (void)self.actionLogWriter.Close(); // always no error; lost writes show in HasWriteFailed
  if (backup.close() != 0) {
    ok = false;
    log->Print("ERROR: FAILED to write the backup file %s", files.backupPath.c_str());
    if (detailsLog)
      detailsLog->addLine("FAILED to write the backup file");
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
      if (detailsLog)
        detailsLog->addLine(line.c_str());
    }
  };
  place(files.backupPath, files.finalBackup, "backup file");
  KillPoints::reached("backup-placed");
  place(files.logPath, files.finalLog, "action log");
  KillPoints::reached("log-placed");
  return ok;
}

// Undoes a copy that failed from the run's own log and backup and tells why it failed; -1.
int undoFailedCopy(Wini &self, InstallerUI *ui, const WorkingFiles &files, const std::string &failure) {
  reportFailure(self, ui, failure);
  self.log->Print("Installation failed: undoing the files copied so far");
  ui->setStatusText("The installation failed; undoing it.");
  const std::string &logPath = files.logPath;
  if (self.undoRun(ui, logPath.c_str(), files.backupPath.c_str(), {logPath, files.backupPath}) != 0)
    // The working log and backup stay: the next run of the installer reverts the rest from them.
    self.log->Print("ERROR: The failed installation could not be undone completely; %s stays for the next run",
                    logPath.c_str());
  // With the earlier installation gone, its Uninstall entry names nothing.
  char fullName[1024] = "";
  if (self.earlierInstallationUndone && self.getFullname(fullName, sizeof fullName) == 0)
    self.unregisterApplication(fullName);
  reportOutcome(self, ui, -1, 0);
  return -1;
}

// Tells the outcome: the status, the log and, for a failed run, the details and the error
// control variable.
void reportOutcome(Wini &self, InstallerUI *ui, int result, int errorBits) {
  PConsole *log = self.log;
  DetailsLog *detailsLog = self.detailsLog;
  ui->setProgress(100);
  ui->endProgress();
  ui->addDetailsText(nullptr, true);
  ui->setStatusText(result ? "There were errors during the installation." : "The installation was successful.");
  if (result == 0) {
    log->Print("No errors occurred.");
    return;
  }
  if (ui->isIgnoringErrors()) {
    log->Print("There were errors but UI was set to ignore errors");
    return;
  }
  log->Print("WARNING: An error ocurred during installation");
  for (const Step &step : kSteps)
    if (errorBits & step.bit)
      log->Print("ERROR: Encountered an error during %s", step.status);
  self.setControlVariable(kControlInstallError, "1");
  for (const Step &step : kSteps) {
    if ((errorBits & step.bit) && detailsLog) {
      std::string line = std::string("Error during: ") + step.status;
      detailsLog->addLine(line.c_str());
    }
  }
  if (detailsLog)
    detailsLog->showInUI(ui, "Encountered errors during installation:");
}

} // namespace

int Wini::performInstallation(InstallerUI *ui) {
  reportInterface(*this, ui);
  if (!previousUninstalled) {
    try {
      uninstallPreviousInstallations(ui);
    } catch (const GenericError &failure) {
      log->Print("%s", failure.getMessage());
    }
  }
  if (!previousLogRefusal.empty()) {
    reportFailure(*this, ui, previousLogRefusal + "; the installation stops, nothing more was changed");
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }
  // Whether this call or a page before it removed the previous installations: the product is not
  // installed over one that is still there.
  if (!previousUninstallFailures.empty()) {
    std::string names;
    for (const std::string &name : previousUninstallFailures)
      names += (names.empty() ? "\"" : ", \"") + name + "\"";
    reportFailure(*this, ui,
                  std::string("Could not uninstall the previous installation") +
                      (previousUninstallFailures.size() > 1 ? "s " : " ") + names +
                      "; the installation stops, nothing more was changed");
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }

  // The engine decides which files go where; a destination that the uninstallation would refuse
  // is refused here, before anything changes.
  FilePlan plan = planFileOperations(*this);
  if (!admitDestinations(*this, ui, plan))
    return -1;

  WorkingFiles working;
  BackupFile backup;
  if (!nameWorkingFiles(*this, ui, working))
    return -1;
  if (!undoEarlierInstallation(ui)) {
    reportOutcome(*this, ui, -1, 0);
    return -1;
  }
  if (!createWorkingFiles(*this, working, backup))
    return -1;
  writeLogHead(*this, working);
  // The final log holds only the records of this run's changes before the copy, which the working
  // log has taken over.
  if (working.finalLog[0] && fileExists(working.finalLog) && !isDirectory(working.finalLog))
    InstallerFileUtils::removeFile(working.finalLog);
  ui->beginProgress();

  int copyError = 0;
  copyRunning = 1;
  CopyState state;
  if (working.logLevels > 0)
    state.madeFolders.insert(foldedName(working.logFolder));
  if (working.backupLevels > 0)
    state.madeFolders.insert(foldedName(working.backupFolder));
  state.written = {foldedName(working.logPath), foldedName(working.backupPath)};
  if (stagedFolderFiles > 0)
    for (const PlannedFile &file : plan.files)
      if (file.resolved)
        ++state.plannedIn[foldedName(file.directory)];
  if (queuedFileBytes > 0)
    state.queue = std::make_unique<FilePlacement::Queue>(kPlacementWorkers, kQueuedFiles, kQueuedBytes);
  // The copy's records are written in one go before each file is put in place and after the copy.
  actionLogWriter.HoldWrites(true);
  for (const PlannedFile &file : plan.files) {
    // A confirmed cancel stops the copy between two files; what was done is undone below.
    if (actionLogWriter.HasWriteFailed() || exitConfirmed)
      break;
    KillPoints::reached("file-begun");
    if (!copyPlannedFile(*this, ui, backup, file, plan.total, state))
      copyError = 1;
  }
  drainQueue(*this, ui, plan.total, state);
  state.queue.reset();
  removeStagingFolders(*this, state);
  if (state.queuedFailed)
    copyError = 1;
  (void)actionLogWriter.FlushHeld(); // a lost record shows in HasWriteFailed
  actionLogWriter.HoldWrites(false);
  copyRunning = 0;
  if (exitConfirmed) {
    (void)actionLogWriter.Close(); // always no error
    backup.close();
    return undoCancelledCopy(ui, working.logPath.c_str(), working.backupPath.c_str());
  }
  if (actionLogWriter.HasWriteFailed()) {
    copyError = 1;
    state.fail("Could not write the action log " + working.logPath);
  }
  ui->addDetailsText(nullptr, true);
  log->Print("Main installation complete, error=%i", copyError);
  // A failed copy is undone at once from the run's own log and backup: nothing of it stays.
  if (copyError) {
    (void)actionLogWriter.Close(); // always no error
    backup.close();
    return undoFailedCopy(*this, ui, working,
                          state.failure.empty() ? "The files could not be installed" : state.failure);
  }

  runBackup = &backup;
  int errorBits = runInstallationSteps(*this, ui);
  runBackup = nullptr;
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
  int result = copyError || errorBits ? -1 : 0;
  if (updateCleanupLog() != 0)
    log->Print("ERROR: Could not update the installation cleanup log.");
  reportOutcome(*this, ui, result, errorBits);

  if (!working.finalLog[0])
    InstallerFileUtils::removeFile(working.logPath.c_str());
  if (!working.finalBackup[0])
    InstallerFileUtils::removeFile(working.backupPath.c_str());
  return result;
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
  if (logPath[0] && fileExists(logPath) && !isDirectory(logPath)) {
    const std::wstring folded = foldedName(logPath);
    bool replayed = std::any_of(replayedLogs.begin(), replayedLogs.end(),
                                [&](const std::string &path) { return foldedName(path) == folded; });
    if (replayed) {
      // The removal of the previous installation has undone it already.
      InstallerFileUtils::removeFile(logPath);
      if (backupPath[0])
        InstallerFileUtils::removeFile(backupPath);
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
      if (undoRun(ui, logPath, backupPath, {logPath, backupPath}, &pin) != 0) {
        // Its log and backup stay for the uninstallation.
        reportFailure(*this, ui,
                      std::string("Could not uninstall the earlier installation recorded in ") + logPath +
                          "; nothing more was changed");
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

int Wini::revertPendingRun(InstallerUI *ui) {
  if (isUninstallation())
    return finishPendingUninstallation(ui);
  char finalLog[kPathBufferSize] = "";
  if (actionLog || getInstallLogFile(finalLog, sizeof finalLog) != 0 || !finalLog[0])
    return 0;
  return revertInterruptedInstallation(ui, pendingName(finalLog).c_str());
}

int Wini::revertInterruptedInstallation(InstallerUI *ui, const char *pendingLog) {
  if (!pendingLog || actionLog)
    return 0;
  DWORD attributes = GetFileAttributesW(wideString(pendingLog).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  log->Print("Reverting the interrupted installation recorded in %s", pendingLog);
  // A pending log that ordinary users could have planted or changed is never replayed: the run
  // stops, and the file stays for an administrator to look at.
  PinnedFile pin;
  ErrorRef untrusted = pinProductActionLog(*this, pin, pendingLog);
  if (untrusted) {
    std::string text = errorText(untrusted);
    log->Print("ERROR: The interrupted installation recorded in %s is not reverted: %s", pendingLog, text.c_str());
    if (detailsLog)
      detailsLog->addLine(text.c_str());
    ui->addDetailsText(text.c_str(), true);
    return -1;
  }
  FILE *file = pin.openStream();
  if (!file) {
    log->Print("ERROR: Could not open the action log of an interrupted installation (%s)", pendingLog);
    return -1;
  }
  // The second line names the final backup; its working copy is there while the run had not
  // placed it.
  std::string first, second;
  ActionLog::readWholeLine(file, first);
  ActionLog::readWholeLine(file, second);
  fclose(file);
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
    log->Print("ERROR: The interrupted installation recorded in %s could not be reverted completely", pendingLog);
    if (detailsLog) {
      std::string line = std::string("FAILED to revert the interrupted installation recorded in ") + pendingLog;
      detailsLog->addLine(line.c_str());
    }
    return -1;
  }
  return 0;
}
