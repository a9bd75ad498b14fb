/*
 * Turns action-log records into lines and back: compose gives the TAB-separated text after the
 * kind, writeLine puts the kind in front, and parse takes the whole line apart again. Composing
 * mostly goes through joinFields, or joinWithFreeText where the last field may hold TABs. Parsing
 * mostly goes through splitRecord, which cannot see an empty field between two TABs; the INI and
 * registry-value parsers therefore walk the line themselves. A compose and its parse must change
 * together, since a line is judged by its words and its number of fields alone.
 */
#include "windows/RecordKinds.h"

#include "foundation/PConsole.h"
#include "foundation/TextUtils.h"
#include "windows/ActionLog.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace ActionLog {

namespace {

// Joins the fields with TABs; false when one holds a TAB, CR or LF.
bool joinFields(std::string &text, std::initializer_list<const std::string *> fields) {
  // Breaks are refused rather than escaped, because the readers cannot tell a TAB inside a path
  // from a separator. On false the text holds the fields joined so far and must not be written.
  text.clear();
  bool first = true;
  for (const std::string *field : fields) {
    if (hasFieldBreak(field->c_str()))
      return false;
    if (!first)
      text += '\t';
    text += *field;
    first = false;
  }
  return true;
}

// The same with a last field of free text, which may hold TABs but no line end.
bool joinWithFreeText(std::string &text, std::initializer_list<const std::string *> fields, const std::string &last) {
  // The free text has to come last: its reader takes the rest of the line as it stands, so its
  // TABs are not mistaken for separators. A line end is still refused, as it would start a new
  // line of the log.
  if (!joinFields(text, fields) || last.find_first_of("\r\n") != std::string::npos)
    return false;
  text += '\t';
  text += last;
  return true;
}

// The fields after the kind, split at each TAB (a run of TABs counts as one, as field() reads);
// false when the line is not of the kind.
bool splitRecord(const char *line, Kind kind, std::vector<std::string> &fields) {
  fields.clear();
  if (!isRecord(line, kindName(kind)))
    return false;
  // Index 0 is the kind itself, so the fields begin at 1. True says only that the kind matches;
  // callers check the number of fields.
  for (int index = 1;; ++index) {
    const char *start = field(line, index);
    if (!start)
      return true;
    const char *end = strchr(start, '\t');
    fields.emplace_back(start, end ? static_cast<size_t>(end - start) : strlen(start));
  }
}

// The one field of a record of the kind; false when the line is no such record.
bool parseOneField(const char *line, Kind kind, std::string &out) {
  std::vector<std::string> fields;
  // A path with a TAB in it would give two fields and is refused, not cut short.
  if (!splitRecord(line, kind, fields) || fields.size() != 1)
    return false;
  out = fields[0];
  return true;
}

// The rest of the line from field `index` on, TABs and all; empty when it has no such field.
std::string restFrom(const char *line, int index) {
  const char *start = field(line, index);
  return start ? start : "";
}

bool parseCount(const std::string &text, int &count) {
  char *end = nullptr;
  long value = strtol(text.c_str(), &end, 10);
  // For an empty text strtol also leaves end at the terminator, which would pass as 0, hence the
  // separate test. "12" gives 12; "12x" stops at the x and is refused.
  if (text.empty() || *end)
    return false;
  count = static_cast<int>(value);
  return true;
}

} // namespace

const char *kindName(Kind kind) {
  switch (kind) {
  case Kind::kModifyFile:
    return kModifyFile;
  case Kind::kDirectory:
    return kDirectory;
  case Kind::kRemovedDirectory:
    return kRemovedDirectory;
  case Kind::kFile:
    return kFile;
  case Kind::kWorkingFile:
    return kWorkingFile;
  case Kind::kEnvironment:
    return kEnvironment;
  case Kind::kIni:
    return kIni;
  case Kind::kShortcut:
    return kShortcut;
  case Kind::kFirewall:
    return kFirewall;
  case Kind::kRegistryKey:
    return kRegistryKey;
  case Kind::kRegistryValue:
    return kRegistryValue;
  // Not a kind but their number; it gets the empty name below instead of a null, so the result can
  // still go to %s.
  case Kind::kCount:
    break;
  }
  return "";
}

bool writeLine(PConsole &sink, Kind kind, const std::string &text) {
  // The text goes in as an argument and not as the format, so a percent sign in a path is printed
  // as it stands.
  sink.Print("%s%c%s", kindName(kind), '\t', text.c_str());
  return true;
}

bool ModifyFileRecord::compose(std::string &text) const {
  // Without a command the line is the kind and its TAB alone. A target or source would be lost
  // then, so a record that has one is refused.
  if (command.empty()) {
    text.clear();
    return target.empty() && source.empty();
  }
  return joinFields(text, {&command, &target, &source});
}

