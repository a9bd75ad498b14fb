#include "engine/variables/LogVariableBlock.h"

#include "engine/variables/InstallerVariable.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kNameSize = sizeof(InstallerVariable::name);
constexpr int kValueSize = sizeof(InstallerVariable::value);

// "NUMVARS", TAB and a count in the "%i" forms; false when the line does not give one.
bool parseCount(const char *line, int *count) {
  constexpr size_t kHeadLength = sizeof ActionLog::kVariableCount - 1;
  if (strncmp(line, ActionLog::kVariableCount, kHeadLength) != 0 || line[kHeadLength] != '\t')
    return false;
  const char *start = line + kHeadLength + 1;
  char *end = nullptr;
  long value = strtol(start, &end, 0);
  if (end == start)
    return false;
  *count = static_cast<int>(value);
  return true;
}

// "VAR", TAB, name and, after a TAB, the value; a line without the value gives the empty
// value. Fields are cut to the record sizes. False for any other line.
bool parseVariableLine(const char *line, char *name, char *value) {
  constexpr size_t kKindLength = sizeof ActionLog::kVariable - 1;
  if (strncmp(line, ActionLog::kVariable, kKindLength) != 0 || line[kKindLength] != '\t')
    return false;
  const char *nameStart = line + kKindLength + 1;
  const char *nameEnd = strchr(nameStart, '\t');
  size_t nameLength = nameEnd ? static_cast<size_t>(nameEnd - nameStart) : strlen(nameStart);
  if (nameLength == 0)
    return false;
  if (nameLength > static_cast<size_t>(kNameSize - 1))
    nameLength = kNameSize - 1;
  memcpy(name, nameStart, nameLength);
  name[nameLength] = '\0';
  value[0] = '\0';
  if (nameEnd) {
    const char *valueStart = nameEnd + 1;
    const char *valueEnd = strchr(valueStart, '\t');
    size_t valueLength = valueEnd ? static_cast<size_t>(valueEnd - valueStart) : strlen(valueStart);
    if (valueLength > static_cast<size_t>(kValueSize - 1))
      valueLength = kValueSize - 1;
    memcpy(value, valueStart, valueLength);
    value[valueLength] = '\0';
  }
  return true;
}

// Cuts the line's end (LF or CR LF); a value keeps its trailing blanks.
void stripLineEnd(char *line) {
  size_t length = strlen(line);
  if (length > 0 && line[length - 1] == '\n')
    line[--length] = '\0';
  if (length > 0 && line[length - 1] == '\r')
    line[--length] = '\0';
}

} // namespace

void trimTrailingWhiteSpace(char *text) {
  if (!text)
    return;
  for (size_t length = strlen(text); length > 0 && isspace(static_cast<unsigned char>(text[length - 1])); --length)
    text[length - 1] = '\0';
}

bool readLogLine(FILE *file, char *buffer, int size) {
  if (!file || !buffer || size <= 0)
    return false;
  // Byte by byte rather than fgets: fgets gives no length, and a NUL byte would hide where the
  // line really ended.
  int c = getc(file);
  if (c == EOF)
    return false;
  int used = 0;
  for (; c != EOF; c = getc(file)) {
    if (used < size - 1)
      buffer[used++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  buffer[used] = '\0';
  return true;
}

LogVariableBlockResult readLogVariableBlock(FILE *file, int lineSize, int *count,
                                            const std::function<bool(const char *name, const char *value)> &variable,
                                            const std::function<void(const char *line)> &badLine) {
  *count = 0;
  std::vector<char> buffer(static_cast<size_t>(lineSize > 1 ? lineSize : 2));
  char *line = buffer.data();
  const int size = static_cast<int>(buffer.size());
  do {
    if (!readLogLine(file, line, size))
      return LogVariableBlockResult::NoHead;
  } while (!strstr(line, ActionLog::kVariableCount));
  if (!parseCount(line, count))
    return LogVariableBlockResult::BadCount;
  char name[kNameSize];
  char value[kValueSize];
  for (int i = 0; i < *count; ++i) {
    if (!readLogLine(file, line, size))
      return LogVariableBlockResult::EndedEarly;
    stripLineEnd(line);
    if (parseVariableLine(line, name, value)) {
      if (!variable(name, value))
        return LogVariableBlockResult::Read;
    } else if (badLine) {
      badLine(line);
    }
  }
  return LogVariableBlockResult::Read;
}
