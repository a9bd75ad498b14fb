#pragma once

// The installer's file functions. Paths are UTF-8.
class InstallerFileUtils {
public:
  // Keeps the UTF-8 path of the running executable (argv[0]).
  static void setExecutablePath(const char *path);
  static const char *getExecutablePath();
  // The temporary directory with a trailing backslash; 0 on success, -1 on failure.
  static int getTempPath(char *buffer, int size);
  // Deletes a file; 0 on success, -1 on failure.
  static int removeFile(const char *path);
};
