#include "windows/FilePlacement.h"

#include "engine/payload/PayloadStream.h"
#include "foundation/FileFaults.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/KillPoints.h"
#include "foundation/PStream.h"
#include "foundation/TextEncoding.h"
#include "foundation/ThreadManager.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <functional>
#include <vector>

namespace FilePlacement {

namespace {

// The path as GetFinalPathNameByHandleW gives it, without the "\\?\" prefix; separators unified.
std::wstring comparable(std::wstring path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0)
    path.erase(0, 4);
  if (path.compare(0, 4, L"UNC\\") == 0)
    path.replace(0, 4, L"\\\\");
  for (wchar_t &c : path)
    c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return path;
}

// The attributes of an open file and, with `links`, its number of names, without the volume
// lookup that GetFileInformationByHandle makes for its serial number (under Wine a trip to the
// mount manager for every file, which made the uninstallation of many files slow).
bool fileStanding(HANDLE file, DWORD &attributes, DWORD *links) {
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    return false;
  attributes = basic.FileAttributes;
  if (!links)
    return true;
  FILE_STANDARD_INFO standard = {};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
    return false;
  *links = standard.NumberOfLinks;
  return true;
}

} // namespace

namespace {

// Why the open file is not the one at `wanted`, as linkRefusal tells it; null when it is.
const char *linkRefusalOf(HANDLE file, const std::wstring &wanted, bool hardLinks) {
  DWORD attributes = 0, links = 1;
  if (!fileStanding(file, attributes, hardLinks ? &links : nullptr))
    return "cannot be examined";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return "is a link";
  if (hardLinks && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && links > 1)
    return "has another name (a hard link)";
  wchar_t full[1024];
  DWORD length = GetFullPathNameW(wanted.c_str(), 1024, full, nullptr);
  wchar_t final[1024];
  DWORD finalLength = GetFinalPathNameByHandleW(file, final, 1024, 0);
  if (length == 0 || length >= 1024 || finalLength == 0 || finalLength >= 1024)
    return nullptr;
  std::wstring given = comparable(std::wstring(full, length));
  if (given == comparable(std::wstring(final, finalLength)))
    return nullptr;
  wchar_t longName[1024];
  DWORD longLength = GetLongPathNameW(full, longName, 1024);
  if (longLength > 0 && longLength < 1024 &&
      comparable(std::wstring(longName, longLength)) == comparable(std::wstring(final, finalLength)))
    return nullptr;
  return "is reached through a link in its folders";
}

} // namespace

