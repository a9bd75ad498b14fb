#pragma once

#include "foundation/PConsole.h"
#include "foundation/UniqueResource.h"
#include "windows/BackupFile.h"
#include "windows/Journal.h"

#include <string>

class Wini;

// What the removal of an earlier installation takes away while a new run goes on: before each
// removal the file is saved into the journal's backup and listed, and so are the folders and
// registry values (environment variables among them) it changes, in an action log of its own beside the new run's final
// action log. Until the new run has placed its own log the journal is the way back: the new run's rollback (or the next
// run's start-up, after a kill) replays it, restoring every saved file whatever it holds now, so that the earlier
// installation is whole again. Once the new run has placed its log the journal is renamed as committed and deleted.
class RemovalJournal {
public:
  RemovalJournal() = default;
  RemovalJournal(const RemovalJournal &) = delete;
  RemovalJournal &operator=(const RemovalJournal &) = delete;
  ~RemovalJournal();

  // The journal's names beside a final action log: the journal, the same once committed, and
  // its backup.
  static std::string journalName(const char *finalLog);
  static std::string committedName(const char *finalLog);
  static std::string backupName(const char *finalLog);
  // The journal that a killed run left beside a final action log, committed or not; empty when
  // there is none.
  static std::string leftBeside(const char *finalLog);
  // The stand-in of the entry's program beside a final action log: a copy of the run's installer.
  static std::string standInName(const char *finalLog);

  // Creates the journal and its backup beside `finalLog` (a file of either name there is refused:
  // a journal left behind is replayed or deleted at start-up first) with the log's head: the
  // description, the backup, the owner's variable block and the folders made for it. False, with
  // `failure` set, when either file could not be made; nothing stays then.
  bool open(Wini &owner, const char *finalLog);
  bool isOpen() const { return opened; }
  // Saves the file at `path` into the backup and lists it (FILE OVER) before it is removed or
  // changed; a name that is not there is listed as created, so that the way back removes what the
  // removal puts there. A folder at the name is no file and is passed over. False when the saved
  // copy or the record could not be written: the change is not made then.
  bool saveFile(const char *path);
  // Lists a folder before it is removed (RMDIR), so that the way back makes it again.
  bool listRemovedFolder(const char *path);
  // Lists a folder before it is made (DIR), so that the way back removes it when empty.
  bool listMadeFolder(const char *path);
  // Lists a registry value as it is now (REGVAL, with its type and bytes, or as absent) before it
  // is restored or deleted.
  bool saveValue(const char *root, const char *key, const char *name);
  // Lists a machine-wide environment variable as it is now (its value of the system's Environment
  // key, as saveValue does) before an undo changes or deletes it.
  bool saveEnvironmentVariable(const char *name);
  // Lists a firewall exception (the text of its FIREWALL record: "APP" and the program, or "PORT",
  // the port, the protocols and the name) before an undo removes it, as "ADDBACK" and the text,
  // so that the way back opens it again.
  bool listFirewallRemoval(const char *text);
  // Points the application's Uninstall entry, when it is there, at a stand-in of this run's
  // program beside the journal before the removal can take the program the entry names: the
  // entry's command as it is and the stand-in are listed (REGVAL, FILE CREATE) first, so that the
  // way back brings the command back and deletes the copy. Started from the entry, the stand-in
  // takes back the interrupted run before it uninstalls. False, with `failure` set, when the
  // stand-in could not be made or the entry not changed.
  bool keepEntryRunnable(const char *applicationName);
  // Whether this process runs from the file at `path` (a stand-in started from the entry).
  static bool runsFrom(const std::string &path);
  // The stand-in this journal made; empty when it made none.
  const std::string &standInPath() const { return standIn; }
  // Whether a listed value is one of the system's environment variables.
  static bool isEnvironmentValue(const char *root, const char *key);
  // Ends the backup with its end marker and closes both files; false when a write was lost.
  bool close();

  const std::string &logPath() const { return log; }
  const std::string &backupPath() const { return saved; }
  // Whether the path names the journal, its backup or its stand-in (never saved into the backup).
  bool isOwnFile(const char *path) const;
  // Whether any record was written: a journal that lists nothing has nothing to bring back.
  bool holdsRecords() const { return records > 0; }
  // Why the journal could not be opened or written.
  std::string failure;

private:
  bool written();

  PFileConsole writer;
  Journal journal{writer}; // each record on the disk before its change
  BackupFile backup;
  std::string log, saved, finalLog, standIn;
  UniqueFileHandle heldStandIn;
  bool opened = false;
  int records = 0;
};
