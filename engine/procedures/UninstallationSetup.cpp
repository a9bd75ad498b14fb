// Loading another product's description from its action log, for an uninstallation that runs
// inside this installer's process.
#include "engine/procedures/UninstallationSetup.h"

#include "engine/Installer.h"

#include "engine/procedures/ActionLogTrust.h"
#include "foundation/FileReading.h"
#include "foundation/FileTrust.h"
#include "foundation/WinApi.h"

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Replaces a null text with an empty one, because the result goes to "%s" in the error messages
// below.
SharedString chainText(const ErrorRef &error) {
  SharedString text = errorChainToString(error);
  return text.c_str() ? text : SharedString("");
}

} // namespace

// The order matters: the name comes from the stream's current position, the description it names
// must be parsed before the product description and file sets are read, and the variables come
// last. Each failure returns at once, except that of the saved variables, which falls back to
// defaults.
ErrorRef initUninstallation(Installer &installer, FILE *log, InstallerUI *ui, PConsole *progressLog) {
  auto progress = [progressLog](const char *line) {
    if (progressLog)
      progressLog->Print("%s", line);
  };
  if (!log)
    return makeError("initUninstallation", -1, "ERROR: Uninstallation action file is NOT opened!");

  progress("Uninstall: Reading installation file name from action log");
  char fileName[512];
  if (!fgets(fileName, sizeof fileName, log)) {
    progress("Could not obtain installation file from action log");
    return makeError("initUninstallation", -1, "ERROR: Unable to obtain installation file from action log");
  }
  // fgets keeps the line break, which would otherwise become part of the file name to open.
  trimTrailingWhiteSpace(fileName);

  progress("Uninstall: Reading installation file");
  PinnedFile pin;
  ErrorRef error = pin.pin(fileName, "installation description");
  // The log's own handle: a log that names itself is no description.
  HANDLE logFile = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(log)));
  // Open handles are compared, not path texts, so the spelling of the name on the log's first line
  // does not matter.
  if (!error && sameFile(logFile, pin.get()))
    error = makeError("initUninstallation", -1, "The action log names itself as its installation description");
  // Read through the pin: what was checked is what is parsed.
  constexpr size_t kLargest = static_cast<size_t>(2147483647);
  std::string text;
  // The extra byte lets the size check below tell a file of exactly 2147483647 bytes, which is
  // accepted, from a longer one.
  if (!error)
    error = pin.read(text, kLargest + 1);
  // Pinning, the self-reference check and reading share `error`, so the first failure skips the
  // later steps and is reported here with the file name.
  if (error)
    return makeError("initUninstallation", -1, "ERROR: Unable to read installation file %s (error: %s)!", fileName,
                     chainText(error).c_str());
  if (text.size() > kLargest)
    return makeError("initUninstallation", -1, "ERROR: Installation file too big to be processed (size: %lld)!",
                     static_cast<long long>(text.size()));

  progress("Uninstall: Parsing installation file");
  error = parseLogDescription(installer.getDescriptionForUpdate(), text, fileName);
  if (error)
    return makeError("initUninstallation", -1, "ERROR: Error parsing installation file: %s", chainText(error).c_str());

  progress("Uninstall: Getting product description");
  if (installer.readProductDescription() != 0)
    return makeError("initUninstallation", -1, "ERROR: Unable to get product description");

  progress("Uninstall: Getting file sets");
  if (installer.readFileSets() != 0)
    return makeError("initUninstallation", -1, "ERROR: Unable to get file sets");

  progress("Uninstall: Initializing values from previous log");
  // Unreadable saved variables do not end the setup. Handing the log to loadConfigurationFile
  // makes it load the description's defaults, try the log once more over them and ignore any
  // answer file; a second failure to read the log is only logged there, so just failing defaults
  // lead to the error below.
  if (ErrorRef failure = installer.readLogVariables(log)) {
    progress(failure.get()->message);
    progress("Uninstall: Initializing default values");
    if (installer.getVariablesForUpdate().loadConfigurationFile(ui, log, nullptr) != 0)
      return makeError("initUninstallation", -1, "ERROR: Unable to initialize default values");
  }
  return {};
}
