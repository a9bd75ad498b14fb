// The installation run: the file copy out of the payload with backups and action-log records,
// the installation actions, and the final action log and backup file.
#include "engine/Installer.h"

#include "engine/GenericError.h"
#include "engine/InstallerUI.h"
#include "foundation/InstallerFileUtils.h"
#include "foundation/Md5.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/BackupFile.h"
#include "windows/FilePlacement.h"
#include "windows/Wini.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1u;
constexpr int kOpenExisting = 0;
constexpr int kCreateAlways = 3;
constexpr int64_t kCompareLimit = int64_t(1) << 30;
constexpr int kExpandLimit = 8192;
// The code with which the payload reader refuses an entry without data.
constexpr int kEmptyPayloadEntry = 2;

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
  // different: it is backed up before it is replaced, or left alone when that fails.
  DWORD attributes = GetFileAttributesW(wideString(path).c_str());
  exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  differs = true;
  PFileStream existing;
  if (existing.OpenFile(path, kGenericRead, kShareRead, kOpenExisting))
    return;
  exists = true;
  int64_t size = existing.GetSize();
  if (size >= 0 && size < kCompareLimit) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
    if (size == 0 || !existing.ReadBuffer(bytes.data(), static_cast<int>(size))) {
      uint8_t current[16];
      md5Digest(bytes.data(), static_cast<uint32_t>(size), current);
      differs = memcmp(current, digest, sizeof current) != 0;
    }
  }
  existing.Close();
}

std::string errorText(const ErrorRef &error) {
  SharedString text = errorChainToString(error);
  return text.c_str() ? text.c_str() : "";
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

} // namespace

