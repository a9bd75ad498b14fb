// The INI reader and writer over lines in memory: the file read as lines (and the same lines
// written and read again), every value, key list and section list read into small and large
// buffers, a new key and a present one set and read back, and every other value unchanged by
// them.
#include "FuzzSupport.h"

#include "foundation/IniFile.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool readLines(std::string &bytes, IniFileLines &lines) {
  FILE *file = fmemopen(bytes.empty() ? nullptr : &bytes[0], bytes.size(), "rb");
  if (!file)
    return false;
  int result = lines.read(file);
  fclose(file);
  return result == IniFileLines::kReadOk;
}

// The NUL-separated names of a list result.
std::vector<std::string> listed(const char *out, int used) {
  std::vector<std::string> names;
  for (int at = 0; at < used;) {
    names.push_back(out + at);
    at += static_cast<int>(names.back().size()) + 1;
  }
  return names;
}

// A section or key text from the input that the writer's lines can hold as they are.
std::string cleanName(const std::string &text, const char *refused) {
  std::string out;
  for (char c : text)
    if (!strchr(refused, c) && c != '\0')
      out += c;
  return out;
}

bool containsWithoutCase(const std::string &text, const std::string &part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (strncasecmp(text.c_str() + at, part.c_str(), part.size()) == 0)
      return true;
  return false;
}

std::string withoutOuterBlanks(const std::string &text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos)
    return "";
  return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

const char kNoValue[] = "\x02no value";

std::string valueOf(const IniFileLines &lines, const std::string &section, const std::string &key) {
  std::vector<char> value(4096);
  readIniStringFromLines(lines, section.c_str(), key.c_str(), kNoValue, value.data(), static_cast<int>(value.size()));
  return value.data();
}

struct Read {
  std::string section;
  std::string key;
  std::string value;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const int small = 1 + input.byte() % 16;
  std::string bytes = input.restText();
  IniFileLines lines;
  if (!readLines(bytes, lines))
    return 0;

  // Written back unchanged, the lines are the bytes that were read; read again, the same lines,
  // long ones whole.
  std::string again = lines.text();
  FUZZ_CHECK(again == bytes);
  IniFileLines reread;
  FUZZ_CHECK(readLines(again, reread));
  FUZZ_CHECK(reread.lines.count == lines.lines.count && reread.utf8Mark == lines.utf8Mark);
  for (int i = 0; i < lines.lines.count; ++i)
    FUZZ_CHECK(strcmp(reread.lines.items[i].c_str(), lines.lines.items[i].c_str()) == 0 &&
               reread.ends.items[i] == lines.ends.items[i]);

  std::vector<char> out(8192);
  int sections = readIniStringFromLines(lines, nullptr, nullptr, nullptr, out.data(), static_cast<int>(out.size()));
  FUZZ_CHECK(sections >= 0 && sections < static_cast<int>(out.size()));
  std::vector<std::string> names = listed(out.data(), sections);
  std::vector<char> tiny(static_cast<size_t>(small));
  std::vector<Read> reads;
  for (size_t s = 0; s < names.size() && s < 8; ++s) {
    const char *section = names[s].c_str();
    int keys = readIniStringFromLines(lines, section, nullptr, nullptr, out.data(), static_cast<int>(out.size()));
    FUZZ_CHECK(keys >= 0 && keys < static_cast<int>(out.size()));
    std::vector<std::string> keyNames = listed(out.data(), keys);
    for (size_t k = 0; k < keyNames.size() && k < 8; ++k) {
      std::vector<char> value(4096);
      int got = readIniStringFromLines(lines, section, keyNames[k].c_str(), "d", value.data(),
                                       static_cast<int>(value.size()));
      FUZZ_CHECK(got >= 0 && got < static_cast<int>(value.size()));
      reads.push_back({section, keyNames[k], value.data()});
      got = readIniStringFromLines(lines, section, keyNames[k].c_str(), nullptr, tiny.data(), small);
      FUZZ_CHECK(got >= 0 && got < small);
    }
    (void)readIniStringFromLines(lines, section, nullptr, nullptr, tiny.data(), small);
  }

