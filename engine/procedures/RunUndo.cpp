#include "engine/procedures/RunUndo.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/procedures/ActionLogTrust.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueFile.h"

#include <cstdio>
#include <string>

int RunUndo::revertInstallation(InstallerUI *ui) {
  installer.log->Print("Reverting installation!");
  char backupPath[kPathBufferSize] = "";
  char logPath[kPathBufferSize] = "";
  installer.getInstallBackupFile(backupPath, sizeof backupPath);
  installer.getInstallLogFile(logPath, sizeof logPath);
  // A run that could not place its log left it under its working name.
  std::string pendingLog = std::string(logPath) + ".pending";
  if (logPath[0] && !fileExists(logPath) && fileExists(pendingLog.c_str())) {
    copyStringBounded(logPath, pendingLog.c_str(), sizeof logPath);
    std::string pendingBackup = std::string(backupPath) + ".pending";
    if (backupPath[0] && fileExists(pendingBackup.c_str()))
      copyStringBounded(backupPath, pendingBackup.c_str(), sizeof backupPath);
  }
  int result = 1;
  PinnedFile pin;
  ErrorRef untrusted = !installer.hasOwnActionLog() && logPath[0] && fileExists(logPath)
                           ? pinProductActionLog(installer, pin, logPath)
                           : ErrorRef();
  if (untrusted) {
    SharedString text = errorChainToString(untrusted);
    installer.log->Print("ERROR: The installation is not reverted: %s", text.c_str());
    if (installer.detailsLog)
      installer.detailsLog->addLine(text.c_str());
  } else if (!installer.hasOwnActionLog() && logPath[0] && fileExists(logPath)) {
    char copy[kPathBufferSize] = "";
    // The copy is made while the log is pinned.
    if (installer.getPrivateFileName(copy, sizeof copy) == 0 && installer.copyPinnedFile(pin, copy)) {
      pin.release();
      if (UniqueFile copied{fopenUtf8(copy, "rb")}) {
        installer.log->Print("Uninstalling current installation (Revert)");
        result = installer.uninstallFromActionLog(ui, copied.get(), backupPath);
      }
      InstallerFileUtils::removeFile(copy);
    } else {
      installer.log->Print("ERROR: Unable to copy the installation log file for temporary use (%s)!", logPath);
    }
  }
  return result | installer.revertUninstallation(ui);
}

int RunUndo::undoCancelledCopy(InstallerUI *ui, const char *logPath, const char *backupPath) {
  installer.log->Print("Installation cancelled: undoing the files copied so far");
  ui->setStatusText("The installation was cancelled; undoing it.");
  // An undo that is not complete is told by the caller, which keeps the working log and backup.
  return undoRun(ui, logPath, backupPath, {logPath, backupPath});
}

int RunUndo::undoRun(InstallerUI *ui, const char *logPath, const char *backupPath,
                     const std::vector<std::string> &ownFiles, PinnedFile *checkedLog) {
  char copy[kPathBufferSize] = "";
  bool copied = installer.getPrivateFileName(copy, sizeof copy) == 0 &&
                (checkedLog ? installer.copyPinnedFile(*checkedLog, copy) : installer.copyFile(logPath, copy));
  if (checkedLog)
    checkedLog->release();
  if (!copied) {
    installer.log->Print("ERROR: Unable to copy the installation log %s for its undo", logPath);
    if (copy[0])
      InstallerFileUtils::removeFile(copy);
    return -1;
  }
  int result = -1;
  if (UniqueFile copied{fopenUtf8(copy, "rb")}) {
    for (const std::string &own : ownFiles)
      if (!own.empty())
        installer.replayOwnFiles.push_back(own);
    result = installer.uninstallFromActionLog(ui, copied.get(), backupPath ? backupPath : "");
    installer.replayOwnFiles.clear();
  } else {
    installer.log->Print("ERROR: Unable to open the installation log %s to undo it", copy);
  }
  InstallerFileUtils::removeFile(copy);
  // A later replay in this run names its own backup.
  installer.uninstallPrepared = 0;
  installer.backupFilePath[0] = '\0';
  return result;
}