const char *linkRefusal(const char *path, bool hardLinks) {
  std::wstring wanted = wideString(path);
  UniqueFileHandle file(CreateFileW(wanted.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file ? linkRefusalOf(file.get(), wanted, hardLinks) : nullptr;
}

Removal removeUnlessLinked(const char *path, const char **why) {
  *why = nullptr;
  std::wstring wanted = wideString(path);
  UniqueFileHandle file(CreateFileW(wanted.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file)
    return Removal::kNotDone;
  if ((*why = linkRefusalOf(file.get(), wanted, false)) != nullptr)
    return Removal::kRefused;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
    return Removal::kNotDone;
  return Removal::kRemoved; // the file goes when its handle closes
}

namespace {

using NtCreateFileCall = LONG(NTAPI *)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// The folder at `path` open to list and traverse, held without delete sharing, once it is found
// to be a folder that linkRefusal admits; null otherwise.
HANDLE openCheckedFolder(const std::wstring &path) {
  HANDLE opened = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE)
    return nullptr;
  DWORD attributes = 0;
  if (!fileStanding(opened, attributes, nullptr) || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      linkRefusalOf(opened, path, false) != nullptr) {
    CloseHandle(opened);
    return nullptr;
  }
  return opened;
}

// Whether `leaf` names itself inside its folder: no "." or "..", no stream, wildcard or quote, no
// dot or blank at its end (which the folder's own name resolves otherwise).
bool isPlainLeaf(const std::wstring &leaf) {
  return !leaf.empty() && leaf != L"." && leaf != L".." && leaf.find_first_of(L":*?\"<>|") == std::wstring::npos &&
         leaf.back() != L'.' && leaf.back() != L' ';
}

// A function of ntdll by its name; null when the system has none.
template <typename Call> Call ntdllCall(const char *name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Call>(reinterpret_cast<void *>(GetProcAddress(ntdll, name))) : nullptr;
}

// NtCreateFile, which opens a name inside an open folder.
NtCreateFileCall ntCreateFile() {
  static const NtCreateFileCall create = ntdllCall<NtCreateFileCall>("NtCreateFile");
  return create;
}

// The system's error code of an NTSTATUS.
DWORD systemErrorOf(LONG status) {
  using Convert = ULONG(NTAPI *)(LONG);
  static const Convert convert = ntdllCall<Convert>("RtlNtStatusToDosError");
  return convert ? convert(status) : ERROR_GEN_FAILURE;
}

// Opens `leaf`, a name without separators, inside the open `folder`; the system's status.
LONG openInFolder(HANDLE folder, std::wstring leaf, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options,
                  HANDLE &file) {
  file = nullptr;
  const NtCreateFileCall create = ntCreateFile();
  if (!create || leaf.empty() || leaf.size() > 32767)
    return static_cast<LONG>(0xC0000002L); // STATUS_NOT_IMPLEMENTED
  UNICODE_STRING name;
  name.Buffer = &leaf[0];
  name.Length = name.MaximumLength = static_cast<USHORT>(leaf.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status = {};
  return create(&file, access, &object, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition, options, nullptr,
                0);
}

} // namespace

void FolderRemoval::release() {
  if (folder)
    CloseHandle(folder);
  folder = nullptr;
  folderName.clear();
}

Removal FolderRemoval::remove(const char *path) {
  std::wstring wanted = wideString(path);
  const size_t cut = wanted.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut < 3 || cut + 1 >= wanted.size())
    return Removal::kNotDone; // no folder below a root, or no name
  std::wstring leaf = wanted.substr(cut + 1), folderPart = wanted.substr(0, cut);
  // Any other name, or a drive's relative folder, the caller's way.
  if (!isPlainLeaf(leaf) || folderPart.back() == L':')
    return Removal::kNotDone;
  if (folderPart != folderName) {
    release();
    folderName = folderPart;
    folder = openCheckedFolder(folderPart);
  }
  if (!folder)
    return Removal::kNotDone;
  HANDLE file = nullptr;
  if (openInFolder(
          folder, leaf, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_DELETE_ON_CLOSE | FILE_SYNCHRONOUS_IO_NONALERT,
          file) < 0)
    return Removal::kNotDone;
  CloseHandle(file); // the file goes once no handle holds it
  return Removal::kRemoved;
}

namespace {

// Where the levels of a full path begin: behind "C:\", "\\server\share\" or their "\\?\" forms.
size_t firstLevel(const std::wstring &path) {
  size_t at = 0;
  bool unc = false;
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    at = 8;
    unc = true;
  } else if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) {
    at = 4;
  } else if (path.compare(0, 2, L"\\\\") == 0) {
    at = 2;
    unc = true;
  }
  if (!unc)
    return path.size() >= at + 3 && path[at + 1] == L':' ? at + 3 : path.size();
  // The server and the share are the root.
  for (int part = 0; part < 2 && at < path.size(); ++part) {
    size_t next = path.find(L'\\', at);
    at = next == std::wstring::npos ? path.size() : next + 1;
  }
  return at;
}

std::string narrowText(const std::wstring &text) {
  WideNarrowString converted(text.c_str());
  return converted.narrow() ? converted.narrow() : std::string();
}

} // namespace

