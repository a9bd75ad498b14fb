#include "windows/BackupFile.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/FileReading.h"
#include "foundation/KillPoints.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/BackupEntries.h"
#include "windows/FilePlacement.h"
#include "windows/RecordKinds.h"
#include "windows/Wini.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The header line and its NUL: the first 39 bytes of every backup file.
const char kHeaderLine[] = "Quirn Software installer backup file.\n";
constexpr int kHeaderSize = sizeof kHeaderLine;
// The longest name (with its NUL) that the restore accepts.
constexpr int kMaxNameLength = static_cast<int>(kBackupMaxNameSize);
static_assert(sizeof kHeaderLine == kBackupHeaderSize, "the walk's header size");
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1u;

// One write of all bytes; a short count is an error of its own.
ErrorRef writeAll(PStream &stream, const void *data, int length) {
  int written = 0;
  ErrorRef error = stream.Write(data, length, &written);
  if (!error && written != length)
    error = makeError("PStream::WriteBuffer", -1, "%i of %i bytes written", written, length);
  return error;
}

} // namespace

int BackupFile::create(const char *path) {
  if (mode != 0)
    return -1;
  mode = 2;
  added.clear();
  if (FilePlacement::createNew(*this, path, 0)) {
    failed = 1;
    return -1;
  }
  KillPoints::reached("backup-opened");
  if (writeAll(*this, kHeaderLine, kHeaderSize) || markEnd()) {
    failed = 1;
    return -1;
  }
  return 0;
}

int BackupFile::markEnd(bool cut) {
  static const char kEndMarker[3] = {1, 0, 0};
  if (writeAll(*this, kEndMarker, sizeof kEndMarker) || (cut && Truncate()) || Flush() ||
      SeekOff(-static_cast<int64_t>(sizeof kEndMarker)))
    return -1;
  return 0;
}

int BackupFile::open(const char *path) {
  if (mode != 0)
    return -1;
  if (OpenFile(path, kGenericRead, kShareRead, StreamOpenMode::kExisting))
    return -1;
  char header[kHeaderSize];
  int64_t size = GetSize();
  headerCut = acceptUnfinished && size >= 0 && size < kHeaderSize;
  if (headerCut) {
    if (!ReadBuffer(header, static_cast<int>(size)) && memcmp(header, kHeaderLine, static_cast<size_t>(size)) == 0) {
      mode = 1;
      return 0;
    }
  } else if (!ReadBuffer(header, kHeaderSize) && memcmp(header, kHeaderLine, kHeaderSize) == 0) {
    mode = 1;
    return 0;
  }
  headerCut = false;
  (void)Close(); // read only: a failed close loses nothing
  return -1;
}

