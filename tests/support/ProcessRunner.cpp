/*
 * Starts child programs with a chosen command line, environment and folder and, where the caller
 * wants it, collects their output and exit code. Both waiting runs go through runLine, which makes
 * the pipes, starts the child, drops its own copies of the child's ends, reads both outputs to
 * their end and only then waits for the process. startProcess shares the command line and
 * environment helpers but makes no pipes and hands back the process handle. Text arrives in narrow
 * strings and is widened for the Windows calls.
 */
#include "tests/support/ProcessRunner.h"

#include "foundation/ProcessStart.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/WideText.h"

#include <cwctype>
#include <thread>

namespace testsupport {
namespace {

std::wstring quote(const std::string &argument) {
  std::wstring arg = wide(argument);
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
    return arg;
  std::wstring quoted = L"\"";
  int slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // One backslash before a quote becomes three: two stand for the backslash, the third escapes
    // the quote.
    if (c == L'"')
      quoted.append(static_cast<size_t>(slashes * 2 + 1), L'\\');
    else
      quoted.append(static_cast<size_t>(slashes), L'\\');
    slashes = 0;
    quoted += c;
  }
  quoted.append(static_cast<size_t>(slashes * 2), L'\\');
  quoted += L'"';
  return quoted;
}

void drain(HANDLE pipe, std::string *into) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
    into->append(buffer, n);
}

// The command line of a program and its quoted arguments.
std::wstring commandLineOf(const std::string &program, const std::vector<std::string> &arguments) {
  std::wstring commandLine = quote(program);
  for (const std::string &argument : arguments)
    commandLine += L" " + quote(argument);
  return commandLine;
}

// The child's environment: ours, with the extra NAME=VALUE entries replacing or adding; empty
// (inherit ours) without extra entries.
std::wstring environmentBlock(const std::vector<std::string> &extraEnvironment) {
  std::wstring environment;
  if (!extraEnvironment.empty()) {
    auto nameOf = [](const std::wstring &entry) {
      // The search starts at 1 because Windows keeps entries such as =C:=C:\work, whose name
      // itself begins with an equals sign.
      size_t equals = entry.find(L'=', 1);
      std::wstring name = entry.substr(0, equals);
      for (wchar_t &c : name)
        c = static_cast<wchar_t>(towupper(c));
      return name;
    };
    std::vector<std::wstring> overrides;
    for (const std::string &entry : extraEnvironment)
      overrides.push_back(nameOf(wide(entry)));
    UniqueEnvironmentStrings block(GetEnvironmentStringsW());
    for (const wchar_t *p = block.get(); *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      bool replaced = false;
      for (const std::wstring &name : overrides)
        replaced = replaced || nameOf(entry) == name;
      if (replaced)
        continue;
      environment += entry;
      environment += L'\0';
    }
    block.reset();
    for (const std::string &entry : extraEnvironment) {
      environment += wide(entry);
      environment += L'\0';
    }
    // A second null after the last entry ends the block: A=1 and B=2 give A=1, null, B=2, null,
    // null.
    environment += L'\0';
  }
  return environment;
}

} // namespace

// Only a path that begins with a slash changes: /b/x.exe becomes Z:\b\x.exe. An empty or relative
// path comes back as it is.
std::string windowsPath(const std::string &path) {
  if (path.empty() || path[0] != '/')
    return path;
  std::string out = "Z:" + path;
  for (char &c : out)
    if (c == '/')
      c = '\\';
  return out;
}

std::string installerPath() { return windowsPath(QUIRN_INSTALLER_EXE); }

std::string testInstallerPath() { return windowsPath(QUIRN_TEST_INSTALLER_EXE); }

namespace {

// Runs the command line with its outputs read into the result; standard input is ours, or a
// pipe that gets `input` and is then closed.
ProcessResult runLine(const wchar_t *program, std::wstring commandLine,
                      const std::vector<std::string> &extraEnvironment, const std::string &directory,
                      const std::string *input) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  UniqueHandle outRead, outWrite, errRead, errWrite, inRead, inWrite;
  if (!CreatePipe(outRead.put(), outWrite.put(), &inherit, 0) ||
      !CreatePipe(errRead.put(), errWrite.put(), &inherit, 0))
    return result;
  // The pipes are made inheritable for the child's ends; our read ends are taken out again, so the
  // child does not hold them too.
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
  if (input) {
    // The input is written before the child that reads it exists, so the pipe is asked to hold it
    // whole (10000 bytes ask for 14096); a write that had to wait for room would never return.
    if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, static_cast<DWORD>(input->size() + 4096)))
      return result;
    SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    if (!input->empty() &&
        !WriteFile(inWrite.get(), input->data(), static_cast<DWORD>(input->size()), &written, nullptr))
      return result;
    inWrite.reset(); // the program reads the end of its input after the text
  }

  std::wstring environment = environmentBlock(extraEnvironment);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input ? inRead.get() : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  UniqueProcessInformation process;
  BOOL ok = ::startProcess(program, &commandLine[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           environment.empty() ? nullptr : &environment[0],
                           directory.empty() ? nullptr : wide(directory).c_str(), &startup, process.put());
  // The child holds the write ends now: the reads below end when it does.
  outWrite.reset();
  errWrite.reset();
  inRead.reset();
  if (ok) {
    result.started = true;
    // Both outputs are read at once: a child that filled the error pipe while we read only the
    // other would stop, and neither side would go on. Each reader has its own string, so they need
    // no lock.
    std::thread errReader(drain, errRead.get(), &result.err);
    drain(outRead.get(), &result.out);
    errReader.join();
    // A program can close its outputs before it ends, and its exit code is final only after its
    // end.
    WaitForSingleObject(process.process(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.process(), &code);
    // Going through int keeps negative codes: 4294967295 comes out as -1.
    result.exitCode = static_cast<long>(static_cast<int>(code));
  }
  return result;
}

} // namespace

ProcessResult runProcess(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &extraEnvironment, const std::string &directory) {
  return runLine(wide(program).c_str(), commandLineOf(program, arguments), extraEnvironment, directory, nullptr);
}

// Without a program path, Windows takes the program from the line itself. Even an empty input gets
// a pipe, so the child reads its end at once instead of reading our standard input.
ProcessResult runCommandLine(const std::string &commandLine, const std::string &input,
                             const std::vector<std::string> &extraEnvironment) {
  return runLine(nullptr, wide(commandLine), extraEnvironment, "", &input);
}

void *startProcess(const std::string &program, const std::vector<std::string> &arguments,
                   const std::vector<std::string> &extraEnvironment, const std::string &directory) {
  std::wstring commandLine = commandLineOf(program, arguments);
  std::wstring environment = environmentBlock(extraEnvironment);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::startProcess(wide(program).c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.empty() ? nullptr : &environment[0],
                      directory.empty() ? nullptr : wide(directory).c_str(), &startup, &process))
    return nullptr;
  UniqueHandle(process.hThread).reset();
  return process.hProcess; // the caller's to close
}

} // namespace testsupport
