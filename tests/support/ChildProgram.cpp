// test_child.exe: a small console program that the tests start to see what a started process
// was given. Options are handled in command-line order, each "--name" or "--name=value":
//
//   --print-args           prints every argument (options included) to stdout, one per line
//   --args-to=FILE         writes the raw command line, then every argument, one per line
//   --env-to=FILE;A;B...   writes "A=value" per named variable, or "A" alone when it is unset
//   --all-env-to=FILE      writes every entry of the environment block, one per line
//   --cwd-to=FILE          writes the current directory
//   --error-mode-to=FILE   writes the process's error mode (GetErrorMode) in decimal
//   --stdin-to=FILE        copies standard input until its end into FILE (nothing when the
//                          program has no standard input)
//   --stdout=TEXT          writes TEXT and a line end to stdout
//   --stderr=TEXT          writes TEXT and a line end to stderr
//   --sleep=MS             sleeps MS milliseconds
//   --exit=CODE            ends at once with CODE (decimal, may be negative)
//   --hold-desktop         opens the desktop and waits until the process is ended
//
// Files are created or emptied and hold UTF-8 with "\n" line ends. Unknown options are
// ignored. Without --exit the program ends with 0. It only opens its standard streams when an
// option needs them, so a run without stdout still works.

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/WideText.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

using testsupport::narrow;
using testsupport::wide;

bool writeFile(const std::wstring &path, const std::string &content) {
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return false;
  DWORD written = 0;
  BOOL ok =
      content.empty() || WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  return ok && written == content.size();
}

void writeStream(DWORD which, const std::string &text) {
  HANDLE stream = GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE)
    return;
  std::string line = text + "\n";
  DWORD written = 0;
  WriteFile(stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string readStdin() {
  std::string data;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE)
    return data;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0)
    data.append(buffer, n);
  return data;
}

std::string environmentValue(const std::wstring &name, bool *set) {
  DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) {
    *set = GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name.c_str(), &value[0], size);
  value.resize(length);
  *set = true;
  return narrow(value.c_str());
}

std::string allEnvironment() {
  std::string out;
  UniqueEnvironmentStrings block(GetEnvironmentStringsW());
  if (!block)
    return out;
  for (const wchar_t *entry = block.get(); *entry; entry += wcslen(entry) + 1)
    out += narrow(entry) + "\n";
  return out;
}

// "--name=value" gives name and value; "--name" gives the name and an empty value.
bool splitOption(const std::string &argument, std::string &name, std::string &value) {
  if (argument.compare(0, 2, "--") != 0)
    return false;
  size_t equals = argument.find('=');
  name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  value = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
  return true;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  std::string arguments;
  for (int i = 0; i < argc; ++i)
    arguments += narrow(argv[i]) + "\n";
  for (int i = 1; i < argc; ++i) {
    std::string name, value;
    if (!splitOption(narrow(argv[i]), name, value))
      continue;
    if (name == "print-args") {
      for (int k = 0; k < argc; ++k)
        writeStream(STD_OUTPUT_HANDLE, narrow(argv[k]));
    } else if (name == "args-to") {
      writeFile(wide(value), narrow(GetCommandLineW()) + "\n" + arguments);
    } else if (name == "env-to") {
      size_t semicolon = value.find(';');
      std::string file = value.substr(0, semicolon);
      std::string report;
      while (semicolon != std::string::npos) {
        size_t next = value.find(';', semicolon + 1);
        std::string variable =
            value.substr(semicolon + 1, next == std::string::npos ? std::string::npos : next - semicolon - 1);
        bool set = false;
        std::string content = environmentValue(wide(variable), &set);
        report += set ? variable + "=" + content + "\n" : variable + "\n";
        semicolon = next;
      }
      writeFile(wide(file), report);
    } else if (name == "all-env-to") {
      writeFile(wide(value), allEnvironment());
    } else if (name == "cwd-to") {
      wchar_t directory[MAX_PATH * 2];
      DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, directory);
      writeFile(wide(value), length ? narrow(directory) + "\n" : std::string());
    } else if (name == "error-mode-to") {
      writeFile(wide(value), std::to_string(GetErrorMode()) + "\n");
    } else if (name == "stdin-to") {
      writeFile(wide(value), readStdin());
    } else if (name == "stdout") {
      writeStream(STD_OUTPUT_HANDLE, value);
    } else if (name == "stderr") {
      writeStream(STD_ERROR_HANDLE, value);
    } else if (name == "sleep") {
      Sleep(static_cast<DWORD>(strtoul(value.c_str(), nullptr, 10)));
    } else if (name == "exit") {
      return static_cast<int>(strtol(value.c_str(), nullptr, 10));
    } else if (name == "hold-desktop") {
      GetDesktopWindow();
      Sleep(INFINITE);
    }
  }
  return 0;
}
