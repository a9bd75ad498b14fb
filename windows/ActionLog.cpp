#include "windows/ActionLog.h"

#include "engine/GenericError.h"
#include "engine/Installer.h"
#include "foundation/FileOperations.h"
#include "foundation/FileReading.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "windows/FilePlacement.h"
#include "windows/Wini.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace ActionLog {

bool hasFieldBreak(const char *text) { return text && strpbrk(text, "\t\r\n") != nullptr; }

bool writeRecord(PConsole &sink, const char *kind, std::initializer_list<const char *> fields) {
  std::string line = kind;
  for (const char *field : fields) {
    if (hasFieldBreak(field))
      return false;
    line += '\t';
    line += field ? field : "";
  }
  sink.Print("%s", line.c_str());
  return true;
}

bool writeComposedRecord(PConsole &sink, const char *kind, const char *record) {
  if (record && strpbrk(record, "\r\n"))
    return false;
  sink.Print("%s%c%s", kind, '\t', record ? record : "");
  return true;
}

bool writeDirectoryRecord(PConsole &sink, int levels, const char *directory) {
  return writeRecord(sink, kDirectory, {std::to_string(levels).c_str(), directory});
}

bool writeFileRecord(PConsole &sink, bool overwritten, const char *path) {
  return writeRecord(sink, kFile, {overwritten ? kFileOverwritten : kFileCreated, path});
}

bool writeWorkingFileRecord(PConsole &sink, const char *path) { return writeRecord(sink, kWorkingFile, {path}); }

bool writeRemovedDirectoryRecord(PConsole &sink, const char *directory) {
  return writeRecord(sink, kRemovedDirectory, {directory});
}

} // namespace ActionLog

namespace {

// A TAB or a line end inside a name or value would split the line into other fields or records
// that the uninstallation then replays; they are written as blanks.
std::string fieldText(const char *text) {
  std::string out = text ? text : "";
  for (char &c : out)
    if (c == '\t' || c == '\r' || c == '\n')
      c = ' ';
  return out;
}

// The variables the action log keeps, in the installer's order, as name and value. Values of
// password fields stay out of the file.
std::vector<std::pair<std::string, std::string>> loggedVariables(const Installer &installer) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < installer.variables.count(); ++i) {
    const InstallerVariable &variable = installer.variables.at(i);
    if (!installer.isVariableExportable(variable.name, 1) || installer.isPasswordVariable(variable.name))
      continue;
    out.emplace_back(fieldText(variable.name), fieldText(variable.value));
  }
  return out;
}

// One whole line with its line end; false at the end of the file.
bool readRawLine(FILE *file, std::string &line) {
  line.clear();
  int c;
  while ((c = fgetc(file)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n')
      break;
  }
  return !line.empty();
}

bool isVariableLine(const std::string &line) {
  return line.compare(0, 3, ActionLog::kVariable) == 0 &&
         (line.size() == 3 || line[3] == '\t' || line[3] == '\r' || line[3] == '\n');
}

} // namespace

int Wini::writeActionLogVariables(PConsole &sink) {
  auto logged = loggedVariables(*this);
  sink.Print("%s%c%i", ActionLog::kVariableCount, '\t', static_cast<int>(logged.size()));
  for (const auto &variable : logged)
    sink.Print("%s%c%s%c%s", ActionLog::kVariable, '\t', variable.first.c_str(), '\t', variable.second.c_str());
  return 0;
}

void Wini::updateActionLogVariables() {
  char path[kPathBufferSize] = "";
  if (getInstallLogFile(path, sizeof path) != 0)
    throw InstallerError("ERROR: Obtaining install actionlog filename");
  FILE *source = InstallerFileUtils::openFile(path, "rb");
  if (!source)
    throw InstallerError("ERROR: Opening action file (%s)", path);
  // The new log is made whole in memory, then written under a new name of this process's own
  // (created new, where it was named) and moved over the old one in one step.
  std::string text, line;
  bool found = false;
  while (readRawLine(source, line)) {
    if (line.find(ActionLog::kVariableCount) != std::string::npos) {
      found = true;
      break;
    }
    text += line;
  }
  if (!found) {
    fclose(source);
    throw InstallerError("ERROR: No variables in action file");
  }
  // Whole lines are read, so a long variable line never leaves a piece that reads as a record.
  long rest = ftell(source);
  while (readRawLine(source, line) && isVariableLine(line))
    rest = ftell(source);
  auto logged = loggedVariables(*this);
  text += std::string(ActionLog::kVariableCount) + "\t" + std::to_string(logged.size()) + "\r\n";
  for (const auto &variable : logged)
    text += std::string(ActionLog::kVariable) + "\t" + variable.first + "\t" + variable.second + "\r\n";
  bool readFailed = rest < 0 || fseek(source, rest, SEEK_SET) != 0;
  char chunk[4096];
  size_t count;
  while (!readFailed && (count = fread(chunk, 1, sizeof chunk, source)) > 0)
    text.append(chunk, count);
  readFailed = readFailed || ferror(source) != 0;
  fclose(source);
  if (readFailed)
    throw InstallerError("ERROR: Reading action file (%s)", path);
  std::string working = FilePlacement::workingName(path);
  ErrorRef error = FilePlacement::writeAtomically(path, working, text.data(), static_cast<int64_t>(text.size()));
  if (error)
    throw InstallerError("ERROR: Replacing action file (%s) with %s: %s", path, working.c_str(),
                         errorChainToString(error).c_str());
}
