/*
 * Creates folders with random names whose access rights are set at creation, and hands out file
 * names inside one such folder per process. createFolder only supplies the temporary directory to
 * createFolderIn, which does the work. newFileName makes its folder on the first call, keeps the
 * path in `made` and tells the names apart by process id and `counter`; these two variables are
 * shared without a lock.
 */
#include "foundation/PrivateFiles.h"

#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <sddl.h>

#include <cstdlib>

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace PrivateFiles {

namespace {

// Only SYSTEM and administrators may write; everyone may read and run.
const wchar_t kFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;WD)";

std::string made;
unsigned counter = 0;

// RemoveDirectoryW refuses a folder that still has entries, so a file left behind keeps the folder
// in place.
void removeWhenEmpty() { RemoveDirectoryW(wideString(made.c_str()).c_str()); }

} // namespace

bool createFolder(const char *prefix, std::string &folder) {
  const char *temp = getTempDirectory();
  return temp && createFolderIn(temp, prefix, folder);
}

bool randomHex(int bytes, std::string &text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string random(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  // A count of zero or less ends here too, with `text` unchanged.
  if (random.empty() || !SystemFunction036(&random[0], static_cast<ULONG>(random.size())))
    return false;
  text.clear();
  for (char c : random) {
    unsigned char byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return true;
}

bool createFolderIn(const std::string &parent, const char *prefix, std::string &folder) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  if (parent.empty() || !prefix)
    return false;
  std::string temp = parent;
  if (temp.back() != '\\' && temp.back() != '/')
    temp += '\\';
  UniqueLocalMemory<> descriptor;
  // The descriptor is passed to CreateDirectoryW itself, so the folder never exists with the
  // rights it would inherit from its parent.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSddl, SDDL_REVISION_1, descriptor.put(), nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
  bool created = false;
  // Only a name that already exists earns another try; other errors would just repeat.
  for (int attempt = 0; attempt < 64 && !created; ++attempt) {
    unsigned char random[7];
    if (!SystemFunction036(random, sizeof random))
      break;
    folder = temp + prefix;
    // Byte 0 gives "a", 35 gives "9" and 36 starts again at "a".
    for (unsigned char c : random)
      folder += kAlphabet[c % 36];
    if (CreateDirectoryW(wideString(folder.c_str()).c_str(), &attributes))
      created = true;
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  descriptor.reset();
  if (created)
    folder += '\\';
  return created;
}

bool newFileName(std::string &name) {
  if (made.empty()) {
    std::string created;
    if (!createFolder("ksprivate_", created))
      return false;
    // Stored only after success, so a failed creation is tried again by the next call and the exit
    // handler is registered once.
    made = created;
    atexit(&removeWhenEmpty);
  }
  name = made + "ksprivate" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + ".tmp";
  return true;
}

const std::string &folder() { return made; }

} // namespace PrivateFiles
