#pragma once

#include "foundation/Paths.h"

#include <cstdio>
#include <string>
#include <vector>

class DetailsLog;
class InstallExchangeInfo;
class InstallerUI;
class PConsole;
class PinnedFile;

// The installer's operations that the undo of a run calls. The installer's own virtuals of these
// names implement them, so that a derived installer's (the Windows layer's) take part.
class RunUndoReplay {
public:
  // Copies a file, or the content a pin checked, into a new file at `destination`; false when
  // either cannot be opened or the copy failed.
  virtual bool copyFile(const char *source, const char *destination) = 0;
  virtual bool copyPinnedFile(const PinnedFile &source, const char *destination) = 0;
  // Replays the open action log with the backup (empty: the log's own); 0 when everything was
  // undone. The caller keeps and closes the log.
  virtual int uninstallFromActionLog(InstallerUI *ui, FILE *logFile, const char *backupPath) = 0;
  // Restores what the run's integrated uninstallations removed; 0 on success.
  virtual int revertUninstallation(InstallerUI *ui) = 0;

protected:
  ~RunUndoReplay() = default;
};

// What the undo of a run reads and sets of its installer, and nothing more: the product's texts
// (its log, backup, name and description copy) and private file names, the replay, the log sink
// and the details list (null: none) as they are when the undo runs, and the replay's state that
// the undo sets: the own files of the run it undoes (deleted after its records, before its
// folders), and the prepared replay and its backup, which a later replay prepares again.
struct RunUndoContext {
  InstallExchangeInfo &product;
  RunUndoReplay &replay;
  PConsole *const &log;
  DetailsLog *const &detailsLog;
  std::vector<std::string> &replayOwnFiles;
  int &uninstallPrepared;
  char (&backupFilePath)[kPathBufferSize];
};
