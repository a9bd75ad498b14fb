#pragma once

#include "foundation/FileFaults.h"
#include "foundation/PConsole.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "windows/Journal.h"

#include <cstring>
#include <map>
#include <string>

namespace wintest {

// The sources of the Windows layer that match `pattern` ("*.cpp", "*.h"): file name -> text.
inline std::map<std::string, std::string> windowsSources(const char *pattern) {
  const std::string folder = testsupport::windowsPath(QUIRN_SOURCE_DIR "/windows");
  std::map<std::string, std::string> sources;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WideNarrowString((folder + "\\" + pattern).c_str()).wide(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return sources;
  do {
    const std::string name = WideNarrowString(found.cFileName).narrow();
    sources[name] = testsupport::readWholeFile(folder + "\\" + name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return sources;
}

// A journal over an action log of its own in a scratch folder, for the changes a test makes by
// hand; `text` is what the log holds.
class ScratchJournal {
public:
  ScratchJournal() : path(folder.file("journal.log")) {
    opened = !sink.Open(path.c_str(), 0);
    sink.prefixFlags = 0;
  }
  ~ScratchJournal() { (void)sink.Close(); } // always no error
  ScratchJournal(const ScratchJournal &) = delete;
  ScratchJournal &operator=(const ScratchJournal &) = delete;

  Journal &get() { return journal; }
  std::string text() const { return testsupport::readWholeFile(path); }

  testsupport::ScratchFolder folder;
  std::string path;
  PFileConsole sink;
  bool opened = false;
  Journal journal{sink};
};

// Fails every write of the log at `logPath` as a full disk does, while it is armed.
struct FailingLog {
  static FileFaults::Fault hook(FileFaults::Operation operation, const char *path) {
    return operation == FileFaults::Operation::Write && path && logPath && strcmp(path, logPath) == 0
               ? FileFaults::Fault::DiskFull
               : FileFaults::Fault::None;
  }
  static inline const char *logPath = nullptr;
};

} // namespace wintest
