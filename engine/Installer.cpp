#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/Numbers.h"
#include "foundation/PStream.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextUtils.h"
#include "foundation/XmlDocumentCache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

void XmlDocumentCacheRef::share(const XmlDocumentCacheRef &other) {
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
    if (--*count <= 0) {
      delete cache;
      delete count;
    }
  }
  cache = nullptr;
  count = nullptr;
}

Installer::Installer() {
  fileSets.step = 0;
  fileSets.reserve(64);
  files.step = 0;
  files.reserve(256);
  dialogs.step = 16;
  detailsLog = new DetailsLog();
  conditionBuffer = static_cast<char *>(calloc(1, static_cast<size_t>(conditionBufferSize)));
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
  free(conditionBuffer);
  conditionBuffer = nullptr;
  if (actionLog)
    fclose(actionLog);
  actionLog = nullptr;
}

void Installer::setLogConsole(PConsole *console, int level) {
  log = console;
  debugLevel = level;
}

void Installer::setDetailsLog(DetailsLog *list) {
  if (ownsDetailsLog)
    delete detailsLog;
  detailsLog = list;
  ownsDetailsLog = false;
}

int Installer::confirmCancel(InstallerUI *ui) {
  if (!ui)
    return 0;
  int cancel = ui->confirmCancel();
  if (cancel)
    exitConfirmed = 1;
  return cancel;
}

void Installer::releasePayloadData() {
  payload.freeBlobs();
  fileSets.~DynArray();
  new (&fileSets) DynArray<FileSetDesc>();
  fileSets.step = 0;
  files.~DynArray();
  new (&files) DynArray<FileDesc>();
  files.step = 0;
}

int Installer::removeTemporaryFiles() {
  releasePayloadData();
  if (actionLog) {
    fclose(actionLog);
    actionLog = nullptr;
  }
  return 0;
}

int Installer::findVariableIndex(const char *variableName) const {
  if (!variableName)
    return -1;
  for (int i = variables.count - 1; i >= 0; --i)
    if (_strnicmp(variables.items[i].name, variableName, 1024) == 0)
      return i;
  return -1;
}

int Installer::setVariable(const char *variableName, const char *value) {
  if (!variableName || !*variableName)
    return -1;
  int index = findVariableIndex(variableName);
  if (index < 0) {
    variables.resize(variables.count + 1);
    index = variables.count - 1;
    variables.items[index] = InstallerVariable();
    copyStringBounded(variables.items[index].name, variableName, sizeof variables.items[index].name);
  }
  copyStringBounded(variables.items[index].value, value ? value : "", sizeof variables.items[index].value);
  return index;
}

void Installer::setControlVariable(int role, const char *value) {
  if (role < 0 || role >= kControlRoleCount || !controlVariableNames[role][0])
    return;
  setVariable(controlVariableNames[role], value);
}

// Copies the text; references are resolved once the variable language is in place.
int Installer::substituteVariables(const char *text, char *buffer, int size, bool) {
  if (!text || !*text)
    return 0;
  int needed = static_cast<int>(strlen(text)) + 1;
  if (buffer && size > 0)
    copyStringBounded(buffer, text, size);
  return needed;
}

int Installer::expandVariables(const char *text, SharedString &out, bool stopOnUndefined) {
  int needed = substituteVariables(text, nullptr, 0, stopOnUndefined);
  if (needed <= 0) {
    out.assign("");
    return 0;
  }
  out.reserve(needed, false);
  if (out.data())
    substituteVariables(text, out.data(), needed + 1, stopOnUndefined);
  return needed;
}

// Only the empty condition is decided here; the condition language comes with the variables.
int Installer::evaluateCondition(const char *condition) {
  if (!condition || !*condition)
    return 1;
  if (strcmp(condition, "1") == 0)
    return 1;
  if (strcmp(condition, "0") == 0)
    return 0;
  return -1;
}

ErrorRef Installer::decompressAlias(const char *alias, AliasData &out, uint8_t *digest) {
  out.reset();
  ErrorRef error;
  int64_t size = 0;
  char *buffer = nullptr;
  payload.decompressFile(error, alias, &size, &buffer, digest);
  if (error) {
    free(buffer);
    return error;
  }
  out.data = reinterpret_cast<unsigned char *>(buffer);
  out.size = size;
  return ErrorRef();
}

ErrorRef Installer::GetAliasData(const char *alias, AliasData &out) { return decompressAlias(alias, out, nullptr); }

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
    if (_stricmp(item, "None") == 0)
      return 0;
    if (_stricmp(item, "Uninstall") == 0)
      flags |= 1;
    else if (_stricmp(item, "Cleanup") == 0)
      flags |= 2;
  }
  return flags;
}
