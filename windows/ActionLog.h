#pragma once

#include "engine/variables/LogVariableBlock.h"

#include <cstdio>
#include <initializer_list>
#include <string>

class PConsole;

// The action log of an installation: a text file of TAB-separated fields and CR LF line ends.
// Line 1 names the description the uninstaller loads, line 2 the backup file, then the variable
// block ("NUMVARS", n and n "VAR" lines) and one record per change, kind first.
namespace ActionLog {

// The record kinds' names, each the first field of its records (see isRecord). A kind's fields
// are described once, at its typed record in windows/RecordKinds.h.
extern const char kDirectory[];        // "DIR"
extern const char kRemovedDirectory[]; // "RMDIR"
extern const char kFile[];             // "FILE"
extern const char kShortcut[];         // "SHORTCUT"
extern const char kModifyFile[];       // "MODIFYFILE"
extern const char kEnvironment[];      // "ENV"
extern const char kIni[];              // "INI"
extern const char kFirewall[];         // "FIREWALL"
extern const char kRegistryKey[];      // "REGKEY"
extern const char kRegistryValue[];    // "REGVAL"
// kVariableCount ("NUMVARS", n) and kVariable ("VAR", name, value) are the engine's, which reads
// the variable block: engine/variables/LogVariableBlock.h.

// The second field of a FILE record.
extern const char kFileCreated[];     // "CREATE": the file was not there before
extern const char kFileOverwritten[]; // "OVER": the backup holds the file it replaced

// Whether the line's first field is the kind's text (case-sensitive): the kind followed by a
// TAB, a blank or the line's end, so that a longer kind ("FILEHASH") is not read as "FILE".
bool isRecord(const char *line, const char *kind);
// The start of field `index` (0 is the kind): each field begins after the next TAB and the run
// of TABs that follows it. Null when the line has fewer fields.
const char *field(const char *line, int index);
// Copies field `index` up to its TAB (cut to size - 1 characters); false when it is absent.
bool copyField(const char *line, int index, char *buffer, int size);
// Reads one line of at most size - 1 characters and drops the rest of a longer one; only the
// line end (LF or CR LF) is removed, so that a value keeps its trailing blanks. A NUL byte ends
// the line's text. False at the end of the file.
bool readLine(FILE *file, char *buffer, int size);
// Reads one whole line, however long; only the line end (LF or CR LF) is removed. False at the
// end of the file.
bool readWholeLine(FILE *file, std::string &line);

// Whether the log's bytes (`text`, the whole file when `whole`, else its start) hold no record:
// they end before the end of the head (the two lines, the variable block), a line cut short
// included, or right at it. A run killed then changed nothing. False for a head that is no head
// (a line that is not one of the variable block where one belongs) and for a start that ends
// inside the head.
bool holdsNoRecord(const std::string &text, bool whole);

// Whether the text holds a TAB, CR or LF, which would split a field or a record.
bool hasFieldBreak(const char *text);
// Writes the kind and the fields, TAB-separated, as one record. Refused (false, nothing written)
// when a field holds a TAB, CR or LF: cleaned, a path or name would name something else.
bool writeRecord(PConsole &sink, const char *kind, std::initializer_list<const char *> fields);
// Writes the kind and a record composed by an action whose last field is free text (a value
// that may hold TABs). Refused (false, nothing written) when it holds a CR or LF.
bool writeComposedRecord(PConsole &sink, const char *kind, const char *record);

// "DIR", TAB, levels, TAB, directory.
bool writeDirectoryRecord(PConsole &sink, int levels, const char *directory);
// "FILE", TAB, "OVER" or "CREATE", TAB, path.
bool writeFileRecord(PConsole &sink, bool overwritten, const char *path);
// "TEMPFILE", TAB, path: a working file that exists only while its file is written. A run that
// dies in between leaves it, and the replay of the log deletes it.
extern const char kWorkingFile[];
bool writeWorkingFileRecord(PConsole &sink, const char *path);
// "RMDIR", TAB, directory: written before the directory is removed; the replay makes it again
// (with any missing parents) before the backup restores the files it held.
bool writeRemovedDirectoryRecord(PConsole &sink, const char *directory);

} // namespace ActionLog
