#include "engine/procedures/Procedures.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/commandline/CommandLineArguments.h"
#include "engine/payload/DecompressManager.h"
#include "engine/payload/PayloadOffset.h"
#include "engine/procedures/ActionLogTrust.h"
#include "engine/procedures/FullInitialization.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/Md5.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/PhaseTrace.h"
#include "foundation/PrivateFiles.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace {

// The console's input provider: the answer file, automatic answers or the person at the
// console; a provider that cannot be initialised stops the run.
ErrorRef initConsoleInput(MainProcedureContext *context, bool uninstallation) {
  const CommandLineArguments &arguments = *context->arguments;
  const char *mode;
  if (uninstallation) {
    mode = arguments.autoMode != 0 ? "autoUninstall" : "uninstall";
  } else {
    mode = arguments.configFileSet ? arguments.configFilePath : arguments.autoMode != 0 ? "autoInstall" : "";
    if (!*mode && arguments.quiet != 0)
      context->ui->showMessage(
          "Using '-quiet' option, without '-auto' or '-configFile'. Installation may block for input.", nullptr, 1, 0);
  }
  int result = context->ui->initInputProvider(mode);
  if (result != 0)
    return makeError(uninstallation ? "uninstallationMain" : "installationMain", result,
                     uninstallation ? "Initialization of input provider failed."
                                    : "Initialization of input provider failed!");
  return ErrorRef();
}

// The digest of the installer file, worked out on a thread of its own from the start: it only
// reads the file, so the description and the payload's tables load meanwhile. Nothing may change
// before matched() said yes; a run that ends sooner waits for the thread as it goes.
class InstallerDigest {
public:
  explicit InstallerDigest(const char *path) : path(path ? path : "") {
    try {
      worker = std::thread([this] { verified = verifyInstallerChecksum(this->path.c_str()); });
    } catch (const std::system_error &) {
      verified = verifyInstallerChecksum(this->path.c_str()); // no thread to spare: one after the other
    }
  }
  ~InstallerDigest() {
    if (worker.joinable())
      worker.join();
  }
  InstallerDigest(const InstallerDigest &) = delete;
  InstallerDigest &operator=(const InstallerDigest &) = delete;

  bool matched() {
    if (worker.joinable())
      worker.join();
    return verified;
  }

private:
  const std::string path;
  bool verified = false;
  std::thread worker;
};

} // namespace

ErrorRef installationMain(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  if (context->log)
    context->log->Print("Running installationMain()");

  // The payload: the -bin file, or this executable at the offset the packaging step patched in.
  char path[kPathBufferSize] = "";
  int offset = 0;
  bool ownFile = false;
  if (arguments.binSet) {
    copyStringBounded(path, arguments.binPath, sizeof path);
    offset = arguments.binaryOffset;
  } else if (hasPatchedPayloadOffset()) {
    if (!getProcessImagePath(path, sizeof path, 0))
      return makeError("installationMain", -1, "Fatal installer error - obtaining installation file name.");
    offset = patchedPayloadOffset();
    ownFile = true;
  }
  if (!path[0]) {
    if (arguments.helpLevel > 0) {
      printUsage(context->ui, arguments.helpLevel);
      context->ui->setExitCode(0);
      return makeError(nullptr, 1, nullptr);
    }
    return makeError("installationMain", -2,
                     "The installer is missing the installer binary and has none specified on the command line.");
  }
  if (context->log)
    context->log->Print("Early initialization installation with file: %s and offset: %d", path, offset);
  Installer *installer = context->installer;
  std::unique_ptr<InstallerDigest> digest(ownFile ? new InstallerDigest(path) : nullptr);
  uint8_t flags = arguments.backup != 0 ? Installer::kInitBackup : 0;
  ErrorRef error;
  PhaseTrace::begin("description-read");
  installer->init(error, path, offset, flags);
  if (error)
    return error;
  installer->executeCommandLineOverrides(error, context->ui);
  if (error)
    return error;
  if (arguments.helpLevel > 0) {
    printUsage(context->ui, arguments.helpLevel);
    context->ui->setExitCode(0);
    return makeError(nullptr, 1, nullptr);
  }
  installer->readSplashScreen(context->ui);
  if (digest) {
    // The index of the payload's file tables only reads the file too. A failed load is reported
    // where the tables are loaded again.
    ErrorRef early;
    PhaseTrace::begin("payload-tables");
    installer->loadPayloadTables(early);
    early.reset();
    PhaseTrace::begin("digest-wait");
    if (!digest->matched())
      return makeError("installationMain", -3,
                       "The checksum of the installation does not match. This could indicate a broken download.");
    if (context->log)
      context->log->Print("Checksum successfully verified.");
  }
  if (arguments.gui == 0) {
    ErrorRef failed = initConsoleInput(context, false);
    if (failed)
      return failed;
  }
  if (context->ui->isGraphical()) {
    context->ui->startFullInitialization(context, context->log);
    return ErrorRef();
  }
  return fullInstallerInitialization(context);
}

