#include "foundation/IniFile.h"

#include "foundation/FileFaults.h"
#include "foundation/KillPoints.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueFile.h"
#include "foundation/WinApi.h"

#include <string>
#include <vector>

// The INI file functions over file names: the file's bytes out of and back into its encoding,
// and its rewrite through a working file that replaces it in one move.

namespace {

// The system's text for an error code, without its line end; a number when it has none.
std::string systemText(DWORD code) {
  wchar_t *text = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::wstring wide = length && text ? std::wstring(text, length) : std::wstring();
  if (text)
    LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty())
    return "error " + std::to_string(code);
  WideNarrowString converted(wide.c_str());
  return converted.narrow() ? converted.narrow() : "error " + std::to_string(code);
}

void tell(std::string *why, const std::string &text) {
  if (why)
    *why = text;
}

const char kUtf8Mark[] = "\xef\xbb\xbf";

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(const std::string &bytes) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) >
             0 ||
         bytes.empty();
}

bool isAscii(const std::string &bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

// UTF-16 units of the bytes after a mark, in the given byte order.
std::wstring unitsOf(const std::string &bytes, size_t start, bool bigEndian) {
  std::wstring units;
  units.reserve((bytes.size() - start) / 2);
  for (size_t at = start; at + 1 < bytes.size(); at += 2) {
    unsigned char first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
    units.push_back(static_cast<wchar_t>(bigEndian ? first << 8 | second : second << 8 | first));
  }
  return units;
}

std::string utf8Of(const std::wstring &units) {
  if (units.empty())
    return std::string();
  WideNarrowString converted(units.c_str());
  return converted.narrow() ? converted.narrow() : std::string();
}

// UTF-8 text in the ANSI code page; false when a character has no form there.
bool utf8ToAnsi(const std::string &text, std::string &bytes) {
  bytes.clear();
  if (text.empty())
    return true;
  std::wstring units = wideString(text.c_str());
  BOOL defaulted = FALSE;
  int count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units.data(), static_cast<int>(units.size()), nullptr,
                                  0, nullptr, &defaulted);
  if (count <= 0 || defaulted)
    return false;
  bytes.assign(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units.data(), static_cast<int>(units.size()), &bytes[0], count,
                      nullptr, &defaulted);
  return !defaulted;
}

// Takes the file's text into the lines (UTF-16 as UTF-8, byte text as it is); false with the
// reason.
bool decode(const std::string &bytes, IniFileLines &lines, std::string *why) {
  bool le = bytes.size() >= 2 && bytes[0] == '\xff' && bytes[1] == '\xfe';
  bool be = bytes.size() >= 2 && bytes[0] == '\xfe' && bytes[1] == '\xff';
  if (!le && !be) {
    if (lines.parse(bytes) != IniFileLines::kReadOk) {
      tell(why, "it holds NUL bytes and no UTF-16 mark");
      return false;
    }
    lines.encoding = lines.utf8Mark || (!isAscii(bytes) && isUtf8(bytes)) ? IniEncoding::Utf8 : IniEncoding::Ansi;
    return true;
  }
  if (bytes.size() % 2 != 0) {
    tell(why, "its UTF-16 text ends inside a character");
    return false;
  }
  std::wstring units = unitsOf(bytes, 2, be);
  if (units.find(L'\0') != std::wstring::npos || lines.parse(utf8Of(units)) != IniFileLines::kReadOk) {
    lines.clear();
    tell(why, "it holds a NUL character");
    return false;
  }
  lines.encoding = le ? IniEncoding::Utf16Le : IniEncoding::Utf16Be;
  // Lines that are not changed must be written back as they were.
  if (iniFileBytes(lines) != bytes) {
    lines.clear();
    tell(why, "its UTF-16 text would not be written back byte for byte");
    return false;
  }
  return true;
}

