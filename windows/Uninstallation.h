#pragma once

#include "engine/description/InstallerRecords.h"

class DetailsLog;
class InstallerUI;
class PConsole;

// Removal of the directories that a DIR record of the action log created: `record.text` is the
// directory path (with or without its final separator), `record.value` the number of levels the
// installation made. The levels go deepest first, each only when it is empty; one that holds other
// files stays with the levels above it, which is no error (`kept`, when given, receives it and
// the number of levels that stay). 0, or 1 when a directory could not be removed. `sink`,
// `details` and `kept` may be null.
int removeCreatedDirectories(const StringIntPair &record, PConsole *sink, InstallerUI *ui, DetailsLog *details,
                             StringIntPair *kept = nullptr);

// Removes one empty directory level. 0 when the directory is gone (or never existed), 2 when it
// stays because it holds other files, 1 when it could not be removed; the result is reported to
// the sink and, with a user interface, to the details view and, on failure, the details log.
int removeDirectoryLevel(const char *path, PConsole *sink, InstallerUI *ui, DetailsLog *details);
