#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

#include <cstdio>
#include <string>
#include <vector>

// INI files as the installer's own reader and writer see them, matched as Windows' reader
// matches them: lines of text in the file's own encoding (see IniEncoding); blanks before a line are ignored; ";"
// starts a comment,
// "[name]" a section (text after "]" ignored), any other line with "=" is an entry whose key
// and value are the text before and after the first "=". Blanks around a section name, a key
// and a value are no part of them, and section names and keys compare without regard to case.
// A UTF-8 byte-order mark in front of the first line is skipped and kept. Entries before the
// first header belong to the section with the empty name. A name stands for the first section of
// that name only (a later one of the same name is reached by no lookup or change of a key), and a
// key for its first entry there. Files are read in binary; each line keeps its own end (LF,
// CR LF or none at the end of the file), so an unchanged line is written back as it was read.

// How a file stores its text, as Windows' INI functions tell it: UTF-16 by its mark (little- or
// big-endian), UTF-8 by its mark or, without one, by text that is valid UTF-8 and not ASCII only;
// any other text is in the ANSI code page. The lines of a UTF-16 file hold its text as UTF-8; those
// of a file of bytes (UTF-8 or ANSI) hold its bytes as they are, so that a value read from it and
// written back is the same bytes whatever the file holds meanwhile.
enum class IniEncoding : unsigned char { Utf8, Ansi, Utf16Le, Utf16Be };

// The lines of a text file, in order, without their line ends.
class IniFileLines {
public:
  enum : int { kReadOk = 0, kReadFailed = -1, kReadRefused = -2 };

  enum class LineEnd : unsigned char { None, Lf, CrLf };

  IniFileLines() {
    lines.step = 100;
    ends.step = 100;
  }
  IniFileLines(const IniFileLines &) = delete;
  IniFileLines &operator=(const IniFileLines &) = delete;
  ~IniFileLines() { clear(); }

  // Clears the list and reads every line of an open binary stream. kReadFailed when the stream
  // cannot be read; kReadRefused for a text that is no byte text (a UTF-16 byte-order mark or
  // a NUL byte), which the list is then left empty for.
  int read(FILE *file);
  // Clears the list and takes the lines of UTF-8 text (a mark in front kept aside as utf8Mark).
  // kReadRefused, with the list left empty, for a text with a NUL byte.
  int parse(const std::string &content);
  void clear();

  // A new line takes the end of the line before it (the file's first end at the top, CR LF in a
  // file without one); after a last line without an end, that line takes one and the new line
  // is the last without one. Removing a last line without an end leaves the line before it
  // without one. So a line added and removed again leaves the bytes of the file as they were.
  void insert(int index, const SharedString &line);
  void append(const SharedString &line) { insert(lines.count, line); }
  void remove(int index);

  // The file's bytes: the mark when it had one, then every line followed by its own end.
  std::string text() const;

  DynArray<SharedString> lines;
  DynArray<LineEnd> ends; // one per line
  // The text began with a UTF-8 byte-order mark, which is no part of the first line; a rewrite
  // puts it back in front.
  bool utf8Mark = false;
  // The encoding of the file the lines were read from, in which a rewrite stores them again; a
  // UTF-16 file keeps its mark.
  IniEncoding encoding = IniEncoding::Utf8;
};

// Reads a value (section and key given), the keys of a section (key null) or the section names (section null) into
// `out`: every name or value followed by a NUL, and one more NUL after them. Returns the bytes placed, one NUL counted
// per name or value; 0 with the buffer untouched when the file name or buffer is null or the file cannot be read. A
// value (without its outer blanks) takes at most size - 2 bytes and falls back to `defaultValue` (null: nothing).
int readIniString(const char *file, const char *section, const char *key, const char *defaultValue, char *out,
                  int size);

// Reads the whole file into `lines` in the form its encoding gives them; false, with the reason in
// `why` (may be null), when it cannot be opened or read, holds a NUL (a byte outside UTF-16), or
// holds UTF-16 text that would not be written back byte for byte.
bool readIniFileLines(const char *file, IniFileLines &lines, std::string *why = nullptr);

// The bytes of the lines in their file's encoding (a UTF-16 file's with its mark).
std::string iniFileBytes(const IniFileLines &lines);

// The description's texts (UTF-8) in the form the lines hold them: in the ANSI code page for a
// file in it, else as they are (a null text gives an empty one). A new file (`isNew`) whose texts
// the code page cannot hold takes UTF-8 with its mark instead. False, with the reason in `why`
// (may be null), when a text has no form in the file's encoding.
bool iniTextsForLines(IniFileLines &lines, bool isNew, const std::vector<const char *> &texts,
                      std::vector<std::string> &out, std::string *why = nullptr);

// The working file through which `file` is rewritten: beside it, named after it alone (".~qi0"
// behind its name), so that the next rewrite of the file removes one that a killed run left.
std::string iniWorkingName(const char *file);

// Puts `bytes` in the place of `file` (missing or not): a working file that a killed run left is
// removed, the bytes go into the working file (iniWorkingName, created new and flushed to the
// disk, with the attributes of the file it replaces), which then replaces the file in one move,
// written through. False, with the reason in `why` (may be null), the file as it was and the
// working file gone, when a step fails.
bool replaceIniFile(const char *file, const std::string &bytes, std::string *why = nullptr);

// readIniString over lines already read.
int readIniStringFromLines(const IniFileLines &lines, const char *section, const char *key, const char *defaultValue,
                           char *out, int size);

// The change of writeIniString applied to lines in memory; false, with the lines unchanged, for
// a null section or a built line over 4095 characters.
bool applyIniChange(IniFileLines &lines, const char *section, const char *key, const char *value,
                    const char *beforeKey);

// Whether the lines hold the section a change finds (the section with the empty name always
// counts as there).
bool hasIniSection(const IniFileLines &lines, const char *section);

// Removes the key's entry as applyIniChange does, then the section's header when no line is
// left under it: the undo of a key whose set added its section. False for a null section or key.
bool applyIniRemovalWithSection(IniFileLines &lines, const char *section, const char *key);

// applyIniRemovalWithSection over a file, which is read and replaced as writeIniString does.
bool removeIniKeyAndEmptySection(const char *file, const char *section, const char *key, std::string *why = nullptr);

// Applies one change to the section and rewrites the file: key and value set the entry
// (before the entry `beforeKey` of the section when given and present), a null value removes the
// entry, a null key removes every section of the name with its entries (their comments stay). A
// new entry goes after the section's last entry. Replacing a value keeps the rest of
// its line (the key as written, the blanks around "=" and after the value); a new entry is
// written "key=value". A missing file counts as empty and is created. False, with the file
// left as it was, for a null file name or section, a file that exists but cannot be read or
// holds no text readIniFileLines takes, a built line over 4095 characters, a character that the
// file's encoding cannot hold, or when the new content cannot be written (`why`, may be null,
// then says why); the file is read and written in its own encoding and replaced through
// replaceIniFile.
bool writeIniString(const char *file, const char *section, const char *key, const char *value, const char *beforeKey,
                    std::string *why = nullptr);

// writeIniString with the texts given as UTF-8 (the description's), put into the form of the
// file's lines first (iniTextsForLines); the texts of writeIniString are in that form already
// (a value read from the file, as an undo record keeps it).
bool writeIniText(const char *file, const char *section, const char *key, const char *value, const char *beforeKey,
                  std::string *why = nullptr);
