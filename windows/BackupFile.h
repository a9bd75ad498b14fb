#pragma once

#include "foundation/PStream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class DetailsLog;
class InstallerUI;
class PConsole;

// The backup file of an installation: the files it overwrote, each with the checksum of the
// file as the installation left it.
class BackupFile : public PFileStream {
public:
  // 0 closed, 1 open for reading, 2 open for writing.
  int mode = 0;
  int failed = 0;
  // When set, restoreFiles writes only the targets it admits; the others are refused.
  std::function<bool(const char *)> admitTarget;
  // The working backup of a run that was killed: its last entry may be cut short (the original
  // it was saving is still in place) and is left out; the entries before it restore.
  bool acceptUnfinished = false;
  // The backup of a journal (a removal's way back): a backup file is saved as any other file, and
  // the restore writes every entry back whatever its target holds now.
  bool keepBackupFiles = false;
  bool restoreAlways = false;
  // When set, called with each target before the restore writes it; false leaves the target
  // alone and counts the entry as failed.
  std::function<bool(const char *)> beforeRestore;

  // Creates the file new for writing (an existing file or a link at its name is refused) and
  // writes the header; 0, or -1 when the backup is not closed or the file cannot be created
  // (every later addFile then fails). The file on disk always ends with the end marker: each
  // entry is flushed with the marker behind it.
  int create(const char *path);
  // Opens an existing backup for reading; 0 when it starts with the header, else -1 and closed.
  // With acceptUnfinished a file that ends inside the header (a run killed as it made it) opens
  // too, and restores nothing.
  int open(const char *path);
  // Appends the file at `path` (at most pathSize bytes) with the given checksum, or with its own
  // when checksumGiven is false. A path saved before keeps its original: the entry is written again
  // with the first entry's bytes and the new checksum, so that the restore knows the file by each
  // content the run gave it. A backup file itself is left out and counts as added. On failure the
  // entry is dropped, the backup is marked failed and every later addition fails too.
  void addFile(ErrorRef &error, const char *path, int pathSize, uint32_t checksum, bool checksumGiven);
  // Writes the end marker of a backup being written and closes the file; mode and failed go
  // back to 0. 0, or -1 when the marker or the close failed.
  int close();
  // Whether an entry for `path` was added since create (names compared as Windows compares them).
  bool holds(const char *path) const;

  // Whether the file holds no entry: it is empty, ends inside the header, or holds the header and
  // the end marker (or the start of it) only. A run killed with such a backup saved nothing.
  // False when it cannot be read.
  static bool holdsNoEntry(const char *path);
  // Whether the file's first line is the backup header line; false when it cannot be read.
  static bool isBackupFile(const char *path);
  // The low 32 bits of the size, XORed with every little-endian 4-byte group of each 32768-byte
  // chunk and then each remaining byte of the chunk; 0 for a file that cannot be read.
  static uint32_t computeChecksum(const char *path);
  // The same, false when the file could not be read whole.
  static bool computeChecksum(const char *path, uint32_t &checksum);
  // The same rule over bytes in memory (the contents a file is about to get).
  static uint32_t computeChecksum(const void *data, int64_t size);
  // Writes the saved copies back where the target is missing or unchanged since the
  // installation. Targets must be absolute drive or UNC paths. 0 when every entry was handled,
  // 1 when an entry could not be restored or was refused ("FAILED to restore" in the details and
  // in `details`), -1 when the file is not open for reading or an entry header is unreadable or
  // names a size outside the file (unless acceptUnfinished and only the last entry is cut).
  // `log`, `details` and `targets` may be null; `targets` receives the target of every whole entry walked (restored,
  // left alone or failed), so that the caller never deletes what the backup had in hand.
  int restoreFiles(PConsole *log, InstallerUI *ui, DetailsLog *details = nullptr,
                   std::vector<std::string> *targets = nullptr);

private:
  // Writes the end marker at the current position (cutting the file behind it with `cut`),
  // flushes, and steps back before it.
  int markEnd(bool cut = false);

  // Opened with acceptUnfinished, the file ended inside its header: it holds no entry.
  bool headerCut = false;

  // Where the first entry of each path keeps its saved bytes.
  struct Saved {
    int64_t dataOffset;
    int64_t size;
    uint32_t attributes;
    bool attributed;
  };
  std::unordered_map<std::wstring, Saved> added; // by folded name
};
