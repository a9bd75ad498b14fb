/*
 * Cleans and splits Windows path texts, and queries, creates, matches and lists files and
 * directories. The text functions edit the caller's buffer or return a SharedString;
 * getParentDirectory and getFileName go through normalizePath, which ends in resolveDotSegments,
 * so both work on unified backslashes without a lone trailing one. The file functions convert
 * names with WideNarrowString and call the wide Windows functions. Failures come back as a set
 * ErrorRef, false or null. The one state kept between calls is the temporary directory cached by
 * getTempDirectory.
 */
#include "foundation/Paths.h"

#include "foundation/DynArray.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <string>
#include <vector>

namespace {

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

inline bool isPathBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Collapses every run of backslashes that starts after the first character; returns the count
// dropped. Two leading backslashes therefore survive.
int collapseBackslashRuns(char *text) {
  if (!text[0])
    return 0;
  int dropped = 0;
  int out = 1;
  for (int i = 1; text[i]; ++i) {
    // Compares with the last kept character, not the last one read, so a run of any length shrinks
    // to one; while out is still 1 the second backslash of a UNC start passes.
    if (text[i] == '\\' && text[out - 1] == '\\' && out > 1) {
      ++dropped;
      continue;
    }
    text[out++] = text[i];
  }
  text[out] = '\0';
  return dropped;
}

bool startsWithTwoDots(const std::string &component) {
  return component.size() >= 2 && component[0] == '.' && component[1] == '.';
}

} // namespace

// ---- path texts ----

void resolveDotSegments(SharedString &path) {
  // Splits at backslashes alone: a '/' would count as part of a component, which is why
  // normalizePath converts first.
  const char *source = path.c_str();
  if (!source)
    return;
  std::string s = source;
  size_t n = s.size();
  std::string out;
  std::vector<size_t> starts; // offset in `out` of every component kept so far
  size_t pos = 0;
  size_t index = 0;
  for (;; ++index) {
    size_t slash = s.find('\\', pos);
    if (slash == std::string::npos)
      break;
    std::string component = s.substr(pos, slash - pos);
    bool keep = true;
    if (index == 0) {
      keep = true; // the first component, a leading "." included, always stays
    } else if (component == ".") {
      keep = false;
    } else if (component == "..") {
      // out ends in a backslash here, hence the - 1. starts cannot be empty: the first component
      // is always stored and the pop below spares it.
      std::string previous = out.substr(starts.back(), out.size() - 1 - starts.back());
      bool previousIsFirst = starts.size() == 1;
      if (previous == "..") {
        keep = true;
      } else if (!previousIsFirst && startsWithTwoDots(previous)) {
        keep = false;
      } else if (!previousIsFirst) {
        // "C:\a\..\b" arrives here with out "C:\a\" and starts {0, 3}: out is cut to 3 characters,
        // "C:\", and "b" then follows.
        out.resize(starts.back());
        starts.pop_back();
        keep = false;
      } else {
        // Right after the first component, ".." stays when the text so far is only dots and
        // backslashes, as in ".\..\x". In "C:\..\x" there is nothing above the drive to climb to,
        // so it is dropped and "C:\x" remains.
        bool onlyClimbs = s[0] == '.' && s.find_first_not_of(".\\") >= pos;
        keep = onlyClimbs || startsWithTwoDots(previous);
      }
    }
    if (keep) {
      starts.push_back(out.size());
      out += component;
      out += '\\';
    }
    pos = slash + 1;
  }
  out += s.substr(pos);

  // The end of the input decides about a trailing "..", "." or backslash.
  if (n > 3 && s.compare(n - 3, 3, "\\..") == 0) {
    if (starts.size() > 1) {
      // For "C:\a\b\.." starts is {0, 3, 5} and previous is "b"; the cut at 5 - 1 also takes the
      // backslash before "b" and leaves "C:\a".
      std::string previous = out.substr(starts.back(), out.size() - 3 - starts.back());
      if (previous != "..")
        out.resize(starts.back() - 1);
    }
  } else if (n > 2 && s.compare(n - 2, 2, "\\.") == 0) {
    out.resize(out.size() >= 2 ? out.size() - 2 : 0);
  } else if (n >= 2 && s[n - 1] == '\\' && s[n - 2] != '\\') {
    // A single trailing backslash goes, so "C:\dir\" becomes "C:\dir" and "C:\" becomes "C:"; a
    // pair at the end stays.
    if (!out.empty())
      out.resize(out.size() - 1);
  }
  if (out != s)
    path.assign(out.c_str());
  else
    path.reserve(static_cast<int>(out.size()), true); // detached even when unchanged
}

