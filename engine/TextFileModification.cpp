/*
 * Inserts blocks of lines after matching anchor lines in a text file, and takes them out again on
 * undo. A ModificationSource supplies pairs of anchor and block, and a TextFileEditor copies the
 * target line by line into a temporary file while changing it, then moves that file over the
 * target. Both directions share one walk, which goes forward once, so the anchors must stand in
 * the target in the order of the source. Results are 0 for done, 1 for an error and 2 for an
 * incomplete match, and the Installer methods turn them into messages and a bool.
 */
#include "engine/TextFileModification.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <cstring>
#include <strings.h>

namespace {

// Reads a decimal count like "%d" and drops the rest of its line.
bool readCount(FILE *file, int *count) {
  // The conversion skips blank lines before the number, and the loop below drops what follows it:
  // "2 lines" gives 2, and the next read starts on a fresh line.
  if (fscanf(file, "%d", count) != 1)
    return false;
  int c;
  while ((c = fgetc(file)) != EOF && c != '\n') {
  }
  return true;
}

} // namespace

// Joins fgets pieces until a newline turns up, so length is not limited by the buffer: a line of
// 1500 characters arrives as 1023 and then 477 plus the newline. A last line without a newline
// still counts, and false means that nothing was left to read.
bool readTextLine(FILE *file, std::string &line) {
  line.clear();
  char buffer[1024];
  bool any = false;
  while (fgets(buffer, sizeof buffer, file)) {
    any = true;
    size_t length = strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
      line.append(buffer, length - 1);
      return true;
    }
    line.append(buffer, length);
  }
  return any;
}

// On failure the lines read so far stay in the object; walk relies on this to write out the tail
// of a file that is shorter than the anchor. A count of 0 succeeds with no lines.
bool TextLines::readLines(FILE *file, int n) {
  clear();
  if (n < 0)
    return false;
  for (int i = 0; i < n; ++i)
    if (!readLineAt(file, i))
      return false;
  return true;
}

bool TextLines::readLineAt(FILE *file, int index) {
  std::string line;
  if (!readTextLine(file, line))
    return false;
  // An index at or past the end appends, whatever its distance, so passing count() adds one line.
  if (index < count())
    lines[static_cast<size_t>(index)] = line;
  else
    lines.push_back(line);
  return true;
}

bool TextLines::writeTo(FILE *file) const {
  bool ok = true;
  // ok is tested last so that one failed line does not stop the later ones from being written, yet
  // the failure stays in the result.
  for (const std::string &line : lines)
    ok = fputs(line.c_str(), file) >= 0 && fputc('\n', file) != EOF && ok;
  return ok;
}

ModificationSource::~ModificationSource() {
  if (file)
    fclose(file);
}

// Reads pairs in the form count, anchor lines, count, block lines: "1", "foo", "2", "a", "b" puts
// a and b after foo. The list ends where no further count can be read, which is a success only if
// at least one pair was complete.
bool ModificationSource::read() {
  if (!file)
    return false;
  for (;;) {
    int count = 0;
    if (!readCount(file, &count))
      return !anchors.empty();
    TextLines anchor;
    if (!anchor.readLines(file, count))
      return false;
    TextLines block;
    if (!readCount(file, &count) || !block.readLines(file, count))
      return false;
    // Both lists grow together only after a whole pair was read, so anchors[i] and blocks[i]
    // belong together.
    anchors.push_back(anchor);
    blocks.push_back(block);
  }
}

TextFileEditor::TextFileEditor(const char *target) : path(target ? target : "") {
  if (path.empty())
    return;
  std::wstring wide = wideString(path.c_str());
  // The target must be writable now, or the replacement at the end would fail after the work.
  // The read-only attribute is checked itself: Wine running as root would let the write through.
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    return;
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE)
    return;
  CloseHandle(probe);
  std::wstring folder = wide;
  // The temporary file goes into the target's own folder, which keeps the final move on one
  // volume. "dir\file.txt" gives "dir", and a bare file name gives ".".
  size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
  wchar_t temp[MAX_PATH];
  if (!GetTempFileNameW(folder.c_str(), L"qtm", 0, temp))
    return;
  utf16ToUtf8(temp, tempPath, sizeof tempPath);
  reader = _wfopen(wide.c_str(), L"r");
  writer = _wfopen(temp, L"w");
  // Stays unset on every early return above, and walk then refuses to work. If just one of the two
  // files opened, the destructor closes it and deletes the temporary file.
  copied = reader && writer;
}

TextFileEditor::~TextFileEditor() {
  if (reader)
    fclose(reader);
  if (writer)
    fclose(writer);
  if (tempPath[0])
    DeleteFileW(wideString(tempPath).c_str());
  window.clear();
}

