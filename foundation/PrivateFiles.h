#pragma once

#include <string>

namespace PrivateFiles {

// Makes a new folder under the temporary folder, named `prefix` and seven random characters,
// that only SYSTEM and administrators may change (everyone may read and run what is in it); an
// existing folder is never reused. `folder` gets its path with the last separator.
bool createFolder(const char *prefix, std::string &folder);
// The same in `parent` (a path with or without its last separator).
bool createFolderIn(const std::string &parent, const char *prefix, std::string &folder);

// `bytes` random bytes from the system's generator as lower-case hexadecimal; false when the
// generator fails.
bool randomHex(int bytes, std::string &text);

// A new name in this process's private folder, made on first use ("ksprivate_" and random
// characters) and removed at the end of the process when empty. No file is created. False when
// the folder cannot be made.
bool newFileName(std::string &name);

// The folder newFileName uses (with its last separator), empty before the first name.
const std::string &folder();

} // namespace PrivateFiles
