#include "foundation/IniFile.h"

#include "foundation/FileFaults.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <string>

// The INI file functions over file names: reading through the run time, rewriting through a
// temporary file that replaces the old one.

namespace {

// Reads a whole file in binary; false when it cannot be opened, read or holds no byte text.
bool loadLines(const char *file, IniFileLines &lines) {
  FILE *in = fopenUtf8(file, "rb");
  if (!in)
    return false;
  if (FileFaults::check(FileFaults::Operation::Read, file) == FileFaults::Fault::ReadError) {
    fclose(in);
    return false;
  }
  int result = lines.read(in);
  fclose(in);
  return result == IniFileLines::kReadOk;
}

enum class FileState { Missing, Present, Unusable };

FileState fileState(const std::wstring &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileState::Missing : FileState::Unusable;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileState::Unusable : FileState::Present;
}

// Writes the lines to a new temporary file in the target's folder and puts it in the target's
// place, so that a failure at any point leaves the old file as it was.
bool replaceWithLines(const std::wstring &target, bool existed, const IniFileLines &lines) {
  wchar_t full[MAX_PATH * 4];
  wchar_t *namePart = nullptr;
  DWORD length = GetFullPathNameW(target.c_str(), MAX_PATH * 4, full, &namePart);
  if (length == 0 || length >= MAX_PATH * 4 || !namePart)
    return false;
  std::wstring folder(full, static_cast<size_t>(namePart - full));
  if (folder.empty())
    folder = L".";
  wchar_t temporary[MAX_PATH * 4];
  if (GetTempFileNameW(folder.c_str(), L"ini", 0, temporary) == 0)
    return false;
  WideNarrowString converted(temporary);
  const char *name = converted.narrow();
  FILE *out = FileFaults::check(FileFaults::Operation::Open, name) == FileFaults::Fault::SharingViolation
                  ? nullptr
                  : _wfopen(temporary, L"wb");
  bool ok = out != nullptr;
  // A failed or short write both leave the new file unfinished, and the target untouched.
  if (ok && FileFaults::check(FileFaults::Operation::Write, name) != FileFaults::Fault::None)
    ok = false;
  std::string text = ok ? lines.text() : std::string();
  if (ok)
    ok = fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out && fclose(out) != 0)
    ok = false;
  if (ok && FileFaults::check(FileFaults::Operation::Rename, name) == FileFaults::Fault::RenameFailure)
    ok = false;
  if (ok) {
    if (existed) {
      DWORD attributes = GetFileAttributesW(full);
      ok = ReplaceFileW(full, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
      // Windows keeps the replaced file's attributes; Wine gives it those of the new file.
      if (ok && attributes != INVALID_FILE_ATTRIBUTES && GetFileAttributesW(full) != attributes)
        SetFileAttributesW(full, attributes);
    } else
      ok = MoveFileExW(temporary, full, MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (!ok)
    DeleteFileW(temporary);
  return ok;
}

// Reads the file (a missing one counts as empty), applies the change to its lines and replaces it.
template <typename Change> bool rewriteIniFile(const char *file, Change change) {
  if (!file)
    return false;
  std::wstring target = wideString(file);
  if (target.empty())
    return false;
  FileState state = fileState(target);
  if (state == FileState::Unusable)
    return false;
  IniFileLines lines;
  // Only a missing file counts as empty: one that cannot be read is never overwritten.
  if (state == FileState::Present && !loadLines(file, lines))
    return false;
  if (!change(lines))
    return false;
  return replaceWithLines(target, state == FileState::Present, lines);
}

} // namespace

bool readIniFileLines(const char *file, IniFileLines &lines) { return file && loadLines(file, lines); }

int readIniString(const char *file, const char *section, const char *key, const char *defaultValue, char *out,
                  int size) {
  if (!file || !out)
    return 0;
  IniFileLines lines;
  if (!loadLines(file, lines))
    return 0;
  return readIniStringFromLines(lines, section, key, defaultValue, out, size);
}

bool writeIniString(const char *file, const char *section, const char *key, const char *value, const char *beforeKey) {
  return section && rewriteIniFile(file, [&](IniFileLines &lines) {
           return applyIniChange(lines, section, key, value, beforeKey);
         });
}

bool removeIniKeyAndEmptySection(const char *file, const char *section, const char *key) {
  return section && key &&
         rewriteIniFile(file, [&](IniFileLines &lines) { return applyIniRemovalWithSection(lines, section, key); });
}
