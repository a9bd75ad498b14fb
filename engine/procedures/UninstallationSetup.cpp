// Loading another product's description from its action log, for an uninstallation that runs
// inside this installer's process.
#include "engine/procedures/UninstallationSetup.h"

#include "engine/Installer.h"

#include "engine/GenericError.h"
#include "foundation/FileReading.h"
#include "foundation/FileTrust.h"
#include "foundation/PStream.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

SharedString chainText(const ErrorRef &error) {
  SharedString text = errorChainToString(error);
  return text.c_str() ? text : SharedString("");
}

} // namespace

void initUninstallation(Installer &installer, InstallerUI *ui, PConsole *progressLog) {
  auto progress = [progressLog](const char *line) {
    if (progressLog)
      progressLog->Print("%s", line);
  };
  if (!installer.actionLog)
    throw InstallerError("ERROR: Uninstallation action file is NOT opened!");

  progress("Uninstall: Reading installation file name from action log");
  char fileName[512];
  if (!fgets(fileName, sizeof fileName, installer.actionLog)) {
    progress("Could not obtain installation file from action log");
    throw InstallerError("ERROR: Unable to obtain installation file from action log");
  }
  trimTrailingWhiteSpace(fileName);

  progress("Uninstall: Reading installation file");
  char *text = nullptr;
  int64_t size = 0;
  PinnedFile pin;
  ErrorRef error = pin.pin(fileName, "installation description");
  if (!error)
    error = InstallerFileUtils::readFileBuf(fileName, &size, &text);
  if (error)
    throw InstallerError("ERROR: Unable to read installation file %s (error: %s)!", fileName, chainText(error).c_str());
  if (size > 2147483647) {
    free(text);
    throw InstallerError("ERROR: Installation file too big to be processed (size: %lld)!",
                         static_cast<long long>(size));
  }

  progress("Uninstall: Parsing installation file");
  {
    PBufStream stream;
    (void)stream.SetBuffer(text, static_cast<int>(size)); // a memory stream takes any buffer
    (void)stream.Open();                                  // a memory stream always opens
    error = installer.description.ParseStreamStrict(&stream, 0);
    (void)stream.Close(); // a memory stream always closes
  }
  free(text);
  if (error)
    throw InstallerError("ERROR: Error parsing installation file: %s", chainText(error).c_str());

  progress("Uninstall: Getting product description");
  if (installer.readProductDescription() != 0)
    throw InstallerError("ERROR: Unable to get product description");

  progress("Uninstall: Getting file sets");
  if (installer.readFileSets() != 0)
    throw InstallerError("ERROR: Unable to get file sets");

  progress("Uninstall: Initializing values from previous log");
  try {
    installer.readLogVariables(installer.actionLog);
  } catch (const InstallerError &failure) {
    progress(failure.getMessage());
    progress("Uninstall: Initializing default values");
    if (installer.loadConfigurationFile(ui) != 0)
      throw InstallerError("ERROR: Unable to initialize default values");
  }
}
