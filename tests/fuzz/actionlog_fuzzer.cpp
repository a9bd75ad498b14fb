// The action-log readers: the record line reader with its kinds and fields, and the variable block
// readers. A line is never read as more than one record, fields lie inside their line, and every
// variable handed out has a name and fits its record.
#include "FuzzSupport.h"

#include "engine/variables/LogVariableBlock.h"
#include "windows/ActionLog.h"

#include <cstring>
#include <string>

namespace {

// Lines as a reader that never splits one sees them: the pieces between LF bytes, the last one
// counted only when it is not empty.
size_t lineCount(const std::string &text) {
  size_t lines = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    ++lines;
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return lines;
}

FILE *openText(std::string &text) { return fmemopen(text.empty() ? nullptr : &text[0], text.size(), "rb"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  // Line buffers from 2 bytes up to the record reader's 2604.
  const int lineSize = 2 + (input.byte() | (input.byte() << 8)) % 2603;
  std::string text = input.restText();
  if (text.empty())
    return 0;

  static const char *const kKinds[] = {"DIR",    "FILE",   "ENV",        "INI",     "SHORTCUT", "FIREWALL",
                                       "REGKEY", "REGVAL", "MODIFYFILE", "NUMVARS", "VAR"};
  FILE *file = openText(text);
  FUZZ_CHECK(file);
  std::string line(static_cast<size_t>(lineSize), '\0');
  size_t records = 0;
  while (ActionLog::readLine(file, &line[0], lineSize)) {
    ++records;
    const char *start = line.c_str();
    const size_t length = strlen(start);
    FUZZ_CHECK(length < static_cast<size_t>(lineSize));
    FUZZ_CHECK(!strchr(start, '\n'));
    for (const char *kind : kKinds)
      (void)ActionLog::isRecord(start, kind);
    for (int index = 0; index < 6; ++index) {
      const char *field = ActionLog::field(start, index);
      if (!field)
        break;
      FUZZ_CHECK(field >= start && field <= start + length);
      char small[8];
      FUZZ_CHECK(ActionLog::copyField(start, index, small, sizeof small));
      FUZZ_CHECK(strlen(small) < sizeof small && !strchr(small, '\t'));
    }
  }
  fclose(file);
  FUZZ_CHECK(records == lineCount(text));

  for (int bound : {2048, 2604, lineSize}) {
    file = openText(text);
    FUZZ_CHECK(file);
    int count = 0;
    int variables = 0;
    LogVariableBlockResult result = readLogVariableBlock(
        file, bound, &count,
        [&](const char *name, const char *value) {
          ++variables;
          FUZZ_CHECK(name[0] && strlen(name) <= 1023 && strlen(value) <= 1559);
          FUZZ_CHECK(!strchr(name, '\t') && !strchr(value, '\t'));
          return true;
        },
        [&](const char *badLine) { FUZZ_CHECK(strlen(badLine) < static_cast<size_t>(bound)); });
    if (result == LogVariableBlockResult::Read)
      FUZZ_CHECK(variables <= (count > 0 ? count : 0)); // a negative count announces no lines
    fclose(file);
  }
  char copy[32];
  strncpy(copy, text.c_str(), sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  trimTrailingWhiteSpace(copy);
  return 0;
}
