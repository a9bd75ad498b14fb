/*
 * Carries out the installer's work on Windows: registry reads, a file lock, temporary names, the
 * help address, and the action log path of an installed application. Registry and system directory
 * requests go straight to their own modules, while the naming, the lock and the search of the
 * uninstall command are worked out here. The lock and the configuration path stay in the object
 * between calls. Success is 0 in some methods and true or 1 in others.
 */
#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/PrivateFiles.h"
#include "foundation/SharedString.h"
#include "foundation/TextEncoding.h"
#include "foundation/ThreadManager.h"
#include "foundation/WinApi.h"
#include "windows/SystemDirsCollection.h"
#include "windows/WinRegistryOperations.h"

#include <shellapi.h>

#include <cstring>
#include <memory>
#include <string>

const wchar_t *const kUninstallKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

namespace {

// Counts the temporary names; plain, the installer names files from one thread.
unsigned tempNameCounter = 0;

} // namespace

Wini::Wini(int debugLevel, int guiValue, int ignoreErrorsValue)
    : startDebugLevel(debugLevel), guiEnabled(guiValue), ignoreErrors(ignoreErrorsValue) {}

// Threads are ended before their manager is deleted, and while the members of this object still
// exist.
Wini::~Wini() {
  if (threadManager) {
    threadManager->terminateThreads(true);
    delete threadManager;
    threadManager = nullptr;
  }
}

// A key path such as Software\Foo* is expanded over the existing subkeys; a path without '*' is
// read directly, and preferredKey then plays no part. Both ways use the 64-bit view.
int Wini::readRegistryValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                            const char *preferredKey) {
  if (keyPath && strchr(keyPath, '*'))
    return WinRegistryOperations::findMatchingValue(rootName, keyPath, valueName, buffer, size, preferredKey, '*',
                                                    false);
  return WinRegistryOperations::readValue(rootName, keyPath, valueName, buffer, size, false);
}

void Wini::readRegistryMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                             const char *matchKey, const char *valueName, const char *matchValueName,
                             const char *matchValue) {
  WinRegistryOperations::getWinRegStrMatch(error, out, rootName, keyPath, matchKey, valueName, matchValueName,
                                           matchValue);
}

void Wini::getSystemDirectory(ErrorRef &error, const char *id, SharedString &path) {
  SystemDirsCollection::getInstance().getDirectory(error, id, path, 0);
}

bool Wini::lockFile(const char *path) {
  WideNarrowString wide(path);
  // The new file is opened before reset closes the old handle, and a failed open still gives up
  // the earlier lock. While the handle is held, others can open the file for reading but not for
  // writing or deletion.
  fileLock.reset(wide.wide() ? CreateFileW(wide.wide(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)
                             : INVALID_HANDLE_VALUE);
  return fileLock.valid();
}

int Wini::getTempFileName(char *buffer, int size) {
  wchar_t folder[520];
  if (GetTempPathW(520, folder) == 0)
    return -1;
  // With a non-zero unique number Windows only builds the name: nothing is created. The number
  // mixes this process's id into the counter so that installers running side by side in one temp
  // folder never share a name, and a name already taken (say, left over) is passed over.
  const unsigned processPart = (GetCurrentProcessId() >> 2) & 0xfff;
  wchar_t name[MAX_PATH + 1];
  for (unsigned attempt = 0;; ++attempt) {
    // 65536 consecutive counter values yield each 16-bit number once, so by this point every
    // possible name has been tried.
    if (attempt > 0xffff)
      return -1;
    ++tempNameCounter;
    // The counter's low four bits become the top digit and the rest is mixed into the process
    // part: 0x123 with counter 0x25 gives 0x121 | 0x5000 = 0x5121, hence ksi5121.tmp, as Windows
    // uses three prefix characters.
    unsigned unique = ((processPart ^ (tempNameCounter >> 4)) & 0xfff) | (tempNameCounter & 0xf) << 12;
    // Zero would make Windows choose a number itself and create the file.
    if ((unique & 0xffff) == 0)
      continue;
    if (GetTempFileNameW(folder, L"ksinstall", unique & 0xffff, name) == 0)
      return -1;
    if (GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES)
      break;
  }
  WideNarrowString text(name);
  if (!buffer || size <= 0 || !text.narrow())
    return -1;
  copyStringBounded(buffer, text.narrow(), size);
  return 0;
}

int Wini::getPrivateFileName(char *buffer, int size) {
  std::string name;
  // A name that does not fit with its terminator is refused, not cut: size 10 takes at most 9
  // characters.
  if (!buffer || size <= 0 || !PrivateFiles::newFileName(name) || name.size() >= static_cast<size_t>(size))
    return -1;
  copyStringBounded(buffer, name.c_str(), size);
  return 0;
}

int Wini::openHelpUrl(InstallerUI *ui) {
  (void)ui;
  char url[4096];
  if (getInstallHelpURL(url, sizeof url) != 0) {
    log->Print("WARNING: No help url is specified in the installation!");
    return 0;
  }
  // The same rules as every document: web and mail addresses, or a file of the installation.
  ErrorRef error;
  runProgram(error, url, nullptr, 1, nullptr, noFrontEnd(), 100, nullptr, nullptr);
  return error ? 0 : 1;
}

bool Wini::getApplicationActionLogPath(const char *applicationName, char *buffer, int size) {
  if (!applicationName || !buffer)
    return false;
  char command[4096];
  if (!readUninstallString(applicationName, command, sizeof command, 0))
    return false;
  // The opening quote belongs to the marker, so for -uninstall="C:\App\a.log" the path starts
  // right after the match and ends before the next quote.
  static const char kOption[] = "-uninstall=\"";
  const char *marker = strstr(command, kOption);
  if (!marker)
    return false;
  const char *start = marker + strlen(kOption);
  const char *end = strchr(start, '"');
  // Without a closing quote the path runs to the end of the command.
  std::string value = end ? std::string(start, static_cast<size_t>(end - start)) : std::string(start);
  copyStringBounded(buffer, value.c_str(), size);
  return true;
}

void Wini::setConfigFilePath(const char *path) {
  if (path)
    copyStringBounded(configFilePath, path, sizeof configFilePath);
}

// Gives true even when there is no buffer to fill.
bool Wini::getConfigFilePath(char *buffer, int size) {
  if (buffer && size > 0)
    copyStringBounded(buffer, configFilePath, size);
  return true;
}

void Wini::createEmbeddedInstaller(ErrorRef &error, const InMemoryInstallationEntry &entry) {
  // The child starts with this installer's three settings and is destroyed on return unless the
  // call below takes it over.
  std::unique_ptr<Installer> child(new Wini(startDebugLevel, guiEnabled, ignoreErrors));
  commonInitEmbeddedInstaller(error, child, entry, 0);
}
