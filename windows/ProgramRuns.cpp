/*
 * Starts programs and opens files or web addresses for the installer. Wini::runProgram picks a
 * route from its flag bits: hand the target to the shell, run it on a worker thread while the UI
 * keeps handling events, or start it directly. The last two end in Wini::createProcess, which
 * resolves the program to a full path, prepares environment, file redirection and error mode, and
 * reports a nonzero exit code as an error when told to wait. The shell route checks the target
 * first and, from an elevated process, goes through the desktop's shell over COM. An empty
 * ErrorRef means success.
 */
#include "windows/ProgramRuns.h"

#include "engine/InstallerUI.h"
#include "engine/files/RunProgramExParams.h"
#include "foundation/ProcessStart.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ReplayConfinement.h"
#include "windows/Wini.h"

#include <exdisp.h>
#include <shellapi.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cctype>
#include <climits>
#include <cwctype>
#include <string>
#include <vector>

namespace {

const char kRunProgram[] = "Wini::runProgram";
const char kCreateProcess[] = "Wini::createProcess";

ErrorRef shellExecuteError(DWORD code) {
  return makeError(kRunProgram, static_cast<int>(code), "Could not start ShellExecute: %s",
                   systemErrorText(code, "<unknown>", true).c_str());
}

// The variable's value in this process; empty when it is unset.
std::wstring currentValue(const std::wstring &name) {
  // The sizing call counts the terminator, the second call does not: for "abc" they give 4 and 3,
  // and the resize drops the spare character. A second result not below size means the variable
  // grew in between; it then counts as empty.
  DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0)
    return std::wstring();
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name.c_str(), &value[0], size);
  value.resize(length < size ? length : 0);
  return value;
}

// The child's whole environment: one "name=value" per entry, then the closing terminator.
std::vector<wchar_t> buildEnvironmentBlock(const RunProgramExParams &params) {
  // The block replaces the inherited environment, so a variable that params does not list is
  // missing in the child. kKeepCurrent passes this process's value through.
  std::vector<wchar_t> block;
  for (int i = 0; i < params.environment.count; ++i) {
    const EnvironmentSetting &setting = params.environment.items[i];
    std::wstring name = wideString(setting.name.c_str());
    std::wstring value = wideString(setting.value.c_str());
    std::wstring text = name + L"=";
    // The first matching flag decides: kKeepCurrent, then kAppend, then kPrepend. No separator is
    // added: with PATH at C:\a, appending ";C:\b" gives PATH=C:\a;C:\b, so the setting must bring
    // its own semicolon.
    if (setting.flags & EnvironmentSetting::kKeepCurrent)
      text += currentValue(name);
    else if (setting.flags & EnvironmentSetting::kAppend)
      text += currentValue(name) + value;
    else if (setting.flags & EnvironmentSetting::kPrepend)
      text += value + currentValue(name);
    else
      text += value;
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// The quotes keep a path with blanks in one piece, which firstWord relies on to get it back.
// argumentsWhenEmpty decides whether an empty argument string still adds the blank; a null one
// adds nothing.
std::string quotedCommandLine(const char *program, const char *arguments, bool argumentsWhenEmpty) {
  std::string line;
  line.reserve(4096);
  line += '"';
  line += program ? program : "";
  line += '"';
  if (arguments && (argumentsWhenEmpty || *arguments)) {
    line += ' ';
    line += arguments;
  }
  return line;
}

// The program of a command line: the quoted first word, or the text up to the first blank.
std::string firstWord(const std::string &line) {
  // The line "C:\a b\x.exe" /q gives C:\a b\x.exe; without a closing quote the rest of the line is
  // taken. An unquoted line without blanks comes back whole.
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return line.substr(0, line.find_first_of(" \t"));
}

// A token that cannot be opened or queried counts as not elevated, which sends shellOpen straight
// to ShellExecuteW.
bool runsElevated() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
    return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// The shell's way in: the desktop window's shell browser, its view's background object and that
// object's application, whose ShellExecute runs in the shell's own process.
HRESULT desktopShellDispatch(UniqueComPtr<IShellDispatch2> &dispatch) {
  // COM must already be initialised on this thread, as openThroughDesktopShell does. Each step
  // needs the interface from the one before, so the chain stops at the first failure and returns
  // its code.
  UniqueComPtr<IShellWindows> windows;
  HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                    reinterpret_cast<void **>(windows.put()));
  if (FAILED(result))
    return result;
  VARIANT location;
  VariantInit(&location);
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  VARIANT empty;
  VariantInit(&empty);
  long window = 0;
  UniqueComPtr<IDispatch> found;
  result = windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, found.put());
  // FindWindowSW answers S_FALSE, a success code, when it finds no window. Turning that into
  // E_FAIL keeps a null found from being used and gives shellOpen a code it takes as "no desktop
  // shell".
  if (result != S_OK)
    return FAILED(result) ? result : E_FAIL;
  UniqueComPtr<IServiceProvider> provider;
  UniqueComPtr<IShellBrowser> browser;
  UniqueComPtr<IShellView> view;
  UniqueComPtr<IDispatch> background;
  UniqueComPtr<IShellFolderViewDual> folderView;
  UniqueComPtr<IDispatch> application;
  if (FAILED(result = found->QueryInterface(IID_IServiceProvider, reinterpret_cast<void **>(provider.put()))) ||
      FAILED(result = provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                             reinterpret_cast<void **>(browser.put()))) ||
      FAILED(result = browser->QueryActiveShellView(view.put())) ||
      FAILED(result =
                 view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void **>(background.put()))) ||
      FAILED(result =
                 background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void **>(folderView.put()))) ||
      FAILED(result = folderView->get_Application(application.put())))
    return result;
  return application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void **>(dispatch.put()));
}

