/*
 * Decides whether ordinary users could alter a file and keeps an accepted file open so that the
 * answer stays true while it is used. currentFileTrust picks the judge: one set by setFileTrust,
 * else the access list check on Windows or the location check under Wine. PinnedFile::pin opens
 * first and then judges the open handle, and read and openStream work on that same handle, so the
 * path is not looked up again between check and use. Failures to read security data count against
 * the file.
 */
#include "foundation/FileTrust.h"

#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Rights that let their holder change the content, delete the file or change who may.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | DELETE | WRITE_DAC |
                                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// SYSTEM, the administrators and TrustedInstaller: the only owners and writers that count as safe.
bool isTrustedSid(PSID sid) {
  if (!sid || !IsValidSid(sid))
    return false;
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
    return true;
  UniqueLocalMemory<> installer;
  // If the text form cannot be converted, the identity is refused like a stranger.
  if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", installer.put()))
    return false;
  return EqualSid(sid, installer.get()) != FALSE;
}

// Judges by owner and access list. The owner matters as much as the entries, because an owner may
// rewrite the list whatever it says.
class AclFileTrust : public FileTrust {
public:
  bool isProtected(void *file, const char *) override {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    // owner and dacl point into this block, so it must outlive their last use.
    UniqueLocalMemory<> descriptor;
    if (GetSecurityInfo(static_cast<HANDLE>(file), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl, nullptr,
                        descriptor.put()) != ERROR_SUCCESS)
      return false;
    // No DACL at all grants everyone everything.
    bool safe = isTrustedSid(owner) && dacl != nullptr;
    for (DWORD i = 0; safe && i < dacl->AceCount; ++i) {
      ACE_HEADER *header = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void **>(&header))) {
        safe = false;
        break;
      }
      // Such an entry only passes on to children and grants nothing on this object.
      if (header->AceFlags & INHERIT_ONLY_ACE)
        continue;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        ACCESS_ALLOWED_ACE *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        // SidStart is the first part of a SID stored inside the entry, so its address serves as
        // the SID. Read-only grants to anybody are accepted; one changing right for an outsider is
        // enough to refuse.
        if ((ace->Mask & kChangingRights) && !isTrustedSid(&ace->SidStart))
          safe = false;
      } else if (header->AceType != ACCESS_DENIED_ACE_TYPE && header->AceType != SYSTEM_AUDIT_ACE_TYPE) {
        // An allowing ACE of a kind not looked into could grant anything.
        safe = false;
      }
    }
    return safe;
  }
};

} // namespace

