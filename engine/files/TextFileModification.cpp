/*
 * Adds blocks of lines to a text file after given anchor lines, and takes them out again. A source
 * file is read into pairs of anchor and block; an editor checks the target, copies it line by line
 * into a temporary file with the changes made at the anchors, and moves that file over the target.
 * Both directions share one forward pass, so the anchors must occur in the order of the pairs. An
 * editor serves one pass, since the pass closes its files. The undo reads the source again and
 * needs the same content to find what was added.
 */
#include "engine/files/TextFileModification.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/ErrorChain.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Reads a decimal count on a line of its own, after any blank lines.
bool readCount(FILE *file, int *count) {
  std::string line;
  while (readTextLine(file, line)) {
    const char *text = line.c_str();
    while (*text == ' ' || *text == '\t')
      ++text;
    if (!*text)
      continue;
    char *after = nullptr;
    long value = strtol(text, &after, 10);
    // Text after the number is ignored. A negative count gets through here and is refused by
    // readLines.
    if (after == text || value < INT_MIN || value > INT_MAX)
      return false;
    *count = static_cast<int>(value);
    return true;
  }
  return false;
}

bool writeBytes(FILE *file, const std::string &bytes) {
  return bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

} // namespace

// The text "a\r\nb" gives "a" with the end "\r\n", then "b" with an empty end, then false. A file
// that closes with a line end yields no extra empty line.
bool readTextLine(FILE *file, std::string &line, std::string *end) {
  line.clear();
  if (end)
    end->clear();
  int c = getc(file);
  if (c == EOF)
    return false;
  for (; c != EOF; c = getc(file)) {
    if (c == '\n') {
      if (end)
        *end = "\n";
      return true;
    }
    if (c == '\r') {
      // A lone "\r" ends a line too; the byte read to tell it from "\r\n" belongs to the next line
      // and is pushed back.
      int next = getc(file);
      if (next == '\n') {
        if (end)
          *end = "\r\n";
      } else {
        if (next != EOF)
          ungetc(next, file);
        if (end)
          *end = "\r";
      }
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return true;
}

// Without a byte order mark at least 4 bytes are needed. The bytes 'a', 0, 'b', 0 make 2 pairs
// with 2 odd NULs, and 2 * 2 > 2 says UTF-16; a single NUL in 2 pairs is exactly half and does
// not.
bool looksLikeUtf16(const unsigned char *bytes, size_t size) {
  if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    return true;
  size_t pairs = size / 2;
  if (pairs < 2)
    return false;
  size_t evenNuls = 0;
  size_t oddNuls = 0;
  for (size_t i = 0; i < pairs * 2; i += 2) {
    evenNuls += bytes[i] == 0;
    oddNuls += bytes[i + 1] == 0;
  }
  return evenNuls * 2 > pairs || oddNuls * 2 > pairs;
}

bool TextLines::readLines(FILE *file, int n) {
  clear();
  if (n < 0)
    return false;
  // After a false return the block may hold fewer lines than asked for; walk still writes those
  // out, so they must stay.
  for (int i = 0; i < n; ++i)
    if (!readLineAt(file, i))
      return false;
  return true;
}

bool TextLines::readLineAt(FILE *file, int index) {
  std::string line;
  std::string end;
  // Read before a slot is touched, so the end of the file leaves the block unchanged.
  if (!readTextLine(file, line, &end))
    return false;
  if (index < count()) {
    lines[static_cast<size_t>(index)] = line;
    ends[static_cast<size_t>(index)] = end;
  } else {
    lines.push_back(line);
    ends.push_back(end);
  }
  return true;
}

bool TextLines::writeTo(FILE *file) const {
  bool ok = true;
  for (size_t i = 0; i < lines.size(); ++i)
    ok = writeBytes(file, lines[i]) && writeBytes(file, ends[i]) && ok;
  return ok;
}

bool ModificationSource::read() {
  if (!file)
    return false;
  for (;;) {
    int count = 0;
    // Without a further count the list ends here, which is a success only when a pair was read
    // before.
    if (!readCount(file.get(), &count))
      return !anchors.empty();
    TextLines anchor;
    if (!anchor.readLines(file.get(), count))
      return false;
    TextLines block;
    if (!readCount(file.get(), &count) || !block.readLines(file.get(), count))
      return false;
    anchors.push_back(anchor);
    blocks.push_back(block);
  }
}

// Each early return leaves `copied` false and the reason in `failure`; walk then refuses to start.
TextFileEditor::TextFileEditor(const char *target) : path(target ? target : "") {
  if (path.empty()) {
    failure = "no file is named";
    return;
  }
  // Asks GetLastError, so it has to run straight after the call that failed.
  auto systemFailure = [this](const char *what) {
    failure = std::string(what) + ": " + systemErrorText(GetLastError(), "<unknown>", true).c_str();
  };
  std::wstring wide = wideString(path.c_str());
  // The target must be writable now, or the replacement at the end would fail after the work.
  // The read-only attribute is checked itself: Wine running as root would let the write through.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    systemFailure("it cannot be found");
    return;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    failure = "it is a folder";
    return;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    failure = "it is read-only";
    return;
  }
  UniqueFileHandle probe(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe) {
    systemFailure("it cannot be opened for writing");
    return;
  }
  probe.reset();
  // MoveFileExW is called without leave to copy between volumes, so the temporary file has to be
  // on the target's volume.
  std::wstring folder = wide;
  size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
  wchar_t temp[MAX_PATH];
  if (!GetTempFileNameW(folder.c_str(), L"qtm", 0, temp)) {
    systemFailure("no temporary file can be made beside it");
    return;
  }
  // GetTempFileNameW has already created the file; a path set here is what makes the destructor
  // delete it on any later failure.
  utf16ToUtf8(temp, tempPath, sizeof tempPath);
  reader.reset(_wfopen(wide.c_str(), L"rb"));
  writer.reset(_wfopen(temp, L"wb"));
  if (!reader || !writer) {
    failure = !reader ? "it cannot be opened for reading" : "its temporary file cannot be opened";
    return;
  }
  unsigned char head[512];
  size_t size = fread(head, 1, sizeof head, reader.get());
  // The sample moved the reader on; without going back to the start the new text would lack these
  // bytes.
  if (ferror(reader.get()) || fseek(reader.get(), 0, SEEK_SET) != 0) {
    failure = "it cannot be read";
    return;
  }
  if (looksLikeUtf16(head, size)) {
    failure = "it is UTF-16 text, which is not changed";
    return;
  }
  for (size_t i = 0; i < size; ++i)
    if (head[i] == '\n' || head[i] == '\r') {
      lineEnd = head[i] == '\n' ? "\n" : (i + 1 < size && head[i + 1] == '\n') ? "\r\n" : "\r";
      break;
    }
  copied = true;
}

TextFileEditor::~TextFileEditor() {
  // Closed before the delete: an open file cannot be deleted.
  reader.reset();
  writer.reset();
  if (tempPath[0])
    DeleteFileW(wideString(tempPath).c_str());
  window.clear();
}

bool TextFileEditor::replaceTarget() {
  // A read error looks like the end of the file to readTextLine. Without the reader's ferror a
  // copy cut short would replace the target.
  bool ok = !writeFailed && !ferror(writer.get()) && !ferror(reader.get());
  // The close writes what was buffered: its failure fails the replacement.
  ok = fclose(writer.release()) == 0 && ok;
  // The target cannot be replaced while the reader still holds it open.
  reader.reset();
  if (!ok) {
    failure = "its new text could not be written";
    return false;
  }
  std::wstring target = wideString(path.c_str());
  if (!MoveFileExW(wideString(tempPath).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure =
        std::string("its new text could not replace it: ") + systemErrorText(GetLastError(), "<unknown>", true).c_str();
    return false;
  }
  // The temporary file has become the target, so the destructor has nothing left to delete.
  tempPath[0] = '\0';
  return true;
}

// Slides a window as long as the anchor over the target: while they differ, its first line is
// written out and one more is read. With the anchor b in a, b, c, the line a goes out, b matches,
// the block is added or cut after it, and the last loop copies c. With a result of 2 the target is
// replaced all the same and keeps the changes of the pairs that were handled.
int TextFileEditor::walk(const ModificationSource &source, bool remove) {
  if (!reader || !writer || !copied)
    return 1;
  size_t handled = 0;
  bool atEnd = false;
  // Each line end written becomes the one for added lines, so a block takes over the end of the
  // anchor line before it.
  auto write = [&](const TextLines &lines) {
    if (!lines.writeTo(writer.get()))
      writeFailed = true;
    for (const std::string &end : lines.ends)
      if (!end.empty())
        lineEnd = end;
  };
  for (size_t i = 0; i < source.anchors.size() && !atEnd; ++i) {
    const TextLines &anchor = source.anchors[i];
    // When too few lines are left, they stay in the window and are written after the loop.
    if (!window.readLines(reader.get(), anchor.count())) {
      atEnd = true;
      break;
    }
    while (!window.equals(anchor)) {
      TextLines first;
      first.lines.push_back(window.lines.front());
      first.ends.push_back(window.ends.front());
      write(first);
      window.dropFirst();
      if (!window.readLineAt(reader.get(), window.count())) {
        atEnd = true;
        break;
      }
    }
    if (atEnd)
      break;
    // Held back and not yet written, as its last line end may still change below.
    TextLines found = window;
    window.clear();
    const TextLines &block = source.blocks[i];
    if (!remove) {
      // An anchor that ends the file without a line end passes its missing end on to the block.
      bool lastWithoutEnd = found.count() > 0 && found.ends.back().empty();
      if (lastWithoutEnd)
        found.ends.back() = lineEnd;
      write(found);
      TextLines added = block;
      added.ends.assign(added.lines.size(), lineEnd);
      // The target "a" without a line end, the anchor a and the block b become "a\r\nb", so the
      // file still ends without one.
      if (lastWithoutEnd && added.count() > 0)
        added.ends.back().clear();
      write(added);
      ++handled;
      continue;
    }
    // The file ends before a whole block was read: the anchor is written here, the lines in the
    // window after the loop, and the pair does not count as handled.
    if (!window.readLines(reader.get(), block.count())) {
      write(found);
      atEnd = true;
      break;
    }
    // The reverse of the adding case: cutting b from "a\r\nb" leaves "a" without a line end, as
    // before.
    bool matched = window.equals(block);
    if (matched && found.count() > 0 && block.count() > 0 && window.ends.back().empty())
      found.ends.back().clear();
    write(found);
    // Lines that differ from the block are kept as they are; the pair counts as handled all the
    // same.
    if (!matched)
      write(window);
    window.clear();
    ++handled;
  }
  write(window);
  window.clear();
  std::string line;
  std::string end;
  while (readTextLine(reader.get(), line, &end))
    if (!writeBytes(writer.get(), line) || !writeBytes(writer.get(), end))
      writeFailed = true;
  if (!replaceTarget())
    return 1;
  return handled == source.anchors.size() ? 0 : 2;
}

int TextFileEditor::addAfterAnchors(const ModificationSource &source) { return walk(source, false); }

int TextFileEditor::removeAfterAnchors(const ModificationSource &source) { return walk(source, true); }

namespace {

void reportModification(Installer &installer, InstallerUI *ui, const char *prefix, const char *target, int result,
                        const std::string &why = std::string()) {
  // The details view keeps the line only where a front end shows it.
  if (!hasFrontEnd(ui))
    return;
  ui->updateUI();
  std::string text = std::string(prefix) + (target ? target : "") + (why.empty() ? "" : ": " + why);
  // A failure goes to the installer's details as well as to the front end, other outcomes to the
  // front end alone.
  if (result == 1)
    installer.addDetailsLine(text.c_str());
  ui->addDetailsText(text.c_str(), false);
}

// The source's pairs; false with the reason when there are none to use.
bool readSource(ModificationSource &source, const char *sourcePath, std::string &why) {
  if (!source.file) {
    why = std::string("its source ") + (sourcePath ? sourcePath : "") + " cannot be read";
    return false;
  }
  if (source.read())
    return true;
  // An open file means that a path was given, so `sourcePath` is not null here.
  why = std::string("its source ") + sourcePath +
        " holds no modification (a count and that many lines to find, then a count and that many lines to add "
        "after them)";
  return false;
}

} // namespace

std::string modificationSourceFailure(const char *sourcePath) {
  ModificationSource source(sourcePath ? fopenUtf8(sourcePath, "rb") : nullptr);
  std::string why;
  return readSource(source, sourcePath, why) ? std::string() : why;
}

bool modifyTextFile(Installer &installer, const char *target, const char *sourcePath, int command, char *record,
                    int capacity, InstallerUI *ui) {
  // Stays 2 for a command other than 1: no file is read or changed, and the call returns true.
  int result = 2;
  std::string why;
  if (command == 1) {
    ModificationSource source(sourcePath ? fopenUtf8(sourcePath, "rb") : nullptr);
    result = 1;
    if (readSource(source, sourcePath, why)) {
      TextFileEditor editor(target);
      result = editor.addAfterAnchors(source);
      why = editor.failure;
      // Neither path is null here: a null target gives result 1 in the editor, and a null source
      // fails in readSource. Result 2 is recorded too, since some pairs may have been added.
      if (result != 1 && record && capacity > 0)
        snprintf(record, static_cast<size_t>(capacity), "%s%c%s%c%s", "ADDAFTER", '\t', target, '\t', sourcePath);
    }
  }
  if (result == 1)
    installer.logConsole()->Print("ERROR: FAILED to modify %s: %s", target ? target : "", why.c_str());
  reportModification(installer, ui,
                     result == 1   ? "ERROR modifying "
                     : result == 2 ? "Missing modification source "
                                   : "Modifying ",
                     target, result, result == 1 ? why : std::string());
  return result != 1;
}

bool undoTextFileModification(Installer &installer, char *record, InstallerUI *ui) {
  int result = 2;
  if (!record)
    return true;
  // The first TAB after a field becomes its NUL and further TABs are skipped. A record without a
  // TAB has an empty target.
  char *rest = strchr(record, '\t');
  if (rest) {
    *rest++ = '\0';
    while (*rest == '\t')
      ++rest;
  } else {
    rest = record + strlen(record);
  }
  // Points into the record, so the cut at the next TAB below also ends the target.
  const char *target = rest;
  std::string why;
  if (strcasecmp(record, "ADDAFTER") == 0) {
    char *sourcePath = strchr(rest, '\t');
    if (sourcePath) {
      *sourcePath++ = '\0';
      while (*sourcePath == '\t')
        ++sourcePath;
    }
    ModificationSource source(sourcePath ? fopenUtf8(sourcePath, "rb") : nullptr);
    // Counts as failed until the pass says otherwise: a source that cannot be opened leaves it at
    // 1, while an open one without pairs returns true below.
    result = 1;
    if (readSource(source, sourcePath, why)) {
      TextFileEditor editor(target);
      result = editor.removeAfterAnchors(source);
      why = editor.failure;
    } else if (source.file) {
      // The modification read the same source and added nothing from it.
      reportModification(installer, ui, "Nothing to undo in ", target, 0, why);
      return true;
    }
  }
  if (result == 1)
    installer.logConsole()->Print("ERROR: FAILED to undo the modification of %s: %s", target, why.c_str());
  // A result of 2, from an unknown command or a pair that was not found, is shown but does not
  // fail the undo.
  reportModification(installer, ui,
                     result == 1   ? "ERROR undoing modifications to "
                     : result == 2 ? "Missing modification source in "
                                   : "Undoing modifications to ",
                     target, result, result == 1 ? why : std::string());
  return result != 1;
}
