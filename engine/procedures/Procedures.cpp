#include "engine/procedures/Procedures.h"

#include "engine/ExitCodes.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/commandline/CommandLineArguments.h"
#include "engine/payload/DecompressManager.h"
#include "engine/payload/PayloadOffset.h"
#include "engine/procedures/ActionLogTrust.h"
#include "engine/procedures/FullInitialization.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/KillPoints.h"
#include "foundation/Md5.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/PhaseTrace.h"
#include "foundation/PrivateFiles.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/ProcessStart.h"
#include "foundation/ProductLock.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// The lock that keeps other runs of the product away: one for the process, held from before the
// run's first change until the process ends.
ProductLock &runLock() {
  static ProductLock lock;
  return lock;
}

// Takes the product's lock before the run's first change, waiting a while for another run of the
// product to end. A run that still finds one refuses: an early end with its own exit code.
ErrorRef takeProductLock(MainProcedureContext *context, const char *productName, const char *where) {
  InstallerUI *ui = context->ui;
  const char *name = productName ? productName : "";
  unsigned wait = productLockWaitMilliseconds();
  auto waiting = [&] {
    char text[1400];
    snprintf(text, sizeof text,
             "Another installation or uninstallation of \"%s\" is in progress; waiting up to %u %s for it to end.",
             name, wait >= 2000 ? (wait + 999) / 1000 : wait, wait >= 2000 ? "seconds" : "milliseconds");
    if (context->log)
      context->log->Print("%s", text);
    // A window could only show it in a box that stops the wait.
    if (ui->isGraphical()) {
      fprintf(stderr, "%s\n", text);
      fflush(stderr);
    } else {
      ui->showMessage(text, nullptr, 1, 0);
    }
    KillPoints::reached("lock-waiting");
  };
  if (runLock().take(name, wait, waiting) == ProductLock::Outcome::kTaken)
    return ErrorRef();
  char text[1400];
  snprintf(text, sizeof text,
           "Another installation or uninstallation of \"%s\" is in progress. Nothing was changed; run this again "
           "once it has ended.",
           name);
  if (context->log)
    context->log->Print("ERROR: [%s] %s", where, text);
  ui->showMessage(text, nullptr, 2, 0);
  ui->setExitCode(kExitAnotherRun);
  return makeError(nullptr, 1, nullptr);
}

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
  // Only a run whose payload holds waits for another run of its product: a broken download says
  // so at once.
  char productName[1024] = "";
  if (installer->getFullname(productName, sizeof productName) != 0)
    productName[0] = '\0';
  ErrorRef busy = takeProductLock(context, productName, "installationMain");
  if (busy)
    return busy;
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
  installer->closeActionLog();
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

// The folder of the uninstaller's private copies: the system's own temporary folder, which
// ordinary users and the administrator's unelevated programs may add to but whose folders of
// others they can neither rename nor change; the user's temporary folder only where there is
// none.
bool createPrivateFolder(std::string &folder) {
  wchar_t windows[MAX_PATH + 1] = L"";
  UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    WideNarrowString system(windows);
    std::string temp = std::string(system.narrow() ? system.narrow() : "") + "\\Temp";
    if (isDirectory(temp.c_str()))
      return PrivateFiles::createFolderIn(temp, "keshuninst_", folder);
  }
  return PrivateFiles::createFolder("keshuninst_", folder);
}

// The whole content of an open file, mapped for reading; empty when it cannot be mapped.
class MappedContent {
public:
  explicit MappedContent(HANDLE file) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > (static_cast<LONGLONG>(1) << 31))
      return;
    UniqueHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    view = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    length = view ? static_cast<size_t>(size.QuadPart) : 0;
  }
  ~MappedContent() {
    if (view)
      UnmapViewOfFile(view);
  }
  MappedContent(const MappedContent &) = delete;
  MappedContent &operator=(const MappedContent &) = delete;
  const char *data() const { return static_cast<const char *>(view); }
  size_t size() const { return length; }

private:
  void *view = nullptr;
  size_t length = 0;
};

// Writes `content` as the whole of the existing file at `path`; false when it cannot be written.
// A link at the name leads the bytes elsewhere: the check, which opens the name itself, refuses it.
bool writeWhole(const char *path, const MappedContent &content) {
  UniqueFileHandle file(CreateFileW(wideString(path).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  size_t done = 0;
  while (file && done < content.size()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 24));
    if (!WriteFile(file.get(), content.data() + done, want, &put, nullptr) || put == 0)
      return false;
    done += put;
  }
  return file && CloseHandle(file.release());
}