// Hands the target to the shell, through the desktop's shell while this process is elevated,
// so that what opens runs without administrator rights; only when there is no desktop shell does
// the installer's own shell call open it.
ErrorRef shellOpen(const char *target, PConsole *log) {
  std::wstring wideTarget = wideString(target);
  // The desktop's shell reports no failure back, so a missing file is told here.
  if (!isWebAddress(target) && GetFileAttributesW(wideTarget.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return shellExecuteError(GetLastError());
  }
  if (runsElevated()) {
    long result = openThroughDesktopShell(wideTarget.c_str());
    if (SUCCEEDED(result))
      return ErrorRef();
    // These three codes are taken to mean that no desktop shell could be reached, and control goes
    // on to ShellExecuteW. Any other failure ends here, since falling back would open the target
    // with administrator rights.
    if (result != REGDB_E_CLASSNOTREG && result != E_FAIL && result != CO_E_SERVER_EXEC_FAILURE)
      return makeError(kRunProgram, static_cast<int>(result), "The desktop's shell did not open it: (0x%08lx)",
                       static_cast<unsigned long>(result));
    if (log)
      log->Print("WARNING: No desktop shell to open \"%s\" without administrator rights (0x%08lx)", target,
                 static_cast<unsigned long>(result));
  }
  HINSTANCE started = ShellExecuteW(nullptr, L"open", wideTarget.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
  // The returned handle is really a number: above 32 means success, anything else is an error
  // code.
  INT_PTR value = reinterpret_cast<INT_PTR>(started);
  if (value > 32)
    return ErrorRef();
  DWORD code = GetLastError();
  // A shell that sets no error code still failed: its own result (2 file not found, ...) stands in.
  if (code == 0)
    code = value > 0 ? static_cast<DWORD>(value) : static_cast<DWORD>(ERROR_GEN_FAILURE);
  return shellExecuteError(code);
}

// Why the shell may not open the target; null when it may: a web or mail address, or a file
// inside the installation's folders.
const char *shellOpenRefusal(Installer &installer, const char *target) {
  // Addresses pass first because the checks below judge file paths. The returned text follows a
  // colon in runProgram's log line and error message.
  if (isWebAddress(target))
    return nullptr;
  if (!isSafeFilePath(target))
    return "not an http, https or mailto address, nor a file";
  ReplayConfinement installation;
  installation.collect(installer);
  if (installation.pathRefusal(target))
    return "a file outside the installation's folders";
  return nullptr;
}

} // namespace

// Finds the program without any search: an absolute path comes back unchanged, a bare name is
// placed in the system folder, and other forms give an empty string, which createProcess reports
// as a refusal. So "msiexec" typically becomes C:\Windows\System32\msiexec.exe, while
// "tools\x.exe" is refused. Whether the file exists is not checked.
std::string resolveProgramPath(const char *program) {
  std::wstring name = wideString(program);
  if (name.empty())
    return std::string();
  // The slash after the colon is required because C:x.exe is relative to the current folder of
  // drive C; such a name is turned down by the separator test below.
  bool drive = name.size() > 2 && iswalpha(name[0]) && name[1] == L':' && (name[2] == L'\\' || name[2] == L'/');
  bool unc = name.size() > 2 && (name[0] == L'\\' || name[0] == L'/') && (name[1] == L'\\' || name[1] == L'/');
  if (drive || unc)
    return program;
  if (name.find_first_of(L"\\/:") != std::wstring::npos)
    return std::string();
  wchar_t system[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length > MAX_PATH)
    return std::string();
  std::wstring path = std::wstring(system, length) + L"\\" + name;
  // A dot anywhere in the name counts as an extension, so "cmd" gets .exe and "cmd.exe" stays as
  // it is.
  if (name.find(L'.') == std::wstring::npos)
    path += L".exe";
  WideNarrowString text(path.c_str());
  return text.narrow() ? text.narrow() : std::string();
}

bool isWebAddress(const char *address) {
  return address && (_strnicmp(address, "http://", 7) == 0 || _strnicmp(address, "https://", 8) == 0 ||
                     _strnicmp(address, "mailto:", 7) == 0);
}

long openThroughDesktopShell(const wchar_t *target) {
  ComScope com(COINIT_APARTMENTTHREADED);
  HRESULT result;
  {
    // The inner block ends the life of the shell interface and the string before com is destroyed,
    // because COM interfaces must be released while COM is still initialised.
    UniqueComPtr<IShellDispatch2> dispatch;
    result = desktopShellDispatch(dispatch);
    if (SUCCEEDED(result)) {
      UniqueBstr file;
      file.reset(SysAllocString(target));
      // An empty VARIANT stands for an omitted argument, leaving arguments, folder, verb and
      // window state to the shell's defaults.
      VARIANT none;
      VariantInit(&none);
      result = file ? dispatch->ShellExecute(file.get(), none, none, none, none) : E_OUTOFMEMORY;
    }
  }
  return result;
}

// The handle is inheritable because the child receives it as a standard stream. Reading needs an
// existing file; writing creates the file or empties an existing one. On failure slot holds
// INVALID_HANDLE_VALUE, not null.
ErrorRef FilePipe::init(void *&slot, const char *path, bool forReading) {
  SECURITY_ATTRIBUTES inheritable = {};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  std::wstring name = wideString(path);
  if (forReading)
    slot = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                       FILE_ATTRIBUTE_READONLY, nullptr);
  else
    slot = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return makeError("FilePipe::init", static_cast<int>(code), "Failed to open file pipe");
  }
  return ErrorRef();
}

