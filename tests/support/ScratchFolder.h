#pragma once

#include <map>
#include <string>

namespace testsupport {

// A fresh folder under the temporary directory, removed with its content on destruction.
// Paths are UTF-8 Windows paths with backslashes.
class ScratchFolder {
public:
  enum class Place { Temp, OutsideProfile };
  // In the temporary folder, or in a folder outside every profile (C:\quirn-tests).
  explicit ScratchFolder(Place place = Place::Temp);
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  ~ScratchFolder();

  const std::string &path() const { return path_; }
  // path() + "\\" + name
  std::string file(const std::string &name) const;

private:
  std::string path_;
};

// The debug logs "installer_debug*.log" in `folder` (one per run), oldest first, joined.
std::string readDebugLogs(const std::string &folder);
// Whole content of a file as bytes; empty when it cannot be read.
std::string readWholeFile(const std::string &path);
// Replaces a file's content; false on failure.
bool writeWholeFile(const std::string &path, const std::string &content);
// Every file below a folder (relative path to bytes) and every folder in it (as "name\\", empty).
std::map<std::string, std::string> folderContents(const std::string &root);
// Deletes a folder with all its content, read-only files included; whatever cannot go stays.
void removeTree(const std::wstring &folder);

// Makes `link` (created here, an empty folder) a junction to the folder `target`; false when the
// file system cannot (Wine 8 answers FSCTL_SET_REPARSE_POINT with ERROR_NOT_SUPPORTED), with
// the system's code in `*code`.
bool makeJunction(const std::string &link, const std::string &target, unsigned long *code = nullptr);

} // namespace testsupport
