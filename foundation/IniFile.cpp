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

// One line as the reader and the writer both see it, as Windows' reader sees it: blanks before
// a line, around a section name and around the key and value of an entry are no part of them.
// `valueStart` and `valueEnd` are the offsets of the value in the line.
struct IniLine {
  LineKind kind = LineKind::Other;
  std::string name;
  std::string value;
  size_t valueStart = 0;
  size_t valueEnd = 0;
};

IniLine classify(const char *line) {
  IniLine result;
  size_t length = strlen(line);
  size_t at = skipBlanks(line, 0, length);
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

IniLine classifyAt(const IniFileLines &lines, int index) { return classify(lines.lines[index].c_str()); }

// A section or key name as given by the caller, without its outer blanks.
std::string trimmedName(const char *text) {
  size_t length = strlen(text);
  size_t start = skipBlanks(text, 0, length);
  return std::string(text + start, dropTrailingBlanks(text, start, length) - start);
}

// Section names and keys compare without regard to case, as Windows compares them.
bool sameName(const std::string &a, const std::string &b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// The section a name stands for, as Windows' reader takes it: the first section of that name;
// the lines before the first header are the section with the empty name. A later section of the
// same name is reached by no lookup. The reader and the writer both find sections and entries
// here only, so that a key set is the key read.
struct IniSection {
  bool found = false;
  int header = -1;    // its header line; -1 for the lines before the first header
  int end = 0;        // one past its last line
  int lastEntry = -1; // its last entry line
};

IniSection findSection(const IniFileLines &lines, const std::string &name) {
  IniSection section;
  int i = 0;
  if (!name.empty()) {
    for (; i < lines.lines.count; ++i) {
      IniLine line = classifyAt(lines, i);
      if (line.kind == LineKind::Header && sameName(line.name, name))
        break;
    }
    if (i == lines.lines.count)
      return section;
    section.header = i++;
  }
  section.found = true;
  for (; i < lines.lines.count; ++i) {
    LineKind kind = classifyAt(lines, i).kind;
    if (kind == LineKind::Header)
      break;
    if (kind == LineKind::Entry)
      section.lastEntry = i;
  }
  section.end = i;
  return section;
}

// The first entry of the key in the section; -1 when there is none.
int findEntry(const IniFileLines &lines, const IniSection &section, const std::string &key, IniLine *entry) {
  if (!section.found)
    return -1;
  for (int i = section.header + 1; i < section.end; ++i) {
    IniLine line = classifyAt(lines, i);
    if (line.kind == LineKind::Entry && sameName(line.name, key)) {
      if (entry)
        *entry = line;
      return i;
    }
  }
  return -1;
}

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
  utf8Mark = false;
  encoding = IniEncoding::Utf8;
  for (int i = 0; i < lines.count; ++i)
    lines[i].release();
  lines.count = 0;
  ends.count = 0;
}

void IniFileLines::insert(int index, const SharedString &line) {
  LineEnd usual = LineEnd::CrLf;
  for (int i = 0; i < ends.count; ++i)
    if (ends[i] != LineEnd::None) {
      usual = ends[i];
      break;
    }
  LineEnd end = index > 0 ? ends[index - 1] : usual;
  if (end == LineEnd::None)
    ends[index - 1] = usual; // the old last line, which had no end
  lines.resize(lines.count + 1);
  ends.resize(ends.count + 1);
  for (int i = lines.count - 1; i > index; --i) {
    lines[i] = lines[i - 1];
    ends[i] = ends[i - 1];
  }
  lines[index] = line;
  ends[index] = end;
}

void IniFileLines::remove(int index) {
  if (index == lines.count - 1 && index > 0 && ends[index] == LineEnd::None)
    ends[index - 1] = LineEnd::None;
  for (int i = index; i + 1 < lines.count; ++i) {
    lines[i] = lines[i + 1];
    ends[i] = ends[i + 1];
  }
  lines[lines.count - 1].release();
  lines.count -= 1;
  ends.count -= 1;
}

std::string IniFileLines::text() const {
  std::string out = utf8Mark ? kUtf8Mark : "";
  for (int i = 0; i < lines.count; ++i) {
    if (const char *line = lines[i].c_str())
      out += line;
    out += ends[i] == LineEnd::CrLf ? "\r\n" : ends[i] == LineEnd::Lf ? "\n" : "";
  }
  return out;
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
  return parse(content);
}

int IniFileLines::parse(const std::string &content) {
  clear();
  if (content.find('\0') != std::string::npos)
    return kReadRefused;
  size_t start = 0;
  if (content.compare(0, 3, kUtf8Mark) == 0) {
    utf8Mark = true;
    start = 3;
  }
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    size_t stop = end == std::string::npos ? content.size() : end;
    size_t lineEnd = stop;
    LineEnd kind = end == std::string::npos ? LineEnd::None : LineEnd::Lf;
    if (kind == LineEnd::Lf && lineEnd > start && content[lineEnd - 1] == '\r') {
      --lineEnd; // CR LF is one line end, as a text-mode read would give it
      kind = LineEnd::CrLf;
    }
    SharedString line;
    line.assignN(content.data() + start, static_cast<int>(lineEnd - start));
    if (line.isNull())
      line.assign("");
    lines.append(line);
    ends.append(kind);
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

  int pos = 0;
  if (!section) {
    for (int i = 0; i < lines.lines.count; ++i) {
      IniLine line = classifyAt(lines, i);
      if (line.kind == LineKind::Header)
        appendListed(line.name, out, size, &pos);
    }
    out[pos] = '\0';
    return pos;
  }
  IniSection found = findSection(lines, trimmedName(section));
  if (!key) {
    for (int i = found.header + 1; found.found && i < found.end; ++i) {
      IniLine line = classifyAt(lines, i);
      if (line.kind == LineKind::Entry)
        appendListed(line.name, out, size, &pos);
    }
    out[pos] = '\0';
    return pos;
  }
  IniLine entry;
  const char *value = findEntry(lines, found, trimmedName(key), &entry) >= 0 ? entry.value.c_str() : defaultValue;
  if (!value) {
    out[0] = '\0';
    return 0;
  }
  int length = static_cast<int>(strlen(value));
  int cut = length < size - 2 ? length : size - 2;
  memcpy(out, value, static_cast<size_t>(cut));
  out[cut] = '\0';
  out[cut + 1] = '\0';
  return cut + 1;
}

bool hasIniSection(const IniFileLines &lines, const char *section) {
  return section && findSection(lines, trimmedName(section)).found;
}

bool applyIniRemovalWithSection(IniFileLines &lines, const char *section, const char *key) {
  if (!section || !key)
    return false;
  std::string name = trimmedName(section);
  int entry = findEntry(lines, findSection(lines, name), trimmedName(key), nullptr);
  if (entry < 0)
    return true; // a section whose key is gone already is left as it is
  lines.remove(entry);
  IniSection found = findSection(lines, name);
  if (found.header >= 0 && found.end == found.header + 1)
    lines.remove(found.header);
  return true;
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

  if (!key) {
    // Every section of the name goes with its entries; its comments and other lines stay.
    bool inSection = wantedSection.empty();
    for (int i = 0; i < lines.lines.count;) {
      IniLine line = classifyAt(lines, i);
      if (line.kind == LineKind::Header)
        inSection = sameName(line.name, wantedSection);
      if (inSection && line.kind != LineKind::Comment && line.kind != LineKind::Other)
        lines.remove(i);
      else
        ++i;
    }
    return true;
  }

  std::string wantedKey = trimmedName(key);
  IniSection found = findSection(lines, wantedSection);
  IniLine old;
  int at = findEntry(lines, found, wantedKey, &old);
  if (!value) {
    if (at >= 0)
      lines.remove(at);
    return true;
  }
  if (at >= 0 && !beforeKey) {
    // Only the value changes: the key as the file spells it and the spacing stay.
    std::string text = lines.lines[at].c_str();
    std::string replaced = text.substr(0, old.valueStart) + value + text.substr(old.valueEnd);
    lines.lines[at] = SharedString((replaced.size() > kMaxBuiltLine ? entry : replaced).c_str());
    return true;
  }
  if (beforeKey) {
    // The entry moves before `beforeKey`: every entry of the key in the section goes first.
    for (; at >= 0; at = findEntry(lines, found, wantedKey, nullptr)) {
      lines.remove(at);
      found = findSection(lines, wantedSection);
    }
    int before = findEntry(lines, found, trimmedName(beforeKey), nullptr);
    if (before >= 0) {
      lines.insert(before, SharedString(entry.c_str()));
      return true;
    }
  }
  if (!found.found) {
    lines.append(SharedString(header.c_str()));
    lines.append(SharedString(entry.c_str()));
    return true;
  }
  // After the section's last entry, before the blank lines and comments that may follow it.
  lines.insert((found.lastEntry >= 0 ? found.lastEntry : found.header) + 1, SharedString(entry.c_str()));
  return true;
}
