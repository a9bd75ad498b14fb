#pragma once

// The installer's file functions (InstallerFileUtils) that change the disk: creating, removing
// and renaming files and directories. Working copies of paths are cut at 1559 bytes.
namespace InstallerFileUtils {

// ---- directories ----

// Creates every missing directory up to the path's last separator; *created (may be null)
// gets the number made. 0, or -1 for a null path or a failed creation.
int createParentDirectories(const char *path, int *created = nullptr);
// How many directories createParentDirectories would make for the path now; 0 for a null path.
int missingParentDirectories(const char *path);
// How many levels, the directory and then its parents, would be empty once it is gone; the
// topmost of them goes into out (size bytes, terminated). 0 when none.
int findTopEmptyDirectory(const char *directory, char *out, int size);
// Removes the directory and every parent that holds nothing else; the levels removed.
int removeEmptyDirectories(const char *directory);
// Deletes the files whose long names match the wildcard pattern in the directory and all its
// subdirectories and, with the flag, removes directories left empty. Directory junctions and
// symbolic links are never followed: a matching link is removed itself. Returns the number of
// matching entries found, -1 for a null argument or a missing directory; *failed (may be null)
// is raised by each matching entry that could not be removed and is still there.
int removeFiles(const char *directory, const char *pattern, bool removeEmptyDirectories, int *failed = nullptr);
// _wrmdir of an empty directory; 0 or -1.
int removeDirectory(const char *path);

// ---- single files (0 on success, -1 with errno set) ----

int removeFile(const char *path);
// Moves, also across volumes; never replaces an existing target.
int renameFile(const char *from, const char *to);

} // namespace InstallerFileUtils
