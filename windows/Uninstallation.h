#pragma once

#include "engine/description/InstallerRecords.h"

class DetailsLog;
class InstallerUI;
class PConsole;

// Removal of the directories that a DIR record of the action log created: `record.text` is the
// directory path (with or without its final separator), `record.value` the number of levels the
// installation made. The levels go deepest first, each only when it is empty. 0, or 1 when a
// directory stayed. `sink` and `details` may be null.
int removeCreatedDirectories(const StringIntPair &record, PConsole *sink, InstallerUI *ui, DetailsLog *details);

// Removes one directory together with the parents it leaves empty. 0 when the directory is gone
// (or never existed), 1 when it is still there; the result is reported to the sink and, with a
// user interface, to the details view and, on failure, the details log.
int removeDirectoryLevel(const char *path, PConsole *sink, InstallerUI *ui, DetailsLog *details);
