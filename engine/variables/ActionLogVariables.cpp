// The readers of the variable block that an action log saves after its first two lines.
#include "engine/Installer.h"

#include "engine/GenericError.h"
#include "engine/procedures/ActionLogTrust.h"
#include "engine/variables/LogVariableBlock.h"
#include "foundation/FileOperations.h"
#include "foundation/FileReading.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

void Installer::readLogVariables(FILE *file) {
  if (!file)
    throw InstallerError("ERROR: Invalid file handle for reading values from log!");
  if (fseek(file, 0, SEEK_SET) != 0)
    throw InstallerError("ERROR: The file handle for reading values from log could not be reset!");
  int count = 0;
  LogVariableBlockResult result = readLogVariableBlock(
      file, 2048, &count,
      [this](const char *name, const char *value) {
        setVariable(name, value);
        return true;
      },
      [this](const char *line) {
        log->Print("ERROR: Format error in variable format in log file (Read buff: %s)", line);
      });
  switch (result) {
  case LogVariableBlockResult::NoHead:
    throw InstallerError("ERROR: No variable number found in the provided log file!");
  case LogVariableBlockResult::BadCount:
    throw InstallerError("ERROR: Error parsing the number of variables in log file!");
  case LogVariableBlockResult::EndedEarly:
    throw InstallerError("ERROR: Encountered EOF before expected number of variables (%d)!", count);
  case LogVariableBlockResult::Read:
    break;
  }
}

bool Installer::readLogVariable(const char *path, const char *variableName, char *buffer, int size) {
  if (!path || !variableName)
    return false;
  PinnedFile pin;
  if (pinActionLog(pin, path, nullptr))
    return false;
  FILE *file = pin.openStream(true);
  if (!file)
    return false;
  bool found = false;
  int count = 0;
  (void)readLogVariableBlock( // a damaged block simply does not hold the variable
      file, 2604, &count,
      [&](const char *name, const char *value) {
        if (strcmp(name, variableName) != 0)
          return true;
        if (buffer && size > 0)
          copyStringBounded(buffer, value, size);
        found = true;
        return false;
      },
      nullptr);
  fclose(file);
  return found;
}

int Installer::readActionLogVariables() {
  try {
    readLogVariables(actionLog);
  } catch (const GenericError &failure) {
    log->Print("%s", failure.getMessage());
    return -1;
  }
  return 0;
}

void Installer::readPreviousInstallationVariables(const char *actionLogPath) {
  char path[kPathBufferSize];
  if (!actionLogPath) {
    char fullName[200];
    if (getFullname(fullName, sizeof fullName) != 0)
      throw InstallerError("ERROR: Obtaining app name");
    if (!getApplicationActionLogPath(fullName, path, sizeof path))
      throw InstallerError("ERROR: Obtaining actionlog filename (%s)", fullName);
    actionLogPath = path;
  }
  // The variables steer this installation (INSTALLDIR among them): only a log of this product
  // that no ordinary user could have changed is read, and it stays pinned while it is.
  char product[1024] = "";
  if (getFullname(product, sizeof product) != 0)
    product[0] = '\0';
  if (!fileExists(actionLogPath))
    throw InstallerError("ERROR: Opening action file (%s)", actionLogPath);
  PinnedFile pin;
  ErrorRef untrusted = pinActionLog(pin, actionLogPath, product);
  if (untrusted)
    throw InstallerError("ERROR: The previous installation's variables are not read: %s",
                         errorChainToString(untrusted).c_str());
  FILE *file = pin.openStream();
  if (!file)
    throw InstallerError("ERROR: Opening action file (%s)", actionLogPath);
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
  uninstallPrepared = 1;
  if (backupPath) {
    copyStringBounded(backupFilePath, backupPath, sizeof backupFilePath);
  } else if (actionLog) {
    char line[2604];
    // Whole lines: the rest of a long first line must not read as the backup's name.
    if (fseek(actionLog, 0, SEEK_SET) == 0 && readLogLine(actionLog, line, sizeof line) &&
        readLogLine(actionLog, backupFilePath, sizeof backupFilePath))
      trimTrailingWhiteSpace(backupFilePath);
  } else {
    log->Print("WARNING: PrepareUninstall called without open action log and no specified backup file!");
  }
  if (!preUninstallDone) {
    preUninstallDone = 1;
    RunFiles(ui, "PreUninstall");
  }
  return 0;
}
