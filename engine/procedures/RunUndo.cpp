/*
 * Undoes an installation by replaying its action log, either for a finished run or for one
 * cancelled while copying. Both paths replay from a private copy of the log and remove that copy
 * afterwards. The replay works through the shared context, so undoRun clears the own-file list,
 * the prepared mark and the backup path that a later replay would otherwise find.
 */
#include "engine/procedures/RunUndo.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/ActionLogTrust.h"
#include "engine/procedures/DetailsLog.h"
#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueFile.h"

#include <cstdio>
#include <string>

// The result starts at 1 and changes only when the log is actually replayed, so a missing, refused
// or uncopied log still reports 1. The uninstallation is reverted in every case, and its result is
// ORed in: 1 | 0 stays 1.
int RunUndo::revertInstallation(InstallerUI *ui, RunMode mode) {
  context.log->Print("Reverting installation!");
  char backupPath[kPathBufferSize] = "";
  char logPath[kPathBufferSize] = "";
  context.product.getInstallBackupFile(backupPath, sizeof backupPath);
  context.product.getInstallLogFile(logPath, sizeof logPath);
  // A run that could not place its log left it under its working name.
  std::string pendingLog = std::string(logPath) + ".pending";
  // The working name counts only when the placed log is missing. The backup is switched only
  // together with the log, and only if its own ".pending" file exists.
  if (logPath[0] && !fileExists(logPath) && fileExists(pendingLog.c_str())) {
    copyStringBounded(logPath, pendingLog.c_str(), sizeof logPath);
    std::string pendingBackup = std::string(backupPath) + ".pending";
    if (backupPath[0] && fileExists(pendingBackup.c_str()))
      copyStringBounded(backupPath, pendingBackup.c_str(), sizeof backupPath);
  }
  int result = 1;
  PinnedFile pin;
  // An uninstallation run skips the log replay and goes straight to reverting the uninstallation.
  const bool logged = mode == RunMode::kInstallation && logPath[0] && fileExists(logPath);
  ErrorRef untrusted = logged ? pinProductActionLog(context.product, pin, logPath) : ErrorRef();
  if (untrusted) {
    SharedString text = errorChainToString(untrusted);
    context.log->Print("ERROR: The installation is not reverted: %s", text.c_str());
    if (context.detailsLog)
      context.detailsLog->addLine(text.c_str());
  } else if (logged) {
    char copy[kPathBufferSize] = "";
    // The copy is made while the log is pinned.
    if (context.product.getPrivateFileName(copy, sizeof copy) == 0 && context.replay.copyPinnedFile(pin, copy)) {
      pin.release();
      // The file object lives only within this if, so it is gone before the copy is removed.
      if (UniqueFile copied{fopenUtf8(copy, "rb")}) {
        context.log->Print("Uninstalling current installation (Revert)");
        result = context.replay.uninstallFromActionLog(ui, copied.get(), backupPath);
      }
      InstallerFileUtils::removeFile(copy);
    } else {
      context.log->Print("ERROR: Unable to copy the installation log file for temporary use (%s)!", logPath);
    }
  }
  return result | context.replay.revertUninstallation(ui);
}

// Both paths must be non-null, since they become strings in the list of the run's own files.
int RunUndo::undoCancelledCopy(InstallerUI *ui, const char *logPath, const char *backupPath) {
  context.log->Print("Installation cancelled: undoing the files copied so far");
  ui->setStatusText("The installation was cancelled; undoing it.");
  // An undo that is not complete is told by the caller, which keeps the working log and backup.
  return undoRun(ui, logPath, backupPath, {logPath, backupPath});
}

// Returns -1 when the log cannot be copied or the copy cannot be opened, otherwise the replay's
// result. A given checkedLog is the source of the copy instead of logPath, and it is released here
// even if copying fails.
int RunUndo::undoRun(InstallerUI *ui, const char *logPath, const char *backupPath,
                     const std::vector<std::string> &ownFiles, PinnedFile *checkedLog) {
  char copy[kPathBufferSize] = "";
  bool copied =
      context.product.getPrivateFileName(copy, sizeof copy) == 0 &&
      (checkedLog ? context.replay.copyPinnedFile(*checkedLog, copy) : context.replay.copyFile(logPath, copy));
  if (checkedLog)
    checkedLog->release();
  if (!copied) {
    context.log->Print("ERROR: Unable to copy the installation log %s for its undo", logPath);
    // A failed copy may have left a partial file; an empty name means there is none to remove.
    if (copy[0])
      InstallerFileUtils::removeFile(copy);
    return -1;
  }
  int result = -1;
  if (UniqueFile copied{fopenUtf8(copy, "rb")}) {
    for (const std::string &own : ownFiles)
      if (!own.empty())
        context.replayOwnFiles.push_back(own);
    result = context.replay.uninstallFromActionLog(ui, copied.get(), backupPath ? backupPath : "");
    context.replayOwnFiles.clear();
  } else {
    context.log->Print("ERROR: Unable to open the installation log %s to undo it", copy);
  }
  InstallerFileUtils::removeFile(copy);
  // A later replay in this run names its own backup.
  context.uninstallPrepared = 0;
  context.backupFilePath[0] = '\0';
  return result;
}
