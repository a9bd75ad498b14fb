/*
 * Gives tests folders of their own and the means to fill, read, list and remove them. A
 * ScratchFolder creates its directory on construction and hands it to removeTree on destruction.
 * The log reader and the folder listing both get their bytes through readWholeFile, so a file that
 * cannot be opened counts there as empty. Paths are UTF-8 at the interface, except in removeTree,
 * and are converted for the wide Windows calls.
 */
#include "tests/support/ScratchFolder.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace testsupport {

namespace {

// The length -1 makes the count include the closing null, which the last resize drops: "abc" gives
// n = 4 and a string of 3. A failed conversion gives an empty string.
std::wstring toWide(const std::string &text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return out;
}

std::string toNarrow(const std::wstring &text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return out;
}

} // namespace

// Empties the folder depth first, since RemoveDirectoryW takes only an empty one. Failures are
// passed over, so one locked file does not keep the rest from going.
void removeTree(const std::wstring &folder) {
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search) {
    do {
      std::wstring name = found.cFileName;
      // Following "." would recurse without end, and ".." would delete the parent's content.
      if (name == L"." || name == L"..")
        continue;
      std::wstring child = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(child);
      } else {
        // DeleteFileW refuses a read-only file, so its attributes are cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search.get(), &found));
    search.reset(); // an open search would keep the folder
  }
  RemoveDirectoryW(folder.c_str());
}

// CreateDirectoryW fails on a name that exists, so success means that the folder is new and ours.
// The counter gives each try a new name, even within one clock tick. After 100 failures path_
// stays empty, which callers can check through path().
ScratchFolder::ScratchFolder(Place place) {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring base = n > 0 ? std::wstring(temp, n) : std::wstring(L".\\");
  if (place == Place::OutsideProfile) {
    // Where only administrators may write on Windows (the installer's Wine rule agrees).
    base = L"C:\\quirn-tests\\";
    // The result is ignored because the folder may be there from an earlier run; the destructor
    // removes only the folder made below it.
    CreateDirectoryW(L"C:\\quirn-tests", nullptr);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[96];
    swprintf(name, 96, L"quirn_test_%lu_%lu_%d", GetCurrentProcessId(), GetTickCount(), counter++);
    std::wstring candidate = base + name;
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = toNarrow(candidate);
      return;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  // With an empty path, removeTree would search "\*", the root of the current drive.
  if (!path_.empty())
    removeTree(toWide(path_));
}

std::string ScratchFolder::file(const std::string &name) const { return path_ + "\\" + name; }

std::string readDebugLogs(const std::string &folder) {
  std::vector<std::pair<ULONGLONG, std::wstring>> logs;
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((toWide(folder) + L"\\installer_debug*.log").c_str(), &found));
  if (search) {
    do {
      ULONGLONG created =
          (static_cast<ULONGLONG>(found.ftCreationTime.dwHighDateTime) << 32) | found.ftCreationTime.dwLowDateTime;
      logs.emplace_back(created, found.cFileName);
    } while (FindNextFileW(search.get(), &found));
  }
  // Pairs sort by creation time first, then by name where the times are equal.
  std::sort(logs.begin(), logs.end());
  std::string text;
  for (const auto &log : logs)
    text += readWholeFile(folder + "\\" + toNarrow(log.second));
  return text;
}

std::string readWholeFile(const std::string &path) {
  // Sharing for writing lets a file be read while another process still has it open to write.
  UniqueFileHandle h(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h)
    return std::string();
  std::string content;
  std::vector<char> chunk(65536);
  DWORD got = 0;
  while (ReadFile(h.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0)
    content.append(chunk.data(), got);
  return content;
}

// The file is emptied on opening, so a failed write does not leave the old content. A short write
// counts as failure.
bool writeWholeFile(const std::string &path, const std::string &content) {
  UniqueFileHandle h(
      CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h)
    return false;
  DWORD put = 0;
  BOOL ok = WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
  return ok && put == content.size();
}

namespace {

// The prefix carries the path relative to the first root: a file a.txt in sub gives the keys
// "sub\" and "sub\a.txt". The folder's own key makes an empty folder show up too.
void addContents(const std::string &root, const std::string &prefix, std::map<std::string, std::string> &out) {
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(toWide(root + "\\*").c_str(), &found));
  if (!search)
    return;
  do {
    std::string name = toNarrow(found.cFileName);
    if (name == "." || name == "..")
      continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out[prefix + name + "\\"] = "";
      addContents(root + "\\" + name, prefix + name + "\\", out);
    } else {
      out[prefix + name] = readWholeFile(root + "\\" + name);
    }
  } while (FindNextFileW(search.get(), &found));
}

} // namespace

std::map<std::string, std::string> folderContents(const std::string &root) {
  std::map<std::string, std::string> out;
  addContents(root, "", out);
  return out;
}

bool makeJunction(const std::string &link, const std::string &target, unsigned long *code) {
  unsigned long ignored = 0;
  unsigned long &reason = code ? *code : ignored;
  std::wstring folder = toWide(link);
  // A link that already exists fails here and is left untouched; the later failures remove the
  // folder made here.
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    reason = GetLastError();
    return false;
  }
  // Opening a directory needs the backup flag; the other flag opens the folder itself rather than
  // what a reparse point leads to.
  UniqueFileHandle handle(CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    reason = GetLastError();
    RemoveDirectoryW(folder.c_str());
    return false;
  }
  std::wstring print = toWide(target);
  print.resize(wcslen(print.c_str()));
  std::wstring substitute = L"\\??\\" + print;
  // The mount-point layout: tag, data length, reserved, then the two names' offsets and lengths.
  std::vector<BYTE> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t value) {
    WORD word = static_cast<WORD>(value);
    memcpy(buffer.data() + at, &word, 2);
  };
  DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  memcpy(buffer.data(), &tag, 4);
  // The length leaves out the 8-byte header. For C:\t the names have 8 and 4 characters: the
  // buffer is 44 bytes, this length 36, and the print name starts 18 bytes after the first name,
  // past its null. The name lengths, 16 and 8 bytes, leave the nulls out.
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
         (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  if (DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                      0, &returned, nullptr))
    return true;
  // The code is read before the cleanup calls can change it. The handle shares nothing, so it must
  // close before the folder can be removed.
  reason = GetLastError();
  handle.reset();
  RemoveDirectoryW(folder.c_str());
  return false;
}

} // namespace testsupport