// Whether the file open as `file` holds `content` byte for byte, read from its start; `size` gets
// its size, -1 when it cannot be read.
bool holdsExactly(HANDLE file, const MappedContent &content, int64_t &size) {
  size = -1;
  LARGE_INTEGER length = {};
  if (!GetFileSizeEx(file, &length))
    return false;
  size = length.QuadPart;
  if (length.QuadPart != static_cast<LONGLONG>(content.size()))
    return false;
  std::vector<char> piece(1 << 20);
  size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(piece.size(), content.size() - done));
    if (!ReadFile(file, piece.data(), want, &got, nullptr) || got == 0 ||
        memcmp(piece.data(), content.data() + done, got) != 0)
      return false;
    done += got;
  }
  // Nothing past the size it had.
  DWORD extra = 0;
  char probe = 0;
  return ReadFile(file, &probe, 1, &extra, nullptr) && extra == 0;
}

// The names of the objects of one hand-over: its token is the first process's id and a random
// part of the run's own.
std::wstring handOverName(const std::string &token, const wchar_t *what) {
  return L"Local\\QuirnUninstaller-" + wideString(token.c_str()) + L"-" + what;
}

// What the copy reports to the first process: a code, then the event.
struct HandOverObjects {
  UniqueHandle done;
  UniqueHandle code;
};

// Makes the objects of a new hand-over; false when one of them is there already (nobody else
// may hold them) or cannot be made.
bool createHandOver(std::string &token, HandOverObjects &objects) {
  std::string random;
  if (!PrivateFiles::randomHex(16, random))
    return false;
  token = std::to_string(GetCurrentProcessId()) + "-" + random;
  objects.done.reset(CreateEventW(nullptr, TRUE, FALSE, handOverName(token, L"done").c_str()));
  if (!objects.done || GetLastError() == ERROR_ALREADY_EXISTS)
    return false;
  objects.code.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                        handOverName(token, L"code").c_str()));
  return objects.code && GetLastError() != ERROR_ALREADY_EXISTS;
}