namespace AsynchronousRunProgram {

// Runs on the worker thread. userData points into runProgram's stack frame, which stays alive
// because runProgram polls until finished is set; the data is not read after that.
void RunProgramThread::run(void *userData) {
  ErrorRef outcome;
  if (const RunProgramThreadData *data = static_cast<const RunProgramThreadData *>(userData)) {
    std::string line = quotedCommandLine(data->program.c_str(), data->arguments.c_str(), false);
    // The worker always waits, so the caller learns the exit code.
    outcome = Wini::createProcess(line.c_str(), data->directory.c_str(), data->runFlags | 2, data->params);
  }
  // Both fields change under one lock, so whoever sees finished also gets the final result. Taking
  // the lock before the program ends would block isFinished and with it the UI loop.
  KUtils::CriticalSectionLock guard(&lock);
  finished = true;
  result = outcome;
}

bool RunProgramThread::isFinished() {
  KUtils::CriticalSectionLock guard(&lock);
  return finished;
}

// The lock is not held while sleeping, so the worker can store its result. Zero or negative
// milliseconds become Sleep(0), which just yields.
ErrorRef RunProgramThread::waitForResult(int milliseconds) {
  while (!isFinished())
    Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
  KUtils::CriticalSectionLock guard(&lock);
  return result;
}

} // namespace AsynchronousRunProgram

