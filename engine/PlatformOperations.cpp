/*
 * Supplies the installer's platform operations. File copying and the preparation of an
 * uninstallation do real work here; the other operations ignore most of their arguments and give a
 * fixed answer, either a plain number or an error naming the operation. Both copy methods go
 * through one stream helper, which owns the source stream and closes it on every path. Preparation
 * is guarded by flags held in the installer, so repeated calls do its work once.
 */
#include "engine/Installer.h"

#include "engine/variables/LogVariableBlock.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueFile.h"

#include <cerrno>
#include <cstdio>

namespace {

// Copies `in` into a new file at `destination`: what had the name (a link included, never its
// target) is removed first.
bool copyStream(UniqueFile in, const char *destination) {
  // Tested before the destination is touched, so a source that cannot be opened leaves an existing
  // destination in place.
  if (!in)
    return false;
  // The "x" mode refuses a name that exists. Only that failure leads to a removal and a second
  // try; others, such as a missing folder, end the copy. The second open is exclusive too, so it
  // fails if the name is still taken.
  UniqueFile out(fopenUtf8(destination, "wbx"));
  if (!out && errno == EEXIST) {
    InstallerFileUtils::removeFile(destination);
    out.reset(fopenUtf8(destination, "wbx"));
  }
  if (!out)
    return false;
  char block[1024];
  size_t count;
  // A file of 2500 bytes passes as blocks of 1024, 1024 and 452, and the following read of 0 ends
  // the loop.
  while ((count = fread(block, 1, sizeof block, in.get())) > 0) {
    if (fwrite(block, 1, count, out.get()) != count)
      break;
  }
  // A read of 0 means either the end or an error, and a short write leaves the loop early, so the
  // streams' error flags decide. A failed copy leaves its partial file behind.
  bool failed = ferror(in.get()) != 0 || ferror(out.get()) != 0;
  // The copy's close is checked: its last block may be written only then.
  if (fclose(out.release()) != 0)
    failed = true;
  return !failed;
}

} // namespace

bool Installer::copyFile(const char *source, const char *destination) {
  if (!source || !destination)
    return false;
  return copyStream(UniqueFile(fopenUtf8(source, "rb")), destination);
}

// Reads from a stream the pin opens instead of opening the source by name. A null destination is
// refused before that stream is opened.
bool Installer::copyPinnedFile(const PinnedFile &source, const char *destination) {
  return destination && copyStream(UniqueFile(source.openStream()), destination);
}

// The buffer is left untouched, so a caller must test the answer before using it.
int Installer::readRegistryValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer,
                                 int size, const char *preferredKey) {
  (void)rootName, (void)keyPath, (void)valueName, (void)buffer, (void)size, (void)preferredKey;
  return 1;
}

// The result is always error 2, and the output string keeps its earlier value.
void Installer::readRegistryMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                                  const char *matchKey, const char *valueName, const char *matchValueName,
                                  const char *matchValue) {
  (void)out, (void)rootName, (void)keyPath, (void)matchKey, (void)valueName, (void)matchValueName, (void)matchValue;
  error = makeError("Installer::readRegistryMatch", 2, "Matching key does not exist");
}

// The error quotes the requested ID, with a null one shown as empty text; the path is not changed.
void Installer::getSystemDirectory(ErrorRef &error, const char *id, SharedString &path) {
  (void)path;
  error = makeError("Installer::getSystemDirectory", -2, "Unknown system directory string ID: %s", id ? id : "");
}

int Installer::uninstallPreviousInstallations(InstallerUI *ui) {
  (void)ui;
  return 0;
}

int Installer::uninstallFromActionLog(InstallerUI *ui, FILE *logFile, const char *backupPath) {
  (void)ui, (void)logFile, (void)backupPath;
  return -1;
}

int Installer::revertPendingRun(InstallerUI *ui) {
  (void)ui;
  return 0;
}

std::string Installer::interruptedRunLeft(const char *actionLog, const char *applicationName) {
  (void)actionLog, (void)applicationName;
  return std::string();
}

int Installer::revertUninstallation(InstallerUI *ui) {
  (void)ui;
  return 0;
}

int Installer::runInstallationCleanup(InstallerUI *ui) {
  (void)ui;
  return 0;
}

// Only a null tag counts as a failure; any other answers 0.
int Installer::RunFiles(InstallerUI *ui, const char *tag) {
  (void)ui;
  return tag ? 0 : -1;
}

// An empty error means success.
ErrorRef Installer::updateActionLogVariables() { return {}; }

int Installer::recordCreatedFile(const char *path) {
  (void)path;
  return -1;
}

int Installer::performInstallation(InstallerUI *ui) {
  (void)ui;
  return -1;
}

int Installer::checkLegacyApplications(InstallerUI *ui, bool uninstallation) {
  (void)ui, (void)uninstallation;
  return 0;
}

int Installer::findPreviousInstallationLogs(bool uninstallation) {
  (void)uninstallation;
  return 0;
}

int Installer::findExternalLegacyInstallations() { return 0; }

int Installer::removeTemporaryFiles() { return 0; }

// Settles the name of the backup file and triggers the "PreUninstall" step. The flag is set before
// the work, so a later call answers 0 without looking again, even when the first found no backup
// name.
int Installer::PrepareUninstall(InstallerUI *ui, FILE *logFile, const char *backupPath) {
  if (uninstallPrepared)
    return 0;
  uninstallPrepared = 1;
  // A given path takes precedence, and the log's read position then stays where it was.
  if (backupPath) {
    copyStringBounded(backupFilePath, backupPath, sizeof backupFilePath);
  } else if (logFile) {
    // Receives the log's first line only to get past it; the second line is the backup's name,
    // trimmed of white space at its end.
    char line[2604];
    // Whole lines: the rest of a long first line must not read as the backup's name.
    if (fseek(logFile, 0, SEEK_SET) == 0 && readLogLine(logFile, line, sizeof line) &&
        readLogLine(logFile, backupFilePath, sizeof backupFilePath))
      trimTrailingWhiteSpace(backupFilePath);
  } else {
    // Only a warning: the step below still runs and the answer is still 0.
    log->Print("WARNING: PrepareUninstall called without open action log and no specified backup file!");
  }
  // This step has its own flag, so it is left out if already marked as done. Its answer is not
  // examined.
  if (!preUninstallDone) {
    preUninstallDone = 1;
    RunFiles(ui, "PreUninstall");
  }
  return 0;
}

// Always reports failure through the error, so callers must check it before relying on a result
// from the program.
void Installer::runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags,
                           const char *directory, InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                           RunProgramExParams *params) {
  (void)arguments, (void)runFlags, (void)directory, (void)ui, (void)pollInterval, (void)procedure, (void)params;
  error = makeError("Installer::runProgram", -1, "Starting programs is not available: %s", program ? program : "");
}

// The alias in the message tells which embedded installation was refused.
void Installer::createEmbeddedInstaller(ErrorRef &error, const InMemoryInstallationEntry &entry) {
  error = makeError("Installer::createEmbeddedInstaller", -1,
                    "No platform installer for the embedded installation \"%s\"", entry.record.alias);
}
