#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Result of a program run: the exit code as Windows reports it and the captured output.
struct ProcessResult {
  bool started = false;
  long exitCode = 0;
  std::string out;
  std::string err;
};

// Starts a program with CreateProcessW, captures its standard output and error, waits for it
// and reads its exit code with GetExitCodeProcess. Arguments are quoted for the command line.
// An empty `directory` keeps this process's current folder.
ProcessResult runProcess(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &extraEnvironment = {}, const std::string &directory = "");

// Runs a command line as Windows runs it (no quoting added), as runProcess does, with `input`
// as its standard input; the outputs are read until every process that holds them (the
// program's children too) has closed them.
ProcessResult runCommandLine(const std::string &commandLine, const std::string &input,
                             const std::vector<std::string> &extraEnvironment = {});

// Starts a program as runProcess does, on this process's standard streams, and does not wait:
// the process handle (the caller closes it), or null when it could not start.
void *startProcess(const std::string &program, const std::vector<std::string> &arguments,
                   const std::vector<std::string> &extraEnvironment = {}, const std::string &directory = "");

// The built installer as a Windows path.
std::string installerPath();
// The tests' build of the installer (bin/installer_test.exe), with the kill and pause points.
std::string testInstallerPath();
// A Linux path of the build as the Windows path Wine maps it to (Z:).
std::string windowsPath(const std::string &path);

} // namespace testsupport