// Bit 1 is tested first and ignores arguments, directory and params; bit 8 selects the worker
// thread. Bit 2 makes createProcess wait, and 0x10 has an effect just together with 8. ui must not
// be null when 8 is set without 1.
void Wini::runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags, const char *directory,
                      InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                      RunProgramExParams *params) {
  (void)procedure;
  error.reset();
  if (!program || !*program) {
    error = makeError(kRunProgram, -1, "No file to run was supplied!");
    return;
  }
  if (runFlags & 1) {
    if (const char *why = shellOpenRefusal(*this, program)) {
      if (log)
        log->Print("WARNING: Refused to open \"%s\": %s", maskPasswordValues(program).c_str(), why);
      error = makeError(kRunProgram, ERROR_ACCESS_DENIED, "Refused to open \"%s\": %s", program, why);
      return;
    }
    error = shellOpen(program, log);
    return;
  }
  if (runFlags & 8) {
    RunProgramThreadData data;
    data.program = SharedString(program);
    data.arguments = SharedString(arguments);
    data.directory = SharedString(directory);
    data.runFlags = runFlags;
    data.params = params;
    if (!threadManager)
      threadManager = KUtils::createThreadManager();
    if (!threadManager) {
      error = makeError(kRunProgram, -1, "Could not create the thread manager");
      return;
    }
    AsynchronousRunProgram::RunProgramThread *thread = new AsynchronousRunProgram::RunProgramThread();
    // Without a worker the run never finishes; polling for it would never end.
    if (threadManager->start(thread, &data) != 0) {
      delete thread;
      error = makeError(kRunProgram, -1, "Could not start the program thread");
      return;
    }
    int progress = 0;
    while (!thread->isFinished()) {
      ui->processPendingEvents();
      // The bar counts polling rounds, not real progress: with a pollInterval of 50 it reaches 100
      // after about five seconds and stays there until the program ends.
      if (runFlags & 0x10) {
        ui->setProgress(progress);
        if (progress < 100)
          ++progress;
      }
      if (pollInterval > 0)
        Sleep(static_cast<DWORD>(pollInterval));
    }
    error = thread->waitForResult(100);
    delete thread;
    return;
  }
  std::string line = quotedCommandLine(program, arguments, true);
  error = createProcess(line.c_str(), directory, runFlags, params);
}

