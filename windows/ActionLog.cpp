#include "windows/ActionLog.h"

#include "engine/Installer.h"
#include "foundation/FileOperations.h"
#include "foundation/FileReading.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "windows/FilePlacement.h"
#include "windows/RecordKinds.h"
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
  return writeTyped(sink, DirectoryRecord{levels, directory ? directory : ""});
}

bool writeFileRecord(PConsole &sink, bool overwritten, const char *path) {
  return writeTyped(sink, FileRecord{overwritten, path ? path : ""});
}

bool writeWorkingFileRecord(PConsole &sink, const char *path) {
  return writeTyped(sink, WorkingFileRecord{path ? path : ""});
}

bool writeRemovedDirectoryRecord(PConsole &sink, const char *directory) {
  return writeTyped(sink, RemovedDirectoryRecord{directory ? directory : ""});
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
  for (int i = 0; i < installer.getVariables().count(); ++i) {
    const InstallerVariable &variable = installer.getVariables().at(i);
    if (!installer.isVariableExportable(variable.name, 1) || installer.isPasswordVariable(variable.name))
      continue;
    out.emplace_back(fieldText(variable.name), fieldText(variable.value));
  }
  return out;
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

ErrorRef Wini::updateActionLogVariables() {
  char path[kPathBufferSize] = "";
  if (getInstallLogFile(path, sizeof path) != 0)
    return makeError("Wini::updateActionLogVariables", -1, "ERROR: Obtaining install actionlog filename");
  // Only the log this run placed is rewritten, from the text the run wrote: a file at its name
  // (swapped meanwhile by whoever could) is never read and so never taken as the run's own.
  if (!actionLogPlaced)
    return makeError("Wini::updateActionLogVariables", -1,
                     "ERROR: The action log (%s) was not placed by this run; its variables are not updated", path);
  // The new log is made whole in memory, then written under a new name of this process's own
  // (created new, where it was named) and moved over the old one in one step.
  const std::string &source = placedActionLog;
  std::string text, line;
  size_t at = 0;
  auto nextLine = [&]() {
    if (at >= source.size())
      return false;
    size_t end = source.find('\n', at);
    end = end == std::string::npos ? source.size() : end + 1;
    line.assign(source, at, end - at);
    at = end;
    return true;
  };
  bool found = false;
  while (nextLine()) {
    if (line.find(ActionLog::kVariableCount) != std::string::npos) {
      found = true;
      break;
    }
    text += line;
  }
  if (!found)
    return makeError("Wini::updateActionLogVariables", -1, "ERROR: No variables in action file");
  // Whole lines are read, so a long variable line never leaves a piece that reads as a record.
  size_t rest = at;
  while (nextLine() && isVariableLine(line))
    rest = at;
  auto logged = loggedVariables(*this);
  text += std::string(ActionLog::kVariableCount) + "\t" + std::to_string(logged.size()) + "\r\n";
  for (const auto &variable : logged)
    text += std::string(ActionLog::kVariable) + "\t" + variable.first + "\t" + variable.second + "\r\n";
  text.append(source, rest, std::string::npos);
  std::string working = FilePlacement::workingName(path);
  ErrorRef error = FilePlacement::writeAtomically(path, working, text.data(), static_cast<int64_t>(text.size()));
  if (error)
    return makeError("Wini::updateActionLogVariables", -1, "ERROR: Replacing action file (%s) with %s: %s", path,
                     working.c_str(), errorChainToString(error).c_str());
  placedActionLog.swap(text);
  return {};
}

int Wini::recordCreatedFile(const char *path) {
  char logPath[kPathBufferSize] = "";
  if (!path || !*path || !actionLogPlaced || getInstallLogFile(logPath, sizeof logPath) != 0)
    return -1;
  // As the variable update: from the text the run placed, under a new name, moved over in one step.
  std::string text = placedActionLog;
  if (!text.empty() && text.back() != '\n')
    text += "\r\n";
  text += std::string(ActionLog::kFile) + "\t" + ActionLog::kFileCreated + "\t" + fieldText(path) + "\r\n";
  std::string working = FilePlacement::workingName(logPath);
  ErrorRef error = FilePlacement::writeAtomically(logPath, working, text.data(), static_cast<int64_t>(text.size()));
  if (error) {
    log->Print("ERROR: Could not add %s to the action log %s: %s", path, logPath, errorChainToString(error).c_str());
    return -1;
  }
  placedActionLog.swap(text);
  return 0;
}
