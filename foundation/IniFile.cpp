#include "foundation/IniFile.h"

#include <cstring>
#include <string>

namespace {

const size_t kMaxBuiltLine = 4095;

enum class LineKind { Comment, Header, Entry, Other };

const char kUtf8Mark[] = "\xef\xbb\xbf";

bool isIniBlank(char c) { return c == ' ' || c == '\t'; }

// The offset of the first non-blank byte in [from, to).
size_t skipBlanks(const char *line, size_t from, size_t to) {
  while (from < to && isIniBlank(line[from]))
    ++from;
  return from;
}

// The end of [from, to) without its trailing blanks.
size_t dropTrailingBlanks(const char *line, size_t from, size_t to) {
  while (to > from && isIniBlank(line[to - 1]))
    --to;
  return to;
}

// One line as Windows' reader sees it: blanks before a line, around a section name and around
// the key and value of an entry are no part of them; a UTF-8 mark before the first line is
// skipped. `valueStart` and `valueEnd` are the offsets of the value in the line.
struct IniLine {
  LineKind kind = LineKind::Other;
  std::string name;
  std::string value;
  size_t valueStart = 0;
  size_t valueEnd = 0;
};

IniLine classify(const char *line, bool firstLine) {
  IniLine result;
  size_t length = strlen(line);
  size_t at = firstLine && strncmp(line, kUtf8Mark, 3) == 0 ? 3 : 0;
  at = skipBlanks(line, at, length);
  if (line[at] == ';') {
    result.kind = LineKind::Comment;
    return result;
  }
  if (line[at] == '[') {
    const char *close = strchr(line + at, ']');
    if (!close)
      return result;
    size_t nameStart = skipBlanks(line, at + 1, static_cast<size_t>(close - line));
    size_t nameEnd = dropTrailingBlanks(line, nameStart, static_cast<size_t>(close - line));
    result.name.assign(line + nameStart, nameEnd - nameStart);
    result.kind = LineKind::Header;
    return result;
  }
  const char *equals = strchr(line + at, '=');
  if (!equals)
    return result;
  size_t equalsAt = static_cast<size_t>(equals - line);
  result.name.assign(line + at, dropTrailingBlanks(line, at, equalsAt) - at);
  result.valueStart = skipBlanks(line, equalsAt + 1, length);
  result.valueEnd = dropTrailingBlanks(line, result.valueStart, length);
  result.value.assign(line + result.valueStart, result.valueEnd - result.valueStart);
  result.kind = LineKind::Entry;
  return result;
}

// A section or key name as given by the caller, without its outer blanks.
std::string trimmedName(const char *text) {
  size_t length = strlen(text);
  size_t start = skipBlanks(text, 0, length);
  return std::string(text + start, dropTrailingBlanks(text, start, length) - start);
}

// Section names and keys compare without regard to case, as Windows compares them.
bool sameName(const std::string &a, const std::string &b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// Places a name or value with its NUL unless only the final NUL still fits.
void appendListed(const std::string &name, char *out, int size, int *pos) {
  int room = size - 1 - *pos;
  if (room <= 1)
    return;
  int cut = static_cast<int>(name.size()) < room - 1 ? static_cast<int>(name.size()) : room - 1;
  memcpy(out + *pos, name.data(), static_cast<size_t>(cut));
  out[*pos + cut] = '\0';
  *pos += cut + 1;
}

} // namespace

void IniFileLines::clear() {
  for (int i = 0; i < lines.count; ++i)
    lines[i].release();
  lines.count = 0;
}

void IniFileLines::insert(int index, const SharedString &line) {
  lines.resize(lines.count + 1);
  for (int i = lines.count - 1; i > index; --i)
    lines[i] = lines[i - 1];
  lines[index] = line;
}

void IniFileLines::remove(int index) {
  for (int i = index; i + 1 < lines.count; ++i)
    lines[i] = lines[i + 1];
  lines[lines.count - 1].release();
  lines.count -= 1;
}

int IniFileLines::read(FILE *file) {
  clear();
  std::string content;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
    content.append(chunk, got);
  if (ferror(file))
    return kReadFailed;
  if (content.size() >= 2 &&
      ((content[0] == '\xff' && content[1] == '\xfe') || (content[0] == '\xfe' && content[1] == '\xff')))
    return kReadRefused;
  if (content.find('\0') != std::string::npos)
    return kReadRefused;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    size_t stop = end == std::string::npos ? content.size() : end;
    size_t lineEnd = stop;
    if (end != std::string::npos && lineEnd > start && content[lineEnd - 1] == '\r')
      --lineEnd; // CR LF is one line end, as a text-mode read would give it
    SharedString line;
    line.assignN(content.data() + start, static_cast<int>(lineEnd - start));
    if (line.isNull())
      line.assign("");
    lines.append(line);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return kReadOk;
}

int readIniStringFromLines(const IniFileLines &lines, const char *section, const char *key, const char *defaultValue,
                           char *out, int size) {
  if (!out || size <= 0)
    return 0;
  if (size == 1) {
    out[0] = '\0';
    return 0;
  }

  std::string current;
  std::string wantedSection = section ? trimmedName(section) : std::string();
  std::string wantedKey = key ? trimmedName(key) : std::string();
  int pos = 0;
  for (int i = 0; i < lines.lines.count; ++i) {
    IniLine line = classify(lines.lines[i].c_str(), i == 0);
    if (line.kind == LineKind::Header) {
      current = line.name;
      if (!section)
        appendListed(line.name, out, size, &pos);
      continue;
    }
    if (line.kind != LineKind::Entry || !section || !sameName(current, wantedSection))
      continue;
    if (!key) {
      appendListed(line.name, out, size, &pos);
      continue;
    }
    if (sameName(line.name, wantedKey)) {
      const std::string &value = line.value;
      int cut = static_cast<int>(value.size()) < size - 2 ? static_cast<int>(value.size()) : size - 2;
      memcpy(out, value.data(), static_cast<size_t>(cut));
      out[cut] = '\0';
      out[cut + 1] = '\0';
      return cut + 1;
    }
  }
  if (section && key) {
    if (!defaultValue) {
      out[0] = '\0';
      return 0;
    }
    int length = static_cast<int>(strlen(defaultValue));
    int cut = length < size - 2 ? length : size - 2;
    memcpy(out, defaultValue, static_cast<size_t>(cut));
    out[cut] = '\0';
    out[cut + 1] = '\0';
    return cut + 1;
  }
  out[pos] = '\0';
  return pos;
}

bool applyIniChange(IniFileLines &lines, const char *section, const char *key, const char *value,
                    const char *beforeKey) {
  if (!section)
    return false;
  std::string entry;
  if (key && value) {
    entry = std::string(key) + "=" + value;
    if (entry.size() > kMaxBuiltLine)
      return false;
  }
  std::string header = std::string("[") + section + "]";
  if (header.size() > kMaxBuiltLine)
    return false;
  std::string wantedSection = trimmedName(section);
  std::string wantedKey = key ? trimmedName(key) : std::string();
  std::string wantedBefore = beforeKey ? trimmedName(beforeKey) : std::string();

  // The UTF-8 mark stays in front of the file, whatever becomes of its first line.
  bool marked = lines.lines.count > 0 && strncmp(lines.lines[0].c_str(), kUtf8Mark, 3) == 0;
  if (marked)
    lines.lines[0] = SharedString(lines.lines[0].c_str() + 3);

  std::string current;
  int insertAfter = -1;
  int beforeIndex = -1;
  bool placed = false;
  bool done = false;
  int i = 0;
  while (!done && i < lines.lines.count) {
    IniLine line = classify(lines.lines[i].c_str(), false);
    if (line.kind == LineKind::Header) {
      if (key) {
        if (value && sameName(current, wantedSection)) {
          lines.insert(beforeIndex >= 0 ? beforeIndex : insertAfter + 1, SharedString(entry.c_str()));
          placed = true;
          done = true;
          break;
        }
        insertAfter = i;
      } else if (sameName(line.name, wantedSection)) {
        lines.remove(i);
        current = line.name;
        continue;
      }
      current = line.name;
      ++i;
      continue;
    }
    if (line.kind != LineKind::Entry || !sameName(current, wantedSection)) {
      ++i;
      continue;
    }
    if (!key) {
      lines.remove(i);
      continue;
    }
    if (beforeKey && sameName(line.name, wantedBefore)) {
      beforeIndex = i;
      ++i;
      continue;
    }
    if (!sameName(line.name, wantedKey)) {
      insertAfter = i;
      ++i;
      continue;
    }
    if (value && !beforeKey) {
      // Only the value changes: the key as the file spells it and the spacing stay.
      std::string text = lines.lines[i].c_str();
      std::string replaced = text.substr(0, line.valueStart) + value + text.substr(line.valueEnd);
      lines.lines[i] = SharedString((replaced.size() > kMaxBuiltLine ? entry : replaced).c_str());
      placed = true;
      done = true;
      break;
    }
    lines.remove(i);
    if (!beforeKey)
      done = true;
  }
  if (!done && !placed && key && value) {
    // In the last section the entry goes after its last entry too, before the blank lines and
    // comments that may end the file.
    if (beforeIndex >= 0)
      lines.insert(beforeIndex, SharedString(entry.c_str()));
    else if (sameName(current, wantedSection) && insertAfter >= 0)
      lines.insert(insertAfter + 1, SharedString(entry.c_str()));
    else {
      if (!sameName(current, wantedSection))
        lines.lines.append(SharedString(header.c_str()));
      lines.lines.append(SharedString(entry.c_str()));
    }
  }
  if (marked && lines.lines.count > 0)
    lines.lines[0] = SharedString((std::string(kUtf8Mark) + lines.lines[0].c_str()).c_str());
  return true;
}
