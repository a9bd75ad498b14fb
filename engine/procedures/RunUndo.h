#pragma once

#include "engine/procedures/RunMode.h"
#include "engine/procedures/RunUndoContext.h"

#include <string>
#include <vector>

class InstallerUI;
class PinnedFile;

// The undo of an installation run from its action log and backup: the Revert page's, a
// cancelled copy's and any earlier run's. Installer holds one and offers its operations; it is
// handed a RunUndoContext, through which the replay and every other operation that Installer
// declares virtual are reached, so that a derived installer's own take part.
class RunUndo {
public:
  explicit RunUndo(const RunUndoContext &context) : context(context) {}
  RunUndo(const RunUndo &) = delete;
  RunUndo &operator=(const RunUndo &) = delete;

  // Undoes this run's installation from its own action log and backup, then what its integrated
  // uninstallations removed; 0 when both were undone. Without a log to undo from (none is named
  // or there, or the run is the uninstaller's, which has no installation of its own) the result
  // has bit 1 and only the latter runs.
  int revertInstallation(InstallerUI *ui, RunMode mode);
  // Undoes a file copy that a cancel stopped, from its temporary action log and backup, and
  // deletes both; 0 when everything was undone.
  int undoCancelledCopy(InstallerUI *ui, const char *logPath, const char *backupPath);
  // Undoes one run from its action log and backup (empty: none). The log is read from a private
  // copy, so that the run's own files (its log and backup) can go once every record is undone,
  // before the folders that hold them; on a failure they stay for a later run. 0 when everything
  // was undone. With `checkedLog` (the log pinned by its check) the copy is made from the pin,
  // which is then released so that the log can go at the end.
  int undoRun(InstallerUI *ui, const char *logPath, const char *backupPath, const std::vector<std::string> &ownFiles,
              PinnedFile *checkedLog = nullptr);

private:
  RunUndoContext context;
};
