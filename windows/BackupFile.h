#pragma once

#include "foundation/PStream.h"

class DetailsLog;
class InstallerUI;
class PConsole;

#include <cstdint>

// The backup file of an installation: the files it overwrote, each with the checksum of the
// file as the installation left it.
class BackupFile : public PFileStream {
public:
  // 0 closed, 1 open for reading, 2 open for writing.
  int mode = 0;
  int failed = 0;

  // Whether the file's first line is the backup header line; false when it cannot be read.
  static bool isBackupFile(const char *path);
  // The low 32 bits of the size, XORed with every little-endian 4-byte group of each 32768-byte
  // chunk and then each remaining byte of the chunk; 0 for a file that cannot be read.
  static uint32_t computeChecksum(const char *path);
  // Writes the saved copies back where the target is missing or unchanged since the
  // installation. Targets must be absolute drive or UNC paths. 0 when every entry was handled,
  // 1 when an entry could not be restored or was refused ("FAILED to restore" in the details and
  // in `details`), -1 when the file is not open for reading or an entry header is unreadable or
  // names a size outside the file. `log`, `ui` and `details` may be null.
  int restoreFiles(PConsole *log, InstallerUI *ui, DetailsLog *details = nullptr);
};