// Without bit 2 the call returns once the process has started, and its exit code goes unreported.
ErrorRef Wini::createProcess(const char *commandLine, const char *directory, int runFlags, RunProgramExParams *params) {
  if (!commandLine || !*commandLine)
    return makeError(kCreateProcess, -1, "Empty command line!");
  // Slot 0 is unused; 1 stdout, 2 stderr, 3 stdin, as the pipe settings number them.
  UniqueFileHandle slots[4];
  DWORD creationFlags = 0;
  std::vector<wchar_t> environment;
  bool redirect = false;
  bool modeChanged = false;
  UINT previousMode = 0;
  std::string line = commandLine;
  if (params) {
    if (params->environment.count > 0) {
      environment = buildEnvironmentBlock(*params);
      creationFlags |= CREATE_UNICODE_ENVIRONMENT;
    }
    for (int i = 0; i < params->pipes.count; ++i) {
      const PipeSetting &pipe = params->pipes.items[i];
      // The range check keeps the index inside slots. A stream that already has a file skips later
      // settings, so the first file opened for it wins.
      if (pipe.destination != PipeSetting::kFile || pipe.stream < 1 || pipe.stream > 3 || slots[pipe.stream])
        continue;
      void *slot = INVALID_HANDLE_VALUE;
      // A file that cannot be opened leaves that stream alone; the run goes on.
      if (!FilePipe::init(slot, pipe.file.c_str(), pipe.stream == PipeSetting::kStdin)) {
        slots[pipe.stream].reset(slot);
        redirect = true;
      }
    }
    // The error mode belongs to the whole process and the child inherits it, so it is set before
    // the start and restored at the end. An early return added in between would leave it changed.
    if (params->systemErrorModeSet) {
      previousMode = SetErrorMode(static_cast<UINT>(params->systemErrorMode));
      modeChanged = true;
    }
    // Arguments are appended as they are, without quoting: "b c" reaches the child as two words
    // unless it brings its own quotes.
    for (int i = 0; i < params->arguments.count; ++i) {
      line += ' ';
      const char *argument = params->arguments.items[i].c_str();
      line += argument ? argument : "";
    }
  }
  ErrorRef result;
  // The program is given as the application name, so Windows never looks it up in the current or
  // the installer's folder.
  std::string program = firstWord(line);
  std::string application = resolveProgramPath(program.c_str());
  if (application.empty()) {
    result = makeError(kCreateProcess, ERROR_BAD_PATHNAME,
                       "Refused to start \"%s\": neither an absolute path nor a program of the system folder",
                       program.c_str());
  } else if (line.size() + 1 > static_cast<size_t>(INT_MAX)) {
    result = makeError(kCreateProcess, -1, "Command line is too long");
  } else {
    // The count includes the terminator. UTF-16 needs no more units than UTF-8 has bytes ("é" is
    // two bytes, one unit), so this is enough. The buffer is writable because CreateProcessW may
    // modify the command line.
    int units = static_cast<int>(line.size() + 1);
    std::vector<wchar_t> wideLine(static_cast<size_t>(units) + 1, L'\0');
    utf8ToUtf16(line.c_str(), wideLine.data(), units);
    std::wstring wideDirectory = wideString(directory);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // STARTF_USESTDHANDLES needs handle inheritance, which is therefore switched on in
    // startProcess for redirected runs and left off otherwise.
    if (redirect) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = slots[3].get();
      startup.hStdOutput = slots[1].get();
      startup.hStdError = slots[2].get();
    }
    UniqueProcessInformation process;
    std::wstring wideApplication = wideString(application.c_str());
    BOOL started = startProcess(wideApplication.c_str(), wideLine.data(), nullptr, nullptr, redirect ? TRUE : FALSE,
                                creationFlags, environment.empty() ? nullptr : environment.data(),
                                directory ? wideDirectory.c_str() : nullptr, &startup, process.put());
    // Read right after the start, before another system call can overwrite it.
    DWORD lastError = GetLastError();
    if (started) {
      if (runFlags & 2) {
        WaitForSingleObject(process.process(), INFINITE);
        // The preset -1 makes an unreadable exit code count as a failure. A program that exits
        // with 5 yields an error with code 5.
        DWORD exitCode = static_cast<DWORD>(-1);
        GetExitCodeProcess(process.process(), &exitCode);
        if (exitCode != 0)
          result = makeError(kCreateProcess, static_cast<int>(exitCode), "Created process exit code: %d",
                             static_cast<int>(exitCode));
      }
    } else {
      result = makeError(kCreateProcess, static_cast<int>(lastError), "CreateProcess(..) failed: %s",
                         systemErrorText(lastError, "<unknown>", true).c_str());
    }
  }
  if (modeChanged)
    SetErrorMode(previousMode);
  return result;
}
