#include "windows/ProgramRuns.h"

#include "engine/InstallerUI.h"
#include "engine/RunProgramExParams.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/Wini.h"

#include <shellapi.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

namespace {

const char kRunProgram[] = "Wini::runProgram";
const char kCreateProcess[] = "Wini::createProcess";

// The system's message without the line end that FormatMessage leaves on it.
std::string systemText(unsigned long code) {
  SharedString text = getSystemErrorText(code);
  std::string out = text.c_str() ? text.c_str() : "";
  while (!out.empty() && isspace(static_cast<unsigned char>(out.back())))
    out.pop_back();
  return out.empty() ? std::string("<unknown>") : out;
}

// The variable's value in this process; empty when it is unset.
std::wstring currentValue(const std::wstring &name) {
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
  std::vector<wchar_t> block;
  for (int i = 0; i < params.environment.count; ++i) {
    const EnvironmentSetting &setting = params.environment.items[i];
    std::wstring name = wideString(setting.name.c_str());
    std::wstring value = wideString(setting.value.c_str());
    std::wstring text = name + L"=";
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

} // namespace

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

void RunProgramThread::run(void *userData) {
  ErrorRef outcome;
  if (const RunProgramThreadData *data = static_cast<const RunProgramThreadData *>(userData)) {
    std::string line = quotedCommandLine(data->program.c_str(), data->arguments.c_str(), false);
    // The worker always waits, so the caller learns the exit code.
    outcome = Wini::createProcess(line.c_str(), data->directory.c_str(), data->runFlags | 2, data->params);
  }
  KUtils::CriticalSectionLock guard(&lock);
  finished = true;
  result = outcome;
}

bool RunProgramThread::isFinished() {
  KUtils::CriticalSectionLock guard(&lock);
  return finished;
}

ErrorRef RunProgramThread::waitForResult(int milliseconds) {
  while (!isFinished())
    Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
  KUtils::CriticalSectionLock guard(&lock);
  return result;
}

} // namespace AsynchronousRunProgram

void Wini::runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags,
                      const char *directory, InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                      RunProgramExParams *params) {
  (void)procedure;
  error.reset();
  if (!program || !*program) {
    error = makeError(kRunProgram, -1, "No file to run was supplied!");
    return;
  }
  if (runFlags & 1) {
    std::wstring target = wideString(program);
    HINSTANCE started = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
    INT_PTR value = reinterpret_cast<INT_PTR>(started);
    if (value <= 32) {
      DWORD code = GetLastError();
      // A shell that sets no error code still failed: its own result (2 file not found, ...) stands in.
      if (code == 0)
        code = value > 0 ? static_cast<DWORD>(value) : static_cast<DWORD>(ERROR_GEN_FAILURE);
      error = makeError(kRunProgram, static_cast<int>(code), "Could not start ShellExecute: (%u) %s",
                        static_cast<unsigned>(code), systemText(code).c_str());
    }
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
      if (ui) {
        ui->processPendingEvents();
        if (runFlags & 0x10) {
          ui->setProgress(progress);
          if (progress < 100)
            ++progress;
        }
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

ErrorRef Wini::createProcess(const char *commandLine, const char *directory, int runFlags,
                             RunProgramExParams *params) {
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
      if (pipe.destination != PipeSetting::kFile || pipe.stream < 1 || pipe.stream > 3 ||
          slots[pipe.stream])
        continue;
      void *slot = INVALID_HANDLE_VALUE;
      // A file that cannot be opened leaves that stream alone; the run goes on.
      if (!FilePipe::init(slot, pipe.file.c_str(), pipe.stream == PipeSetting::kStdin)) {
        slots[pipe.stream].reset(slot);
        redirect = true;
      }
    }
    if (params->systemErrorModeSet) {
      previousMode = SetErrorMode(static_cast<UINT>(params->systemErrorMode));
      modeChanged = true;
    }
    for (int i = 0; i < params->arguments.count; ++i) {
      line += ' ';
      const char *argument = params->arguments.items[i].c_str();
      line += argument ? argument : "";
    }
  }
  ErrorRef result;
  if (line.size() + 1 > static_cast<size_t>(INT_MAX)) {
    result = makeError(kCreateProcess, -1, "Command line is too long");
  } else {
    int units = static_cast<int>(line.size() + 1);
    std::vector<wchar_t> wideLine(static_cast<size_t>(units) + 1, L'\0');
    utf8ToUtf16(line.c_str(), wideLine.data(), units);
    std::wstring wideDirectory = wideString(directory);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (redirect) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = slots[3].get();
      startup.hStdOutput = slots[1].get();
      startup.hStdError = slots[2].get();
    }
    UniqueProcessInformation process;
    BOOL started = CreateProcessW(nullptr, wideLine.data(), nullptr, nullptr, redirect ? TRUE : FALSE, creationFlags,
                                  environment.empty() ? nullptr : environment.data(),
                                  directory ? wideDirectory.c_str() : nullptr, &startup, process.put());
    DWORD lastError = GetLastError();
    if (started) {
      if (runFlags & 2) {
        WaitForSingleObject(process.process(), INFINITE);
        DWORD exitCode = static_cast<DWORD>(-1);
        GetExitCodeProcess(process.process(), &exitCode);
        if (exitCode != 0)
          result = makeError(kCreateProcess, static_cast<int>(exitCode), "Created process exit code: %d",
                             static_cast<int>(exitCode));
      }
    } else {
      result = makeError(kCreateProcess, static_cast<int>(lastError), "CreateProcess(..) failed: (%d) %s",
                         static_cast<int>(lastError), systemText(lastError).c_str());
    }
  }
  if (modeChanged)
    SetErrorMode(previousMode);
  return result;
}