// The copy works in the caller's console and on its standard streams: a console is shared
// anyway, redirected streams (a script's pipes and files) are handed to it.
struct StandardStreams {
  UniqueHandle copies[3];
  bool redirected = false;
  void take(STARTUPINFOW &startup) {
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE *fields[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    for (int i = 0; i < 3; ++i) {
      HANDLE stream = GetStdHandle(kinds[i]);
      DWORD mode = 0;
      if (stream && stream != INVALID_HANDLE_VALUE && !GetConsoleMode(stream, &mode))
        redirected = true;
    }
    if (!redirected)
      return;
    for (int i = 0; i < 3; ++i) {
      HANDLE stream = GetStdHandle(kinds[i]);
      HANDLE copy = nullptr;
      if (stream && stream != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), stream, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        copies[i].reset(copy);
      *fields[i] = copies[i].get();
    }
    startup.dwFlags |= STARTF_USESTDHANDLES;
  }
};

// An installation killed while it replaced the one the entry uninstalls (an upgrade, a reinstall
// or a repair) pointed the entry at a stand-in of its installer, which this program is: its
// start-up takes back (or finishes) the interrupted run, as the installer's would, before the log
// is read. A program without the installation's payload says what to do instead.
ErrorRef finishInterruptedRun(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  Installer *installer = context->installer;
  const std::string left = installer->interruptedRunLeft(arguments.actionLogPath, arguments.uninstallAppName);
  if (left.empty())
    return ErrorRef();
  const char *product = arguments.uninstallAppName;
  auto refuse = [&](const std::string &why) {
    return makeError("uninstallationMain", -7,
                     "An installation of \"%s\" was interrupted while it replaced the installation that this entry "
                     "uninstalls (%s is there): %s. Run the product's installer again: its start brings the earlier "
                     "installation back. Then uninstall it. Nothing was uninstalled.",
                     product, left.c_str(), why.c_str());
  };
  if (context->log)
    context->log->Print("An interrupted installation left %s: it is taken back before the uninstallation",
                        left.c_str());
  char path[kPathBufferSize] = "";
  if (!hasPatchedPayloadOffset() || !getProcessImagePath(path, sizeof path, 0))
    return refuse("this uninstaller holds no installation to take it back with");
  if (!verifyInstallerChecksum(path))
    return refuse(std::string("the checksum of ") + path + " does not match");
  ErrorRef error;
  installer->init(error, path, patchedPayloadOffset(), 0);
  if (!error)
    installer->loadPayloadTables(error);
  if (error)
    return refuse("the installation in " + std::string(path) + " cannot be read: " + errorChainToString(error).c_str());
  char name[1024] = "";
  if (installer->getFullname(name, sizeof name) != 0 || strcmp(name, product) != 0)
    return refuse(std::string(path) + " installs another product");
  // The start-up's last step takes the interrupted run back.
  if (installer->initFromDescription(context->ui) != 0 ||
      !installer->interruptedRunLeft(arguments.actionLogPath, arguments.uninstallAppName).empty())
    return refuse("it could not be taken back (see the log of this run)");
  if (context->log)
    context->log->Print("The interrupted installation is taken back");
  return ErrorRef();
}

ErrorRef runUninstallerParent(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  Installer *installer = context->installer;
  std::string folder;
  SharedString logCopy, exeCopy;
  UniqueFileHandle heldFolder, heldCopy;
  auto fail = [&](ErrorRef error) {
    heldCopy.reset();
    heldFolder.reset();
    removePrivateFolder(folder, logCopy, exeCopy);
    signalUninstallerEnd();
    return error;
  };
  // The lock goes to the copy with the run, so that no other run of the product comes between.
  PhaseTrace::begin("uninstaller-copies");
  ErrorRef busy = takeProductLock(context, arguments.uninstallAppName, "uninstallationMain");
  if (busy) {
    signalUninstallerEnd();
    return busy;
  }
  if (ErrorRef interrupted = finishInterruptedRun(context))
    return fail(interrupted);
  // The elevated child trusts its copy: the original must be a log of the product named to be
  // uninstalled that no ordinary user can change, and the copy is made from its pin.
  PinnedFile original;
  bool haveFolder = createPrivateFolder(folder);
  // Held without delete sharing until the copy has ended, so that nobody renames it away and puts
  // another in its place.
  if (haveFolder)
    heldFolder.reset(CreateFileW(wideString(folder.c_str()).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  std::string prefix = folder + "keshuninst_";
  bool named = haveFolder && heldFolder && createUniqueFile(logCopy, prefix.c_str(), ".log") && logCopy.c_str();
  ErrorRef untrusted = named ? pinActionLog(original, arguments.actionLogPath, arguments.uninstallAppName) : ErrorRef();
  if (untrusted)
    return fail(wrapError(untrusted, "uninstallationMain", -2, "Unable to copy uninstaller log file (%s -> %s).",
                          arguments.actionLogPath, logCopy.c_str()));
  if (!named || !installer->copyPinnedFile(original, logCopy.c_str()))
    return fail(makeError("uninstallationMain", -2, "Unable to copy uninstaller log file (%s -> %s).",
                          arguments.actionLogPath, logCopy.c_str() ? logCopy.c_str() : ""));
  // The copy replays the log: the original is not held while it runs.
  original.release();
  char executable[kPathBufferSize] = "";
  if (!getProcessImagePath(executable, sizeof executable, 0))
    return fail(makeError("uninstallationMain", -3, "Unable to obtain module file name!"));
  // The copy is written from this program's bytes, which are read once (the running program's
  // file cannot change while it runs) and then compared with what the copy holds.
  UniqueFileHandle source(CreateFileW(wideString(executable).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::unique_ptr<MappedContent> program(source ? new MappedContent(source.get()) : nullptr);
  if (!program || !program->data())
    return fail(makeError("uninstallationMain", -4, "Unable to read installer executable %s.", executable));
  if (!createUniqueFile(exeCopy, prefix.c_str(), ".dll") || !exeCopy.c_str() || !writeWhole(exeCopy.c_str(), *program))
    return fail(makeError("uninstallationMain", -4, "Unable to copy installer executable (%s -> %s).", executable,
                          exeCopy.c_str() ? exeCopy.c_str() : ""));
  KillPoints::reached("uninstaller-copied");
  PhaseTrace::begin("copy-check");
  // Nobody may change the copy between its check and the start of the child: it is held for
  // reading only, and what it holds must be this program, byte for byte.
  heldCopy.reset(CreateFileW(wideString(exeCopy.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                             nullptr));
  if (!heldCopy)
    return fail(makeError("uninstallationMain", -4, "Unable to copy installer executable (%s -> %s).", executable,
                          exeCopy.c_str()));
  int64_t copySize = -1;
  if (!holdsExactly(heldCopy.get(), *program, copySize))
    return fail(makeError("uninstallationMain", -4,
                          "The uninstaller's copy %s is not this program (%lld bytes, not this program's %lld bytes "
                          "as they are); it is not started.",
                          exeCopy.c_str(), static_cast<long long>(copySize), static_cast<long long>(program->size())));
  program.reset();
  source.reset();
  std::string token;
  HandOverObjects handOver;
  if (!createHandOver(token, handOver))
    return fail(makeError("uninstallationMain", -5, "Unable to create uninstall process! (%s)",
                          "the objects of the hand-over cannot be made"));
  SharedString commandLine;
  ErrorRef error = buildUninstallerCommandLine(arguments, context->options, exeCopy.c_str(), logCopy.c_str(),
                                               commandLine, token.c_str());
  if (error)
    return fail(error);
  if (context->log) {
    context->log->Print("Calling uninstaller process. Command line: %s", commandLine.c_str());
    (void)context->log->Close(); // a log sink's close gives no error
  }
  PhaseTrace::begin("child-start");
  // The child starts in the system folder, never in the folder of the copies.
  wchar_t systemFolder[MAX_PATH + 1] = L"";
  UINT systemLength = GetSystemDirectoryW(systemFolder, MAX_PATH);
  WideNarrowString wideCommandLine(commandLine.c_str());
  std::wstring mutableLine = wideCommandLine.wide() ? wideCommandLine.wide() : L"";
  // The copy inherits the lock's handle and the copies of redirected standard streams, and no
  // other.
  STARTUPINFOEXW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.StartupInfo.cb = sizeof startup;
  StandardStreams streams;
  streams.take(startup.StartupInfo);
  std::vector<HANDLE> inherited;
  std::vector<char> attributeList;
  bool handingOver = runLock().handle() && runLock().handOver();
  if (handingOver)
    inherited.push_back(runLock().handle());
  for (UniqueHandle &copy : streams.copies)
    if (copy && std::find(inherited.begin(), inherited.end(), copy.get()) == inherited.end())
      inherited.push_back(copy.get());
  if (!inherited.empty()) {
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    attributeList.resize(listSize);
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeList.data());
    if (listSize > 0 && InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
      if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        startup.lpAttributeList = list;
      else
        DeleteProcThreadAttributeList(list);
    }
  }
  // Without a list to limit it to the lock and the streams, the copy inherits the lock from
  // nobody: this process lets it go, and the copy takes it itself.
  if (handingOver && !startup.lpAttributeList) {
    runLock().endHandOver();
    runLock().release();
    handingOver = false;
  }
  bool inherit = startup.lpAttributeList ? true : streams.redirected;
  // What this process wrote comes before the copy's output.
  fflush(stdout);
  fflush(stderr);
  UniqueProcessInformation process;
  BOOL started = startProcess(nullptr, &mutableLine[0], nullptr, nullptr, inherit ? TRUE : FALSE,
                              startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr,
                              systemLength > 0 && systemLength < MAX_PATH ? systemFolder : nullptr,
                              &startup.StartupInfo, process.put());
  DWORD lastError = started ? 0 : GetLastError();
  if (startup.lpAttributeList)
    DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (handingOver)
    runLock().endHandOver();
  for (UniqueHandle &copy : streams.copies)
    copy.reset();
  if (!started) {
    return fail(makeError("uninstallationMain", -5, "Unable to create uninstall process! (%s)",
                          systemErrorText(lastError, "<unknown>").c_str()));
  }
  // The copy answers the console's Ctrl-C; this process waits for its code, which is the code of
  // the uninstallation: the copy sets it before it ends, or its exit code tells it.
  SetConsoleCtrlHandler(nullptr, TRUE);
  PhaseTrace::begin("child-wait");
  HANDLE waits[] = {handOver.done.get(), process.process()};
  DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  DWORD code = static_cast<DWORD>(-5);
  if (woken == WAIT_OBJECT_0) {
    if (void *view = MapViewOfFile(handOver.code.get(), FILE_MAP_READ, 0, 0, sizeof(LONG))) {
      code = static_cast<DWORD>(*static_cast<volatile LONG *>(view));
      UnmapViewOfFile(view);
    }
  } else if (!GetExitCodeProcess(process.process(), &code)) {
    code = static_cast<DWORD>(-5);
  }
  process.reset();
  heldCopy.reset();
  heldFolder.reset();
  context->ui->setExitCode(static_cast<int>(code));
  return makeError(nullptr, 1, "All fine");
}

// The first process as the copy knows it: the process, which waits, and the objects that take
// the copy's code.
struct FirstProcess {
  UniqueHandle process;
  HandOverObjects objects;
};

FirstProcess &firstProcess() {
  static FirstProcess first;
  return first;
}

// Opens the first process and the objects that the token names, while that process waits; its
// program is left to the end (removeAfterFirstProcess).
void joinFirstProcess(Installer *installer, const char *token) {
  if (!token || !*token)
    return;
  FirstProcess &first = firstProcess();
  DWORD id = static_cast<DWORD>(strtoul(token, nullptr, 10));
  first.objects.done.reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, handOverName(token, L"done").c_str()));
  first.objects.code.reset(OpenFileMappingW(FILE_MAP_WRITE, FALSE, handOverName(token, L"code").c_str()));
  if (id != 0)
    first.process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!first.objects.done || !first.objects.code) {
    installer->logConsole()->Print("WARNING: The first process of the uninstallation (%s) does not wait for this copy",
                                   token);
    first.objects.done.reset();
    first.objects.code.reset();
    return;
  }
  wchar_t image[kPathBufferSize] = L"";
  DWORD size = kPathBufferSize;
  if (first.process && QueryFullProcessImageNameW(first.process.get(), 0, image, &size)) {
    WideNarrowString program(image);
    installer->setFirstProcessProgram(program.narrow());
    installer->logConsole()->Print("The first process runs from %s and waits for this copy",
                                   installer->getFirstProcessProgram().c_str());
  }
}

ErrorRef runUninstallerChild(MainProcedureContext *context) {
  const CommandLineArguments &arguments = *context->arguments;
  Installer *installer = context->installer;
  UniqueHandle started(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KeshUninstallerStart"));
  if (started) {
    SetEvent(started.get());
    started.reset();
  }
  joinFirstProcess(installer, arguments.handOver);
  // The first process hands its lock over; a copy started otherwise takes it itself.
  if (!runLock().adoptHandedOver(arguments.uninstallAppName)) {
    ErrorRef busy = takeProductLock(context, arguments.uninstallAppName, "uninstallationMain");
    if (busy) {
      removeChildCopies(installer, arguments.actionLogPath, arguments.debugLevel);
      return busy;
    }
  } else if (context->log) {
    context->log->Print("Holding the lock that the first process handed over");
  }
  ErrorRef error;
  PhaseTrace::begin("uninstall-init");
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
  installer->takeUninstallEntry();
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
                                     const char *executableCopy, const char *actionLogCopy, SharedString &commandLine,
                                     const char *handOver) {
  const char *paths[] = {executableCopy ? executableCopy : "", actionLogCopy ? actionLogCopy : ""};
  for (const char *text : paths) {
    if (strchr(text, '"'))
      return makeError("uninstallationMain", -6, "A double quote is not allowed in an uninstaller argument (%s).",
                       text);
  }
  // The product name goes whole, a double quote in it escaped.
  std::string application = escapedForQuotes(arguments.uninstallAppName);
  StringBuilder line(4096);
  line.append("\"").append(paths[0]).append("\"");
  line.append(" -uninstall=\"").append(paths[1]).append("\"");
  line.append(" -uninstallApp=\"").append(application.c_str()).append("\"");
  line.append(" -child");
  if (handOver && *handOver)
    line.append(" -handOver=").append(handOver);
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

bool reportToFirstProcess(Installer *installer, int code) {
  FirstProcess &first = firstProcess();
  if (!first.objects.done)
    return false;
  if (void *view = MapViewOfFile(first.objects.code.get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG))) {
    *static_cast<volatile LONG *>(view) = static_cast<LONG>(code);
    UnmapViewOfFile(view);
    SetEvent(first.objects.done.get());
  }
  first.objects.done.reset();
  first.objects.code.reset();
  // The first process ends at once with the code; a minute is ample.
  if (first.process && WaitForSingleObject(first.process.get(), 60000) != WAIT_OBJECT_0)
    installer->logConsole()->Print("WARNING: The first process of the uninstallation has not ended");
  first.process.reset();
  if (!installer->removeAfterFirstProcess())
    installer->logConsole()->Print("ERROR: Uninstall: Not everything was removed after the first process ended");
  return true;
}

void releaseProductLock() { runLock().release(); }

void signalUninstallerEnd() {
  UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KeshUninstallerEnd"));
  if (event)
    SetEvent(event.get());
}
