// The readers of the variable block that an action log saves after its first two lines.
#include "engine/variables/InstallerVariables.h"

#include "engine/procedures/ActionLogTrust.h"
#include "engine/variables/LogVariableBlock.h"
#include "engine/variables/VariablesContext.h"
#include "foundation/FileOperations.h"
#include "foundation/FileReading.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueResource.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Rewinds first, so the caller may have read from the stream already. Variables are set one by one
// as the block is read, so an error partway leaves those before it set; a caller that needs a
// clean state must load its defaults again.
ErrorRef InstallerVariables::readLogVariables(FILE *file) {
  if (!file)
    return makeError("InstallerVariables::readLogVariables", -1,
                     "ERROR: Invalid file handle for reading values from log!");
  if (fseek(file, 0, SEEK_SET) != 0)
    return makeError("InstallerVariables::readLogVariables", -1,
                     "ERROR: The file handle for reading values from log could not be reset!");
  int count = 0;
  LogVariableBlockResult result = readLogVariableBlock(
      file, 2048, &count,
      [this](const char *name, const char *value) {
        setVariable(name, value);
        // True asks for the next variable; the single lookup below returns false to stop.
        return true;
      },
      [this](const char *line) {
        context.messageLog()->Print("ERROR: Format error in variable format in log file (Read buff: %s)", line);
      });
  switch (result) {
  case LogVariableBlockResult::NoHead:
    return makeError("InstallerVariables::readLogVariables", -1,
                     "ERROR: No variable number found in the provided log file!");
  case LogVariableBlockResult::BadCount:
    return makeError("InstallerVariables::readLogVariables", -1,
                     "ERROR: Error parsing the number of variables in log file!");
  case LogVariableBlockResult::EndedEarly:
    // readLogVariableBlock fills `count` with the number the log announced, so the message can say
    // how many were expected.
    return makeError("InstallerVariables::readLogVariables", -1,
                     "ERROR: Encountered EOF before expected number of variables (%d)!", count);
  case LogVariableBlockResult::Read:
    break;
  }
  return {};
}

// Pins the log with no product name to match; an error from pinActionLog gives the same false as a
// variable that is not there. The pin lives until the overload below has finished reading.
bool InstallerVariables::readLogVariable(const char *path, const char *variableName, char *buffer, int size) {
  if (!path || !variableName)
    return false;
  PinnedFile pin;
  if (pinActionLog(pin, path, nullptr))
    return false;
  return readLogVariable(pin, variableName, buffer, size);
}

// Looks one variable up without changing the installer's own. The name must match in case too.
// `buffer` is written only on a match, so a default placed there beforehand survives a false
// result, and a null buffer or a size of 0 merely asks whether the variable exists.
bool InstallerVariables::readLogVariable(const PinnedFile &pin, const char *variableName, char *buffer, int size) {
  if (!variableName)
    return false;
  UniqueFile file(pin.openStream(true));
  if (!file)
    return false;
  bool found = false;
  int count = 0;
  (void)readLogVariableBlock( // a damaged block simply does not hold the variable
      file.get(), 2604, &count,
      [&](const char *name, const char *value) {
        if (strcmp(name, variableName) != 0)
          return true;
        if (buffer && size > 0)
          copyStringBounded(buffer, value, size);
        found = true;
        // Ends the scan at the first match, so a later entry of the same name is not considered.
        return false;
      },
      nullptr);
  return found;
}

// The same reading for callers that work with a code: the error's message goes to the log and -1
// comes back.
int InstallerVariables::readActionLogVariables(FILE *log) {
  if (ErrorRef error = readLogVariables(log)) {
    context.messageLog()->Print("%s", error.get()->message);
    return -1;
  }
  return 0;
}

// A null `actionLogPath` selects the log path derived from the product's full name. Like
// readLogVariables, which does the final step, this can fail after some variables have been set.
ErrorRef InstallerVariables::readPreviousInstallationVariables(const char *actionLogPath, const char *ownDescription) {
  char path[kPathBufferSize];
  if (!actionLogPath) {
    char fullName[200];
    if (context.productFullName(fullName, sizeof fullName) != 0)
      return makeError("InstallerVariables::readPreviousInstallationVariables", -1, "ERROR: Obtaining app name");
    if (!context.applicationLogPath(fullName, path, sizeof path))
      return makeError("InstallerVariables::readPreviousInstallationVariables", -1,
                       "ERROR: Obtaining actionlog filename (%s)", fullName);
    // `path` is declared outside this block because the pointer is used until the end of the
    // method.
    actionLogPath = path;
  }
  // The variables steer this installation (INSTALLDIR among them): only a log of this product
  // that no ordinary user could have changed is read, and it stays pinned while it is.
  char product[1024] = "";
  if (context.productFullName(product, sizeof product) != 0)
    product[0] = '\0';
  // Tested before pinning so that a missing log gets its own message instead of being reported as
  // one that is refused.
  if (!fileExists(actionLogPath))
    return makeError("InstallerVariables::readPreviousInstallationVariables", -1, "ERROR: Opening action file (%s)",
                     actionLogPath);
  PinnedFile pin;
  ErrorRef untrusted = pinActionLog(pin, actionLogPath, product, ownDescription);
  if (untrusted)
    return makeError("InstallerVariables::readPreviousInstallationVariables", -1,
                     "ERROR: The previous installation's variables are not read: %s",
                     errorChainToString(untrusted).c_str());
  UniqueFile file(pin.openStream());
  if (!file)
    return makeError("InstallerVariables::readPreviousInstallationVariables", -1, "ERROR: Opening action file (%s)",
                     actionLogPath);
  // The stream comes from the pin, not from the path again, so the file checked is the file read.
  // `file` is declared after `pin` and is therefore closed before the pin is released.
  return readLogVariables(file.get());
}
