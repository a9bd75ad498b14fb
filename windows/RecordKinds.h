#pragma once

class ReplayConfinement;

// The kinds of action-log records, one row each with every column given: the replay reads and
// undoes a record through its row, the confinement checks it through its row before anything is
// replayed, and the backup saves the targets of the kinds it keeps. A row lacking a column does
// not build (windows/Uninstallation.cpp holds the table).
namespace ActionLog {

struct Replay; // what the replay of one log keeps while it goes through the records
struct Record; // one record as its kind's reader took it apart

// Removed folders come back in a pass of their own before the backup restores the files they
// held; text-file modifications are undone in one after it, before all other records.
enum class Phase { kRemovedFolders, kTextModifications, kRecords };

using RecordReader = bool (*)(const char *line, Record &record);
using RecordUndo = void (*)(Replay &replay, const Record &record);
// Null when the replay may undo the record, else why it is refused.
using RecordConfinement = const char *(*)(const ReplayConfinement &confinement, const char *line);

struct RecordKind {
  constexpr RecordKind(const char *name, Phase phase, RecordReader read, RecordUndo undo, RecordConfinement confine,
                       bool keptByBackup, bool reportMalformed)
      : name(name), phase(phase), read(read), undo(undo), confine(confine), keptByBackup(keptByBackup),
        reportMalformed(reportMalformed) {}

  const char *name; // the text the line starts with
  Phase phase;
  RecordReader read;
  RecordUndo undo;
  RecordConfinement confine;
  bool keptByBackup;    // the pre-installation backup saves the file that field 2 names
  bool reportMalformed; // a record its reader refuses is worth a warning
};

// The kind a line is a record of: the first whose name the line starts with; null for a line
// that is no record (the head, the variable block, an unknown kind).
const RecordKind *findRecordKind(const char *line);

} // namespace ActionLog