  // A key that is not in the file in any case: set, it is listed in its section and reads back
  // as the value without its outer blanks; removed, it is gone again, and the file's bytes are as
  // they were (with the section too when the set added it). Every value read above reads the same after each
  // change.
  std::string section = cleanName(names.empty() ? "fuzz" : names[names.size() / 2], "]\r\n");
  std::string key = "\x01quirn-fuzz-key";
  while (containsWithoutCase(bytes, key))
    key += "-";
  std::string value = cleanName(bytes.substr(0, 64), "\r\n");
  IniFileLines changed;
  std::string base = lines.text();
  FUZZ_CHECK(readLines(base, changed));
  if (!applyIniChange(changed, section.c_str(), key.c_str(), value.c_str(), nullptr))
    return 0;
  const bool headerAdded = changed.lines.count != lines.lines.count + 1;
  FUZZ_CHECK(hasIniSection(lines, section.c_str()) == !headerAdded);
  if (headerAdded) {
    // The undo of a key whose section the set added takes both away again.
    IniFileLines undone;
    FUZZ_CHECK(readLines(base, undone));
    FUZZ_CHECK(applyIniChange(undone, section.c_str(), key.c_str(), value.c_str(), nullptr));
    FUZZ_CHECK(applyIniRemovalWithSection(undone, section.c_str(), key.c_str()));
    FUZZ_CHECK(undone.text() == bytes);
  }
  FUZZ_CHECK(valueOf(changed, section, key) == withoutOuterBlanks(value));
  int keys =
      readIniStringFromLines(changed, section.c_str(), nullptr, nullptr, out.data(), static_cast<int>(out.size()));
  bool found = false;
  for (const std::string &name : listed(out.data(), keys))
    found = found || name == key;
  if (keys < static_cast<int>(out.size()) - 1024)
    FUZZ_CHECK(found);
  for (const Read &read : reads)
    FUZZ_CHECK(valueOf(changed, read.section, read.key) == read.value);
  FUZZ_CHECK(applyIniChange(changed, section.c_str(), key.c_str(), nullptr, nullptr));
  FUZZ_CHECK(valueOf(changed, section, key) == kNoValue);
  FUZZ_CHECK(headerAdded || changed.text() == bytes);
  keys = readIniStringFromLines(changed, section.c_str(), nullptr, nullptr, out.data(), static_cast<int>(out.size()));
  for (const std::string &name : listed(out.data(), keys))
    FUZZ_CHECK(strcasecmp(name.c_str(), key.c_str()) != 0);
  for (const Read &read : reads)
    FUZZ_CHECK(valueOf(changed, read.section, read.key) == read.value);
  (void)applyIniChange(changed, section.c_str(), nullptr, nullptr, nullptr);

  // A key that is there, set under its listed spelling in other case: it reads back as the new
  // value, and every other value read above reads the same; set back to the value it had, the
  // file's bytes are as they were (where no line grows past the writer's limit, and the new value
  // is not empty and has no outer blanks: no reader gives those back, and an empty value leaves
  // the blanks before and after it as one run, which the set back cannot part again).
  if (reads.empty())
    return 0;
  const Read &existing = reads[reads.size() / 2];
  std::string otherCase = existing.key;
  for (char &c : otherCase)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
  IniFileLines replaced;
  FUZZ_CHECK(readLines(base, replaced));
  if (!applyIniChange(replaced, existing.section.c_str(), otherCase.c_str(), value.c_str(), nullptr))
    return 0;
  FUZZ_CHECK(valueOf(replaced, existing.section, existing.key) == withoutOuterBlanks(value));
  for (const Read &read : reads)
    if (strcasecmp(read.section.c_str(), existing.section.c_str()) != 0 ||
        strcasecmp(read.key.c_str(), existing.key.c_str()) != 0)
      FUZZ_CHECK(valueOf(replaced, read.section, read.key) == read.value);
  if (bytes.size() < 3000 && !value.empty() && withoutOuterBlanks(value) == value) {
    FUZZ_CHECK(
        applyIniChange(replaced, existing.section.c_str(), existing.key.c_str(), existing.value.c_str(), nullptr));
    FUZZ_CHECK(replaced.text() == bytes);
  }
  return 0;
}
