#include "windows/BackupFile.h"

#include "engine/DetailsLog.h"
#include "engine/InstallerUI.h"
#include "foundation/InstallerFileUtils.h"
#include "foundation/PConsole.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kHeaderLine[] = "Quirn Software installer backup file.\n";

} // namespace

bool BackupFile::isBackupFile(const char *path) {
  if (!path)
    return false;
  FILE *file = InstallerFileUtils::openFile(path, "rb");
  if (!file)
    return false;
  char line[512] = "";
  bool read = fgets(line, sizeof line, file) != nullptr;
  fclose(file);
  return read && strncmp(line, kHeaderLine, sizeof kHeaderLine - 1) == 0;
}

uint32_t BackupFile::computeChecksum(const char *path) {
  if (!path)
    return 0;
  FILE *file = InstallerFileUtils::openFile(path, "rb");
  if (!file)
    return 0;
  std::vector<unsigned char> chunk(32768);
  uint64_t size = 0;
  uint32_t checksum = 0;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    size += got;
    size_t whole = got - got % 4;
    for (size_t i = 0; i < whole; i += 4)
      checksum ^= static_cast<uint32_t>(chunk[i]) | static_cast<uint32_t>(chunk[i + 1]) << 8 |
                  static_cast<uint32_t>(chunk[i + 2]) << 16 | static_cast<uint32_t>(chunk[i + 3]) << 24;
    for (size_t i = whole; i < got; ++i)
      checksum ^= chunk[i];
  }
  fclose(file);
  return checksum ^ static_cast<uint32_t>(size);
}

namespace {

// "X:\..." or "\\server\share..."; device paths ("\\?\", "\\.\") and relative paths are not.
bool isRestorablePath(const char *path) {
  if (!path || !*path)
    return false;
  bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
               (path[2] == '\\' || path[2] == '/');
  if (drive)
    return true;
  bool unc = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
  return unc && path[2] && path[2] != '?' && path[2] != '.' && path[2] != '\\' && path[2] != '/';
}

bool canOpenForReading(const char *path) {
  FILE *file = InstallerFileUtils::openFile(path, "rb");
  if (!file)
    return false;
  fclose(file);
  return true;
}

} // namespace

int BackupFile::restoreFiles(PConsole *log, InstallerUI *ui, DetailsLog *details) {
  if (mode != 1)
    return -1;
  if (ui)
    ui->setProgress(0);
  int64_t total = GetSize();
  if (Seek(39))
    return -1;
  int result = 0;
  char name[1560];
  for (int entry = 0;; ++entry) {
    int length = sizeof name;
    if (ReadPascalStr1(name, &length, nullptr))
      return -1;
    if (length == 1) {
      if (ui)
        ui->addDetailsText(nullptr, true);
      return result;
    }
    int64_t size = 0;
    uint32_t saved = 0;
    if (ReadBuffer(&size, sizeof size) || ReadBuffer(&saved, sizeof saved))
      return -1;
    int64_t position = Tell();
    if (size < 0 || position < 0 || size > total - position) {
      if (log)
        log->Print("ERROR: Backup entry size %lld for %s is outside the backup file", static_cast<long long>(size), name);
      return -1;
    }
    bool flush = entry % 32 == 31;
    if (ui)
      ui->updateUI();
    const char *prefix = nullptr;
    if (!isRestorablePath(name)) {
      if (log)
        log->Print("ERROR: Refusing to restore to a path that is not absolute: %s", name);
      if (SeekOff(size))
        return -1;
      prefix = "FAILED to restore ";
    } else {
      uint32_t current = computeChecksum(name);
      bool exists = current != 0 || canOpenForReading(name);
      if (size == 0) {
        if (exists)
          continue;
        PFileStream target;
        if (!target.Create(name, kStreamModeMask)) {
          target.Close();
          prefix = "Restore ";
          if (log)
            log->Print("Zero saved size for %s; creating blank file", name);
        } else {
          prefix = "FAILED to restore ";
          if (log)
            log->Print("ERROR: Could not create %s", name);
        }
      } else if (exists && current != saved) {
        if (log)
          log->Print("Saved check sum different than existing one for %s; skipping", name);
        if (SeekOff(size))
          return -1;
        prefix = "Left ";
      } else {
        PFileStream target;
        ErrorRef error = target.Create(name, kStreamModeMask);
        int64_t copied = 0;
        if (!error)
          error = copyStream(&target, this, size, &copied, nullptr, 32768);
        if (target.IsOpen())
          target.Close();
        if (error) {
          // The rest of the entry's data is skipped so the next header is read at its place.
          if (Seek(position + size))
            return -1;
          prefix = "FAILED to restore ";
          if (log)
            log->Print("ERROR: FAILED to restore %s", name);
        } else {
          prefix = "Restore ";
          if (log)
            log->Print("Restored %s", name);
        }
      }
    }
    std::string text = std::string(prefix) + name;
    if (prefix[0] == 'F') {
      result = 1;
      if (details)
        details->addLine(text.c_str());
    }
    if (ui) {
      ui->addDetailsText(text.c_str(), flush);
      int64_t at = Tell();
      ui->setProgress(total > 0 ? static_cast<int>((at * 100 + total - 1) / total) : 100);
    }
  }
}
