#pragma once

#include "windows/RecordKinds.h"

#include <string>
#include <vector>

class BackupFile;

class PFileConsole;

// The points at which a kill-harness run can end right after a change's records reached the
// disk, one per place that records; each is named after the kind it records.
enum class JournalPoint : int {
  kFolder,             // "folder-recorded": the levels of a copy's folder that are not there
  kStagingFolder,      // "staging-recorded": a staging folder of the copy's working files
  kFile,               // "file-recorded": a file's working file, and the file when it is not there
  kQueuedFile,         // "queued-file-recorded": the same for a file that the placement queue puts in place
  kNewFile,            // "new-file-recorded": a small new file of a folder the run made, made at its name by the queue
  kReplacedFile,       // "replaced-file-recorded": a file that was there, once replaced
  kEnvironment,        // "env-recorded"
  kIni,                // "ini-recorded": the INI record with the file and working file it goes through
  kModificationSource, // "modify-source-recorded": the installer's copy of a modification's source
  kModification,       // "modify-recorded"
  kShortcutFolder,     // "shortcut-folder-recorded": the levels a shortcut's folder makes
  kShortcut,           // "shortcut-recorded"
  kFirewall,           // "firewall-recorded"
  kRegistryValue,      // "registry-recorded": a value, with the levels of its key the change makes
  kRegistryKey,        // "registry-key-recorded": the levels an AddKey makes
  kRunFile,            // "runfile-recorded": a RunFiles child's file, with the working file it goes through
  kRunFolder,          // "runfile-folder-recorded": the folders a RunFiles child removes
  kSavedFile,          // "removal-file-recorded": a file the removal of an earlier installation takes away
  kSavedRemovedFolder, // "removal-folder-recorded": a folder that removal takes away
  kSavedMadeFolder,    // "removal-made-folder-recorded": a folder that removal makes again
  kSavedValue,         // "removal-value-recorded": a registry value that removal changes
  kSavedFirewall,      // "removal-firewall-recorded": a firewall exception that removal takes away
  kSavedEntryCommand,  // "removal-entry-recorded": the Uninstall entry's command, pointed at a stand-in of this run
  kCount
};

// The run that passes a point: an installation's own, or the removal of the earlier installation
// that a reinstall journals before its copy (RemovalJournal).
enum class JournalRun { kInstallation, kEarlierRemoval };

struct JournalPointRow {
  JournalPoint point;
  const char *name;     // the kill point's name
  ActionLog::Kind kind; // the kind of the change's own record
  JournalRun run;
};

// Every point, in the order of JournalPoint.
constexpr JournalRun kOwn = JournalRun::kInstallation;
constexpr JournalRun kEarlier = JournalRun::kEarlierRemoval;
constexpr JournalPointRow kJournalPoints[] = {
    {JournalPoint::kFolder, "folder-recorded", ActionLog::Kind::kDirectory, kOwn},
    {JournalPoint::kStagingFolder, "staging-recorded", ActionLog::Kind::kDirectory, kOwn},
    {JournalPoint::kFile, "file-recorded", ActionLog::Kind::kWorkingFile, kOwn},
    {JournalPoint::kQueuedFile, "queued-file-recorded", ActionLog::Kind::kWorkingFile, kOwn},
    {JournalPoint::kNewFile, "new-file-recorded", ActionLog::Kind::kFile, kOwn},
    {JournalPoint::kReplacedFile, "replaced-file-recorded", ActionLog::Kind::kFile, kOwn},
    {JournalPoint::kEnvironment, "env-recorded", ActionLog::Kind::kEnvironment, kOwn},
    {JournalPoint::kIni, "ini-recorded", ActionLog::Kind::kIni, kOwn},
    {JournalPoint::kModificationSource, "modify-source-recorded", ActionLog::Kind::kFile, kOwn},
    {JournalPoint::kModification, "modify-recorded", ActionLog::Kind::kModifyFile, kOwn},
    {JournalPoint::kShortcutFolder, "shortcut-folder-recorded", ActionLog::Kind::kDirectory, kOwn},
    {JournalPoint::kShortcut, "shortcut-recorded", ActionLog::Kind::kShortcut, kOwn},
    {JournalPoint::kFirewall, "firewall-recorded", ActionLog::Kind::kFirewall, kOwn},
    {JournalPoint::kRegistryValue, "registry-recorded", ActionLog::Kind::kRegistryValue, kOwn},
    {JournalPoint::kRegistryKey, "registry-key-recorded", ActionLog::Kind::kRegistryKey, kOwn},
    {JournalPoint::kRunFile, "runfile-recorded", ActionLog::Kind::kFile, kOwn},
    {JournalPoint::kRunFolder, "runfile-folder-recorded", ActionLog::Kind::kRemovedDirectory, kOwn},
    {JournalPoint::kSavedFile, "removal-file-recorded", ActionLog::Kind::kFile, kEarlier},
    {JournalPoint::kSavedRemovedFolder, "removal-folder-recorded", ActionLog::Kind::kRemovedDirectory, kEarlier},
    {JournalPoint::kSavedMadeFolder, "removal-made-folder-recorded", ActionLog::Kind::kDirectory, kEarlier},
    {JournalPoint::kSavedValue, "removal-value-recorded", ActionLog::Kind::kRegistryValue, kEarlier},
    {JournalPoint::kSavedFirewall, "removal-firewall-recorded", ActionLog::Kind::kFirewall, kEarlier},
    {JournalPoint::kSavedEntryCommand, "removal-entry-recorded", ActionLog::Kind::kRegistryValue, kEarlier},
};