// Reads a whole file in binary into the lines; false with the reason.
bool loadLines(const char *file, IniFileLines &lines, std::string *why) {
  lines.clear();
  UniqueFile in(fopenUtf8(file, "rb"));
  if (!in) {
    tell(why, "it cannot be opened: " + systemText(GetLastError()));
    return false;
  }
  std::string bytes;
  bool failed = FileFaults::check(FileFaults::Operation::Read, file) == FileFaults::Fault::ReadError;
  char chunk[4096];
  size_t got;
  while (!failed && (got = fread(chunk, 1, sizeof chunk, in.get())) > 0)
    bytes.append(chunk, got);
  failed = failed || ferror(in.get()) != 0;
  in.reset();
  if (failed) {
    tell(why, "it cannot be read");
    return false;
  }
  return decode(bytes, lines, why);
}

enum class FileState { Missing, Present, Unusable };

FileState fileState(const std::wstring &path, std::string *why) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return FileState::Missing;
    tell(why, systemText(error));
    return FileState::Unusable;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    tell(why, "it is a folder");
    return FileState::Unusable;
  }
  return FileState::Present;
}

// Reads the file (a missing one counts as empty), applies the change to its lines and replaces it.
// The change gets whether the file is new.
template <typename Change> bool rewriteIniFile(const char *file, std::string *why, Change change) {
  if (!file || !*file) {
    tell(why, "no file is named");
    return false;
  }
  std::wstring target = wideString(file);
  FileState state = fileState(target, why);
  if (state == FileState::Unusable)
    return false;
  IniFileLines lines;
  // Only a missing file counts as empty: one that cannot be read is never overwritten.
  if (state == FileState::Present && !loadLines(file, lines, why))
    return false;
  // A new file is made as Windows makes it, in the ANSI code page.
  if (state == FileState::Missing)
    lines.encoding = IniEncoding::Ansi;
  if (!change(lines, state == FileState::Missing))
    return false;
  return replaceIniFile(file, iniFileBytes(lines), why);
}

// The change of lines in their file's form: the texts are as the lines hold them.
bool changeLines(IniFileLines &lines, const char *section, const char *key, const char *value, const char *beforeKey,
                 std::string *why) {
  if (applyIniChange(lines, section, key, value, beforeKey))
    return true;
  tell(why, "the changed line would be longer than 4095 characters");
  return false;
}

} // namespace

bool readIniFileLines(const char *file, IniFileLines &lines, std::string *why) {
  if (!file) {
    tell(why, "no file is named");
    return false;
  }
  return loadLines(file, lines, why);
}