void BackupFile::addFile(ErrorRef &error, const char *path, int pathSize, uint32_t checksum, bool checksumGiven) {
  error.reset();
  static const char kWhere[] = "BackupFile::addFile";
  if (mode != 2) {
    error = makeError(kWhere, -1, "Not in write mode");
    return;
  }
  if (failed) {
    error = makeError(kWhere, -1, "There is a previous error");
    return;
  }
  int64_t start = Tell();
  // Drops the entry: the next one, or the end marker, is written where it began.
  auto fail = [&](ErrorRef link) {
    error = std::move(link);
    failed = 1;
    // The file on disk ends at the end marker again (best effort: the entry counts as failed).
    if (start >= 0 && !Seek(start))
      (void)markEnd(true);
  };
  int length = 0;
  if (path && pathSize > 0)
    while (length < pathSize && path[length])
      ++length;
  // An empty name would read as the end marker and a longer one is refused by the restore: either
  // would lose every entry behind it. The attributes follow the name where they fit.
  if (length == 0 || length + 1 > kMaxNameLength) {
    fail(makeError(kWhere, -1, "Error writing file name"));
    return;
  }
  std::string name(path, static_cast<size_t>(length));
  if (!keepBackupFiles && isBackupFile(name.c_str()))
    return;
  // A file that is a link, or that is also another file (a hard link), is someone else's: its
  // content never goes into the backup, nor is it replaced.
  if (const char *why = FilePlacement::linkRefusal(name.c_str())) {
    fail(makeError(kWhere, -1, "The file %s %s; it is not saved nor replaced", name.c_str(), why));
    return;
  }
  const std::wstring folded = foldedPathName(wideString(name.c_str()));
  auto earlier = added.find(folded);
  // The file's attributes come back with its bytes (a read-only original stays read-only).
  uint32_t attributes = 0;
  bool attributed = false;
  if (earlier != added.end()) {
    attributes = earlier->second.attributes;
    attributed = earlier->second.attributed;
  } else {
    DWORD found = GetFileAttributesW(wideString(name.c_str()).c_str());
    attributed = found != INVALID_FILE_ATTRIBUTES;
    attributes = attributed ? static_cast<uint32_t>(found) : 0;
  }
  std::string field(name);
  field += '\0';
  if (attributed && field.size() + kBackupAttributesSize <= static_cast<size_t>(kMaxNameLength)) {
    field += kBackupAttributesTag;
    for (int shift = 0; shift < 32; shift += 8)
      field += static_cast<char>((attributes >> shift) & 0xFF);
  }
  const int fieldLength = static_cast<int>(field.size());
  int count = 0;
  ErrorRef step = WritePascalStr(field.data(), fieldLength, &count);
  if (!step && count != fieldLength + 2)
    step = makeError("PStream::WriteBuffer", -1, "%i of %i bytes written", count, fieldLength + 2);
  if (step) {
    fail(wrapError(step, kWhere, -1, "Error writing file name"));
    return;
  }
  int64_t size = earlier != added.end() ? earlier->second.size : SizeOfFile(name.c_str());
  step = writeAll(*this, &size, sizeof size);
  if (step) {
    fail(wrapError(step, kWhere, -1, "Error writing file size"));
    return;
  }
  uint32_t sum = checksumGiven ? checksum : computeChecksum(name.c_str());
  step = writeAll(*this, &sum, sizeof sum);
  if (step) {
    fail(wrapError(step, kWhere, -1, "Error writing check sum"));
    return;
  }
  const int64_t dataOffset = Tell();
  if (earlier != added.end()) {
    // The file holds what this run wrote: its original is the first entry's bytes.
    KillPoints::reached("backup-entry-begun");
    std::vector<char> piece(static_cast<size_t>(std::min<int64_t>(size, 32768)));
    for (int64_t done = 0; done < size && !step;) {
      int part = static_cast<int>(std::min<int64_t>(size - done, 32768));
      step = Seek(earlier->second.dataOffset + done);
      if (!step)
        step = ReadBuffer(piece.data(), part);
      if (!step)
        step = Seek(dataOffset + done);
      if (!step)
        step = writeAll(*this, piece.data(), part);
      done += part;
    }
    if (step)
      fail(wrapError(step, kWhere, -1, "Error copying the saved original"));
    else if (markEnd())
      fail(makeError(kWhere, -1, "Error writing the end marker"));
    return;
  }
  if (size == 0) {
    if (markEnd())
      fail(makeError(kWhere, -1, "Error writing the end marker"));
    else
      added.emplace(folded, Saved{dataOffset, 0, attributes, attributed});
    return;
  }
  KillPoints::reached("backup-entry-begun");
  PFileStream source;
  step = source.OpenFile(name.c_str(), kGenericRead, kShareRead, StreamOpenMode::kExisting);
  if (step) {
    fail(wrapError(step, kWhere, -1, "Error opening file"));
    return;
  }
  int64_t read = 0, written = 0;
  step = copyStream(this, &source, size, &read, &written, 32768);
  (void)source.Close(); // read only: a failed close loses nothing
  if (step) {
    fail(wrapError(step, kWhere, -1, "Error copying stream"));
    return;
  }
  if (read != size || written != size) {
    fail(makeError(kWhere, -1, "Copy stream mismatch: wanted %i bytes, read %i, written %i", static_cast<int>(size),
                   static_cast<int>(read), static_cast<int>(written)));
    return;
  }
  KillPoints::reached("backup-entry-copied");
  // Each entry reaches the disk, with the end marker behind it, before its file is replaced.
  if (markEnd())
    fail(makeError(kWhere, -1, "Error writing the end marker"));
  else
    added.emplace(folded, Saved{dataOffset, size, attributes, attributed});
}