// The kind of a typed record, or of each record of a list of them.
template <typename Record> struct RecordKindOf { static constexpr ActionLog::Kind value = Record::kKind; };
template <typename Record> struct RecordKindOf<std::vector<Record>> {
  static constexpr ActionLog::Kind value = Record::kKind;
};

constexpr bool journalPointsInOrder() {
  int index = 0;
  for (const JournalPointRow &row : kJournalPoints)
    if (static_cast<int>(row.point) != index++)
      return false;
  return index == static_cast<int>(JournalPoint::kCount);
}
static_assert(journalPointsInOrder(), "kJournalPoints has one row per JournalPoint, in its order");

// Whether every kind of record is the own kind of some point, so that some writer records it.
constexpr bool everyKindHasAPoint() {
  for (int kind = 0; kind < static_cast<int>(ActionLog::Kind::kCount); ++kind) {
    bool found = false;
    for (const JournalPointRow &row : kJournalPoints)
      found = found || static_cast<int>(row.kind) == kind;
    if (!found)
      return false;
  }
  return true;
}
static_assert(everyKindHasAPoint(), "every record kind is the kind of a JournalPoint that records it");

// The journal of an installation's changes, the copy's among them, and of a reinstall's removal of
// the earlier installation: every applier is handed one and asks it before each change. `record` writes the change's
// typed records, as one write, through to the action log's disk and passes the point's kill point; the change may be
// made only when it answers true. A record that could not be composed (a field that would split the line) or written is
// refused, and nothing of the records goes to the log then. Once a write failed, every later record is refused too. A
// record may also be a list of records of one kind (none among them: nothing is written, and the point is passed). A
// journal is asked on one thread: the copy records a queued file before it gives the file to the placement queue's
// workers, which never record.
class Journal {
public:
  // Records into the run's working log, the final log a registry action appends to or a removal
  // journal; the sink is the caller's and outlives the journal.
  explicit Journal(PFileConsole &sink) : sink(&sink) {}
  // The journal of an installation run's steps, over its working log, with the run's backup:
  // both the sink's and the backup's owner's, which outlive the journal.
  Journal(PFileConsole &sink, BackupFile &backup) : sink(&sink), backup_(&backup) {}
  // A journal that admits the changes the description itself keeps out of the action log (an
  // environment change without Log's "1"), writing nothing.
  static Journal unlogged() { return Journal(); }

  template <JournalPoint P, typename... Records> bool record(const Records &...records) {
    static_assert(sizeof...(Records) > 0, "a journal entry holds at least one record");
    static_assert(((RecordKindOf<Records>::value == kJournalPoints[static_cast<int>(P)].kind) || ...),
                  "the kill point is named after the kind of one of its records");
    std::string lines;
    bool composed = (append(lines, RecordKindOf<Records>::value, records) && ...);
    return write(P, composed, lines);
  }

  // Whether this journal writes into a log (false for unlogged()).
  bool logs() const { return sink != nullptr; }
  // The run's backup, into which a change saves what it replaces or removes before it is made;
  // null for a journal without one (the copy's, a registry action's outside the steps, a
  // removal journal's, unlogged()), whose appliers save nothing.
  BackupFile *backup() const { return backup_; }
  // How many records this journal refused: a change whose record was refused is never an error
  // that -ignoreErrors lets pass.
  int refusals() const { return refused; }

private:
  Journal() = default;
  template <typename Record> static bool append(std::string &lines, ActionLog::Kind kind, const Record &record) {
    std::string text;
    if (!record.compose(text))
      return false;
    appendLine(lines, kind, text);
    return true;
  }
  template <typename Record>
  static bool append(std::string &lines, ActionLog::Kind kind, const std::vector<Record> &records) {
    for (const Record &record : records)
      if (!append(lines, kind, record))
        return false;
    return true;
  }
  static void appendLine(std::string &lines, ActionLog::Kind kind, const std::string &text);
  bool write(JournalPoint point, bool composed, const std::string &lines);

  PFileConsole *sink = nullptr;
  BackupFile *backup_ = nullptr;
  int refused = 0;
};
