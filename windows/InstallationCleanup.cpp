// The machine-wide clean-up of what installations left in the installs clean-up log, and the
// installer's own temporary files at the end of a run.
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/InstallsCleanupLog.h"
#include "engine/procedures/DetailsLog.h"
#include "foundation/FileOperations.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "windows/Wini.h"

#include <shlobj.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Rounds up, so 1 of 3 gives 34 rather than 33. A total of zero or less counts as finished and
// also keeps the division from a zero divisor.
int percentOf(int done, int total) {
  if (total <= 0)
    return 100;
  return static_cast<int>(std::ceil(100.0f * static_cast<float>(done) / static_cast<float>(total)));
}

} // namespace

SharedString Wini::getCleanupLogPath() {
  // The second attempt repeats the query and names the folder as older installers did.
  static const char *const folders[] = {"\\QuirnGroup\\", "\\Quirn Group\\"};
  // The loop returns on the first query that succeeds, so the second name is used only when the
  // first query fails, not when the first folder is absent. If both fail, the caller gets an empty
  // path.
  for (const char *folder : folders) {
    wchar_t common[MAX_PATH] = L"";
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                   common))) {
      WideNarrowString text(common);
      std::string path = text.narrow() ? text.narrow() : "";
      path += folder;
      path += "quirn_installs_cleanup.log";
      return SharedString(path.c_str());
    }
  }
  return SharedString();
}

// Works through the log's entries and collects in `kept` whatever must stay listed. Failures are
// shown and logged but not returned: the result is 0 even when the log could not be read.
int Wini::runInstallationCleanup(InstallerUI *ui) {
  cleanupLog.clear();
  SharedString file = cleanupLogFile();
  if (cleanupLog.read() != 0) {
    if (!cleanupLog.refusal.empty())
      log->Print("ERROR: The installation clean-up log is not used: %s", cleanupLog.refusal.c_str());
    return 0;
  }
  InstallsCleanupLog kept;
  kept.setPath(file.c_str());
  bool rewrite = false;
  // The details log receives failures only, while the interface is shown every line passed here.
  auto report = [&](const std::string &text, bool failed, bool flush) {
    if (failed && detailsLog)
      detailsLog->addLine(text.c_str());
    ui->addDetailsText(text.c_str(), flush);
  };

  DynArray<SharedString> &others = cleanupLog.getList(InstallsCleanupLog::kUnrecognised);
  // Without unknown lines the log is deleted up front, and the write at the end puts one back if a
  // removal fails. With unknown lines it is rewritten in any case, so that they are carried over.
  if (others.count == 0) {
    if (InstallerFileUtils::removeFile(file.c_str()) != 0)
      report(std::string("FAILED to remove cleanup log ") + file.c_str(), true, true);
  } else {
    for (int i = 0; i < others.count; ++i) {
      const char *line = others.items[i].c_str();
      kept.addOtherLine(line);
      report(std::string("Unknown action ") + (line ? line : ""), false, (i & 31) == 31);
    }
    rewrite = true;
  }

  DynArray<SharedString> &files = cleanupLog.getList(InstallsCleanupLog::kFiles);
  DynArray<SharedString> &directories = cleanupLog.getList(InstallsCleanupLog::kDirectories);
  DynArray<SharedString> &variables = cleanupLog.getList(InstallsCleanupLog::kEnvironment);
  // Unknown lines are not counted. With 2 files, 1 directory and 1 variable, the progress runs 25,
  // 50, 75, 100 across the three loops.
  int total = files.count + directories.count + variables.count;

  for (int n = 0; n < files.count; ++n) {
    const char *path = files.items[n].c_str();
    ui->updateUI();
    std::string text;
    bool failed = false;
    // Existence is asked only after a failed removal, to tell a file that resists from one already
    // gone. A missing file is no failure and drops out of the log.
    if (InstallerFileUtils::removeFile(path) == 0) {
      text = std::string("Delete ") + path;
    } else if (fileExists(path)) {
      text = std::string("FAILED to delete ") + path;
      kept.addFile(path);
      rewrite = failed = true;
    } else {
      text = std::string("Missing ") + path;
    }
    ui->setProgress(percentOf(n + 1, total));
    // Flushes at every 32nd line (n = 31, 63, ...); the call after the loop flushes the rest.
    report(text, failed, (n & 31) == 31);
  }
  ui->addDetailsText(nullptr, true);

  // Goes backwards, after the files, so that a folder listed after its parent is tried before it.
  // `k` counts upwards for the progress and the flushes.
  for (int i = directories.count - 1, k = 0; i >= 0; --i, ++k) {
    const char *path = directories.items[i].c_str();
    ui->updateUI();
    std::string text;
    bool failed = false;
    if (InstallerFileUtils::removeDirectory(path) == 0) {
      text = std::string("Removed directory ") + path;
    } else if (fileExists(path)) {
      text = std::string("FAILED to remove ") + path;
      kept.addDirectory(path);
      rewrite = failed = true;
    } else {
      text = std::string("Missing directory ") + path;
    }
    ui->setProgress(percentOf(files.count + k + 1, total));
    report(text, failed, (k & 31) == 31);
  }
  ui->addDetailsText(nullptr, true);

  for (int m = 0; m < variables.count; ++m) {
    const char *name = variables.items[m].c_str();
    ui->updateUI();
    std::string text;
    bool failed = false;
    // The removal shows its own "Removed" or "FAILED to remove" line.
    if (!removeSystemEnvironmentVariable(name, ui)) {
      text = std::string("FAILED to remove ") + name;
      if (detailsLog)
        detailsLog->addLine(text.c_str());
      kept.addEnvironmentVariable(name);
      rewrite = failed = true;
    }
    ui->setProgress(percentOf(files.count + directories.count + m + 1, total));
    ui->addDetailsText(text.c_str(), (m & 31) == 31);
  }
  ui->addDetailsText(nullptr, true);

  // When nothing has to stay, the log was already deleted above and must not be written again.
  if (rewrite)
    kept.write();
  return 0;
}

// Only remembers the pair; the copy itself is deleted by removeTemporaryFiles.
void Wini::keepTemporaryCopy(const char *path, const char *copy) {
  PathPair pair;
  pair.path = SharedString(path);
  pair.temporaryCopy = SharedString(copy);
  temporaryCopies.append(pair);
}

// The payload and the action log are let go before the deletions, as Windows normally refuses to
// delete a file that is still held open. Failed deletions are ignored.
int Wini::removeTemporaryFiles() {
  releasePayloadData();
  closeActionLog();
  for (int i = 0; i < uninstallBackups.count; ++i) {
    const StringTriple &backup = uninstallBackups.items[i];
    if (backup.backupFile.c_str() && *backup.backupFile.c_str())
      InstallerFileUtils::removeFile(backup.backupFile.c_str());
    if (backup.directoriesFile.c_str() && *backup.directoriesFile.c_str())
      InstallerFileUtils::removeFile(backup.directoriesFile.c_str());
  }
  // Emptied so that a second call does not try the same files again.
  uninstallBackups.clear();
  for (int i = 0; i < temporaryCopies.count; ++i) {
    const char *copy = temporaryCopies.items[i].temporaryCopy.c_str();
    if (copy && *copy)
      InstallerFileUtils::removeFile(copy);
  }
  temporaryCopies.clear();
  return 0;
}
