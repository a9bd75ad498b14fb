// The readers of the variable block that an action log saves after its first two lines.
#include "engine/Installer.h"

#include "engine/GenericError.h"
#include "foundation/InstallerFileUtils.h"
#include "foundation/TextUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Both sizes include the terminator, so a field keeps at most one character less.
constexpr int kNameSize = sizeof(InstallerVariable::name);
constexpr int kValueSize = sizeof(InstallerVariable::value);

// One line of at most size-1 characters; the rest of a longer line is dropped so that it
// never reads as a line of its own. False at the end of the file.
bool readLine(FILE *file, char *buffer, int size) {
  if (!fgets(buffer, size, file))
    return false;
  size_t length = strlen(buffer);
  // A full buffer without a newline means that the line goes on. A last line that lacks its
  // newline sets feof and has no rest to skip.
  if (length > 0 && buffer[length - 1] != '\n' && !feof(file)) {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
  }
  return true;
}

// "NUMVARS", TAB and a count in the "%i" forms; false when the line does not give one.
bool parseCount(const char *line, int *count) {
  static const char kHead[] = "NUMVARS\t";
  if (strncmp(line, kHead, sizeof kHead - 1) != 0)
    return false;
  const char *start = line + sizeof kHead - 1;
  char *end = nullptr;
  // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0, so "010" reads as 8. A
  // negative count passes and makes the callers' loops run zero times.
  long value = strtol(start, &end, 0);
  if (end == start)
    return false;
  *count = static_cast<int>(value);
  return true;
}

// "VAR", TAB, name and, after a TAB, the value; a line without the value gives the empty
// value. Fields are cut to the record sizes. False for any other line.
bool parseVariableLine(const char *line, char *name, char *value) {
  if (strncmp(line, "VAR\t", 4) != 0)
    return false;
  const char *nameStart = line + 4;
  // Callers trim the line first, or the newline would become part of the last field. Trimming also
  // removes the TAB in front of an empty value, so a name without a TAB has to be accepted.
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
    // A further TAB ends the value, and what follows it is ignored.
    const char *valueEnd = strchr(valueStart, '\t');
    size_t valueLength = valueEnd ? static_cast<size_t>(valueEnd - valueStart) : strlen(valueStart);
    if (valueLength > static_cast<size_t>(kValueSize - 1))
      valueLength = kValueSize - 1;
    memcpy(value, valueStart, valueLength);
    value[valueLength] = '\0';
  }
  return true;
}

} // namespace

void trimTrailingWhiteSpace(char *text) {
  if (!text)
    return;
  // isspace is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (size_t length = strlen(text); length > 0 && isspace(static_cast<unsigned char>(text[length - 1]));
       --length)
    text[length - 1] = '\0';
}

// Sets the variables in file order, starting from the top of the file whatever its position was. A
// missing header or an early end throws, and variables set before that stay set. A malformed line
// uses up one of the count and reading goes on. The handle is left open for the caller.
void Installer::readLogVariables(FILE *file) {
  if (!file)
    throw InstallerError("ERROR: Invalid file handle for reading values from log!");
  if (fseek(file, 0, SEEK_SET) != 0)
    throw InstallerError("ERROR: The file handle for reading values from log could not be reset!");
  char line[2048];
  // The search takes NUMVARS anywhere in a line, but parseCount wants it at the start; a line that
  // has it elsewhere ends in the parse error below.
  do {
    if (!readLine(file, line, sizeof line))
      throw InstallerError("ERROR: No variable number found in the provided log file!");
  } while (!strstr(line, "NUMVARS"));
  int count = 0;
  if (!parseCount(line, &count))
    throw InstallerError("ERROR: Error parsing the number of variables in log file!");
  char variableName[kNameSize];
  char value[kValueSize];
  for (int i = 0; i < count; ++i) {
    if (!readLine(file, line, sizeof line))
      throw InstallerError("ERROR: Encountered EOF before expected number of variables (%d)!", count);
    trimTrailingWhiteSpace(line);
    if (parseVariableLine(line, variableName, value))
      setVariable(variableName, value);
    else if (log)
      log->Print("ERROR: Format error in variable format in log file (Read buff: %s)", line);
  }
}

// Looks up one variable in a log without setting it in the installer. The name is compared
// case-sensitively and the first match wins. With a null buffer the call just tests whether the
// variable is there; when the result is false the buffer is untouched.
bool Installer::readLogVariable(const char *path, const char *variableName, char *buffer, int size) {
  if (!path || !variableName)
    return false;
  FILE *file = InstallerFileUtils::openFile(path, "r");
  if (!file)
    return false;
  bool found = false;
  char line[2604];
  bool head = false;
  while (!head && readLine(file, line, sizeof line))
    head = strstr(line, "NUMVARS") != nullptr;
  if (head) {
    int count = 0;
    // An unreadable count means no variables here, whereas readLogVariables throws.
    if (!parseCount(line, &count))
      count = 0;
    char name[kNameSize];
    char value[kValueSize];
    for (int i = 0; i < count && !found; ++i) {
      if (!readLine(file, line, sizeof line))
        continue;
      trimTrailingWhiteSpace(line);
      if (parseVariableLine(line, name, value) && strcmp(name, variableName) == 0) {
        if (buffer && size > 0)
          copyStringBounded(buffer, value, size);
        found = true;
      }
    }
  }
  fclose(file);
  return found;
}

// Turns a GenericError from the reader into a log line and the result -1.
int Installer::readActionLogVariables() {
  try {
    readLogVariables(actionLog);
  } catch (const GenericError &failure) {
    if (log)
      log->Print("%s", failure.getMessage());
    return -1;
  }
  return 0;
}

void Installer::readPreviousInstallationVariables(const char *actionLogPath) {
  // Declared outside the block below because actionLogPath may point to it until the function
  // ends.
  char path[1560];
  if (!actionLogPath) {
    char fullName[200];
    if (getFullname(fullName, sizeof fullName) != 0)
      throw InstallerError("ERROR: Obtaining app name");
    if (!getApplicationActionLogPath(fullName, path, sizeof path))
      throw InstallerError("ERROR: Obtaining actionlog filename (%s)", fullName);
    actionLogPath = path;
  }
  FILE *file = InstallerFileUtils::openFile(actionLogPath, "rb");
  if (!file)
    throw InstallerError("ERROR: Opening action file (%s)", actionLogPath);
  // The file was opened here, so it has to be closed before the exception travels on.
  try {
    readLogVariables(file);
  } catch (...) {
    fclose(file);
    throw;
  }
  fclose(file);
}

int Installer::PrepareUninstall(InstallerUI *ui, const char *backupPath) {
  if (uninstallPrepared)
    return 0;
  // Set before the work starts, so a nested call made while the files below run returns at once.
  uninstallPrepared = 1;
  if (backupPath) {
    copyStringBounded(backupFilePath, backupPath, sizeof backupFilePath);
  } else if (actionLog) {
    // The backup path is the second line of the log; the first is read just to get past it.
    char line[2604];
    if (fseek(actionLog, 0, SEEK_SET) == 0 && fgets(line, sizeof line, actionLog) &&
        fgets(backupFilePath, sizeof backupFilePath, actionLog))
      trimTrailingWhiteSpace(backupFilePath);
  } else if (log) {
    log->Print("WARNING: PrepareUninstall called without open action log and no specified backup file!");
  }
  if (!preUninstallDone) {
    preUninstallDone = 1;
    RunFiles(ui, "PreUninstall");
  }
  return 0;
}
