// The installation run: the file copy out of the payload with backups and action-log records,
// the installation actions, and the final action log and backup file.
#include "engine/Installer.h"

#include "engine/GenericError.h"
#include "engine/InstallerUI.h"
#include "foundation/InstallerFileUtils.h"
#include "foundation/Md5.h"
#include "foundation/Paths.h"
#include "windows/ActionLog.h"
#include "windows/BackupFile.h"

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

using Action = int (*)(Installer &, PFileConsole &, InstallerUI *);

// The steps after the file copy, in order; the status text doubles as the step's name.
struct Step {
  int bit;
  const char *logLine;
  const char *status;
  Action action; // null: the AdditionalInstall programs
};

const Step kSteps[] = {
    {1, "Updating environment variables", "Updating environment variables", &Installer::applyEnvironment},
    {2, "Updating INI files", "Updating .ini files", &Installer::applyIniFiles},
    {4, "Modifying files", "Modifying files", &Installer::applyModifyFiles},
    {8, "Creating shortcuts", "Creating shortcuts", &Installer::createShortcuts},
    {16, "Updating firewall rules", "Updating Firewall", &Installer::applyFirewall},
    {32, "Performing additional installations", "Running additional installations", nullptr},
};

// Whether the file at the path exists and whether its bytes differ from the payload's digest.
// Files of 1 GiB or more, and files that cannot be read back, count as different.
void inspectExisting(const char *path, const uint8_t digest[16], bool &exists, bool &differs) {
  exists = false;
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

int percent(int done, int total) {
  if (total <= 0)
    return 100;
  return static_cast<int>(ceilf(100.0f * static_cast<float>(done) / static_cast<float>(total)));
}

} // namespace

int Installer::performInstallation(InstallerUI *ui) {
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

  char logTemp[1560] = "";
  if (getTempFileName(logTemp, sizeof logTemp) != 0) {
    if (log)
      log->Print("ERROR: Obtaining temp filename for install temp log!");
    return -1;
  }
  actionLogWriter.Open(logTemp, 0);
  actionLogWriter.prefixFlags = 0;
  char backupTemp[1560] = "";
  if (getTempFileName(backupTemp, sizeof backupTemp) != 0) {
    if (log)
      log->Print("ERROR: Obtaining temp filename for install temp backup!");
    actionLogWriter.Close();
    InstallerFileUtils::removeFile(logTemp);
    return -1;
  }
  BackupFile backup;
  backup.create(backupTemp);

  char text[1560] = "";
  if (getUninstallXmlFile(text, sizeof text) != 0)
    text[0] = '\0';
  actionLogWriter.Print("%s", text);
  if (getInstallBackupFile(text, sizeof text) != 0)
    text[0] = '\0';
  actionLogWriter.Print("%s", text);
  writeActionLogVariables(actionLogWriter);
  if (ui)
    ui->beginProgress();

  int copyError = 0;
  const int total = files.count;
  copyRunning = 1;
  for (int i = 0; i < total; ++i) {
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
    // destination (a relative folder or the drive's root); such a record is not installed.
    char directory[1560] = "";
    char path[1560] = "";
    int needed = substituteVariables(file.destination, directory, sizeof directory - 1, true);
    bool fits = needed > 0 && needed <= static_cast<int>(sizeof directory) - 1;
    if (fits) {
      InstallerFileUtils::appendString(directory, "\\", sizeof directory);
      removeDoubleSeparators(directory);
      fits = snprintf(path, sizeof path, "%s\\%s", directory, file.name) < static_cast<int>(sizeof path);
    }
    if (!fits) {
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
    if (error) {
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
    const uint8_t *content = data.data;
    int64_t size = data.size;
    std::vector<char> expanded;
    if (file.expandVarsInFile && file.size < kExpandLimit) {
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
        copyError = 1;
      } else {
        line = std::string("Back up ") + path;
      }
      if (ui)
        ui->addDetailsText(line.c_str(), flush);
    }

    // OVER leaves the file to the backup's restore on uninstallation; a file that was not there
    // before has no saved copy and would stay behind, so it is recorded as created.
    if (file.logMask & 1)
      ActionLog::writeFileRecord(actionLogWriter, file.backupExisting && exists, path);
    if (file.logMask & 2)
      cleanupLog.addFile(path);
    if (ui)
      ui->updateUI();

    bool fileFailed = false;
    if (!exists || differs) {
      PFileStream target;
      ErrorRef createError = target.OpenFile(path, kGenericRead | kGenericWrite, kShareRead, kCreateAlways);
      if (createError && exists && stopProgramAndDeleteFile(ui, path, 2000))
        createError = target.OpenFile(path, kGenericRead | kGenericWrite, kShareRead, kCreateAlways);
      if (debugLevel >= 3 && log)
        log->Print("+ Creating file \"%s\" (size = %lld, iores = %s)", path, static_cast<long long>(size),
                   createError ? errorText(createError).c_str() : "");
      if (createError) {
        fileFailed = true;
      } else if (size > INT32_MAX) {
        target.Close();
        if (log)
          log->Print("ERROR: File too big to be installed (size %lld).", static_cast<long long>(size));
        fileFailed = true;
      } else {
        int written = 0;
        ErrorRef writeError = target.Write(content, static_cast<int>(size), &written);
        if (!writeError && written < size)
          writeError = makeError("PStream::WriteBuffer", -1, "%i of %i bytes written", written, static_cast<int>(size));
        if (writeError) {
          fileFailed = true;
          if (debugLevel >= 3 && log)
            log->Print("- ERROR: Writing file failed (iores = %s)", errorText(writeError).c_str());
        }
        target.Close();
      }
      if (fileFailed)
        copyError = 1;
    }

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
    return undoCancelledCopy(ui, logTemp, backupTemp);
  }
  if (ui)
    ui->addDetailsText(nullptr, true);
  if (log)
    log->Print("Main installation complete, error=%i", copyError);
  int errorBits = 0;
  for (const Step &step : kSteps) {
    if (log)
      log->Print("%s", step.logLine);
    if (ui)
      ui->setStatusText(step.status);
    int result = step.action ? step.action(*this, actionLogWriter, ui) : RunFiles(ui, "AdditionalInstall");
    if (result != 0)
      errorBits |= step.bit;
  }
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
  actionLogWriter.Close();
  backup.close();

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

  // The log and the backup reach their configured places only now.
  char finalPath[1560] = "";
  if (getInstallLogFile(finalPath, sizeof finalPath) == 0 && finalPath[0]) {
    InstallerFileUtils::ensureParentDirectories(finalPath);
    InstallerFileUtils::removeFile(finalPath);
    if (InstallerFileUtils::renameFile(logTemp, finalPath) != 0 && !copyFile(logTemp, finalPath) && log)
      log->Print("ERROR: Could not move the action log to %s", finalPath);
  }
  if (getInstallBackupFile(finalPath, sizeof finalPath) == 0 && finalPath[0]) {
    InstallerFileUtils::ensureParentDirectories(finalPath);
    if (!copyFile(backupTemp, finalPath) && log)
      log->Print("ERROR: Could not copy the backup file to %s", finalPath);
  }
  InstallerFileUtils::removeFile(logTemp);
  InstallerFileUtils::removeFile(backupTemp);
  return result;
}