bool BackupFile::holds(const char *path) const { return path && added.count(foldedPathName(wideString(path))) > 0; }

int BackupFile::close() {
  int result = 0;
  if (mode == 2 && IsOpen()) {
    static const char kEndMarker[3] = {1, 0, 0};
    // Truncate drops what a failed entry left behind the marker.
    if (writeAll(*this, kEndMarker, sizeof kEndMarker) || Truncate() || Flush())
      result = -1;
  }
  if (IsOpen() && Close())
    result = -1;
  mode = 0;
  failed = 0;
  headerCut = false;
  return result;
}

bool BackupFile::holdsNoEntry(const char *path) {
  static const char kEndMarker[3] = {1, 0, 0};
  UniqueFile file(path ? InstallerFileUtils::openFile(path, "rb") : nullptr);
  if (!file)
    return false;
  char bytes[kHeaderSize + sizeof kEndMarker + 1];
  size_t got = fread(bytes, 1, sizeof bytes, file.get());
  bool read = ferror(file.get()) == 0;
  file.reset();
  std::string empty(kHeaderLine, kHeaderSize);
  empty.append(kEndMarker, sizeof kEndMarker);
  return read && got <= empty.size() && memcmp(bytes, empty.data(), got) == 0;
}

bool BackupFile::isBackupFile(const char *path) {
  if (!path)
    return false;
  UniqueFile file(InstallerFileUtils::openFile(path, "rb"));
  if (!file)
    return false;
  char line[512] = "";
  bool read = fgets(line, sizeof line, file.get()) != nullptr;
  return read && strncmp(line, kHeaderLine, sizeof kHeaderLine - 1) == 0;
}

namespace {

// The checksum rule over a file; false when the file cannot be opened or read to its end.
bool checksumOfFile(const char *path, uint32_t &result) {
  result = 0;
  if (!path)
    return false;
  UniqueFile file(InstallerFileUtils::openFile(path, "rb"));
  if (!file)
    return false;
  std::vector<unsigned char> chunk(32768);
  uint64_t size = 0;
  uint32_t checksum = 0;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
    size += got;
    size_t whole = got - got % 4;
    for (size_t i = 0; i < whole; i += 4)
      checksum ^= static_cast<uint32_t>(chunk[i]) | static_cast<uint32_t>(chunk[i + 1]) << 8 |
                  static_cast<uint32_t>(chunk[i + 2]) << 16 | static_cast<uint32_t>(chunk[i + 3]) << 24;
    for (size_t i = whole; i < got; ++i)
      checksum ^= chunk[i];
  }
  bool read = ferror(file.get()) == 0;
  result = checksum ^ static_cast<uint32_t>(size);
  return read;
}

// Whether the file holds exactly these bytes; false when it cannot be read.
bool holdsBytes(const char *path, const char *data, int64_t size) {
  UniqueFile file(InstallerFileUtils::openFile(path, "rb"));
  if (!file)
    return false;
  std::vector<char> chunk(32768);
  int64_t at = 0;
  bool same = true;
  size_t got;
  while (same && (got = fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
    same = at + static_cast<int64_t>(got) <= size && memcmp(chunk.data(), data + at, got) == 0;
    at += static_cast<int64_t>(got);
  }
  return same && ferror(file.get()) == 0 && at == size;
}

} // namespace

uint32_t BackupFile::computeChecksum(const char *path) {
  uint32_t checksum = 0;
  return checksumOfFile(path, checksum) ? checksum : 0;
}

bool BackupFile::computeChecksum(const char *path, uint32_t &checksum) { return checksumOfFile(path, checksum); }

uint32_t BackupFile::computeChecksum(const void *data, int64_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  uint32_t checksum = static_cast<uint32_t>(size);
  if (!bytes || size <= 0)
    return checksum;
  int64_t whole = size - size % 4;
  for (int64_t i = 0; i < whole; i += 4)
    checksum ^= static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
  for (int64_t i = whole; i < size; ++i)
    checksum ^= bytes[i];
  return checksum;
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

} // namespace

