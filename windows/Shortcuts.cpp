#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/ErrorChain.h"
#include "foundation/FileOperations.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/BackupFile.h"
#include "windows/Journal.h"
#include "windows/RecordKinds.h"

#include <intshcut.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The link path as the save takes it: at most 520 characters.
std::wstring linkPathText(const char *link) {
  std::wstring path = wideString(link);
  if (path.size() > 519)
    path.resize(519);
  return path;
}

bool isEmpty(const char *text) { return !text || !text[0]; }

void reportLine(Installer &installer, InstallerUI *ui, const char *verb, const char *link, bool failed) {
  // The details view keeps the line only where a front end shows it.
  if (!hasFrontEnd(ui))
    return;
  ui->updateUI();
  char line[kPathBufferSize];
  snprintf(line, sizeof line, "%s shortcut %s", verb, link);
  if (failed)
    installer.addDetailsLine(line);
  ui->addDetailsText(line, false);
}

bool createInternetShortcut(const char *link, const char *address) {
  ComScope com;
  if (!com.ok())
    return false;
  // The objects must be released before the scope uninitialises COM.
  bool saved = false;
  {
    UniqueComPtr<IUniformResourceLocatorW> locator;
    if (FAILED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorW,
                                locator.putVoid())))
      return false;
    std::wstring url = wideString(address);
    locator->SetURL(url.c_str(), IURL_SETURL_FL_GUESS_PROTOCOL);
    UniqueComPtr<IPersistFile> file;
    if (FAILED(locator->QueryInterface(IID_IPersistFile, file.putVoid())))
      return false;
    saved = SUCCEEDED(file->Save(linkPathText(link).c_str(), TRUE));
  }
  return saved;
}

bool createShellLink(const char *link, const char *target, const char *description, const char *arguments,
                     const char *workingDirectory, const char *icon, int flags) {
  if (isEmpty(link) || isEmpty(target))
    return false;
  ComScope com;
  if (!com.ok())
    return false;
  bool saved = false;
  {
    UniqueComPtr<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shellLink.putVoid())))
      return false;
    shellLink->SetPath(wideString(target).c_str());
    if (description)
      shellLink->SetDescription(wideString(description).c_str());
    if (arguments)
      shellLink->SetArguments(wideString(arguments).c_str());
    if (workingDirectory)
      shellLink->SetWorkingDirectory(wideString(workingDirectory).c_str());
    if (icon)
      shellLink->SetIconLocation(wideString(icon).c_str(), 0);
    UniqueComPtr<IPersistFile> file;
    if (FAILED(shellLink->QueryInterface(IID_IPersistFile, file.putVoid())))
      return false;
    if (flags & 1) {
      UniqueComPtr<IShellLinkDataList> dataList;
      if (SUCCEEDED(shellLink->QueryInterface(IID_IShellLinkDataList, dataList.putVoid()))) {
        DWORD linkFlags = 0;
        if (SUCCEEDED(dataList->GetFlags(&linkFlags)) && !(linkFlags & SLDF_RUNAS_USER))
          dataList->SetFlags(linkFlags | SLDF_RUNAS_USER);
      }
    }
    saved = SUCCEEDED(file->Save(linkPathText(link).c_str(), TRUE));
  }
  return saved;
}

} // namespace

bool Wini::createUninstallShortcut(const char *link, const char *description, int flags) {
  char program[4096];
  char arguments[4096];
  if (!buildUninstallCommandLine(program, sizeof program, arguments, sizeof arguments, true))
    return false;
  // The uninstallation always asks for administrator rights.
  return createShellLink(link, program, description, arguments, nullptr, nullptr, flags | 1);
}

bool Wini::createShortcut(Journal &journal, int kind, const char *link, const char *target, const char *description,
                          const char *arguments, const char *workingDirectory, const char *icon, char *record,
                          int recordSize, int flags, InstallerUI *ui) {
  if (kind < 2 || isEmpty(link))
    return false;
  // A file of the user's at the link's name is saved into the run's backup first, as a replaced
  // file is, and its record says OVER: the uninstallation leaves the link to the backup, which
  // puts the file back.
  BackupFile *backup = journal.backup();
  bool over = backup && fileExists(link) && !isDirectory(link);
  if (over && kind <= 4) {
    ErrorRef error;
    backup->addFile(error, link, kPathBufferSize, 0, false);
    if (error) {
      log->Print("ERROR: FAILED to back up %s: %s", link, errorChainToString(error).c_str());
      reportLine(*this, ui, "FAILED to create ", link, true);
      return false;
    }
  }
  // The undo record reaches the action log before the link is made.
  const ActionLog::ShortcutRecord planned{over, link};
  if (kind > 4 || !journal.record<JournalPoint::kShortcut>(planned)) {
    reportLine(*this, ui, "FAILED to create", link, true);
    return false;
  }
  bool ok;
  switch (kind) {
  case 2:
    ok = createShellLink(link, target, description, arguments, workingDirectory, icon, flags);
    break;
  case 3:
    ok = createInternetShortcut(link, target);
    break;
  case 4:
    ok = createUninstallShortcut(link, description, flags);
    break;
  default:
    ok = false;
    break;
  }
  if (ok && over) {
    // The saved file is known again by the link's content, as the restore asks.
    ErrorRef error;
    backup->addFile(error, link, kPathBufferSize, 0, false);
    if (error) {
      log->Print("ERROR: FAILED to back up %s: %s", link, errorChainToString(error).c_str());
      ok = false;
    }
  }
  std::string composed;
  if (ok && record && recordSize > 0 && planned.compose(composed))
    snprintf(record, static_cast<size_t>(recordSize), "%s", composed.c_str());
  reportLine(*this, ui, ok ? "Create" : "FAILED to create", link, !ok);
  return ok;
}

bool Wini::removeShortcut(const char *record, InstallerUI *ui) {
  if (!record)
    return true;
  size_t wordLength = strcspn(record, "\t");
  if (std::string(record, wordLength) != "CREATE")
    return true;
  const char *link = record + wordLength;
  while (*link == '\t')
    ++link;
  // A link that is gone already (the user deleted it, or an earlier run of this uninstallation
  // removed it) is as the removal leaves it.
  bool ok = InstallerFileUtils::removeFile(link) == 0 || (!fileExists(link) && !isDirectory(link));
  reportLine(*this, ui, ok ? "Remove" : "FAILED to remove", link, !ok);
  return ok;
}