// Builds the owner and access list from a text description and puts both on the open folder. The
// users' mask 0x1200a9 shares no bit with kChangingRights, so a folder treated this way then
// passes AclFileTrust::isProtected.
bool FileTrust::takeOver(void *file, const char *) {
  // SYSTEM and the administrators change it, users read and run it; protected from what the
  // folder above would pass on.
  UniqueLocalMemory<> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, descriptor.put(),
          nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  // Both pointers lead into the descriptor, which therefore has to live until SetSecurityInfo
  // returns. A missing list is refused, since setting a null one would open the folder to
  // everyone.
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) || !present ||
      !GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted))
    return false;
  return SetSecurityInfo(static_cast<HANDLE>(file), SE_FILE_OBJECT,
                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// Looks at the owner alone; a false result says nothing about what the access list grants to
// others.
bool FileTrust::ownedByOrdinaryUser(void *file, const char *) {
  PSID owner = nullptr;
  UniqueLocalMemory<> descriptor;
  if (GetSecurityInfo(static_cast<HANDLE>(file), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, descriptor.put()) != ERROR_SUCCESS)
    return true;
  return !isTrustedSid(owner);
}

namespace {

// The closing separator lets isInside compare plain prefixes: "C:\Users\al\" does not match
// "C:\Users\alice\x", which "C:\Users\al" would.
std::wstring withSeparator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\')
    folder += L'\\';
  return folder;
}

std::wstring environmentFolder(const wchar_t *name) {
  wchar_t value[MAX_PATH * 2] = L"";
  DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  // A length of at least the buffer size is the size needed, not a filled buffer, so it is treated
  // like an unset variable. isInside matches nothing against the resulting empty folder.
  return length > 0 && length < MAX_PATH * 2 ? withSeparator(value) : std::wstring();
}

bool isInside(const std::wstring &path, const std::wstring &folder) {
  return !folder.empty() && path.size() >= folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

// Wine keeps no access control lists: every file belongs to the one user. The stand-in judges by
// place as a default Windows installation would: the profile, the public profile and the
// temporary folder are the user's; so is everything else there, except the uninstaller's
// private "keshuninst_" folder that this program runs from.
class WineLocationTrust : public FileTrust {
public:
  bool isProtected(void *, const char *path) override {
    wchar_t full[MAX_PATH * 4] = L"";
    std::wstring wide = wideString(path);
    // Made absolute first, so that relative names and ".." parts are judged by where they lead.
    DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4)
      return false;
    std::wstring target = full;
    wchar_t temp[MAX_PATH + 1] = L"";
    std::wstring tempFolder = GetTempPathW(MAX_PATH, temp) ? withSeparator(temp) : std::wstring();
    wchar_t image[MAX_PATH * 2] = L"";
    DWORD imageLength = GetModuleFileNameW(nullptr, image, MAX_PATH * 2);
    std::wstring own = imageLength > 0 && imageLength < MAX_PATH * 2 ? std::wstring(image) : std::wstring();
    // Cuts the program's path to its folder and keeps the separator; without any separator, npos +
    // 1 is 0 and the result is empty.
    own = own.substr(0, own.find_last_of(L'\\') + 1);
    // The folder must lie directly in the temporary folder. With "C:\T\" and "C:\T\keshuninst_1\"
    // the search from index 5 finds the separator at 17, the last of 18 characters; a deeper
    // folder has an earlier one. This test must precede the loop, which would refuse everything in
    // the temporary folder.
    if (isInside(own, tempFolder) && own.find(L'\\', tempFolder.size()) == own.size() - 1 &&
        _wcsnicmp(own.c_str() + tempFolder.size(), L"keshuninst_", 11) == 0 && isInside(target, own))
      return true;
    for (const std::wstring &folder : {environmentFolder(L"USERPROFILE"), environmentFolder(L"PUBLIC"), tempFolder})
      if (isInside(target, folder))
        return false;
    return true;
  }
  // Wine keeps no access lists: what it cannot show is not taken for done.
  bool takeOver(void *, const char *) override { return false; }
  bool ownedByOrdinaryUser(void *, const char *) override { return true; }
};

bool runsUnderWine() {
  // Wine's ntdll exports this function and the Windows one does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

FileTrust *chosenTrust = nullptr;

} // namespace

FileTrust &currentFileTrust() {
  static AclFileTrust acl;
  static WineLocationTrust wine;
  // Wine is looked for once, at the first call. chosenTrust is tested on each call, so
  // setFileTrust takes effect at once, and its object must live until it is replaced.
  static FileTrust *standard = runsUnderWine() ? static_cast<FileTrust *>(&wine) : &acl;
  return chosenTrust ? *chosenTrust : *standard;
}

void setFileTrust(FileTrust *trust) { chosenTrust = trust; }

// The folder is judged as well, because whoever can change it could put another file in place of
// this one. A bare name without a separator is refused, as it names no folder to judge.
bool isProtectedWithItsFolder(const char *path) {
  std::string file = path ? path : "";
  size_t cut = file.find_last_of("\\/");
  if (cut == std::string::npos)
    return false;
  // For "C:\x" the cut is 2 and the folder becomes "C:\", because "C:" alone means the current
  // directory of that drive.
  std::string folder = file.substr(0, cut == 2 ? 3 : cut);
  for (const std::string &name : {file, folder}) {
    // BACKUP_SEMANTICS is needed to open a folder at all, and OPEN_REPARSE_POINT opens a link
    // itself, so that its attribute shows below.
    UniqueFileHandle handle(CreateFileW(wideString(name.c_str()).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !currentFileTrust().isProtected(handle.get(), name.c_str()))
      return false;
  }
  return true;
}

ErrorRef PinnedFile::pin(const char *path, const char *what) {
  // The old file is let go first, so a failed pin leaves nothing pinned.
  release();
  std::wstring wide = wideString(path ? path : "");
  // No write or delete sharing: while the handle is open nobody can change, replace or rename it.
  UniqueFileHandle file(CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    // Taken at once, before building the message can change the last error.
    DWORD code = GetLastError();
    return makeError("PinnedFile::pin", static_cast<int>(code), "Unable to open the %s %s", what, path ? path : "");
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return makeError("PinnedFile::pin", -1, "The %s %s is a link or no file; it is not used", what, path ? path : "");
  }
  if (!currentFileTrust().isProtected(file.get(), path)) {
    return makeError("PinnedFile::pin", -1, "The %s %s can be changed by ordinary users; it is not used", what,
                     path ? path : "");
  }
  // Only a file that passed all checks reaches the member; on the earlier returns the local handle
  // closes itself.
  handle = file.release();
  return ErrorRef();
}

// Rewinds the handle each time, so repeated calls give the same content. A file longer than the
// limit is cut without an error: a limit of 100000 asks for 65536 bytes and then at most 34464.
// After a failed read, content keeps what arrived before it.
ErrorRef PinnedFile::read(std::string &content, size_t limit) const {
  content.clear();
  if (!handle)
    return makeError("PinnedFile::read", -1, "No file is pinned");
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(static_cast<HANDLE>(handle), start, nullptr, FILE_BEGIN))
    return makeError("PinnedFile::read", static_cast<int>(GetLastError()), "Unable to read the pinned file");
  char block[65536];
  while (content.size() < limit) {
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(sizeof block, limit - content.size()));
    DWORD count = 0;
    if (!ReadFile(static_cast<HANDLE>(handle), block, wanted, &count, nullptr))
      return makeError("PinnedFile::read", static_cast<int>(GetLastError()), "Unable to read the pinned file");
    if (count == 0)
      break;
    content.append(block, count);
  }
  return ErrorRef();
}

// The duplicate shares the file position with the pinned handle, so read() must not be mixed with
// a stream still in use. It also shares the open file itself, so the stream stays usable after
// release() and the ban on writing lasts until the stream is closed.
FILE *PinnedFile::openStream(bool text) const {
  HANDLE own = nullptr;
  if (!handle || !DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(handle), GetCurrentProcess(), &own, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS))
    return nullptr;
  UniqueFileHandle duplicate(own);
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(duplicate.get(), start, nullptr, FILE_BEGIN))
    return nullptr;
  int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(duplicate.get()), _O_RDONLY | (text ? _O_TEXT : _O_BINARY));
  if (descriptor == -1)
    return nullptr;
  (void)duplicate.release(); // the descriptor owns it now
  FILE *file = _fdopen(descriptor, text ? "r" : "rb");
  // Closing the descriptor closes the duplicate handle too.
  if (!file)
    _close(descriptor);
  return file;
}

void PinnedFile::release() {
  if (handle)
    CloseHandle(static_cast<HANDLE>(handle));
  // Cleared so that a second call, or the destructor after a call, does not close the handle
  // again.
  handle = nullptr;
}