std::string iniFileBytes(const IniFileLines &lines) {
  std::string text = lines.text();
  if (lines.encoding != IniEncoding::Utf16Le && lines.encoding != IniEncoding::Utf16Be)
    return text;
  const bool be = lines.encoding == IniEncoding::Utf16Be;
  std::string bytes = be ? "\xfe\xff" : "\xff\xfe";
  for (wchar_t unit : wideString(text.c_str())) {
    char high = static_cast<char>(static_cast<unsigned>(unit) >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += be ? high : low;
    bytes += be ? low : high;
  }
  return bytes;
}

bool iniTextsForLines(IniFileLines &lines, bool isNew, const std::vector<const char *> &texts,
                      std::vector<std::string> &out, std::string *why) {
  out.assign(texts.size(), std::string());
  for (size_t i = 0; i < texts.size(); ++i) {
    out[i] = texts[i] ? texts[i] : "";
    if (lines.encoding != IniEncoding::Ansi || isAscii(out[i]) || utf8ToAnsi(texts[i], out[i]))
      continue;
    if (!isNew) {
      tell(why, "\"" + std::string(texts[i]) + "\" has no form in the file's ANSI code page");
      return false;
    }
    // A new file takes the texts in UTF-8, with the mark that makes Windows' reader take them so.
    lines.encoding = IniEncoding::Utf8;
    lines.utf8Mark = true;
    for (size_t j = 0; j < texts.size(); ++j)
      out[j] = texts[j] ? texts[j] : "";
    return true;
  }
  return true;
}

// ".~qi" and a number, as the copy's working files are named, so that the uninstallation takes it
// for one; no working name of the copy is "0".
std::string iniWorkingName(const char *file) { return std::string(file ? file : "") + ".~qi0"; }

bool replaceIniFile(const char *file, const std::string &bytes, std::string *why) {
  if (!file || !*file) {
    tell(why, "no file is named");
    return false;
  }
  std::wstring target = wideString(file);
  std::string workingPath = iniWorkingName(file);
  std::wstring working = wideString(workingPath.c_str());
  // One that a killed run left goes first (it is never a file of the user's: the name is ours).
  DWORD left = GetFileAttributesW(working.c_str());
  if (left != INVALID_FILE_ATTRIBUTES && !(left & FILE_ATTRIBUTE_DIRECTORY))
    DeleteFileW(working.c_str());
  auto fail = [&](const std::string &text, bool made) {
    if (made)
      DeleteFileW(working.c_str());
    tell(why, text);
    return false;
  };
  if (FileFaults::check(FileFaults::Operation::Open, workingPath.c_str()) == FileFaults::Fault::SharingViolation)
    return fail("the working file " + workingPath + " cannot be made: " + systemText(ERROR_SHARING_VIOLATION), false);
  HANDLE handle = CreateFileW(working.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return fail("the working file " + workingPath + " cannot be made: " + systemText(GetLastError()), false);
  KillPoints::reached("ini-working-made");
  DWORD written = 0;
  FileFaults::Fault fault = FileFaults::check(FileFaults::Operation::Write, workingPath.c_str());
  bool ok = fault == FileFaults::Fault::None &&
            (bytes.empty() || (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                               written == bytes.size())) &&
            FlushFileBuffers(handle);
  DWORD code = fault == FileFaults::Fault::DiskFull ? ERROR_DISK_FULL : ok ? 0 : GetLastError();
  if (!CloseHandle(handle) && ok) {
    ok = false;
    code = GetLastError();
  }
  if (!ok)
    return fail(
        "the working file " + workingPath + " cannot be written: " + systemText(code ? code : ERROR_WRITE_FAULT), true);
  KillPoints::reached("ini-working-written");
  // Windows keeps a replaced file's attributes (a desktop.ini's hidden and system ones): the
  // working file takes them before it takes the file's place.
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & ~FILE_ATTRIBUTE_NORMAL) != 0)
    SetFileAttributesW(working.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (FileFaults::check(FileFaults::Operation::Rename, file) == FileFaults::Fault::RenameFailure)
    return fail("it cannot be replaced: " + systemText(ERROR_ACCESS_DENIED), true);
  if (!MoveFileExW(working.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail("it cannot be replaced: " + systemText(GetLastError()), true);
  // Under Wine the moved file keeps the working file's attributes; Windows gives it those too.
  if (attributes != INVALID_FILE_ATTRIBUTES && GetFileAttributesW(target.c_str()) != attributes)
    SetFileAttributesW(target.c_str(), attributes);
  return true;
}

int readIniString(const char *file, const char *section, const char *key, const char *defaultValue, char *out,
                  int size) {
  if (!file || !out)
    return 0;
  IniFileLines lines;
  if (!loadLines(file, lines, nullptr))
    return 0;
  return readIniStringFromLines(lines, section, key, defaultValue, out, size);
}

bool writeIniString(const char *file, const char *section, const char *key, const char *value, const char *beforeKey,
                    std::string *why) {
  if (!section) {
    tell(why, "no section is named");
    return false;
  }
  return rewriteIniFile(
      file, why, [&](IniFileLines &lines, bool) { return changeLines(lines, section, key, value, beforeKey, why); });
}

bool writeIniText(const char *file, const char *section, const char *key, const char *value, const char *beforeKey,
                  std::string *why) {
  if (!section) {
    tell(why, "no section is named");
    return false;
  }
  return rewriteIniFile(file, why, [&](IniFileLines &lines, bool isNew) {
    std::vector<std::string> texts;
    if (!iniTextsForLines(lines, isNew, {section, key, value, beforeKey}, texts, why))
      return false;
    return changeLines(lines, texts[0].c_str(), key ? texts[1].c_str() : nullptr, value ? texts[2].c_str() : nullptr,
                       beforeKey ? texts[3].c_str() : nullptr, why);
  });
}

bool removeIniKeyAndEmptySection(const char *file, const char *section, const char *key, std::string *why) {
  if (!section || !key) {
    tell(why, "no section or key is named");
    return false;
  }
  return rewriteIniFile(file, why,
                        [&](IniFileLines &lines, bool) { return applyIniRemovalWithSection(lines, section, key); });
}