int BackupFile::restoreFiles(PConsole *log, InstallerUI *ui, DetailsLog *details, std::vector<std::string> *targets) {
  if (mode != 1)
    return -1;
  if (headerCut) {
    if (log)
      log->Print("The backup ends inside its header: it holds no saved file");
    return 0;
  }
  ui->setProgress(0);
  int64_t total = GetSize();
  if (total < 0 || Seek(0))
    return -1;
  // The whole file is read first, so that the entries are walked over bytes in memory.
  std::vector<char> bytes(static_cast<size_t>(total));
  for (int64_t at = 0; at < total;) {
    int chunk = static_cast<int>(std::min<int64_t>(total - at, 1 << 24));
    if (ReadBuffer(bytes.data() + at, chunk))
      return -1;
    at += chunk;
  }
  int result = 0;
  int walkedEntries = 0;
  BackupWalkResult walk = walkBackupEntries(bytes.data(), bytes.size(), [&](const BackupEntry &entry) {
    const char *name = entry.name;
    if (targets)
      targets->emplace_back(name, entry.nameLength);
    const char *data = bytes.data() + entry.dataOffset;
    int64_t size = static_cast<int64_t>(entry.dataSize);
    bool flush = (walkedEntries++) % 32 == 31;
    ui->updateUI();
    const char *prefix = nullptr;
    std::string reason;
    if (!isRestorablePath(name) || (admitTarget && !admitTarget(name))) {
      if (log)
        log->Print("ERROR: Refusing to restore to a path that is not absolute or outside the installation: %s", name);
      prefix = "FAILED to restore ";
    } else {
      // A working copy that a killed restore of this target left goes first.
      std::string working = FilePlacement::restoreName(name);
      DWORD leftAttributes = GetFileAttributesW(wideString(working.c_str()).c_str());
      if (leftAttributes != INVALID_FILE_ATTRIBUTES && !(leftAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(wideString(working.c_str()).c_str());
      uint32_t current = 0;
      bool readable = checksumOfFile(name, current);
      bool exists = readable || GetFileAttributesW(wideString(name).c_str()) != INVALID_FILE_ATTRIBUTES;
      if (exists && !readable && !restoreAlways) {
        // Whether it changed since the installation cannot be told: it is neither overwritten
        // nor passed over silently.
        prefix = "FAILED to restore ";
        if (log)
          log->Print("ERROR: Could not read %s to compare it with its saved copy", name);
      } else if (exists && current != entry.checksum && !restoreAlways) {
        if (log)
          log->Print("Saved check sum different than existing one for %s; skipping", name);
        prefix = "Left ";
      } else if (restoreAlways && readable && current == computeChecksum(data, size) && holdsBytes(name, data, size)) {
        // Already as it was saved (a file that the removal could not take away): nothing to write.
        prefix = "Restore ";
        if (log)
          log->Print("Unchanged %s", name);
      } else {
        // Through a working file and one move: a failed restore leaves the installed file whole,
        // so that a later run can still restore it.
        KillPoints::reached("restore-entry");
        ErrorRef error;
        if (beforeRestore && !beforeRestore(name))
          error = makeError("BackupFile::restoreFiles", -1, "The file could not be saved before its restore");
        else
          error = FilePlacement::writeAtomically(name, working, data, size);
        if (error) {
          prefix = "FAILED to restore ";
          // The first link names what failed, the last the system's reason.
          const ErrorChain *last = error.get();
          while (last->cause)
            last = last->cause;
          reason = last->code > 0 ? systemErrorText(static_cast<unsigned long>(last->code), last->message, true).c_str()
                                  : last->message;
          if (log)
            log->Print("ERROR: FAILED to restore %s: %s", name, errorChainToString(error).c_str());
        } else {
          prefix = "Restore ";
          if (log)
            log->Print(size == 0 ? "Zero saved size for %s; creating blank file" : "Restored %s", name);
          // The original's attributes as they were saved (read-only, hidden, system, archive).
          const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
          DWORD attributes = entry.attributes & kept;
          if (entry.hasAttributes &&
              !SetFileAttributesW(wideString(name).c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) && log)
            log->Print("WARNING: Could not give %s its attributes back (%s)", name,
                       systemErrorText(GetLastError(), "<unknown>", true).c_str());
        }
      }
    }
    std::string text = std::string(prefix) + name + (reason.empty() ? "" : ": " + reason);
    if (prefix[0] == 'F') {
      result = 1;
      if (details)
        details->addLine(text.c_str());
    }
    ui->addDetailsText(text.c_str(), flush);
    int64_t at = static_cast<int64_t>(entry.dataOffset + entry.dataSize);
    ui->setProgress(total > 0 ? static_cast<int>((at * 100 + total - 1) / total) : 100);
    return true;
  });
  if (!walk.complete && acceptUnfinished && walk.unfinished) {
    if (log)
      log->Print("The last entry of the backup was not finished and is left out: %s", walk.reason.c_str());
  } else if (!walk.complete) {
    if (log)
      log->Print("ERROR: The backup file is damaged: %s", walk.reason.c_str());
    return -1;
  }
  ui->addDetailsText(nullptr, true);
  return result;
}

bool Wini::backupInstalledFiles(InstallerUI *ui, const char *backupPath, const char *dirsPath,
                                const char *actionLogPath) {
  UniqueFile actions(actionLogPath ? InstallerFileUtils::openFile(actionLogPath, "r") : nullptr);
  if (!actions)
    return false;
  BackupFile backup;
  // A backup that could not be made new (its name taken, a link planted there) saves nothing.
  if (backup.create(backupPath) != 0)
    return false;
  ui->setStatusText("Creating backup of old files, in case the installation fails");
  UniqueFile dirs(dirsPath ? InstallerFileUtils::openFile(dirsPath, "wx") : nullptr);
  if (!dirs) {
    backup.close();
    return false;
  }
  char line[kPathBufferSize];
  char path[kPathBufferSize];
  int total = 0;
  while (ActionLog::readLine(actions.get(), line, sizeof line)) {
    const ActionLog::RecordKind *kind = ActionLog::findRecordKind(line);
    if (kind && kind->keptByBackup)
      ++total;
    else if (ActionLog::isRecord(line, ActionLog::kDirectory) && ActionLog::copyField(line, 2, path, sizeof path))
      fprintf(dirs.get(), "%s\n", path);
  }
  dirs.reset();
  rewind(actions.get());
  ui->beginProgress();
  bool failedAddition = false;
  int k = 0;
  while (!failedAddition && ActionLog::readLine(actions.get(), line, sizeof line)) {
    const ActionLog::RecordKind *kind = ActionLog::findRecordKind(line);
    bool record = kind && kind->keptByBackup;
    if (record && ActionLog::copyField(line, 2, path, sizeof path)) {
      ++k;
      std::string text;
      if (!UniqueFile(InstallerFileUtils::openFile(path, "rb"))) {
        text = std::string("FAILED to back up ") + path + ": File does not exist";
        if (detailsLog)
          detailsLog->addLine(text.c_str());
      } else {
        ErrorRef error;
        backup.addFile(error, path, sizeof path, 0, false);
        if (!error && BackupFile::isBackupFile(path)) {
          // Another product's backup cannot go inside this one; a copy of it is kept aside.
          char copy[kPathBufferSize] = "";
          if (getPrivateFileName(copy, sizeof copy) != 0) {
            if (log)
              log->Print("ERROR: Obtaining temp filename for copying a backup file! (%s)", path);
          } else if (copyFile(path, copy)) {
            keepTemporaryCopy(path, copy);
          } else if (log) {
            log->Print("ERROR: Copying the backup file %s to %s failed", path, copy);
          }
        }
        if (error) {
          char reason[2048];
          errorChainToBuffer(error, reason, sizeof reason);
          text = std::string("FAILED to back up ") + path + ": " + reason;
          if (detailsLog)
            detailsLog->addLine(text.c_str());
          failedAddition = true;
        } else {
          text = std::string("Back up ") + path;
        }
      }
      ui->addDetailsText(text.c_str(), k % 32 == 31);
      ui->setProgress(static_cast<int>(ceilf(100.0f * static_cast<float>(k) / static_cast<float>(total))));
    }
    ui->processPendingEvents();
  }
  if (failedAddition) {
    static const char kStopped[] = "Error in backup: stopping proccess";
    if (detailsLog)
      detailsLog->addLine(kStopped);
    ui->addDetailsText(kStopped, true);
  }
  ui->addDetailsText(nullptr, true);
  backup.close();
  return !failedAddition;
}