std::string FolderLinks::find(const char *path) {
  wchar_t full[1024];
  DWORD length = GetFullPathNameW(wideString(path ? path : "").c_str(), 1024, full, nullptr);
  if (length == 0 || length >= 1024)
    return std::string();
  std::wstring whole(full, length);
  while (whole.size() > 3 && whole.back() == L'\\')
    whole.pop_back();
  for (size_t at = firstLevel(whole); at < whole.size();) {
    size_t end = whole.find(L'\\', at);
    if (end == std::wstring::npos)
      end = whole.size();
    std::wstring level = whole.substr(0, end);
    at = end + 1;
    std::wstring folded = foldedPathName(level);
    if (plain.count(folded))
      continue;
    UniqueFileHandle file(CreateFileW(level.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        break;
      // A level that cannot be examined is not taken for a plain one.
      DWORD attributes = GetFileAttributesW(level.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return narrowText(level);
      continue;
    }
    DWORD attributes = 0;
    if (fileStanding(file.get(), attributes, nullptr) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      std::string name = narrowText(level);
      if (!currentFileTrust().isProtected(file.get(), name.c_str()))
        return name;
      continue; // a link of the system's or the administrators': its target is not looked into
    }
    plain.insert(folded);
  }
  return std::string();
}

std::string followedLink(const char *path, FolderLinks *links) {
  FolderLinks own;
  std::string level = (links ? *links : own).find(path);
  if (!level.empty())
    return level + " is a link that ordinary users can change";
  UniqueFileHandle file(CreateFileW(wideString(path ? path : "").c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  DWORD attributes = 0, names = 1;
  if (file && fileStanding(file.get(), attributes, &names) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && names > 1)
    return std::string(path) + " has another name (a hard link)";
  return std::string();
}

namespace {

// The folder open with the rights its take-over needs (the take-ownership privilege helps where
// the administrators were given none), else only to read its access list.
UniqueFileHandle openFolderForTakeOver(const std::wstring &folder) {
  const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  UniqueFileHandle handle(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER, share, nullptr,
                                      OPEN_EXISTING, flags, nullptr));
  if (handle || GetLastError() != ERROR_ACCESS_DENIED)
    return handle;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    UniqueFileHandle owned(token);
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &privileges.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  handle.reset(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER, share, nullptr, OPEN_EXISTING, flags,
                           nullptr));
  if (!handle)
    handle.reset(CreateFileW(folder.c_str(), READ_CONTROL, share, nullptr, OPEN_EXISTING, flags, nullptr));
  return handle;
}

bool isInsideFolder(const std::wstring &path, std::wstring folder) {
  if (folder.empty())
    return false;
  if (folder.back() != L'\\')
    folder += L'\\';
  return path.size() >= folder.size() && foldedPathName(path.substr(0, folder.size())) == foldedPathName(folder);
}

// The users' own places: the profiles (the public one among them) and this run's temporary
// folder. A folder there is theirs, whatever its access list says.
bool inUsersPlace(const std::string &folder) {
  wchar_t full[1024];
  DWORD length = GetFullPathNameW(wideString(folder.c_str()).c_str(), 1024, full, nullptr);
  if (length == 0 || length >= 1024)
    return false;
  std::wstring path = std::wstring(full, length) + L"\\";
  std::vector<std::wstring> places;
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                   L"ProfilesDirectory", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS)
    places.push_back(value);
  for (const wchar_t *name : {L"USERPROFILE", L"PUBLIC"}) {
    length = GetEnvironmentVariableW(name, value, 1024);
    if (length > 0 && length < 1024)
      places.push_back(value);
  }
  length = GetTempPathW(1024, value);
  if (length > 0 && length < 1024)
    places.push_back(value);
  for (const std::wstring &place : places) {
    length = GetFullPathNameW(place.c_str(), 1024, full, nullptr);
    if (length > 3 && length < 1024 && isInsideFolder(path, std::wstring(full, length)))
      return true;
  }
  return false;
}

} // namespace

std::string admitFolder(const char *folder, FolderStanding &standing, FolderLinks *links,
                        std::vector<std::string> *takenOverAbove) {
  standing = FolderStanding::Missing;
  std::string name = folder ? folder : "";
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/'))
    name.pop_back();
  std::wstring wide = wideString(name.c_str());
  DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::string(); // what is in the way fails where the run makes the folder
  FolderLinks own;
  std::string link = (links ? *links : own).find(name.c_str());
  if (!link.empty())
    return "The folder " + name + " is reached through " + link +
           ", a link that ordinary users can change; the installation does not use it";
  // Only read at first: the rights of a take-over (and the privilege they may need) are asked
  // for only where one is due, not of every system folder that gets a file.
  UniqueFileHandle handle(CreateFileW(wide.c_str(), READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    SharedString reason = formatSystemError(GetLastError());
    return "The folder " + name + " cannot be examined: " + (reason.c_str() ? reason.c_str() : "");
  }
  FileTrust &trust = currentFileTrust();
  if (trust.isProtected(handle.get(), name.c_str())) {
    standing = FolderStanding::Protected;
    return std::string();
  }
  // In a place that ordinary users can change, the folder could be renamed away and replaced
  // whatever its own access: taking it over would protect nothing. A drive's root has no place
  // above it.
  size_t cut = name.find_last_of("\\/");
  std::string parent =
      cut == std::string::npos || name.size() <= 3 ? std::string() : name.substr(0, cut == 2 ? 3 : cut);
  UniqueFileHandle above(parent.empty() ? nullptr
                                        : CreateFileW(wideString(parent.c_str()).c_str(), READ_CONTROL,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  bool placeChangeable = !parent.empty() && (!above || !trust.isProtected(above.get(), parent.c_str()));
  if (placeChangeable && above && !inUsersPlace(parent) && trust.ownedByOrdinaryUser(above.get(), parent.c_str())) {
    FolderStanding upper = FolderStanding::Missing;
    std::string refusal = admitFolder(parent.c_str(), upper, links, takenOverAbove);
    if (!refusal.empty())
      return refusal;
    if (upper == FolderStanding::TakenOver) {
      if (takenOverAbove)
        takenOverAbove->push_back(parent);
      placeChangeable = !trust.isProtected(above.get(), parent.c_str());
    }
  }
  if (placeChangeable || inUsersPlace(name)) {
    standing = FolderStanding::UsersPlace;
    return std::string();
  }
  // The system's and the administrators' folders that users may change (C:\ProgramData,
  // C:\Windows\Temp, a drive's root) are so by their owner's leave; what others keep there is
  // not the installation's to re-permission.
  if (!trust.ownedByOrdinaryUser(handle.get(), name.c_str())) {
    standing = FolderStanding::Shared;
    return std::string();
  }
  // The folder taken over is the one examined: its place above is protected, so no one can have
  // put another in its stead, and the file identities say so.
  UniqueFileHandle writable = openFolderForTakeOver(wide);
  BY_HANDLE_FILE_INFORMATION examined = {}, opened = {};
  bool same = writable && GetFileInformationByHandle(handle.get(), &examined) &&
              GetFileInformationByHandle(writable.get(), &opened) &&
              examined.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
              examined.nFileIndexHigh == opened.nFileIndexHigh && examined.nFileIndexLow == opened.nFileIndexLow;
  if (!same || !trust.takeOver(writable.get(), name.c_str()) || !trust.isProtected(writable.get(), name.c_str()))
    return "The folder " + name +
           " can be changed by ordinary users and could not be made the administrators' own; the installation does "
           "not use it";
  standing = FolderStanding::TakenOver;
  return std::string();
}

ErrorRef createNew(PFileStream &stream, const char *path, int flags) {
  static const char kWhere[] = "FilePlacement::createNew";
  ErrorRef error = stream.Create(path, flags | kStreamCreateNew);
  if (error)
    return wrapError(error, kWhere, -1, "Could not create %s", path ? path : "");
  std::wstring wanted = wideString(path);
  wchar_t full[1024];
  DWORD length = GetFullPathNameW(wanted.c_str(), 1024, full, nullptr);
  wchar_t final[1024];
  DWORD finalLength = GetFinalPathNameByHandleW(static_cast<HANDLE>(stream.handle), final, 1024, 0);
  bool same = length > 0 && length < 1024 && finalLength > 0 && finalLength < 1024 &&
              comparable(std::wstring(full, length)) == comparable(std::wstring(final, finalLength));
  // Short (8.3) names in the given path are made long first; junctions and links are not
  // resolved by that, only by the handle's final path. A path that matched as given has none
  // to make long (the long-name walk looks up every folder of the path).
  if (!same && length > 0 && length < 1024) {
    wchar_t longName[1024];
    DWORD longLength = GetLongPathNameW(full, longName, 1024);
    if (longLength > 0 && longLength < 1024) {
      std::copy(longName, longName + longLength + 1, full);
      length = longLength;
    }
    same = finalLength > 0 && finalLength < 1024 &&
           comparable(std::wstring(full, length)) == comparable(std::wstring(final, finalLength));
  }
  if (!same) {
    (void)stream.Close(); // the refusal below is the error that counts
    DeleteFileW(wanted.c_str());
    return makeError(kWhere, -1, "%s was not created where it was named (a link in its folders?)", path);
  }
  return ErrorRef();
}

bool HeldFolder::hold(const std::string &path) {
  release();
  std::string wanted = path;
  while (wanted.size() > 3 && (wanted.back() == '\\' || wanted.back() == '/'))
    wanted.pop_back();
  folder = openCheckedFolder(wideString(wanted.c_str()));
  if (folder)
    name = wanted;
  return folder != nullptr;
}

void HeldFolder::release() {
  if (folder)
    CloseHandle(folder);
  folder = nullptr;
  name.clear();
}

ErrorRef HeldFolder::createNew(PFileStream &stream, const char *path, int flags) const {
  const std::string given = path ? path : "";
  const size_t cut = given.find_last_of("\\/");
  const std::wstring leaf = cut == std::string::npos ? std::wstring() : wideString(given.substr(cut + 1).c_str());
  // Only a plain name directly in the folder; anything else the way of its path.
  if (!folder || cut != name.size() || given.compare(0, cut, name) != 0 || !isPlainLeaf(leaf))
    return FilePlacement::createNew(stream, path, flags);
  static const char kWhere[] = "FilePlacement::createNew";
  DWORD code = 0;
  HANDLE file = nullptr;
  if (FileFaults::check(FileFaults::Operation::Open, path) == FileFaults::Fault::SharingViolation) {
    code = ERROR_SHARING_VIOLATION;
  } else {
    ULONG options = FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT;
    if (flags & kStreamWriteThrough)
      options |= FILE_WRITE_THROUGH;
    if (flags & kStreamSequentialScan)
      options |= FILE_SEQUENTIAL_ONLY;
    const ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE | FILE_READ_ATTRIBUTES |
                               ((flags & kStreamDeleteAccess) ? DELETE : 0);
    LONG status = openInFolder(folder, leaf, access, FILE_SHARE_READ, FILE_CREATE, options, file);
    if (status < 0) {
      code = systemErrorOf(status);
      file = nullptr;
    }
  }
  if (!file) {
    ErrorRef error = makeSystemError("PFileStream::Create", code);
    return wrapError(error, kWhere, -1, "Could not create %s", path);
  }
  stream.Adopt(file, path);
  return ErrorRef();
}

ErrorRef HeldFolder::createNewByPath(PFileStream &stream, const char *path, int flags) const {
  const std::string given = path ? path : "";
  const size_t cut = given.find_last_of("\\/");
  if (!folder || cut == std::string::npos || cut != name.size() || given.compare(0, cut, name) != 0 ||
      !isPlainLeaf(wideString(given.substr(cut + 1).c_str())))
    return FilePlacement::createNew(stream, path, flags);
  ErrorRef error = stream.Create(path, flags | kStreamCreateNew);
  return error ? wrapError(error, "FilePlacement::createNew", -1, "Could not create %s", path) : ErrorRef();
}

namespace {

// Renames the open file over `to` through its own handle (opened with delete access), which
// spares the reopen of a move by name. False when that did not work; the caller then moves it.
bool renameOpenFile(PFileStream &stream, const char *to) {
  wchar_t full[1024];
  DWORD length = GetFullPathNameW(wideString(to).c_str(), 1024, full, nullptr);
  if (length == 0 || length >= 1024)
    return false;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t));
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = length * sizeof(wchar_t);
  std::copy(full, full + length + 1, info->FileName);
  return SetFileInformationByHandle(static_cast<HANDLE>(stream.handle), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// Writes each piece at its place in the file, from whichever thread hands it over. Pieces that
// come in order on one thread are written where the last one ended, without an offset: under Wine
// a write at an offset costs a trip to the Wine server.
class PiecesToFile : public ContentSink {
public:
  PiecesToFile(PFileStream &stream, const std::function<ErrorRef()> &between, bool inOrder)
      : stream(stream), between(between), inOrder(inOrder) {}
  ErrorRef waiting() override { return between ? between() : ErrorRef(); }
  ErrorRef put(const ContentPiece &piece) override {
    for (int64_t at = 0; at < piece.size;) {
      int chunk = static_cast<int>(std::min<int64_t>(piece.size - at, 1 << 20));
      int written = 0;
      const bool next = inOrder && piece.offset + at == end.load();
      ErrorRef error = next ? stream.Write(piece.data + at, chunk, &written)
                            : stream.WriteAt(piece.offset + at, piece.data + at, chunk, &written);
      if (!error && written != chunk)
        error = makeError("FilePlacement::stage", -1, "%i of %i bytes written", written, chunk);
      if (error)
        return error;
      at += chunk;
      if (next)
        end.store(piece.offset + at);
    }
    const int64_t last = piece.offset + piece.size;
    for (int64_t seen = end.load(); last > seen && !end.compare_exchange_weak(seen, last);) {
    }
    return ErrorRef();
  }
  // Where the content written so far ends.
  int64_t length() const { return end.load(); }

private:
  PFileStream &stream;
  const std::function<ErrorRef()> &between;
  const bool inOrder;
  std::atomic<int64_t> end{0};
};

} // namespace

ErrorRef replace(const char *from, const char *to) {
  if (FileFaults::check(FileFaults::Operation::Rename, to) == FileFaults::Fault::RenameFailure)
    return makeSystemError("FilePlacement::replace", ERROR_ACCESS_DENIED, to);
  std::wstring source = wideString(from);
  std::wstring target = wideString(to);
  // Windows refuses to move over a read-only file: its attribute goes for the move (the backup
  // keeps it) and comes back when the move fails.
  DWORD attributes = GetFileAttributesW(target.c_str());
  bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                  (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly)
    SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    if (readOnly)
      SetFileAttributesW(target.c_str(), attributes);
    return makeSystemError("FilePlacement::replace", code, to);
  }
  return ErrorRef();
}

namespace {

// ".~qi", the process id, "-" and a number that no other working name of the process has.
std::string workingSuffix() {
  static std::atomic<unsigned> counter{0};
  return ".~qi" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

} // namespace

std::string workingName(const char *path) { return std::string(path ? path : "") + workingSuffix(); }

std::string stagingFolder(const std::string &directory) {
  std::string folder = directory;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
    folder += '\\';
  return folder + workingSuffix();
}

std::string workingName(const char *path, const std::string &folder) {
  std::string name = path ? path : "";
  name.erase(0, name.find_last_of("\\/") + 1);
  return folder + "\\" + name + workingSuffix();
}

std::string restoreName(const char *path) { return std::string(path ? path : "") + ".~qir"; }

ErrorRef stage(const std::string &working, ContentReader &reader, int64_t *length, const char *newPath, bool *renamed,
               const std::function<ErrorRef()> &between, const HeldFolder *in) {
  static const char kWhere[] = "FilePlacement::stage";
  const bool flush = newPath == nullptr;
  if (renamed)
    *renamed = false;
  PFileStream stream;
  const int flags = flush ? 0 : kStreamDeleteAccess;
  ErrorRef error = in ? in->createNew(stream, working.c_str(), flags) : createNew(stream, working.c_str(), flags);
  if (error)
    return wrapError(error, kWhere, -1, "Could not create the working file");
  PiecesToFile sink(stream, between, reader.handsOutInOrder());
  (void)reader.readInto(error, sink); // a failure is in `error`
  KillPoints::reached("working-written");
  if (!error && flush)
    error = stream.Flush();
  // A file that is not flushed is new: it takes its name through its own handle. A replacement
  // is moved, written through, by the caller.
  bool done = false;
  if (!error && !flush) {
    if (FileFaults::check(FileFaults::Operation::Rename, newPath) == FileFaults::Fault::RenameFailure)
      error = makeSystemError("FilePlacement::replace", ERROR_ACCESS_DENIED, newPath);
    else
      done = renameOpenFile(stream, newPath);
  }
  // Once renamed the file is whole and in place; its close only gives the handle back.
  ErrorRef closed = stream.Close();
  if (!error && !done)
    error = closed;
  if (error) {
    DeleteFileW(wideString(working.c_str()).c_str());
    return wrapError(error, kWhere, -1, "Could not write %s", working.c_str());
  }
  if (renamed)
    *renamed = done;
  *length = sink.length();
  return ErrorRef();
}

ErrorRef writeAtomically(const char *path, const std::string &working, const void *data, int64_t size, bool flush,
                         const HeldFolder *in) {
  static const char kWhere[] = "FilePlacement::writeAtomically";
  MemoryContentReader reader(static_cast<const uint8_t *>(data), size);
  int64_t length = 0;
  bool renamed = false;
  ErrorRef error = stage(working, reader, &length, flush ? nullptr : path, &renamed, {}, in);
  if (!error && !renamed) {
    error = replace(working.c_str(), path);
    if (error)
      DeleteFileW(wideString(working.c_str()).c_str());
  }
  if (error)
    return wrapError(error, kWhere, -1, "Could not write %s", path ? path : "");
  return ErrorRef();
}

ErrorRef writeNew(const char *path, const void *data, int64_t size, const HeldFolder *in) {
  static const char kWhere[] = "FilePlacement::writeNew";
  PFileStream stream;
  ErrorRef error = in ? in->createNewByPath(stream, path, 0) : createNew(stream, path, 0);
  if (error)
    return wrapError(error, kWhere, -1, "Could not write %s", path ? path : "");
  MemoryContentReader reader(static_cast<const uint8_t *>(data), size);
  PiecesToFile sink(stream, {}, reader.handsOutInOrder());
  (void)reader.readInto(error, sink); // a failure is in `error`
  KillPoints::reached("new-file-written");
  ErrorRef closed = stream.Close();
  if (!error)
    error = closed;
  if (error) {
    DeleteFileW(wideString(path).c_str());
    return wrapError(error, kWhere, -1, "Could not write %s", path ? path : "");
  }
  return ErrorRef();
}

namespace {

const char kFolderMarkSuffix[] = ".~qidir";

// The folder of a path: up to its last separator, which is left out; empty without one.
std::string folderOf(const std::string &path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Whether a folder of an absolute path is one a run may have made: below a drive's root or a
// share.
bool isMadeLevel(const std::string &level) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (level.size() >= 2 && separator(level[0]) && separator(level[1]))
    return std::count_if(level.begin(), level.end(), separator) >= 4;
  return level.size() > 3 && level[1] == ':' && separator(level[2]);
}

bool isFile(const std::string &path) {
  DWORD attributes = GetFileAttributesW(wideString(path.c_str()).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder a mark names, at most a path's length; empty when it cannot be read.
std::string markedFolder(const std::string &mark) {
  UniqueFileHandle file(CreateFileW(wideString(mark.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file)
    return std::string();
  char text[2048];
  DWORD read = 0;
  if (!ReadFile(file.get(), text, sizeof text, &read, nullptr) || read == sizeof text)
    return std::string();
  return std::string(text, read);
}

} // namespace

ErrorRef makeMarkedFolders(const char *path, int &levels, std::string &mark) {
  static const char kWhere[] = "FilePlacement::makeMarkedFolders";
  levels = 0;
  mark.clear();
  const std::string folder = folderOf(path ? path : "");
  int missing = InstallerFileUtils::missingParentDirectories(path);
  if (folder.empty() || missing == 0)
    return ErrorRef();
  std::string top = folder;
  for (int i = 1; i < missing && !folderOf(top).empty(); ++i)
    top = folderOf(top);
  const std::string name = top + kFolderMarkSuffix;
  {
    PFileStream stream;
    ErrorRef error = createNew(stream, name.c_str(), kStreamWriteThrough);
    int written = 0;
    if (!error)
      error = stream.Write(folder.data(), static_cast<int>(folder.size()), &written);
    ErrorRef closed = stream.Close();
    if (!error && closed)
      error = closed;
    if (error) {
      DeleteFileW(wideString(name.c_str()).c_str());
      return wrapError(error, kWhere, -1, "Could not mark the new folder %s", top.c_str());
    }
  }
  KillPoints::reached("folder-marked");
  if (InstallerFileUtils::createParentDirectories(path, &levels) != 0) {
    DWORD code = GetLastError();
    if (levels > 0)
      InstallerFileUtils::removeEmptyDirectories(folder.c_str());
    DeleteFileW(wideString(name.c_str()).c_str());
    levels = 0;
    return makeError(kWhere, static_cast<int>(code), "Could not create the folder %s", folder.c_str());
  }
  mark = name;
  KillPoints::reached("marked-folders-made");
  return ErrorRef();
}

ErrorRef removeMarkedFolders(const char *path, std::string &said) {
  static const char kWhere[] = "FilePlacement::removeMarkedFolders";
  said.clear();
  std::string top = folderOf(path ? path : "");
  for (; isMadeLevel(top) && !isFile(top + kFolderMarkSuffix); top = folderOf(top)) {
  }
  if (!isMadeLevel(top))
    return ErrorRef();
  const std::string mark = top + kFolderMarkSuffix;
  // Only folders at or below the marked level are taken; one that holds anything stays, and so do
  // the levels above it.
  std::string deepest = markedFolder(mark);
  const std::wstring foldedTop = foldedPathName(wideString(top.c_str()));
  const std::wstring foldedDeepest = foldedPathName(wideString(deepest.c_str()));
  bool inside = !deepest.empty() && foldedDeepest.compare(0, foldedTop.size(), foldedTop) == 0 &&
                (foldedDeepest.size() == foldedTop.size() || foldedDeepest[foldedTop.size()] == L'\\');
  std::string kept;
  int removed = 0;
  for (std::string level = inside ? deepest : std::string(); !level.empty() && kept.empty(); level = folderOf(level)) {
    // A link in a made folder's place is no folder the run made.
    if (const char *why = linkRefusal(level.c_str(), false)) {
      kept = level + " " + why + " and stays";
      break;
    }
    if (RemoveDirectoryW(wideString(level.c_str()).c_str()))
      ++removed;
    else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
      kept = level + " holds files and stays";
    if (level.size() <= top.size())
      break;
  }
  said = "The folders " + (inside ? deepest : top) + " that an interrupted run made for its working files are " +
         "recorded only by their mark " + mark + ": " +
         (removed > 0 ? std::to_string(removed) + " empty level(s) removed" : std::string("none of them is left")) +
         (kept.empty() ? "" : ", " + kept);
  if (!DeleteFileW(wideString(mark.c_str()).c_str()))
    return makeError(kWhere, static_cast<int>(GetLastError()), "Could not delete the mark %s", mark.c_str());
  return ErrorRef();
}

class Queue::Worker : public KUtils::ThreadProcedure {
public:
  void run(void *userData) override { static_cast<Queue *>(userData)->work(); }
  const char *getName() override { return "file placement"; }
};

Queue::Queue(int workers, size_t maxJobs, size_t maxBytes)
    : workerCount(std::max(1, workers)), maxJobs(std::max<size_t>(1, maxJobs)), maxBytes(maxBytes) {}

Queue::~Queue() {
  {
    std::unique_lock<std::mutex> lock(mutex);
    quit = true;
    workGiven.notify_all();
    jobsFinished.wait(lock, [this] { return running == 0; });
  }
  delete manager; // its workers are idle now and end at once
}

bool Queue::startWorkers() {
  if (manager)
    return running > 0;
  manager = KUtils::createThreadManager();
  for (int i = 0; manager && i < workerCount; ++i) {
    workers.push_back(std::make_unique<Worker>());
    ++running;
    if (manager->startOnThread(workers.back().get(), this, i) != 0)
      --running;
  }
  return running > 0;
}

bool Queue::hasRoomFor(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  return jobs.empty() || (jobs.size() < maxJobs && queuedBytes + bytes <= maxBytes);
}

bool Queue::give(std::unique_ptr<Job> &job) {
  std::unique_lock<std::mutex> lock(mutex);
  if (!startWorkers())
    return false;
  queuedBytes += job->bytes.size();
  jobs.push_back(std::move(job));
  if (idle > 0)
    workGiven.notify_one();
  return true;
}

size_t Queue::finishedAtFront() const {
  size_t count = 0;
  while (count < jobs.size() && jobs[count]->done)
    ++count;
  return count;
}

Queue::Jobs Queue::takeFinished(size_t least) {
  std::unique_lock<std::mutex> lock(mutex);
  least = std::min(least, jobs.size());
  if (finishedAtFront() < least) {
    wanted = least;
    jobsFinished.wait(lock, [&] { return finishedAtFront() >= least; });
    wanted = 0;
  }
  Jobs taken;
  for (size_t count = finishedAtFront(); count > 0; --count) {
    queuedBytes -= jobs.front()->bytes.size();
    taken.push_back(std::move(jobs.front()));
    jobs.pop_front();
    --next;
  }
  return taken;
}

size_t Queue::size() {
  std::lock_guard<std::mutex> lock(mutex);
  return jobs.size();
}

void Queue::work() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!quit || next < jobs.size()) {
    if (next >= jobs.size()) {
      ++idle;
      workGiven.wait(lock);
      --idle;
      continue;
    }
    Job *job = jobs[next++].get(); // stays: only takeFinished removes it, once it is done
    lock.unlock();
    const int64_t size = static_cast<int64_t>(job->bytes.size());
    ErrorRef error = job->atName
                         ? writeNew(job->path.c_str(), job->bytes.data(), size, job->in)
                         : writeAtomically(job->path.c_str(), job->working, job->bytes.data(), size, false, job->in);
    lock.lock();
    job->error = std::move(error);
    job->done = true;
    if (wanted > 0 && finishedAtFront() >= wanted)
      jobsFinished.notify_one();
  }
  --running;
  jobsFinished.notify_all();
}

} // namespace FilePlacement
