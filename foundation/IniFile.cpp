#include "foundation/IniFile.h"

#include <cstring>
#include <string>

namespace {

const size_t kMaxBuiltLine = 4095;

enum class LineKind { Comment, Header, Entry, Other };

// Classifies a line; `name` is the section name of a header or the key of an entry, `value` the
// value of an entry.
LineKind classify(const char *line, std::string *name, std::string *value) {
  if (line[0] == ';')
    return LineKind::Comment;
  if (line[0] == '[') {
    const char *close = strchr(line, ']');
    if (!close)
      return LineKind::Other;
    name->assign(line + 1, static_cast<size_t>(close - line - 1));
    return LineKind::Header;
  }
  const char *equals = strchr(line, '=');
  if (!equals)
    return LineKind::Other;
  name->assign(line, static_cast<size_t>(equals - line));
  if (value)
    value->assign(equals + 1);
  return LineKind::Entry;
}

bool sameSection(const std::string &a, const char *b) { return _stricmp(a.c_str(), b) == 0; }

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
  std::string name;
  std::string value;
  int pos = 0;
  for (int i = 0; i < lines.lines.count; ++i) {
    LineKind kind = classify(lines.lines[i].c_str(), &name, &value);
    if (kind == LineKind::Header) {
      current = name;
      if (!section)
        appendListed(name, out, size, &pos);
      continue;
    }
    if (kind != LineKind::Entry || !section)
      continue;
    if (!key) {
      if (sameSection(current, section))
        appendListed(name, out, size, &pos);
      continue;
    }
    if (name == key && current == section) {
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

  std::string current;
  std::string name;
  int insertAfter = -1;
  int beforeIndex = -1;
  bool placed = false;
  bool done = false;
  int i = 0;
  while (!done && i < lines.lines.count) {
    LineKind kind = classify(lines.lines[i].c_str(), &name, nullptr);
    if (kind == LineKind::Header) {
      if (key) {
        if (value && sameSection(current, section)) {
          lines.insert(beforeIndex >= 0 ? beforeIndex : insertAfter + 1, SharedString(entry.c_str()));
          placed = true;
          done = true;
          break;
        }
        insertAfter = i;
      } else if (sameSection(name, section)) {
        lines.remove(i);
        current = name;
        continue;
      }
      current = name;
      ++i;
      continue;
    }
    if (kind != LineKind::Entry || !sameSection(current, section)) {
      ++i;
      continue;
    }
    if (!key) {
      lines.remove(i);
      continue;
    }
    if (beforeKey && name == beforeKey) {
      beforeIndex = i;
      ++i;
      continue;
    }
    if (name != key) {
      insertAfter = i;
      ++i;
      continue;
    }
    if (value && !beforeKey) {
      lines.lines[i] = SharedString(entry.c_str());
      placed = true;
      done = true;
      break;
    }
    lines.remove(i);
    if (!beforeKey)
      done = true;
  }
  if (!done && !placed && key && value) {
    if (!sameSection(current, section))
      lines.lines.append(SharedString(header.c_str()));
    if (beforeIndex >= 0)
      lines.insert(beforeIndex, SharedString(entry.c_str()));
    else
      lines.lines.append(SharedString(entry.c_str()));
  }
  return true;
}
