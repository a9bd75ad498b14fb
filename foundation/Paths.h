#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

#include <cstdint>

// Path texts are UTF-8 with "\" as separator ("/" is accepted where a function says so); they
// are converted to UTF-16 only for the Windows call.

// The size of a path buffer: a path of at most 1559 bytes and its terminator.
constexpr int kPathBufferSize = 1560;

// Runs of separators become one backslash (two leading separators stay two), then
// resolveDotSegments. A null or empty path gives the empty text.
SharedString normalizePath(const char *path);
// Removes "." and ".." components in place from a path with backslashes only and no repeated
// separators (except two leading ones). The first component acts as a root that ".." cannot
// remove; a relative path that only climbs keeps its "..". Detaches a shared text first.
void resolveDotSegments(SharedString &path);
// Trims white space, turns "/" into "\", collapses backslash runs after the first character and
// drops white space in front of backslashes, in place. Returns the characters changed or removed.
int sanitizePath(char *text);
// Every "\" and "/" becomes `separator` (0: backslash), then runs after the first character
// collapse. Returns the characters changed plus those dropped; 0 for a null or empty text.
int unifyPathSeparators(char *text, char separator);
// Squeezes each run of separators to its last one, in place, except where a run means more
// than one separator: two at the start of a path (the text's start, or after a blank, quote,
// ";" or "=") stay two (a UNC name), and the run after a URL scheme ("https://") stays whole.
void removeDoubleSeparators(char *text);
// Removes trailing separators but keeps the first character; nothing when `text` has no
// terminator within `size` bytes.
void stripTrailingSeparators(char *text, int size);
// Appends a backslash when needed and the component (one leading separator skipped), bounded to
// `size` bytes and always terminated; nothing when `path` has no terminator within `size`.
void appendPathComponent(char *path, const char *component, int size);
// normalizePath, then the text before the last backslash; null when there is none.
SharedString getParentDirectory(const char *path);
// normalizePath, then the text after the last backslash, or all of it.
SharedString getFileName(const char *path);

// A file or directory exists at the path.
bool fileExists(const char *path);
// The path exists and is a directory; false for null.
bool isDirectory(const char *path);

// Creates the directory and every missing parent. Fails with -1 for an empty path or one of 260
// UTF-16 units or more (as Windows counts MAX_PATH), with 183 when a level exists as a file, else with the system's
// code of the first level that could not be made; what was made stays made.
ErrorRef createPath(const char *path);
ErrorRef createPathImpl(const char *path, bool includeLast);

// True when the long name matches a pattern of "*" and "?" (letter case ignored); "*.*" matches
// every name. FindFirstFileW also matches 8.3 short names, so its results are checked with this.
bool matchFileNamePattern(const char *name, const char *pattern);

// The entries of one directory: full paths (the pattern's directory part and the name) and the
// attributes the search reported for each.
struct DirectoryListing {
  DirectoryListing() = default;
  explicit DirectoryListing(const char *pattern);
  DirectoryListing(const DirectoryListing &) = delete;
  DirectoryListing &operator=(const DirectoryListing &) = delete;
  ~DirectoryListing() { clear(); }

  bool list(const char *pattern);
  // The entry, or null outside 0 .. count - 1.
  const char *at(int index) const;
  uint32_t attributesAt(int index) const;
  bool isEmpty() const { return count == 0; }
  void clear();

  char **names = nullptr;
  uint32_t *attributes = nullptr;
  int count = 0;
};

// Fills the listing with the entries matching a search pattern such as "dir\*", skipping "."
// and "..". False when the search finds nothing or fails; the listing is then unchanged.
bool listDirectory(DirectoryListing &listing, const char *pattern);

// The process's temporary directory with its trailing backslash, asked once and kept; null when
// the system gives none that fits (there is no fallback folder).
const char *getTempDirectory();
// The same question without the cache: the directory, or an error saying why there is none.
ErrorRef queryTempDirectory(SharedString &directory);

// Creates a new empty file named prefix + seven characters of [a-z0-9] + suffix with create-new
// semantics and puts its name into `result`. Only a name that exists already is retried (up to
// 280000 times); any other failure stops at once. False when no file was made (`result` then
// holds the last name tried). `attempts`, when given, receives the number of names tried.
bool createUniqueFile(SharedString &result, const char *prefix, const char *suffix, int *attempts = nullptr);
