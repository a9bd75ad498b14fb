/*
 * Manages what an installer owns and connects its payload, variables and records to their callers.
 * Ownership of the details list depends on a flag, while embedded installers are deleted with
 * their parent. The abort message takes a path of its own: the main thread expands it and stores a
 * copy under a lock, and other threads read just that copy.
 */
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/Numbers.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextUtils.h"
#include "foundation/XmlDocumentCache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

void XmlDocumentCacheRef::share(const XmlDocumentCacheRef &other) {
  // Without this check, reset would drop the very reference about to be shared, and could delete
  // the cache.
  if (&other == this)
    return;
  reset();
  cache = other.cache;
  count = other.count;
  if (count)
    ++*count;
}

void XmlDocumentCacheRef::reset() {
  if (count) {
    // With two holders, the first reset takes the count from 2 to 1 and keeps the cache; the
    // second reaches 0 and deletes both.
    if (--*count <= 0) {
      delete cache;
      delete count;
    }
  }
  cache = nullptr;
  count = nullptr;
}

Installer::Installer() {
  detailsLog = new DetailsLog();
  diskSpaceEvaluator.setOwner(this);
}

Installer::~Installer() {
  if (ownsDetailsLog)
    delete detailsLog;
  detailsLog = nullptr;
  for (int i = 0; i < embeddedInstallers.count; ++i) {
    delete embeddedInstallers.items[i];
    embeddedInstallers.items[i] = nullptr;
  }
  closeActionLog();
}

void Installer::setLogConsole(PConsole *console, int level) {
  log = console ? console : nullConsole();
  debugLevel = level;
}

void Installer::setDetailsLog(DetailsLog *list) {
  // A list handed over earlier belongs to another installer, so only an own one is deleted before
  // the switch.
  if (ownsDetailsLog)
    delete detailsLog;
  detailsLog = list;
  ownsDetailsLog = false;
}

void Installer::releasePayloadData() {
  payload.freeBlobs();
  records.releaseFileSets();
}

int Installer::loadConfigurationFile(InstallerUI *ui) {
  char answerFile[kPathBufferSize] = "";
  // With an own action log the answer-file path stays empty.
  if (!hasOwnActionLog())
    getConfigFilePath(answerFile, sizeof answerFile);
  return variables.loadConfigurationFile(ui, ownActionLog(), answerFile);
}

// The pointer leads into a child installer and is valid only while this installer lives.
InstallerVariables *Installer::embeddedVariables(const char *alias) {
  int embedded = findEmbeddedInstallation(alias);
  return embedded >= 0 ? &embeddedInstallers.items[embedded]->variables : nullptr;
}

void Installer::runDefaultTriggers(DynArray<TriggerDesc> &triggers) { runTriggers(noFrontEnd(), 255, triggers); }

int Installer::setInstallerDir(const char *path) {
  if (!path)
    return 1;
  copyStringBounded(installerDir, path, sizeof installerDir);
  return 0;
}

int Installer::getInstallerDir(char *buffer, int size) {
  if (!buffer || size <= 0)
    return 1;
  if (installerDir[0]) {
    copyStringBounded(buffer, installerDir, size);
  } else {
    char directory[kPathBufferSize] = "";
    getProcessImageDir(directory, sizeof directory);
    copyStringBounded(buffer, directory, size);
  }
  return 0;
}

int parseUninstallFlags(const char *text) {
  if (!text || !*text)
    return 1;
  DynArray<SharedString> items;
  splitString(text, ';', items, 0);
  int flags = 0;
  for (int i = 0; i < items.count; ++i) {
    const char *item = items.items[i].c_str();
    if (!item || !*item)
      continue;
    // "None" overrides the whole list: "Cleanup;None" gives 0, while "Uninstall;Cleanup" gives 3.
    // Unknown words add no bit.
    if (_stricmp(item, "None") == 0)
      return 0;
    if (_stricmp(item, "Uninstall") == 0)
      flags |= 1;
    else if (_stricmp(item, "Cleanup") == 0)
      flags |= 2;
  }
  return flags;
}

ErrorRef Installer::decompressAlias(const char *alias, AliasData &out, uint8_t *digest) {
  out.reset();
  ErrorRef error;
  int64_t size = 0;
  char *buffer = nullptr;
  payload.decompressFile(error, alias, &size, &buffer, digest);
  // On failure a partly filled buffer is freed here and the output stays reset; on success the
  // output takes the buffer.
  if (error) {
    free(buffer);
    return error;
  }
  out.data = reinterpret_cast<unsigned char *>(buffer);
  out.size = size;
  return ErrorRef();
}

ErrorRef Installer::GetAliasData(const char *alias, AliasData &out) { return decompressAlias(alias, out, nullptr); }

SharedString Installer::cleanupLogFile() {
  // The platform's path is asked for only while none is set, so one given through
  // setCleanupLogPath wins.
  if (!cleanupLog.path.c_str())
    cleanupLog.setPath(getCleanupLogPath().c_str());
  return cleanupLog.path;
}

void Installer::publishAbortMessage() {
  SharedString message;
  int skip = 0;
  // Read once, so that the text, the skip result and the published state all describe the same
  // state.
  int current = state;
  getAbortMessage(message, current, &skip);
  // Locked only after the expansion, so a reading thread waits just for the copy.
  std::lock_guard<std::mutex> guard(publishedAbortLock);
  publishedAbortText = message.c_str() ? message.c_str() : "";
  publishedAbortSkip = skip;
  publishedState = current;
}

int Installer::getPublishedAbortMessage(std::string &message, int *skip) {
  std::lock_guard<std::mutex> guard(publishedAbortLock);
  message = publishedAbortText;
  if (skip)
    *skip = publishedAbortSkip;
  // Read while the lock is still held, so the state matches the message returned with it.
  return publishedState;
}