bool ModifyFileRecord::parse(const char *line, ModifyFileRecord &record) {
  std::vector<std::string> fields;
  if (!splitRecord(line, kKind, fields))
    return false;
  // The record of a modification that found no source holds nothing after the kind.
  if (fields.size() == 1 && fields[0].empty())
    fields.clear();
  // Three fields or none are accepted. The record is overwritten only after this test, so a
  // refused line leaves the caller's as it was.
  if (fields.size() != 3 && !fields.empty())
    return false;
  record = ModifyFileRecord{};
  if (!fields.empty()) {
    record.command = fields[0];
    record.target = fields[1];
    record.source = fields[2];
  }
  return true;
}

bool DirectoryRecord::compose(std::string &text) const {
  const std::string count = std::to_string(levels);
  return joinFields(text, {&count, &folder});
}

bool DirectoryRecord::parse(const char *line, DirectoryRecord &record) {
  std::vector<std::string> fields;
  if (!splitRecord(line, kKind, fields) || fields.size() != 2)
    return false;
  // The folder is set before the count is read, so after a false return the record may be half
  // filled and is not to be used.
  record.folder = fields[1];
  return parseCount(fields[0], record.levels);
}

bool RemovedDirectoryRecord::compose(std::string &text) const { return joinFields(text, {&folder}); }

bool RemovedDirectoryRecord::parse(const char *line, RemovedDirectoryRecord &record) {
  return parseOneField(line, kKind, record.folder);
}

bool FileRecord::compose(std::string &text) const {
  const std::string word = overwritten ? kFileOverwritten : kFileCreated;
  return joinFields(text, {&word, &path});
}

bool FileRecord::parse(const char *line, FileRecord &record) {
  std::vector<std::string> fields;
  // The count is tested first because fields[0] need not exist. An unknown word is refused, since
  // the flag below could not tell it from a created file.
  if (!splitRecord(line, kKind, fields) || fields.size() != 2 ||
      (fields[0] != kFileOverwritten && fields[0] != kFileCreated))
    return false;
  record.overwritten = fields[0] == kFileOverwritten;
  record.path = fields[1];
  return true;
}

bool WorkingFileRecord::compose(std::string &text) const { return joinFields(text, {&path}); }

bool WorkingFileRecord::parse(const char *line, WorkingFileRecord &record) {
  return parseOneField(line, kKind, record.path);
}

bool EnvironmentRecord::compose(std::string &text) const {
  // Without a name only the word is written. A value then makes the record fail, as it would be
  // read back as the name.
  if (name.empty())
    return value.empty() && !hasValue && joinFields(text, {&word});
  // hasValue decides whether a value is written, not whether the value is empty: an old value that
  // was empty is not the same as none.
  return hasValue ? joinWithFreeText(text, {&word, &name}, value) : joinFields(text, {&word, &name});
}

bool EnvironmentRecord::parse(const char *line, EnvironmentRecord &record) {
  std::vector<std::string> fields;
  if (!splitRecord(line, kKind, fields) || fields.empty())
    return false;
  record = EnvironmentRecord{};
  record.word = fields[0];
  if (fields.size() > 1)
    record.name = fields[1];
  // A value with TABs was split into several fields, so it is taken again from the raw line: after
  // APPEND and PATH, the fields a and b become one value with the TAB between them kept.
  record.hasValue = fields.size() > 2;
  if (record.hasValue)
    record.value = restFrom(line, 3);
  return true;
}

bool IniRecord::compose(std::string &text) const {
  // Only a record with nothing but its word takes the short form. Once one of the four is set all
  // are written, empty ones included, so that each keeps its place.
  if (file.empty() && section.empty() && key.empty() && value.empty())
    return joinFields(text, {&word});
  return joinWithFreeText(text, {&word, &file, &section, &key}, value);
}

bool IniRecord::parse(const char *line, IniRecord &record) {
  // The word and the file start after a run of TABs; the section and the key each end at the next
  // TAB, a missing one is empty, and the value is the rest of the line, TABs and all.
  if (!isRecord(line, kindName(kKind)))
    return false;
  record = IniRecord{};
  const char *at = field(line, 1);
  if (!at)
    return false;
  // Takes the text up to the next TAB and steps over that one TAB only, so two in a row give an
  // empty field. At the end of the line it stays on the terminator, and further calls give empty
  // fields instead of reading past it.
  auto next = [&at](std::string &out) {
    size_t length = strcspn(at, "\t");
    out.assign(at, length);
    at += at[length] == '\t' ? length + 1 : length;
  };
  next(record.word);
  // Extra TABs are skipped before the file but not after it, where they mean something: in
  // REPLACE, C:\a.ini, an empty section, Key, v the key is still read as Key.
  while (*at == '\t')
    ++at;
  next(record.file);
  next(record.section);
  next(record.key);
  record.value = at;
  return true;
}

bool ShortcutRecord::compose(std::string &text) const {
  const std::string word = over ? "OVER" : "CREATE";
  return joinFields(text, {&word, &link});
}