SharedString normalizePath(const char *path) {
  if (!path || !*path)
    return SharedString("");
  std::string out;
  const char *p = path;
  // Two or more leading separators become exactly two, the start of a UNC name, and later runs
  // become one: "//srv//a/b" gives "\\srv\a\b".
  if (isSeparator(p[0]) && isSeparator(p[1])) {
    out = "\\\\";
    while (isSeparator(*p))
      ++p;
  }
  for (; *p; ++p) {
    if (isSeparator(*p)) {
      out += '\\';
      while (isSeparator(p[1]))
        ++p;
    } else {
      out += *p;
    }
  }
  SharedString result(out.c_str());
  resolveDotSegments(result);
  return result;
}

// The result adds what trimWhitespace reports, the slashes turned and the characters dropped.
int sanitizePath(char *text) {
  if (!text || !*text)
    return 0;
  int changed = trimWhitespace(text);
  if (!*text)
    return changed;
  for (char *p = text; *p; ++p) {
    if (*p == '/') {
      *p = '\\';
      ++changed;
    }
  }
  changed += collapseBackslashRuns(text);
  // White space directly in front of a backslash.
  int out = 0;
  int length = static_cast<int>(strlen(text));
  for (int i = 0; i < length; ++i) {
    if (isPathBlank(text[i])) {
      int j = i;
      while (j < length && isPathBlank(text[j]))
        ++j;
      // Stops one short of the backslash because ++i then lands on it. Blanks inside a name are
      // copied: "a b \c" becomes "a b\c".
      if (j < length && text[j] == '\\') {
        changed += j - i;
        i = j - 1;
        continue;
      }
    }
    text[out++] = text[i];
  }
  text[out] = '\0';
  changed += collapseBackslashRuns(text);
  return changed;
}

// With '/' as separator, "a/b\\c" has two characters turned and one dropped: it ends as "a/b/c"
// and the result is 3. A pair at the start survives.
int unifyPathSeparators(char *text, char separator) {
  if (!text || !*text)
    return 0;
  if (separator == '\0')
    separator = '\\';
  int changed = 0;
  for (char *p = text; *p; ++p) {
    if (isSeparator(*p) && *p != separator) {
      *p = separator;
      ++changed;
    }
  }
  int out = 1;
  for (int i = 1; text[i]; ++i) {
    if (text[i] == separator && text[out - 1] == separator && out > 1) {
      ++changed;
      continue;
    }
    text[out++] = text[i];
  }
  text[out] = '\0';
  return changed;
}

namespace {

bool isSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Whether the separators at `at` are the "//" of a URL: "scheme:" directly before them, the
// scheme of two or more characters beginning with a letter (one letter is a drive).
bool followsUrlScheme(const char *text, int at) {
  // text[at + 1] is read only after text[at] proved to be a slash, so the test cannot pass the
  // terminator.
  if (at < 3 || text[at - 1] != ':' || text[at] != '/' || text[at + 1] != '/')
    return false;
  int start = at - 1;
  while (start > 0 && isSchemeCharacter(text[start - 1]))
    --start;
  char first = text[start];
  return at - 1 - start >= 2 && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'));
}

// Whether a path may begin at `at`: the start of the text, or after a blank, a quote, ";" or
// "=" (a command line or a list of paths), where two separators begin a UNC name.
bool beginsPath(const char *text, int at) { return at == 0 || strchr(" \t\"';=", text[at - 1]) != nullptr; }

} // namespace

void removeDoubleSeparators(char *text) {
  if (!text)
    return;
  // Read from a copy: the tests look back at text that the squeezing may already have moved.
  const std::string original = text;
  const char *source = original.c_str();
  // out never gets ahead of i, so the result fits the caller's buffer.
  int out = 0;
  int i = 0;
  while (source[i]) {
    if (!isSeparator(source[i])) {
      text[out++] = source[i++];
      continue;
    }
    int end = i;
    while (isSeparator(source[end]))
      ++end;
    // One separator is the default: "x=//srv//a" keeps two after "=" but one after "srv". Behind a
    // URL scheme the whole run stays.
    int keep = 1;
    if (end - i >= 2 && followsUrlScheme(source, i))
      keep = end - i;
    else if (end - i >= 2 && beginsPath(source, i))
      keep = 2;
    // The last separators of the run stay.
    for (int k = end - keep; k < end; ++k)
      text[out++] = source[k];
    i = end;
  }
  text[out] = '\0';
}

