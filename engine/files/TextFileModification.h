#pragma once

#include "foundation/UniqueFile.h"

#include <cstdio>
#include <string>
#include <vector>

class Installer;
class InstallerUI;

// A block of lines, each kept apart from its own line end ("\r\n", "\n", "\r" or none at the end
// of the file). Lines are compared without their ends.
class TextLines {
public:
  // Reads n lines; false for n < 0 or at the end of the file (the lines read so far stay).
  bool readLines(FILE *file, int n);
  // Reads one more line into the slot `index` (appending when it is the next slot); false at
  // the end of the file.
  bool readLineAt(FILE *file, int index);
  // Every line followed by its own line end; false when a write failed.
  bool writeTo(FILE *file) const;
  bool equals(const TextLines &other) const { return lines == other.lines; }
  void clear() {
    lines.clear();
    ends.clear();
  }
  void dropFirst() {
    lines.erase(lines.begin());
    ends.erase(ends.begin());
  }
  int count() const { return static_cast<int>(lines.size()); }

  std::vector<std::string> lines;
  std::vector<std::string> ends;
};

// One whole line of any length and any bytes (NUL and 0x1A included) from a binary stream, its
// line end apart in `end` when given; false at the end of the file.
bool readTextLine(FILE *file, std::string &line, std::string *end = nullptr);

// True when the first bytes of a file look like UTF-16: a byte order mark, or NULs in more than
// half of the alternate bytes.
bool looksLikeUtf16(const unsigned char *bytes, size_t size);

// The modification source: pairs of an anchor block and the block to add after it. Owns the
// open file, which it closes.
class ModificationSource {
public:
  explicit ModificationSource(FILE *file) : file(file) {}
  ModificationSource(const ModificationSource &) = delete;
  ModificationSource &operator=(const ModificationSource &) = delete;
  // True when at least one pair was read and no pair is incomplete.
  bool read();

  std::vector<TextLines> anchors;
  std::vector<TextLines> blocks;
  UniqueFile file;
};

// The rewrite of one target file, byte for byte; a UTF-16 target is refused. The new text goes to a temporary file in
// the target's folder, which replaces the target only after it was written completely; on any failure the target keeps
// its bytes.
class TextFileEditor {
public:
  explicit TextFileEditor(const char *target);
  TextFileEditor(const TextFileEditor &) = delete;
  TextFileEditor &operator=(const TextFileEditor &) = delete;
  // Closes both files and deletes the temporary file when it is still there.
  ~TextFileEditor();

  // 0 every pair handled, 2 some anchor not found, 1 no usable files or the new text could not
  // be written or put in place.
  int addAfterAnchors(const ModificationSource &source);
  int removeAfterAnchors(const ModificationSource &source);

  UniqueFile reader;
  UniqueFile writer;
  TextLines window;
  char tempPath[1024] = "";
  std::string path;
  bool copied = false;
  // Why the target could not be changed, once it could not ("it is read-only").
  std::string failure;
  // The line end for added lines until a line of the target has given one.
  std::string lineEnd = "\r\n";

private:
  int walk(const ModificationSource &source, bool remove);
  // Closes the files and moves the temporary file over the target.
  bool replaceTarget();
  bool writeFailed = false;
};

// The text-file modification of an installation; the Windows layer offers it and its undo.
// Command 1 is AddAfter. The record
// "ADDAFTER\t<target>\t<source>" (at most capacity bytes) is written unless the modification
// failed. False only when it failed; the target then keeps its bytes, and the log and the
// details say why. A source that holds no modification changes nothing, so its undo has
// nothing to remove.
bool modifyTextFile(Installer &installer, const char *target, const char *sourcePath, int command, char *record,
                    int capacity, InstallerUI *ui);
// Why the file at sourcePath is no modification source (it cannot be read, or holds no pair);
// empty when it is one.
std::string modificationSourceFailure(const char *sourcePath);
// Removes the added lines again; the record is split in place. False only when the undo failed.
bool undoTextFileModification(Installer &installer, char *record, InstallerUI *ui);
