#pragma once

#include <string>

class PConsole;
class ReplayConfinement;

// The kinds of action-log records, one row each with every column given: the replay reads and
// undoes a record through its row, the confinement checks it through its row before anything is
// replayed, and the backup saves the targets of the kinds it keeps. A row lacking a column does
// not build (windows/Uninstallation.cpp holds the table).
namespace ActionLog {

// Every kind, in the order of the table's rows; the table has one row for each (checked where it
// stands), so a record of a kind without a row does not build.
enum class Kind : int {
  kModifyFile,
  kDirectory,
  kRemovedDirectory,
  kFile,
  kWorkingFile,
  kEnvironment,
  kIni,
  kShortcut,
  kFirewall,
  kRegistryKey,
  kRegistryValue,
  kCount
};

// The name a line of the kind starts with (windows/ActionLog.h declares them).
const char *kindName(Kind kind);

// The typed records, one struct per kind, whose comment is the one description of the kind's
// fields: `compose` gives the line's text after the kind and its TAB, false when a field holds
// what would split the line (a TAB in a field that is not the last free text, a CR or LF
// anywhere); `parse` takes a whole line of the kind apart again, false when the line is no such
// record. The two stand in windows/RecordKinds.cpp.

// "MODIFYFILE", the command ("ADDAFTER"), the target and the source of the added text. A
// modification that found no source has an empty command and nothing else.
struct ModifyFileRecord {
  static constexpr Kind kKind = Kind::kModifyFile;
  std::string command, target, source;
  bool compose(std::string &text) const;
  static bool parse(const char *line, ModifyFileRecord &record);
};

// "DIR", the levels made, the deepest folder ending in "\".
struct DirectoryRecord {
  static constexpr Kind kKind = Kind::kDirectory;
  int levels = 0;
  std::string folder;
  bool compose(std::string &text) const;
  static bool parse(const char *line, DirectoryRecord &record);
};

// "RMDIR", a folder that is removed.
struct RemovedDirectoryRecord {
  static constexpr Kind kKind = Kind::kRemovedDirectory;
  std::string folder;
  bool compose(std::string &text) const;
  static bool parse(const char *line, RemovedDirectoryRecord &record);
};

// "FILE", "OVER" (the backup holds the file it replaced) or "CREATE", the path.
struct FileRecord {
  static constexpr Kind kKind = Kind::kFile;
  bool overwritten = false;
  std::string path;
  bool compose(std::string &text) const;
  static bool parse(const char *line, FileRecord &record);
};

// "TEMPFILE", a working file that exists only while its file is written.
struct WorkingFileRecord {
  static constexpr Kind kKind = Kind::kWorkingFile;
  std::string path;
  bool compose(std::string &text) const;
  static bool parse(const char *line, WorkingFileRecord &record);
};

// "ENV", the change's word ("CREATE", "REPLACE", "APPEND", "INSERT", "RETYPE", "NONE", with
// "=<old type>" when the type changes), the variable's name and, for a REPLACE the old value, for
// an APPEND or INSERT the exact text added (free text: it may hold TABs).
struct EnvironmentRecord {
  static constexpr Kind kKind = Kind::kEnvironment;
  std::string word, name, value;
  bool hasValue = false;
  bool compose(std::string &text) const;
  static bool parse(const char *line, EnvironmentRecord &record);
};

// "INI", "CREATE", "CREATESECTION" or "REPLACE", the file, the section, the key and the value
// (REPLACE: the old one; free text: it may hold TABs), as the file's lines hold them; "NONE" alone
// when nothing changed.
struct IniRecord {
  static constexpr Kind kKind = Kind::kIni;
  std::string word, file, section, key, value;
  bool compose(std::string &text) const;
  static bool parse(const char *line, IniRecord &record);
};

// "SHORTCUT", "CREATE" or "OVER" (a file of the user's at the name, saved in the backup), the link.
struct ShortcutRecord {
  static constexpr Kind kKind = Kind::kShortcut;
  bool over = false;
  std::string link;
  bool compose(std::string &text) const;
  static bool parse(const char *line, ShortcutRecord &record);
};

// "FIREWALL", then "APP" and the program, or "PORT", the port, the protocols and the rule's
// name, or (a removal journal's only) "ADDBACK" and one of those.
struct FirewallRecord {
  static constexpr Kind kKind = Kind::kFirewall;
  // The word of a removal journal's record; only a journal's replay adds an exception back.
  static constexpr char kAddBack[] = "ADDBACK";
  std::string text; // the fields after the kind, TAB-separated
  static FirewallRecord application(const std::string &program);
  static FirewallRecord port(int port, const std::string &protocols, const std::string &name);
  static FirewallRecord addBack(const FirewallRecord &removed);
  bool compose(std::string &text) const;
  static bool parse(const char *line, FirewallRecord &record);

  // The exception a record names: an application's program, or a port with its protocols and
  // the rule's name.
  struct Exception {
    bool application = false;
    std::string program;
    int port = 0;
    std::string protocols, name;
  };
  // Whether the record is a removal journal's, which adds its exception back.
  bool addsBack() const;
  // The exception of the record (an ADDBACK's is the one it adds back); false when the fields
  // name none.
  bool exception(Exception &out) const;
};

// "REGKEY", the levels made, the root, the key path.
struct RegistryKeyRecord {
  static constexpr Kind kKind = Kind::kRegistryKey;
  int levels = 0;
  std::string root, path;
  bool compose(std::string &text) const;
  static bool parse(const char *line, RegistryKeyRecord &record);
};

// "REGVAL", the root, the key path and, when named, the value's name; a value that was there
// adds its old type and bytes ("-" for none).
struct RegistryValueRecord {
  static constexpr Kind kKind = Kind::kRegistryValue;
  std::string root, path, name;
  bool named = false;
  bool existed = false;
  unsigned long oldType = 0;
  std::string oldData;
  bool compose(std::string &text) const;
  static bool parse(const char *line, RegistryValueRecord &record);
};

// Writes the record as one line of the sink, kind first; false, with nothing written, when it
// cannot be composed. Whether the line reached the disk is the sink's to tell (the journal, which
// the changes after the copy ask, checks it).
bool writeLine(PConsole &sink, Kind kind, const std::string &text);
template <typename Record> bool writeTyped(PConsole &sink, const Record &record) {
  std::string text;
  return record.compose(text) && writeLine(sink, Record::kKind, text);
}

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
  constexpr RecordKind(Kind kind, const char *name, Phase phase, RecordReader read, RecordUndo undo,
                       RecordConfinement confine, bool keptByBackup, bool reportMalformed)
      : kind(kind), name(name), phase(phase), read(read), undo(undo), confine(confine), keptByBackup(keptByBackup),
        reportMalformed(reportMalformed) {}

  Kind kind;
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
// The table's rows, one per kind in the order of Kind.
const RecordKind *recordKinds(int &count);

} // namespace ActionLog
