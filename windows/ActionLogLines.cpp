/*
 * Picks the action log's lines apart for its readers and holds the texts of record kinds. The two
 * line readers advance the caller's FILE and strip the line end, so that isRecord, field and
 * copyField work on bare text; copyField finds its start through field. holdsNoRecord stands
 * apart: it takes the log's raw bytes and walks the head itself. No state is kept between calls.
 */
#include "windows/ActionLog.h"

#include "engine/variables/LogVariableBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ActionLog {

const char kDirectory[] = "DIR";
const char kRemovedDirectory[] = "RMDIR";
const char kFile[] = "FILE";
const char kShortcut[] = "SHORTCUT";
const char kWorkingFile[] = "TEMPFILE";
const char kModifyFile[] = "MODIFYFILE";
const char kEnvironment[] = "ENV";
const char kIni[] = "INI";
const char kFirewall[] = "FIREWALL";
const char kRegistryKey[] = "REGKEY";
const char kRegistryValue[] = "REGVAL";
const char kFileCreated[] = "CREATE";
const char kFileOverwritten[] = "OVER";

bool holdsNoRecord(const std::string &text, bool whole) {
  const std::string countHead = std::string(kVariableCount) + "\t";
  const std::string variableHead = std::string(kVariable) + "\t";
  size_t at = 0;
  long variables = -1; // the count of the block once its head line is read
  for (long line = 0;; ++line) {
    if (variables >= 0 && line >= 3 + variables)
      return whole && at == text.size(); // the head is whole: records may follow
    size_t end = text.find('\n', at);
    std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line >= 2) {
      // A line of the block, or the start of one that a kill cut short.
      const std::string &head = line == 2 ? countHead : variableHead;
      // Only the length both have is compared, so that a last line cut to "NUMV" still passes.
      if (part.compare(0, head.size(), head, 0, std::min(part.size(), head.size())) != 0)
        return false;
    }
    if (end == std::string::npos)
      return whole; // cut inside the head
    if (line == 2) {
      char *rest = nullptr;
      variables = part.size() > countHead.size() ? strtol(part.c_str() + countHead.size(), &rest, 10) : -1;
      // The raw bytes still hold their CR, so a lone one may follow the number.
      if (variables < 0 || !rest || (*rest && strcmp(rest, "\r") != 0))
        return false;
    }
    at = end + 1;
  }
}

bool isRecord(const char *line, const char *kind) {
  if (!line || !kind)
    return false;
  size_t length = strlen(kind);
  return strncmp(line, kind, length) == 0 && (line[length] == '\0' || line[length] == '\t' || line[length] == ' ');
}

const char *field(const char *line, int index) {
  if (!line || index < 0)
    return nullptr;
  const char *at = line;
  for (int i = 0; i < index; ++i) {
    at = strchr(at, '\t');
    if (!at)
      return nullptr;
    // A run of TABs is one separator, so an empty field is not counted: in "A", TAB, TAB, "B"
    // field 1 is "B".
    while (*at == '\t')
      ++at;
  }
  return at;
}

bool copyField(const char *line, int index, char *buffer, int size) {
  const char *start = field(line, index);
  if (!start || !buffer || size <= 0)
    return false;
  const char *end = strchr(start, '\t');
  size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
  if (length > static_cast<size_t>(size - 1))
    length = static_cast<size_t>(size - 1);
  memcpy(buffer, start, length);
  buffer[length] = '\0';
  return true;
}

bool readLine(FILE *file, char *buffer, int size) {
  if (!readLogLine(file, buffer, size))
    return false;
  size_t length = strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\n')
    buffer[--length] = '\0';
  if (length > 0 && buffer[length - 1] == '\r')
    buffer[--length] = '\0';
  return true;
}

bool readWholeLine(FILE *file, std::string &line) {
  line.clear();
  if (!file)
    return false;
  int c;
  bool any = false;
  while ((c = fgetc(file)) != EOF) {
    // Set before the LF test, so that an empty line is told from the end of the file.
    any = true;
    if (c == '\n')
      break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return any;
}

} // namespace ActionLog
