#pragma once

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ProcessRunner.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Helpers of the payload tests: the build-time payloads, fixture files and per-test folders.
namespace payloadtest {

using Bytes = std::vector<uint8_t>;

inline std::string payloadPath(const char *name) {
  return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/" + name);
}
inline std::string fixturePath(const char *name) {
  return testsupport::windowsPath(std::string(QUIRN_FIXTURES_DIR) + "/payload/" + name);
}

inline Bytes readFile(const std::string &path) {
  Bytes bytes;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file)
    return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(file);
  return bytes;
}

inline bool writeFile(const std::string &path, const Bytes &bytes) {
  FILE *file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

// A folder of its own under the temporary directory; removed with its files.
class TempFolder {
public:
  explicit TempFolder(const char *tag) {
    static int counter = 0;
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    path_ = std::string(base) + "quirn_" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(GetTickCount()) + "_" + std::to_string(counter++);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    WIN32_FIND_DATAA found;
    UniqueFindHandle search(FindFirstFileA((path_ + "\\*").c_str(), &found));
    if (search) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          DeleteFileA((path_ + "\\" + found.cFileName).c_str());
      } while (FindNextFileA(search.get(), &found));
      search.reset(); // an open search would keep the folder
    }
    RemoveDirectoryA(path_.c_str());
  }
  const std::string &path() const { return path_; }
  std::string file(const char *name) const { return path_ + "\\" + name; }

private:
  std::string path_;
};

// Sets a variable of this process (and so of the programs it starts) for the scope.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char *name, const char *value) : name_(name) {
    char old[4096];
    DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    had_ = n > 0 && n < sizeof old;
    if (had_)
      old_ = old;
    set(value);
  }
  ~ScopedEnvironment() { set(had_ ? old_.c_str() : nullptr); }

private:
  // The run time keeps its own copy of the environment for getenv.
  void set(const char *value) {
    SetEnvironmentVariableA(name_.c_str(), value);
    _putenv_s(name_.c_str(), value ? value : "");
  }
  std::string name_, old_;
  bool had_ = false;
};

} // namespace payloadtest