int Wini::performInstallation(InstallerUI *ui) {
  if (log) {
    const char *uiName = ui ? ui->getUIName() : nullptr;
    if (ui)
      log->Print("Installer UI implementation is %s", uiName && *uiName ? uiName : "<unspecified>");
    else
      log->Print("No installer UI specified");
  }
  if (!previousUninstalled) {
    try {
      uninstallPreviousInstallations(ui);
    } catch (const GenericError &failure) {
      if (log)
        log->Print("%s", failure.getMessage());
    }
  }

  // The action log and the backup are written under their working names in their final folders
  // and moved over the final names at the end; without final names they live in temporary files.
  char finalLog[1560] = "";
  char finalBackup[1560] = "";
  if (getInstallLogFile(finalLog, sizeof finalLog) != 0)
    finalLog[0] = '\0';
  if (getInstallBackupFile(finalBackup, sizeof finalBackup) != 0)
    finalBackup[0] = '\0';
  // The working name beside a final name, else a temporary file.
  auto workingPath = [&](const char *finalPath, std::string &out, const char *what) {
    if (finalPath[0]) {
      out = pendingName(finalPath);
      return true;
    }
    char temporary[1560] = "";
    if (getTempFileName(temporary, sizeof temporary) != 0) {
      if (log)
        log->Print("ERROR: Obtaining temp filename for install temp %s!", what);
      return false;
    }
    out = temporary;
    return true;
  };
  std::string logPath, backupPath;
  if (!workingPath(finalLog, logPath, "log") || !workingPath(finalBackup, backupPath, "backup"))
    return -1;
  if (finalLog[0] && revertInterruptedInstallation(ui, logPath.c_str()) != 0)
    return -1;

  // Both files exist before the first change; a run that cannot make them changes nothing.
  int logLevels = 0, backupLevels = 0;
  std::string logFolder = logPath.substr(0, logPath.find_last_of("\\/") + 1);
  std::string backupFolder = backupPath.substr(0, backupPath.find_last_of("\\/") + 1);
  InstallerFileUtils::createParentDirectories(logPath.c_str(), &logLevels);
  InstallerFileUtils::createParentDirectories(backupPath.c_str(), &backupLevels);
  actionLogWriter.Close();
  actionLogWriter.stream = new PFileStream();
  actionLogWriter.stopped = false;
  actionLogWriter.ClearWriteFailed();
  // Written through: each record is on the disk before the change after it.
  ErrorRef logError = FilePlacement::createNew(*actionLogWriter.stream, logPath.c_str(), kStreamWriteThrough);
  actionLogWriter.prefixFlags = 0;
  BackupFile backup;
  bool backupMade = !logError && backup.create(backupPath.c_str()) == 0;
  if (logError || !backupMade) {
    if (log) {
      if (logError)
        log->Print("ERROR: Could not create the action log %s: %s", logPath.c_str(), errorText(logError).c_str());
      else
        log->Print("ERROR: Could not create the backup file %s", backupPath.c_str());
    }
    actionLogWriter.Close();
    if (!logError)
      InstallerFileUtils::removeFile(logPath.c_str());
    backup.close();
    if (backupMade || (!logError && fileExists(backupPath.c_str()) && BackupFile::isBackupFile(backupPath.c_str())))
      InstallerFileUtils::removeFile(backupPath.c_str());
    if (backupLevels > 0)
      InstallerFileUtils::removeEmptyDirectories(backupFolder.c_str());
    if (logLevels > 0)
      InstallerFileUtils::removeEmptyDirectories(logFolder.c_str());
    return -1;
  }

  char text[1560] = "";
  if (getUninstallXmlFile(text, sizeof text) != 0)
    text[0] = '\0';
  actionLogWriter.Print("%s", text);
  actionLogWriter.Print("%s", finalBackup[0] ? finalBackup : backupPath.c_str());
  writeActionLogVariables(actionLogWriter);
  // Records that registry actions wrote to the final log before this run keep their place.
  if (!recordsBeforeCopy.empty()) {
    actionLogWriter.Write(recordsBeforeCopy.data(), static_cast<int>(recordsBeforeCopy.size()));
    recordsBeforeCopy.clear();
  }
  // The folders made for the log and the backup go with the installation too.
  if (logLevels > 0)
    ActionLog::writeDirectoryRecord(actionLogWriter, logLevels, logFolder.c_str());
  if (backupLevels > 0 && backupFolder != logFolder)
    ActionLog::writeDirectoryRecord(actionLogWriter, backupLevels, backupFolder.c_str());
  if (ui)
    ui->beginProgress();

  int copyError = 0;
  const int total = files.count;
  copyRunning = 1;
  for (int i = 0; i < total && !actionLogWriter.HasWriteFailed(); ++i) {
    // A confirmed cancel stops the copy between two files; what was done is undone below.
    if (exitConfirmed)
      break;
    const FileDesc &file = files.items[i];
    if (!file.destination[0])
      continue;
    if (file.condition[0] && evaluateCondition(file.condition) <= 0)
      continue;
    if (file.fileSetIndex >= 0 && file.fileSetIndex < fileSets.count) {
      const char *setCondition = fileSets.items[file.fileSetIndex].condition;
      if (setCondition[0] && evaluateCondition(setCondition) <= 0)
        continue;
    }
    const bool flush = (i & 31) == 31;

    // An unresolved reference or a cut path would send the file to a place that is not its
    // destination (a relative folder or the drive's root), and a TAB or line break would split
    // its record; such a record is not installed.
    char directory[1560] = "";
    char path[1560] = "";
    int needed = substituteVariables(file.destination, directory, sizeof directory - 1, true);
    bool fits = needed > 0 && needed <= static_cast<int>(sizeof directory) - 1;
    if (fits) {
      InstallerFileUtils::appendString(directory, "\\", sizeof directory);
      removeDoubleSeparators(directory);
      fits = snprintf(path, sizeof path, "%s\\%s", directory, file.name) < static_cast<int>(sizeof path);
    }
    if (!fits || ActionLog::hasFieldBreak(path)) {
      if (log)
        log->Print("ERROR: Expanding full destination of a file: %s (alias: %s)", file.destination, file.alias);
      copyError = 1;
      std::string failed = std::string("FAILED to Create ") + file.destination + "\\" + file.name;
      if (detailsLog)
        detailsLog->addLine(failed.c_str());
      if (ui)
        ui->addDetailsText(failed.c_str(), flush);
      continue;
    }
    int created = 0;
    if (InstallerFileUtils::createParentDirectories(directory, &created) != 0)
      copyError = 1;
    if (created > 0)
      ActionLog::writeDirectoryRecord(actionLogWriter, created, directory);

    removeDoubleSeparators(path);
    if (ui)
      ui->setStatusText(path);

    AliasData data;
    uint8_t digest[16] = {};
    ErrorRef error = decompressAlias(file.alias, data, digest);
    // An empty payload file is installed as an empty file.
    bool empty = error && getErrorCode(error, 0) == kEmptyPayloadEntry && file.alias[0] && file.size == 0;
    if (empty)
      md5Digest("", 0, digest);
    if (error && !empty) {
      if (getErrorCode(error, 0) > 0) {
        if (log)
          log->Print("WARNING: Skipping 0-size file (alias: %s, full-error: %s)", file.alias, errorText(error).c_str());
      } else if (!file.okIfMissing) {
        if (log)
          log->Print("ERROR: File missing from the compressed cabinet! (alias: %s, error: %s)", file.alias,
                     errorText(error).c_str());
        copyError = 1;
      }
      continue;
    }

    // The bytes the file gets: the payload data, or its text with variables substituted.
    const uint8_t *content = empty ? reinterpret_cast<const uint8_t *>("") : data.data;
    int64_t size = empty ? 0 : data.size;
    std::vector<char> expanded;
    if (!empty && file.expandVarsInFile && file.size < kExpandLimit) {
      int64_t end = file.size < data.size ? file.size : data.size;
      data.data[end] = '\0';
      expanded.assign(kExpandLimit, '\0');
      substituteVariables(reinterpret_cast<const char *>(data.data), expanded.data(), kExpandLimit, false);
      expanded[kExpandLimit - 1] = '\0';
      content = reinterpret_cast<const uint8_t *>(expanded.data());
      size = static_cast<int64_t>(strlen(expanded.data()));
    }

    bool exists = false, differs = true;
    inspectExisting(path, digest, exists, differs);

    // A replaced file is saved first; a file whose saved copy could not be made is left alone.
    bool fileFailed = false;
    if (exists && differs && file.backupExisting) {
      // The restore recognises the installed file by this checksum, so it is taken over the bytes
      // actually written: with the unexpanded payload data an expanded file would never match
      // and its saved original would never come back.
      uint32_t checksum = BackupFile::computeChecksum(content, size);
      if (ui)
        ui->updateUI();
      ErrorRef backupError;
      backup.addFile(backupError, path, sizeof path, checksum, true);
      std::string line;
      if (backupError) {
        char reason[1560];
        errorChainToBuffer(backupError, reason, sizeof reason);
        line = std::string("FAILED to back up ") + path + ": " + reason;
        if (detailsLog)
          detailsLog->addLine(line.c_str());
        fileFailed = true;
      } else {
        line = std::string("Back up ") + path;
      }
      if (ui)
        ui->addDetailsText(line.c_str(), flush);
    }

    if (file.logMask & 2)
      cleanupLog.addFile(path);
    if (ui)
      ui->updateUI();

    bool written = false;
    if (!fileFailed && (!exists || differs)) {
      if (size > INT32_MAX) {
        if (log)
          log->Print("ERROR: File too big to be installed (size %lld).", static_cast<long long>(size));
        fileFailed = true;
      } else {
        // The new content goes into a working file beside the target and replaces it in one move,
        // so that a run that dies leaves the old or the new file, never a cut one; the working
        // file is recorded first so that the replay deletes one left behind.
        std::string working = FilePlacement::workingName(path);
        ErrorRef writeError;
        if (!ActionLog::writeWorkingFileRecord(actionLogWriter, working.c_str()) || actionLogWriter.HasWriteFailed())
          writeError = makeError("Installer::performInstallation", -1, "The action log could not be written");
        else
          writeError = FilePlacement::writeAtomically(path, working, content, size);
        if (writeError && exists && stopProgramAndDeleteFile(ui, path, 2000))
          writeError = FilePlacement::writeAtomically(path, working, content, size);
        if (debugLevel >= 3 && log)
          log->Print("+ Creating file \"%s\" (size = %lld, iores = %s)", path, static_cast<long long>(size),
                     writeError ? errorText(writeError).c_str() : "");
        fileFailed = static_cast<bool>(writeError);
        written = !fileFailed;
      }
    }

    // The record follows the file. OVER leaves the file to the backup's restore on
    // uninstallation; a file that was not there before has no saved copy and would stay behind,
    // so it is recorded as created. A file that was already there as it is gets no record.
    if ((file.logMask & 1) && (written || (exists && !fileFailed && file.backupExisting))) {
      bool over = file.backupExisting && exists;
      if (!ActionLog::writeFileRecord(actionLogWriter, over, path) || actionLogWriter.HasWriteFailed()) {
        // A change the log does not list could never be undone: a created file goes again.
        if (written && !over && !exists)
          InstallerFileUtils::removeFile(path);
        fileFailed = true;
      }
    }
    if (fileFailed)
      copyError = 1;

    if (ui)
      ui->setProgress(percent(i, total));
    std::string line =
        std::string(fileFailed ? "FAILED to " : "") + (exists && differs ? "Overwrite " : "Create ") + path;
    if (fileFailed && detailsLog)
      detailsLog->addLine(line.c_str());
    if (ui)
      ui->addDetailsText(line.c_str(), flush);
  }

  copyRunning = 0;
  if (exitConfirmed) {
    actionLogWriter.Close();
    backup.close();
    return undoCancelledCopy(ui, logPath.c_str(), backupPath.c_str());
  }
  if (ui)
    ui->addDetailsText(nullptr, true);
  if (log)
    log->Print("Main installation complete, error=%i", copyError);
  int errorBits = 0;
  for (const Step &step : kSteps) {
    // Changes that the log could not list are not made.
    if (actionLogWriter.HasWriteFailed()) {
      errorBits |= step.bit;
      continue;
    }
    if (log)
      log->Print("%s", step.logLine);
    if (ui)
      ui->setStatusText(step.status);
    int result = step.action ? step.action(*this, actionLogWriter, ui) : RunFiles(ui, "AdditionalInstall");
    if (result != 0)
      errorBits |= step.bit;
  }
  bool logFailed = actionLogWriter.HasWriteFailed();
  if (logFailed) {
    copyError = 1;
    static const char kLost[] = "FAILED to write the action log";
    if (log)
      log->Print("ERROR: %s %s", kLost, logPath.c_str());
    if (detailsLog)
      detailsLog->addLine(kLost);
  }
  actionLogWriter.Close();
  if (backup.close() != 0) {
    copyError = 1;
    if (log)
      log->Print("ERROR: FAILED to write the backup file %s", backupPath.c_str());
    if (detailsLog)
      detailsLog->addLine("FAILED to write the backup file");
  }

  // The backup and then the log replace their final files in one move each. A failed move keeps
  // the working file (named in the log) so that nothing is lost, and the run ends with errors.
  bool placed = true;
  auto place = [&](const std::string &working, const char *finalPath, const char *what) {
    if (!placed || !finalPath[0])
      return;
    InstallerFileUtils::ensureParentDirectories(finalPath);
    ErrorRef error = FilePlacement::replace(working.c_str(), finalPath);
    if (error) {
      placed = false;
      copyError = 1;
      std::string line = std::string("FAILED to move the ") + what + " to " + finalPath + "; it stays at " + working;
      if (log)
        log->Print("ERROR: %s (%s)", line.c_str(), errorText(error).c_str());
      if (detailsLog)
        detailsLog->addLine(line.c_str());
    }
  };
  place(backupPath, finalBackup, "backup file");
  place(logPath, finalLog, "action log");

  if (log)
    log->Print("error=%i, additionalErrors=%i", copyError, errorBits);
  int result = copyError || errorBits ? -1 : 0;
  if (updateCleanupLog() != 0 && log)
    log->Print("ERROR: Could not update the installation cleanup log.");
  if (ui) {
    ui->setProgress(100);
    ui->endProgress();
    ui->addDetailsText(nullptr, true);
    ui->setStatusText(result ? "There were errors during the installation." : "The installation was successful.");
  }

  if (result == 0) {
    if (log)
      log->Print("No errors occurred.");
  } else if (ui && ui->isIgnoringErrors()) {
    if (log)
      log->Print("There were errors but UI was set to ignore errors");
  } else {
    if (log)
      log->Print("WARNING: An error ocurred during installation");
    for (const Step &step : kSteps)
      if ((errorBits & step.bit) && log)
        log->Print("ERROR: Encountered an error during %s", step.status);
    setControlVariable(kControlInstallError, "1");
    for (const Step &step : kSteps) {
      if ((errorBits & step.bit) && detailsLog) {
        std::string line = std::string("Error during: ") + step.status;
        detailsLog->addLine(line.c_str());
      }
    }
    if (detailsLog)
      detailsLog->showInUI(ui, "Encountered errors during installation:");
  }

  if (!finalLog[0])
    InstallerFileUtils::removeFile(logPath.c_str());
  if (!finalBackup[0])
    InstallerFileUtils::removeFile(backupPath.c_str());
  return result;
}