bool ShortcutRecord::parse(const char *line, ShortcutRecord &record) {
  std::vector<std::string> fields;
  // The words are matched exactly, in the upper case that compose writes.
  if (!splitRecord(line, kKind, fields) || fields.size() != 2 || (fields[0] != "OVER" && fields[0] != "CREATE"))
    return false;
  record.over = fields[0] == "OVER";
  record.link = fields[1];
  return true;
}

FirewallRecord FirewallRecord::application(const std::string &program) { return {"APP\t" + program}; }

// port(80, "TCP", "Web") gives PORT, 80, TCP and Web with TABs between, the four fields that
// exception() expects.
FirewallRecord FirewallRecord::port(int port, const std::string &protocols, const std::string &name) {
  return {"PORT\t" + std::to_string(port) + "\t" + protocols + "\t" + name};
}

FirewallRecord FirewallRecord::addBack(const FirewallRecord &removed) {
  return {std::string(kAddBack) + "\t" + removed.text};
}

bool FirewallRecord::compose(std::string &out) const {
  // The text already holds its separators, so joinFields, which refuses TABs, cannot be used; only
  // a line end is refused.
  if (text.find_first_of("\r\n") != std::string::npos)
    return false;
  out = text;
  return true;
}

bool FirewallRecord::parse(const char *line, FirewallRecord &record) {
  if (!isRecord(line, kindName(kKind)))
    return false;
  record.text = restFrom(line, 1);
  return true;
}

bool FirewallRecord::addsBack() const {
  const size_t length = strlen(kAddBack);
  // The TAB after the word is required, so a bare ADDBACK, or a longer word that starts alike,
  // does not count.
  return text.compare(0, length, kAddBack) == 0 && text.size() > length && text[length] == '\t';
}

bool FirewallRecord::exception(Exception &out) const {
  // Runs of TABs count as one, as field() reads.
  DynArray<SharedString> parts;
  const int count = splitString(text.c_str(), '\t', parts, 0);
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i)
    if (parts.items[i].c_str() && *parts.items[i].c_str())
      fields.emplace_back(parts.items[i].c_str());
  // Dropping the word lets both forms share the tests below: ADDBACK, PORT, 80, TCP, Web has five
  // fields, then four like a plain PORT record.
  if (!fields.empty() && fields[0] == kAddBack)
    fields.erase(fields.begin());
  // Cleared before the tests, so a false return leaves an empty exception and not one from an
  // earlier call.
  out = Exception{};
  if (fields.size() == 2 && fields[0] == "APP") {
    out.application = true;
    out.program = fields[1];
    return true;
  }
  if (fields.size() == 4 && fields[0] == "PORT") {
    out.port = atoi(fields[1].c_str());
    out.protocols = fields[2];
    out.name = fields[3];
    return true;
  }
  return false;
}

bool RegistryKeyRecord::compose(std::string &text) const {
  const std::string count = std::to_string(levels);
  return joinFields(text, {&count, &root, &path});
}

bool RegistryKeyRecord::parse(const char *line, RegistryKeyRecord &record) {
  std::vector<std::string> fields;
  if (!splitRecord(line, kKind, fields) || fields.size() != 3)
    return false;
  // Root and path are filled in even if the count then proves unreadable, so the record counts
  // only when the result is true.
  record.root = fields[1];
  record.path = fields[2];
  return parseCount(fields[0], record.levels);
}

bool RegistryValueRecord::compose(std::string &text) const {
  // The number of fields tells the three shapes apart on reading: five with an old value, three
  // with a name alone, two without. An old value carries the name field even when it is empty, or
  // its type would move into the name's place.
  if (existed) {
    const std::string type = std::to_string(oldType);
    const std::string data = oldData.empty() ? "-" : oldData;
    return joinFields(text, {&root, &path, &name, &type, &data});
  }
  return named ? joinFields(text, {&root, &path, &name}) : joinFields(text, {&root, &path});
}

bool RegistryValueRecord::parse(const char *line, RegistryValueRecord &record) {
  // Split at each TAB: a default value that was there has an empty name between two of them.
  const size_t kindLength = strlen(kindName(kKind));
  // The TAB is checked because the split starts one character after it; for a line of the kind
  // alone that would be past the terminator.
  if (!isRecord(line, kindName(kKind)) || line[kindLength] != '\t')
    return false;
  DynArray<SharedString> parts;
  // Empty parts are kept, since dropping an empty name would turn five fields into four, which the
  // test below refuses.
  const int count = splitString(line + kindLength + 1, '\t', parts, kSplitKeepEmpty | kSplitEmptyAsText);
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i)
    fields.emplace_back(parts.items[i].c_str());
  if (fields.size() != 2 && fields.size() != 3 && fields.size() != 5)
    return false;
  record = RegistryValueRecord{};
  record.root = fields[0];
  record.path = fields[1];
  record.named = fields.size() > 2;
  if (record.named)
    record.name = fields[2];
  record.existed = fields.size() == 5;
  if (record.existed) {
    record.oldType = strtoul(fields[3].c_str(), nullptr, 10);
    record.oldData = fields[4] == "-" ? "" : fields[4];
  }
  return true;
}

} // namespace ActionLog