void stripTrailingSeparators(char *text, int size) {
  if (!text || size <= 0 || !memchr(text, '\0', static_cast<size_t>(size)))
    return;
  size_t length = strlen(text);
  // The length > 1 test keeps a root: "\\" ends as "\", not as an empty text.
  while (length > 1 && isSeparator(text[length - 1]))
    text[--length] = '\0';
}

// With size 8, "C:\a" and "\bcde" give "C:\a\bc": the component is cut to leave a byte for the
// terminator, and the caller is not told.
void appendPathComponent(char *path, const char *component, int size) {
  if (!path || size <= 0 || !memchr(path, '\0', static_cast<size_t>(size)))
    return;
  if (!component)
    component = "";
  size_t length = strlen(path);
  // An empty component adds no separator, so the path stays as it was.
  if (length > 0 && !isSeparator(path[length - 1]) && *component && length + 1 < static_cast<size_t>(size)) {
    path[length++] = '\\';
    path[length] = '\0';
  }
  if (isSeparator(*component))
    ++component;
  while (*component && length + 1 < static_cast<size_t>(size))
    path[length++] = *component++;
  path[length] = '\0';
}

// "C:\a\b\" gives "C:\a"; a path without a backslash, such as "file.txt", gives a default
// SharedString.
SharedString getParentDirectory(const char *path) {
  SharedString normal = normalizePath(path);
  const char *text = normal.c_str();
  const char *last = strrchr(text, '\\');
  if (!last)
    return SharedString();
  SharedString parent;
  // In "\x" the last backslash is at 0. Copying no characters may leave the string null, so an
  // empty text is set to tell this root from a path without a parent.
  parent.assignN(text, static_cast<int>(last - text));
  if (parent.isNull())
    parent.assign("");
  return parent;
}

// Normalizing first makes "C:\dir\" give "dir" rather than an empty name.
SharedString getFileName(const char *path) {
  SharedString normal = normalizePath(path);
  const char *text = normal.c_str();
  const char *last = strrchr(text, '\\');
  return last ? SharedString(last + 1) : normal;
}

// ---- existence ----