int Wini::revertInterruptedInstallation(InstallerUI *ui, const char *pendingLog) {
  if (!pendingLog || actionLog)
    return 0;
  DWORD attributes = GetFileAttributesW(wideString(pendingLog).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  if (log)
    log->Print("Reverting the interrupted installation recorded in %s", pendingLog);
  FILE *file = InstallerFileUtils::openFile(pendingLog, "rb");
  if (!file) {
    if (log)
      log->Print("ERROR: Could not open the action log of an interrupted installation (%s)", pendingLog);
    return -1;
  }
  // The second line names the final backup; its working copy is there while the run had not
  // placed it.
  std::string first, second;
  ActionLog::readWholeLine(file, first);
  ActionLog::readWholeLine(file, second);
  std::string backupPath = second.empty() ? std::string() : pendingName(second.c_str());
  if (!backupPath.empty() && !fileExists(backupPath.c_str()))
    backupPath = second;
  actionLog = file;
  int result = uninstallFromActionLog(ui, backupPath.c_str());
  fclose(file);
  actionLog = nullptr;
  // A later revert of this run names its own backup.
  uninstallPrepared = 0;
  backupFilePath[0] = '\0';
  if (result != 0) {
    if (log)
      log->Print("ERROR: The interrupted installation recorded in %s could not be reverted completely", pendingLog);
    if (detailsLog) {
      std::string line = std::string("FAILED to revert the interrupted installation recorded in ") + pendingLog;
      detailsLog->addLine(line.c_str());
    }
    return -1;
  }
  if (!backupPath.empty() && backupPath != second)
    InstallerFileUtils::removeFile(backupPath.c_str());
  InstallerFileUtils::removeFile(pendingLog);
  return 0;
}