namespace {

// Creates a new folder "keshuninst_" + seven random characters in the temporary directory that
// only SYSTEM and administrators may change; an existing folder is never reused.
bool createPrivateFolder(std::string &folder) { return PrivateFiles::createFolder("keshuninst_", folder); }

void removePrivateFolder(const std::string &folder, const SharedString &logCopy, const SharedString &exeCopy) {
  if (logCopy.c_str())
    InstallerFileUtils::removeFile(logCopy.c_str());
  if (exeCopy.c_str())
    InstallerFileUtils::removeFile(exeCopy.c_str());
  if (!folder.empty()) {
    WideNarrowString wide(folder.c_str());
    RemoveDirectoryW(wide.wide());
  }
}

bool startsWith(const char *text, const char *prefix) { return text && strncmp(text, prefix, strlen(prefix)) == 0; }

// The folder part of a path including its last separator; empty without one.
std::string folderOf(const char *path) {
  std::string text = path ? path : "";
  size_t at = text.find_last_of("\\/");
  return at == std::string::npos ? std::string() : text.substr(0, at + 1);
}

std::string nameOf(const char *path) {
  std::string text = path ? path : "";
  size_t at = text.find_last_of("\\/");
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Whether both paths are the uninstaller parent's copies in one "keshuninst_" folder.
bool arePrivateCopies(const char *executable, const char *actionLog) {
  std::string folder = folderOf(executable);
  if (folder.empty() || _stricmp(folder.c_str(), folderOf(actionLog).c_str()) != 0)
    return false;
  std::string folderName = nameOf(folder.substr(0, folder.size() - 1).c_str());
  return startsWith(folderName.c_str(), "keshuninst_") && startsWith(nameOf(executable).c_str(), "keshuninst_") &&
         startsWith(nameOf(actionLog).c_str(), "keshuninst_");
}

// Removes the child's copies at the end of its run: the action log unless kept for diagnosis,
// the running executable and the folder when Windows next starts.
void removeChildCopies(Installer *installer, const char *actionLogPath, int debugLevel) {
  char executable[kPathBufferSize] = "";
  if (!getProcessImagePath(executable, sizeof executable, 0) || !arePrivateCopies(executable, actionLogPath))
    return;
  if (installer->actionLog) {
    fclose(installer->actionLog);
    installer->actionLog = nullptr;
  }
  if (debugLevel <= 0)
    InstallerFileUtils::removeFile(actionLogPath);
  WideNarrowString wideExecutable(executable);
  if (!DeleteFileW(wideExecutable.wide()))
    MoveFileExW(wideExecutable.wide(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  // The folder itself, without its trailing separator, so that the scheduled removal names it.
  std::string folder = folderOf(executable);
  if (!folder.empty())
    folder.pop_back();
  WideNarrowString wideFolder(folder.c_str());
  if (!RemoveDirectoryW(wideFolder.wide()))
    MoveFileExW(wideFolder.wide(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

ErrorRef runUninstallerParent(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  Installer *installer = context->installer;
  std::string folder;
  SharedString logCopy, exeCopy;
  auto fail = [&](ErrorRef error) {
    removePrivateFolder(folder, logCopy, exeCopy);
    signalUninstallerEnd();
    return error;
  };
  // The elevated child trusts its copy: the original must be a log of the product named to be
  // uninstalled that no ordinary user can change, and the copy is made from its pin.
  PinnedFile original;
  bool haveFolder = createPrivateFolder(folder);
  std::string prefix = folder + "keshuninst_";
  bool named = haveFolder && createUniqueFile(logCopy, prefix.c_str(), ".log") && logCopy.c_str();
  ErrorRef untrusted = named ? pinActionLog(original, arguments.actionLogPath, arguments.uninstallAppName) : ErrorRef();
  if (untrusted)
    return fail(wrapError(untrusted, "uninstallationMain", -2, "Unable to copy uninstaller log file (%s -> %s).",
                          arguments.actionLogPath, logCopy.c_str()));
  if (!named || !installer->copyPinnedFile(original, logCopy.c_str()))
    return fail(makeError("uninstallationMain", -2, "Unable to copy uninstaller log file (%s -> %s).",
                          arguments.actionLogPath, logCopy.c_str() ? logCopy.c_str() : ""));
  char executable[kPathBufferSize] = "";
  if (!getProcessImagePath(executable, sizeof executable, 0))
    return fail(makeError("uninstallationMain", -3, "Unable to obtain module file name!"));
  if (!createUniqueFile(exeCopy, prefix.c_str(), ".dll") || !exeCopy.c_str() ||
      !installer->copyFile(executable, exeCopy.c_str()))
    return fail(makeError("uninstallationMain", -4, "Unable to copy installer executable (%s -> %s).", executable,
                          exeCopy.c_str() ? exeCopy.c_str() : ""));
  // Nobody may change the copy between the check of its folder and the start of the child.
  if (!installer->lockFile(exeCopy.c_str()))
    return fail(makeError("uninstallationMain", -4, "Unable to copy installer executable (%s -> %s).", executable,
                          exeCopy.c_str()));
  SharedString commandLine;
  ErrorRef error =
      buildUninstallerCommandLine(arguments, context->options, exeCopy.c_str(), logCopy.c_str(), commandLine);
  if (error) {
    error = fail(error);
    installer->unlockFile();
    return error;
  }
  if (context->log) {
    context->log->Print("Calling uninstaller process. Command line: %s", commandLine.c_str());
    (void)context->log->Close(); // a log sink's close gives no error
  }
  // The child starts in the system folder, never in the folder of the copies.
  wchar_t systemFolder[MAX_PATH + 1] = L"";
  UINT systemLength = GetSystemDirectoryW(systemFolder, MAX_PATH);
  WideNarrowString wideCommandLine(commandLine.c_str());
  std::wstring mutableLine = wideCommandLine.wide() ? wideCommandLine.wide() : L"";
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  UniqueProcessInformation process;
  BOOL started =
      CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                     systemLength > 0 && systemLength < MAX_PATH ? systemFolder : nullptr, &startup, process.put());
  DWORD lastError = started ? 0 : GetLastError();
  installer->unlockFile();
  if (!started) {
    return fail(makeError("uninstallationMain", -5, "Unable to create uninstall process! (%s)",
                          systemErrorText(lastError, "<unknown>").c_str()));
  }
  process.reset();
  context->ui->setExitCode(0);
  return makeError(nullptr, 1, "All fine");
}

ErrorRef runUninstallerChild(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  Installer *installer = context->installer;
  UniqueHandle started(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KeshUninstallerStart"));
  if (started) {
    SetEvent(started.get());
    started.reset();
  }
  ErrorRef error;
  // Held for the whole run, so that nobody can change the log between its check and its replay.
  PinnedFile logPin;
  error = logPin.pin(arguments.actionLogPath, "action log");
  if (!error)
    installer->init(error, arguments.actionLogPath, 0, Installer::kInitUninstall);
  if (error) {
    logPin.release();
    removeChildCopies(installer, arguments.actionLogPath, arguments.debugLevel);
    return wrapError(error, "uninstallationMain", -1, "Uninstallation initialization failed.");
  }
  if (!context->ui->isGraphical() && arguments.quiet != 0 && arguments.autoMode == 0)
    context->ui->showMessage("Using '-quiet' option, without '-auto'. Uninstallation may block for input.", nullptr, 1,
                             0);
  if (!context->ui->isGraphical()) {
    ErrorRef failed = initConsoleInput(context, true);
    if (failed) {
      logPin.release();
      removeChildCopies(installer, arguments.actionLogPath, arguments.debugLevel);
      return failed;
    }
  }
  if (context->log)
    context->log->Print("Running uninstallation UI.");
  installer->ownsUninstallEntry = true;
  PhaseTrace::begin("description-init");
  int result = installer->initFromDescription(context->ui);
  if (result == 0)
    result = runFrontEnd(installer, context->ui);
  logPin.release();
  removeChildCopies(installer, arguments.actionLogPath, arguments.debugLevel);
  if (result != 0)
    return installer->descriptionFailure("uninstallationMain", result, "Uninstallation UI run failed.");
  return ErrorRef();
}

} // namespace

ErrorRef buildUninstallerCommandLine(const CommandLineArguments &arguments, const CommandLineOptionList *options,
                                     const char *executableCopy, const char *actionLogCopy, SharedString &commandLine) {
  const char *quoted[] = {executableCopy ? executableCopy : "", actionLogCopy ? actionLogCopy : "",
                          arguments.uninstallAppName};
  for (const char *text : quoted) {
    if (strchr(text, '"'))
      return makeError("uninstallationMain", -6, "A double quote is not allowed in an uninstaller argument (%s).",
                       text);
  }
  StringBuilder line(4096);
  line.append("\"").append(quoted[0]).append("\"");
  line.append(" -uninstall=\"").append(quoted[1]).append("\"");
  line.append(" -uninstallApp=\"").append(quoted[2]).append("\"");
  line.append(" -child");
  if (arguments.gui == 0)
    line.append(" -gui=0");
  if (arguments.quiet != -1)
    line.append(" -quiet=").appendInt(arguments.quiet);
  else if (options && options->find("quiet", -1) >= 0)
    line.append(" -quiet=1");
  if (arguments.autoMode != 0)
    line.append(" -auto");
  if (arguments.debugLevel != 0)
    line.append(" -debug=").appendInt(arguments.debugLevel);
  commandLine = line.toSharedString();
  return ErrorRef();
}

ErrorRef uninstallationMain(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  if (context->log)
    context->log->Print("Running uninstallationMain()");
  if (!arguments.actionLogSet || !arguments.uninstallAppSet)
    return makeError("uninstallationMain", -1,
                     "Action log and uninstall app name are required, but were not specified.");
  if (context->log)
    context->log->Print("Uninstalling. Uninstall file: %s", arguments.actionLogPath);
  if (!arguments.child)
    return runUninstallerParent(context);
  return runUninstallerChild(context);
}

void signalUninstallerEnd() {
  UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KeshUninstallerEnd"));
  if (event)
    SetEvent(event.get());
}
