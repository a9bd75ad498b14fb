#pragma once

// The installer's file functions (InstallerFileUtils) for the running executable's path and the
// temporary directory.
namespace InstallerFileUtils {

// Keeps at most 1559 bytes of the running executable's path; "bla" until it is set.
void setExecutablePath(const char *path);
const char *getExecutablePath();
// The temporary directory without trailing separators; 0 on success, 1 when the system gives
// none or it does not fit (the buffer is then not used).
int getTempPath(char *buffer, int size);

} // namespace InstallerFileUtils