bool fileExists(const char *path) {
  if (!path)
    return false;
  WideNarrowString name(path);
  // Directories have attributes too, so they count as existing here; isDirectory tells them apart.
  return name.wide() && GetFileAttributesW(name.wide()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const char *path) {
  if (!path)
    return false;
  WideNarrowString name(path);
  if (!name.wide())
    return false;
  DWORD attributes = GetFileAttributesW(name.wide());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- directories ----

ErrorRef createPath(const char *path) { return createPathImpl(path, true); }

ErrorRef createPathImpl(const char *path, bool includeLast) {
  if (!path || !*path)
    return makeError("createPathImpl", -1, "Empty string argument");
  // Windows counts MAX_PATH in UTF-16 units: 259 of them take at most 777 bytes of UTF-8.
  if (utf8ToUtf16(path, nullptr, 0) >= MAX_PATH)
    return makeError("createPathImpl", -1, "Path length exceeds MAX_PATH");
  char work[kPathBufferSize];
  copyStringBounded(work, path, sizeof work);
  int length = static_cast<int>(strlen(work));
  for (char *p = work; *p; ++p)
    if (*p == '/')
      *p = '\\';

  // The walk begins behind what cannot be created: after "C:\" for a drive, at the share for
  // "\\srv\share\dir". A bare "\\srv" starts at its end, so nothing is created and the call
  // succeeds.
  int start = 0;
  if (length >= 3 && work[1] == ':' && work[2] == '\\') {
    start = 2;
  } else if (work[0] == '\\' && work[1] == '\\') {
    const char *serverEnd = strchr(work + 2, '\\');
    start = serverEnd ? static_cast<int>(serverEnd - work) : length;
  }
  while (start < length && work[start] == '\\')
    ++start;

  // A failed level does not end the walk: creating a parent can be refused although a deeper
  // directory exists, and reaching that one clears the failure. The first failure of a row is
  // kept, as later ones may merely follow from it.
  DWORD remembered = 0;
  std::string rememberedLevel;
  // "C:\a\b" stops at i = 4 with level "C:\a\" and at i = 5 with "C:\a\b"; without includeLast the
  // second stop is skipped and "b" is not created.
  for (int i = start; i < length; ++i) {
    bool atSeparator = work[i] == '\\';
    bool atEnd = includeLast && i == length - 1;
    if (!atSeparator && !atEnd)
      continue;
    std::string level(work, static_cast<size_t>(i + 1));
    // Asked without its trailing separator: "file\" does not name the file.
    std::string bare = level;
    while (bare.size() > 1 && bare.back() == '\\')
      bare.pop_back();
    WideNarrowString wideBare(bare.c_str());
    DWORD attributes = GetFileAttributesW(wideBare.wide());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return makeError("createPathImpl", 183, "%s already exists, but is not a valid directory", level.c_str());
      remembered = 0;
      continue;
    }
    WideNarrowString wideLevel(level.c_str());
    if (CreateDirectoryW(wideLevel.wide(), nullptr)) {
      remembered = 0;
      continue;
    }
    DWORD code = GetLastError();
    // Another process may create the level between the attribute query and this call, which serves
    // just as well.
    if (code == 0 || code == ERROR_ALREADY_EXISTS) {
      remembered = 0;
      continue;
    }
    if (remembered == 0) {
      remembered = code;
      rememberedLevel = level;
    }
  }
  if (remembered != 0) {
    return makeError("createPathImpl", static_cast<int>(remembered), "%s %s", rememberedLevel.c_str(),
                     systemErrorText(remembered, "").c_str());
  }
  return ErrorRef();
}

// ---- wildcard match ----

namespace {

bool matchWide(const wchar_t *name, const wchar_t *pattern) {
  // Iterative match with one backtracking point for the last '*'.
  const wchar_t *star = nullptr;
  const wchar_t *resume = nullptr;
  while (*name) {
    if (*pattern == L'*') {
      // The star first matches nothing; resume marks where the name is taken up again if the rest
      // fails.
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || (*pattern && towlower(*pattern) == towlower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // Lets the star take one more character and retries. For "aab" and "*ab", 'b' fails against
      // the second 'a', so matching restarts at index 1 and succeeds. Earlier stars need no retry,
      // since a later star can absorb whatever they would.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  // Leftover stars match the empty rest, so "a*" matches "a".
  while (*pattern == L'*')
    ++pattern;
  return *pattern == L'\0';
}

} // namespace

bool matchFileNamePattern(const char *name, const char *pattern) {
  if (!name || !pattern)
    return false;
  // Matched character by character, "*.*" would demand a dot; here it also takes a name such as
  // "README".
  if (strcmp(pattern, "*.*") == 0)
    return true;
  WideNarrowString wideName(name);
  WideNarrowString widePattern(pattern);
  if (!wideName.wide() || !widePattern.wide())
    return false;
  return matchWide(wideName.wide(), widePattern.wide());
}

// ---- directory listing ----

DirectoryListing::DirectoryListing(const char *pattern) { listDirectory(*this, pattern); }

// After a failure the earlier entries remain, because listDirectory replaces them only after a
// search that succeeded.
bool DirectoryListing::list(const char *pattern) { return listDirectory(*this, pattern); }

// The text belongs to the listing and is gone after clear() or the next successful list().
const char *DirectoryListing::at(int index) const { return index >= 0 && index < count ? names[index] : nullptr; }

uint32_t DirectoryListing::attributesAt(int index) const { return index >= 0 && index < count ? attributes[index] : 0; }

void DirectoryListing::clear() {
  for (int i = 0; i < count; ++i)
    free(names[i]);
  free(names);
  free(attributes);
  // The reset allows a second clear(): the loop then has no entries and free accepts null.
  names = nullptr;
  attributes = nullptr;
  count = 0;
}

bool listDirectory(DirectoryListing &listing, const char *pattern) {
  if (!pattern)
    return false;
  const char *lastSeparator = nullptr;
  for (const char *p = pattern; *p; ++p)
    if (isSeparator(*p))
      lastSeparator = p;
  // The search yields bare names, so the pattern's directory is kept with its separator and put
  // before each: "C:\a\*.txt" lists "C:\a\x.txt".
  std::string directory = lastSeparator ? std::string(pattern, static_cast<size_t>(lastSeparator - pattern + 1)) : "";

  WideNarrowString widePattern(pattern);
  if (!widePattern.wide())
    return false;
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(widePattern.wide(), &found));
  if (!search)
    return false;
  DynArray<char *> names;
  DynArray<uint32_t> attributes;
  names.step = 100;
  attributes.step = 100;
  // FindFirstFileW has already filled the first entry. A continue jumps to the loop condition, so
  // a skipped entry still fetches the next one.
  do {
    // Only the two special entries; names such as "..data" are real entries.
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
      continue;
    char name[1040];
    WideNarrowString wideName(found.cFileName);
    wideName.copyNarrow(name, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    std::string full = directory + name;
    char *copy = static_cast<char *>(malloc(full.size() + 1));
    memcpy(copy, full.c_str(), full.size() + 1);
    names.append(copy);
    attributes.append(found.dwFileAttributes);
  } while (FindNextFileW(search.get(), &found));
  search.reset();

  // pattern is not read from here on, so it may even point into the entries freed now.
  listing.clear();
  if (names.count > 0) {
    listing.names = static_cast<char **>(malloc(sizeof(char *) * static_cast<size_t>(names.count)));
    listing.attributes = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * static_cast<size_t>(names.count)));
    for (int i = 0; i < names.count; ++i) {
      // The listing takes over the allocated text itself; its clear() frees it.
      listing.names[i] = names[i];
      listing.attributes[i] = attributes[i];
    }
  }
  listing.count = names.count;
  return true;
}

// ---- temporary files ----

ErrorRef queryTempDirectory(SharedString &directory) {
  DWORD needed = GetTempPathW(0, nullptr);
  if (needed == 0) {
    DWORD code = GetLastError();
    return makeError("getTempDirectory", -1, "The system reports no temporary directory: %s",
                     systemErrorText(code, "").c_str());
  }
  std::vector<wchar_t> wide(needed + 1, L'\0');
  // The first call counted the terminator and a successful one does not, hence needed - 1. Any
  // other result means the length changed between the two calls.
  DWORD got = GetTempPathW(needed, wide.data());
  if (got != needed - 1)
    return makeError("getTempDirectory", -1, "The temporary directory changed while it was read");
  WideNarrowString text(wide.data());
  const char *narrow = text.narrow();
  if (!narrow || strlen(narrow) >= 1040)
    return makeError("getTempDirectory", -1, "The temporary directory is longer than 1039 bytes");
  directory.assign(narrow);
  return ErrorRef();
}

const char *getTempDirectory() {
  static char cache[1041];
  static bool filled = false;
  if (filled)
    return cache;
  SharedString directory;
  if (queryTempDirectory(directory))
    return nullptr; // no fallback to a folder that any user could have made
  copyStringBounded(cache, directory.c_str(), sizeof cache);
  // Set only after success, so a failed query is repeated on the next call, while a later change
  // of the directory goes unnoticed.
  filled = true;
  return cache;
}

bool createUniqueFile(SharedString &result, const char *prefix, const char *suffix, int *attempts) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  result.release();
  if (!prefix)
    prefix = "";
  if (!suffix)
    suffix = "";
  size_t prefixLength = strlen(prefix);
  std::string name = std::string(prefix) + "XXXXXXX" + suffix;

  uint64_t state = static_cast<uint64_t>(time(nullptr)) ^ 0x38ecac5fb3251675ull;
  state ^= state >> 20;
  state ^= state << 41;
  state ^= state >> 5;
  state *= 0x6a5d39eae116586dull;
  if (attempts)
    *attempts = 0;
  for (int attempt = 0; attempt < 280000; ++attempt) {
    if (attempts)
      *attempts = attempt + 1;
    state ^= state >> 20;
    state ^= state << 41;
    state ^= state >> 5;
    // The multiplied value is used for the name alone; state goes on unmultiplied into the next
    // attempt.
    uint64_t value = state * 0x6a5d39eae116586dull;
    for (size_t i = 0; i < 7; ++i) {
      // Takes the base-36 digits from the lowest up: 38 would give "cb" and then five times "a".
      // Seven digits need about 7.8e10 values, far fewer than 64 bits hold.
      name[prefixLength + i] = kAlphabet[value % 36];
      value /= 36;
    }
    WideNarrowString wide(name.c_str());
    // CREATE_NEW fails on an existing name, so the check and the creation are one step and no
    // other process can take the name in between.
    UniqueFileHandle file(
        CreateFileW(wide.wide(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      // Closes the handle but leaves the empty file, which keeps the name taken for the caller.
      file.reset();
      result.assign(name.c_str());
      return true;
    }
    DWORD code = GetLastError();
    // Only a taken name is worth another try; a missing folder or denied access stays so.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
      break;
  }
  // On failure result holds the last name tried, so a false return must be checked before the name
  // is used.
  result.assign(name.c_str());
  return false;
}