// Works once per editor, since it closes both files. They must be closed before the move because
// Windows does not replace a file that is held open this way, and fclose may also report a write
// error that was still buffered.
bool TextFileEditor::replaceTarget() {
  bool ok = !writeFailed && !ferror(writer) && !ferror(reader);
  ok = fclose(writer) == 0 && ok;
  writer = nullptr;
  fclose(reader);
  reader = nullptr;
  if (!ok)
    return false;
  std::wstring target = wideString(path.c_str());
  if (!MoveFileExW(wideString(tempPath).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return false;
  // The temporary file now bears the target's name; clearing the path leaves the destructor
  // nothing to delete.
  tempPath[0] = '\0';
  return true;
}

// Slides a window as long as the anchor over the target. With the anchor A, B and the lines x, A,
// B, y, the window x, A fails, x is written, and A, B matches; the block follows and y is copied
// by the loop at the end.
int TextFileEditor::walk(const ModificationSource &source, bool remove) {
  if (!reader || !writer || !copied)
    return 1;
  size_t handled = 0;
  bool atEnd = false;
  auto write = [&](const TextLines &lines) {
    if (!lines.writeTo(writer))
      writeFailed = true;
  };
  for (size_t i = 0; i < source.anchors.size() && !atEnd; ++i) {
    const TextLines &anchor = source.anchors[i];
    if (!window.readLines(reader, anchor.count())) {
      atEnd = true;
      break;
    }
    while (!window.equals(anchor)) {
      TextLines first;
      first.lines.push_back(window.lines.front());
      write(first);
      window.lines.erase(window.lines.begin());
      // When no line is left, the window still holds unwritten lines, which the write after the
      // main loop saves.
      if (!window.readLineAt(reader, window.count())) {
        atEnd = true;
        break;
      }
    }
    if (atEnd)
      break;
    write(window);
    window.clear();
    const TextLines &block = source.blocks[i];
    if (!remove) {
      write(block);
      ++handled;
      continue;
    }
    if (!window.readLines(reader, block.count())) {
      atEnd = true;
      break;
    }
    // Lines that differ from the block are kept as they were, but the pair still counts as
    // handled.
    if (!window.equals(block))
      write(window);
    window.clear();
    ++handled;
  }
  write(window);
  window.clear();
  std::string line;
  while (readTextLine(reader, line))
    if (fputs(line.c_str(), writer) < 0 || fputc('\n', writer) == EOF)
      writeFailed = true;
  // The target is replaced even if some anchors were missing, so result 2 can come with part of
  // the changes made. Copied lines all end in a newline, also a last one that had none.
  if (!replaceTarget())
    return 1;
  return handled == source.anchors.size() ? 0 : 2;
}

int TextFileEditor::addAfterAnchors(const ModificationSource &source) { return walk(source, false); }

int TextFileEditor::removeAfterAnchors(const ModificationSource &source) { return walk(source, true); }

namespace {

void reportModification(Installer &installer, InstallerUI *ui, const char *prefix, const char *target, int result) {
  if (!ui)
    return;
  ui->updateUI();
  std::string text = std::string(prefix) + (target ? target : "");
  if (result == 1 && installer.detailsLog)
    installer.detailsLog->addLine(text.c_str());
  ui->addDetailsText(text.c_str(), false);
}

} // namespace

bool Installer::modifyTextFile(const char *target, const char *sourcePath, int command, char *record, int capacity,
                               InstallerUI *ui) {
  int result = 2;
  if (command == 1) {
    ModificationSource source(sourcePath ? fopenUtf8(sourcePath, "r") : nullptr);
    result = 1;
    // A null sourcePath fails here and a null target makes the editor return 1, so the record
    // below is never formatted from a null pointer. It is also written for result 2, as some
    // blocks may have gone in.
    if (source.read()) {
      TextFileEditor editor(target);
      result = editor.addAfterAnchors(source);
      if (result != 1 && record && capacity > 0)
        snprintf(record, static_cast<size_t>(capacity), "%s%c%s%c%s", "ADDAFTER", '\t', target, '\t', sourcePath);
    }
  }
  reportModification(*this, ui,
                     result == 1   ? "ERROR modifying "
                     : result == 2 ? "Missing modification source "
                                   : "Modifying ",
                     target, result);
  return result != 1;
}

// Cuts the record apart in place by overwriting tabs, so the caller's string holds just the
// command afterwards. Runs of tabs count as one separator. A null record or another command is no
// failure and returns true.
bool Installer::undoTextFileModification(char *record, InstallerUI *ui) {
  int result = 2;
  if (!record)
    return true;
  char *rest = strchr(record, '\t');
  if (rest) {
    *rest++ = '\0';
    while (*rest == '\t')
      ++rest;
  } else {
    rest = record + strlen(record);
  }
  const char *target = rest;
  if (strcasecmp(record, "ADDAFTER") == 0) {
    char *sourcePath = strchr(rest, '\t');
    if (sourcePath) {
      *sourcePath++ = '\0';
      while (*sourcePath == '\t')
        ++sourcePath;
    }
    ModificationSource source(sourcePath ? fopenUtf8(sourcePath, "r") : nullptr);
    result = 1;
    if (source.read()) {
      TextFileEditor editor(target);
      result = editor.removeAfterAnchors(source);
    }
  }
  reportModification(*this, ui,
                     result == 1   ? "ERROR undoing modifications to "
                     : result == 2 ? "Missing modification source in "
                                   : "Undoing modifications to ",
                     target, result);
  return result != 1;
}
