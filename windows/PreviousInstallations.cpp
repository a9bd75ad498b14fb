// Earlier installations of the product and of the products it replaces: detection while the
// description is read, their removal through integrated uninstallations, and the revert of
// that removal.
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/procedures/ActionLogTrust.h"
#include "engine/procedures/DetailsLog.h"
#include "engine/procedures/UninstallPlan.h"
#include "foundation/FileOperations.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "windows/RemovalJournal.h"
#include "windows/Wini.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kProductDescPath[] = "QuirnGroupInstallation/ProductDesc";
const char kUninstallPath[] = "QuirnGroupInstallation/Installation/Uninstall";

// Whether the ';'-list holds the word (case ignored, blanks around entries ignored).
bool listHolds(const char *list, const char *word) {
  // A tag without the attribute gives a null list, which holds no word.
  if (!list)
    return false;
  DynArray<SharedString> items;
  splitString(list, ';', items, 0);
  for (int i = 0; i < items.count; ++i) {
    std::string item = items.items[i].c_str() ? items.items[i].c_str() : "";
    // An entry of blanks alone leaves first at npos and is passed over. For " x86 " first is 1 and
    // last is 3, so the three characters "x86" are compared.
    size_t first = item.find_first_not_of(" \t");
    size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos && _stricmp(item.substr(first, last - first + 1).c_str(), word) == 0)
      return true;
  }
  return false;
}

// Deletes the file when the scope ends, closing the installer's action log on it first.
class TemporaryLogCopy {
public:
  // The owner is held by reference and must outlive this object; the path is copied, so the
  // caller's buffer may change afterwards.
  TemporaryLogCopy(Installer &owner, const char *path) : owner_(owner), path_(path) {}
  TemporaryLogCopy(const TemporaryLogCopy &) = delete;
  TemporaryLogCopy &operator=(const TemporaryLogCopy &) = delete;
  ~TemporaryLogCopy() {
    owner_.closeActionLog();
    InstallerFileUtils::removeFile(path_.c_str());
  }

private:
  Installer &owner_;
  std::string path_;
};

} // namespace

// Returns 1 when the product itself is registered, 0 when it is not or in an uninstallation, and
// -1 once the previous removals have been started or when the full name cannot be had. Registered
// legacy applications change the findings and a control variable, not the result.
// findPreviousInstallationLogs reads the state and the count set here, so this check has to come
// first.
int Wini::checkLegacyApplications(InstallerUI *, bool uninstallation) {
  if (previousUninstalled)
    return -1;
  if (uninstallation)
    return 0;
  // Both fields start from zero here, so that a repeated check does not add to the count of the
  // last one.
  previousFindings.state = 0;
  previousFindings.legacyApplications = 0;
  int product = getDescription().FindPath(-1, kProductDescPath);
  // FindChild takes the previous match as the place to go on from: -1 asks for the first child,
  // and a result of -1 ends the loop. A missing product tag gives -1 at once, so the loop is
  // skipped.
  for (int tag = product >= 0 ? getDescription().FindChild(product, "LegacyApplication", -1) : -1; tag >= 0;
       tag = getDescription().FindChild(product, "LegacyApplication", tag)) {
    const XmlTag *legacy = getDescription().tagAt(tag);
    if (!legacy->text)
      continue;
    char legacyName[511];
    copyStringBounded(legacyName, legacy->text, sizeof legacyName);
    if (isApplicationRegistered(legacyName, 0)) {
      ++previousFindings.legacyApplications;
      log->Print("Found installed legacy app: \"%s\"", legacyName);
    }
  }
  char fullName[512];
  // Without a full name the check stops before either control variable is set, although the legacy
  // count is already in the findings.
  if (getFullname(fullName, sizeof fullName) != 0)
    return -1;
  if (isApplicationRegistered(fullName, 0))
    previousFindings.state = 1;
  if (previousFindings.legacyApplications > 0)
    setControlVariable(kControlLegacyInstallation, "1");
  if (previousFindings.state != 0)
    setControlVariable(kControlPreviousInstallation, "1");
  return previousFindings.state == 1 ? 1 : 0;
}

// Builds previousInstallations in the order in which uninstallPreviousInstallations later goes
// through it: the product's own log, the legacy logs, then the manual uninstallations. Returns 1
// just when the product's own log was found without a registry entry, which is state 2; legacy
// findings do not change the result.
int Wini::findPreviousInstallationLogs(bool uninstallation) {
  if (uninstallation)
    return 0;
  previousInstallations.clear();
  int uninstall = getDescription().FindPath(-1, kUninstallPath);
  // A substituted path that names an existing file, cleaned; empty otherwise.
  auto existingLog = [this](const char *text) {
    char path[kPathBufferSize] = "";
    // A null text, a substitution that yields zero or a negative value, and an empty outcome all
    // count as no log, so callers need to test only for an empty string.
    if (!text || substituteVariables(text, path, sizeof path, true) <= 0 || !path[0])
      return std::string();
    sanitizePath(path);
    return fileExists(path) ? std::string(path) : std::string();
  };
  // State 1 means the registry already names the product, and its removal then finds the log
  // through that entry. The description's own log path is a fallback for a product that is not
  // registered.
  if (previousFindings.state != 1) {
    int own = uninstall >= 0 ? getDescription().FindChild(uninstall, "InstallLogFile", -1) : -1;
    if (own < 0) {
      log->Print("ERROR: Installation does not have specified uninstall log file!");
    } else {
      std::string path = existingLog(getDescription().tagAt(own)->text);
      if (!path.empty()) {
        previousFindings.state = 2;
        char fullName[512] = "";
        getFullname(fullName, sizeof fullName);
        PreviousInstallation entry;
        entry.productName = SharedString(fullName);
        entry.actionLogPath = SharedString(path.c_str());
        previousInstallations.append(entry);
        log->Print("WARNING: Previous installation log detected with no previous installation in registry (%s)",
                   path.c_str());
      }
    }
  }
  previousFindings.legacyLogs = 0;
  for (int tag = uninstall >= 0 ? getDescription().FindChild(uninstall, "LegacyInstallLogFile", -1) : -1; tag >= 0;
       tag = getDescription().FindChild(uninstall, "LegacyInstallLogFile", tag)) {
    const char *appName = getDescription().GetAttribute(tag, "AppName");
    if (!appName) {
      log->Print("WARNING: No Application name specified to a legacy application!");
      continue;
    }
    std::string path = existingLog(getDescription().tagAt(tag)->text);
    if (path.empty())
      continue;
    ++previousFindings.legacyLogs;
    PreviousInstallation entry;
    entry.productName = SharedString(appName);
    entry.actionLogPath = SharedString(path.c_str());
    previousInstallations.append(entry);
  }
  for (int tag = uninstall >= 0 ? getDescription().FindChild(uninstall, "ManualUninstall", -1) : -1; tag >= 0;
       tag = getDescription().FindChild(uninstall, "ManualUninstall", tag)) {
    const XmlTag *manual = getDescription().tagAt(tag);
    const char *condition = getDescription().GetAttribute(tag, "Condition");
    // A condition must evaluate to more than zero; a result of zero and a negative one both leave
    // the entry out.
    if (!manual->text || !*manual->text || evaluateCondition(condition) <= 0)
      continue;
    ++previousFindings.legacyLogs;
    PreviousInstallation entry;
    entry.productName = SharedString(getDescription().GetAttribute(tag, "AppName"));
    entry.actionLogPath = SharedString(manual->text);
    // Flag 1 marks an entry whose actionLogPath holds the tag's text for RunFiles instead of the
    // path of a log. That is why the text is stored as it stands, with no substitution and no test
    // that a file exists. A missing AppName is accepted too, as the removal falls back to
    // "<unknown>" for the label.
    entry.flags = 1;
    previousInstallations.append(entry);
  }
  // Manual uninstallations are in legacyLogs as well, so one legacy log and one manual entry
  // against a single registered application compare as 2 > 1 and give the warning. Nothing but the
  // log line depends on this comparison.
  if (previousFindings.legacyLogs > previousFindings.legacyApplications)
    log->Print("WARNING: Count of legacy installation log files is more than detected from registry (%d > %d)",
               previousFindings.legacyLogs, previousFindings.legacyApplications);
  return previousFindings.state == 2 ? 1 : 0;
}

// Only counts and reports: nothing found here is put into previousInstallations. The total is kept
// in externalLegacyCount and returned, whether or not the description names a control variable for
// it.
int Wini::findExternalLegacyInstallations() {
  int found = 0;
  int product = getDescription().FindPath(-1, kProductDescPath);
  for (int tag = product >= 0 ? getDescription().FindChild(product, "ExternalLegacyApplication", -1) : -1; tag >= 0;
       tag = getDescription().FindChild(product, "ExternalLegacyApplication", tag)) {
    const XmlTag *external = getDescription().tagAt(tag);
    if (!external->text || !*external->text)
      continue;
    const char *details = getDescription().GetAttribute(tag, "Details");
    // The value 2 is always passed and 1 is added when Details lists "x86", so the flags are
    // either 2 or 3.
    int flags = 2 | (listHolds(details, "x86") ? 1 : 0);
    // With "substring" a single tag can add several entries to the total, narrowed by its
    // Publisher attribute; otherwise the text is looked up as one application name and adds at
    // most one.
    if (listHolds(details, "substring")) {
      DynArray<SharedString> entries;
      int count =
          countUninstallEntries(entries, external->text, getDescription().GetAttribute(tag, "Publisher"), flags);
      if (count > 0)
        found += count;
    } else if (isApplicationRegistered(external->text, flags)) {
      ++found;
    }
  }
  externalLegacyCount = found;
  if (found > 0) {
    if (getVariables().controlVariableName(kControlExternalLegacyInstallation)[0]) {
      setControlVariable(kControlExternalLegacyInstallation, "1");
      log->Print("Found %d external legacy installations.", found);
    } else {
      log->Print("WARNING: External legacy installation variable is not specified and installations were found!");
    }
  }
  return found;
}

// Removes the registered legacy applications first, then the product's own earlier installation,
// then what the found logs and manual entries describe. Returns the number of failures, and a
// failure does not stop the later removals, except when the product's full name cannot be had.
int Wini::uninstallPreviousInstallations(InstallerUI *ui) {
  // Set before the plan is even looked at, so it holds although nothing is removed. From here on
  // checkLegacyApplications answers -1, and admitInstallationElsewhere no longer counts on a
  // removal still to come.
  previousUninstalled = 1;
  const PreviousRemovalPlan plan = planPreviousRemovals(*this, previousFindings);
  if (!plan.removes)
    return 0;
  int result = 0;
  previousUninstallFailures.clear();
  previousUninstallReasons.clear();
  // The first thing that failed in the latest removal, as its details tell it.
  std::string why;
  auto failedFor = [&](const char *name) {
    // Each failure adds one name and one reason, so the two lists stay in step by index. Trailing
    // blanks and full stops are cut from the reason, "Access denied. " becoming "Access denied".
    // It is cleared afterwards so that a failing RunFiles entry, which sets no reason, does not
    // take over an earlier one.
    ++result;
    previousUninstallFailures.emplace_back(name && *name ? name : "<unknown>");
    while (!why.empty() && (isspace(static_cast<unsigned char>(why.back())) || why.back() == '.'))
      why.pop_back();
    previousUninstallReasons.push_back(why);
    why.clear();
  };
  // One failed integrated uninstallation is counted; the others still run.
  auto integrated = [&](const char *name, const char *logPath, bool current) {
    // The line count before the removal is also the index of the first line the removal adds: with
    // 5 lines shown, line(5) is the first new one. An error's message is added before that line is
    // read, so it becomes the reason when the removal wrote nothing else.
    const int shown = detailsLog ? detailsLog->count() : 0;
    int failed = 1;
    if (ErrorRef error = runIntegratedUninstall(ui, name, logPath, current, failed)) {
      failed = 1;
      log->Print("%s", error.get()->message);
      if (detailsLog)
        detailsLog->addLine(error.get()->message);
    }
    why = failed && detailsLog && detailsLog->count() > shown && detailsLog->line(shown) ? detailsLog->line(shown) : "";
    return failed;
  };
  for (const std::string &legacy : plan.legacyApplications) {
    const char *name = legacy.c_str();
    // The registry is asked again at this point, and a name whose entry is not there is passed
    // over without counting as a failure.
    if (!isApplicationRegistered(name, 0))
      continue;
    // The Uninstall entry stays while its product is still there.
    if (integrated(name, nullptr, false) != 0)
      failedFor(name);
    else if (ownJournal)
      entriesRemovedAtCommit.emplace_back(name); // it stays while the removal can come back
    else
      unregisterApplication(name);
  }
  char fullName[1024];
  // Ends the removal here, so the found logs are not replayed. The result adds this failure to
  // those already counted, but the name and reason lists get no entry for it.
  if (getFullname(fullName, sizeof fullName) != 0) {
    const char *message = "ERROR: Could not obtain Application name";
    log->Print("%s", message);
    ui->addDetailsText(message, true);
    if (detailsLog)
      detailsLog->addLine(message);
    setControlVariable(kControlUninstallError, "1");
    return result + 1;
  }
  // Passing true marks the product itself, which lets uninstallIntegrated recover a killed run's
  // journal and make a backup. Neither is done for legacy applications or for found logs.
  if (isApplicationRegistered(fullName, 0) && integrated(fullName, nullptr, true) != 0)
    failedFor(fullName);

  if (plan.replaysFoundLogs) {
    for (int i = 0; i < previousInstallations.count; ++i) {
      const PreviousInstallation &entry = previousInstallations.items[i];
      const char *label = entry.productName.c_str();
      const char *path = entry.actionLogPath.c_str();
      if (entry.flags & 1) {
        log->Print("Manual uninstallation with label: %s", label ? label : "<unknown>");
        if (RunFiles(ui, path) != 0)
          failedFor(label);
      } else if (path && fileExists(path)) {
        if (integrated(label, path, false) != 0)
          failedFor(label);
        log->Print("WARNING: Uninstalling previous installation using fallback logic : %s (%s)", label ? label : "",
                   path);
      }
    }
  }
  if (result != 0)
    setControlVariable(kControlUninstallError, "1");
  return result;
}

// Answers whether this installation may go on without stranding a copy of the product registered
// in another folder. It refuses only when the entry's log exists, differs from the log of this
// installation, was not replayed by this run and is not due for removal. The refusal is
// remembered, so a second call answers false without showing the message again.
bool Wini::admitInstallationElsewhere(InstallerUI *ui) {
  if (isUninstallation())
    return true;
  if (refusedInstallationElsewhere)
    return false;
  char fullName[1024] = "";
  char entryLog[kPathBufferSize] = "";
  char ownLog[kPathBufferSize] = "";
  if (getFullname(fullName, sizeof fullName) != 0 || !fullName[0] ||
      !getApplicationActionLogPath(fullName, entryLog, sizeof entryLog) || !entryLog[0])
    return true;
  // Both paths are folded before they are compared, as the same file can be spelt in different
  // ways. Equal paths mean that this installation goes over the registered one, which strands
  // nothing.
  if (getInstallLogFile(ownLog, sizeof ownLog) == 0 && ownLog[0] &&
      foldedPathName(wideString(ownLog)) == foldedPathName(wideString(entryLog)))
    return true;
  // An entry whose log is gone names no installation that could be stranded.
  if (!fileExists(entryLog) || isDirectory(entryLog)) {
    log->Print("WARNING: The Uninstall entry of \"%s\" names %s, which is not there; this installation takes the "
               "entry over",
               fullName, entryLog);
    return true;
  }
  const std::wstring folded = foldedPathName(wideString(entryLog));
  // A log can still be on the disk after its replay, so its existence alone does not prove that
  // the installation is there. uninstallIntegrated puts a log into this list only when its replay
  // returned 0.
  for (const std::string &replayed : replayedLogs)
    if (foldedPathName(wideString(replayed.c_str())) == folded)
      return true;
  // The removal of the previous installations, which comes before the copy, takes that one away.
  if (!previousUninstalled && planPreviousRemovals(*this, previousFindings).removes)
    return true;
  std::string folder = entryLog;
  // Cuts the log's name off for the message: "C:\Apps\Tool\setup.log" gives "C:\Apps\Tool". A path
  // without a separator is shown whole.
  size_t separator = folder.find_last_of("\\/");
  folder = separator == std::string::npos ? folder : folder.substr(0, separator);
  std::string text = std::string("\"") + fullName + "\" is already installed in " + folder +
                     " (its Uninstall entry names " + entryLog +
                     "); uninstall it there first, or install it into that folder. Nothing was changed.";
  log->Print("ERROR: %s", text.c_str());
  if (detailsLog)
    detailsLog->addLine(text.c_str());
  ui->addDetailsText(text.c_str(), true);
  ui->showMessage(text.c_str(), nullptr, 2, 0);
  refusedInstallationElsewhere = true;
  return false;
}

// Steps in only when the caller names no log and the registered log is missing from the disk; with
// no journal beside that log, or in any other case, the base class does the reading.
ErrorRef Wini::readPreviousInstallationVariables(const char *actionLogPath) {
  char entryLog[kPathBufferSize] = "";
  char fullName[1024] = "";
  // The folder of the earlier installation is in its variables: without them a product the user
  // put elsewhere would be installed again into its default folder, and the journal left behind.
  if (!actionLogPath && getFullname(fullName, sizeof fullName) == 0 &&
      getApplicationActionLogPath(fullName, entryLog, sizeof entryLog) && entryLog[0] && !fileExists(entryLog)) {
    // The journal of a run that had kept its installation (killed while it placed its log) has
    // the earlier installation's variables too.
    const std::string journal = RemovalJournal::leftBeside(entryLog);
    if (!journal.empty()) {
      log->Print("The log %s of the earlier installation is in the journal %s that a killed run left", entryLog,
                 journal.c_str());
      // The removal may have taken the installation's description copy too: one the journal
      // names in the registered installation's folder is its own.
      std::string description;
      // The first line of the journal is taken as the path of the description. If the journal
      // cannot be opened the string stays empty, and the folder test below then fails.
      if (UniqueFile head{fopenUtf8(journal.c_str(), "rb")})
        readTextLine(head.get(), description);
      const char *slash = strrchr(entryLog, '\\');
      // The folder keeps its final backslash, so the prefix test cannot match a longer sibling
      // name. For a log "C:\App\setup.log" it accepts "C:\App\desc.xml" but not
      // "C:\App2\desc.xml", nor "C:\App\sub\desc.xml", which has a further backslash. A log path
      // without a backslash gives an empty folder, and no description is accepted.
      const std::string folder(entryLog, slash ? static_cast<size_t>(slash - entryLog + 1) : 0);
      bool inFolder = !folder.empty() && description.size() > folder.size() &&
                      _strnicmp(description.c_str(), folder.c_str(), folder.size()) == 0 &&
                      description.find('\\', folder.size()) == std::string::npos;
      return getVariablesForUpdate().readPreviousInstallationVariables(journal.c_str(),
                                                                       inFolder ? description.c_str() : nullptr);
    }
  }
  return Installer::readPreviousInstallationVariables(actionLogPath);
}

// Undoes one installation by replaying a private copy of its log in a second installer object.
// Trouble before the replay comes back as an error, while a replay that fails returns no error and
// shows only in result, so callers must look at both. result starts at -1, which makes a null
// application name count as a failure although no error is returned.
ErrorRef Wini::uninstallIntegrated(Wini &temporary, InstallerUI *ui, const char *applicationName,
                                   const char *actionLogPath, bool productItself, int &result) {
  result = -1;
  if (!applicationName)
    return {};
  temporary.setLogConsole(log, debugLevel);
  temporary.documentCache.share(documentCache);
  temporary.setInitFlags(getInitFlags());
  if (log)
    log->Print("Uninstalling \"%s\"", applicationName);
  char logPath[kPathBufferSize];
  if (actionLogPath) {
    log->Print("WARNING: Running integrated uninstallation with custom install log file: \"%s\"", actionLogPath);
    copyStringBounded(logPath, actionLogPath, sizeof logPath);
  } else if (!getApplicationActionLogPath(applicationName, logPath, sizeof logPath)) {
    return makeError("uninstallIntegrated", -1, "ERROR: Obtaining actionlog filename for \"%s\"", applicationName);
  }
  // This run has undone its product's earlier installation already: the log there is its own.
  char ownLog[kPathBufferSize] = "";
  if (earlierInstallationHandled && getInstallLogFile(ownLog, sizeof ownLog) == 0 && ownLog[0] &&
      foldedPathName(wideString(ownLog)) == foldedPathName(wideString(logPath))) {
    log->Print("The earlier installation recorded in %s is undone already", logPath);
    result = 0;
    return {};
  }
  char copy[kPathBufferSize];
  if (getPrivateFileName(copy, sizeof copy) != 0)
    return makeError("uninstallIntegrated", -1, "ERROR: Unable to obtain temporary file for uninstall log of %s",
                     applicationName);
  // Made before the copy is written, so each return from here on deletes it. The caller's
  // temporary object outlives this function, as the guard closes that object's action log when it
  // ends.
  TemporaryLogCopy removeCopy(temporary, copy);
  // The replay and its confinement follow the log's variables: the log must be this product's and
  // one that no ordinary user could have changed, pinned until it is copied.
  // A run killed in its removal of this installation left its journal (and the log in it, once
  // the removal had taken the log) in a folder that the start-up did not look in (one the user
  // chose on a page): that run is taken back (or finished, had it kept its installation) first,
  // as the start-up does in its own folder.
  const std::string journal = RemovalJournal::leftBeside(logPath);
  if (productItself && !ownJournal && !journal.empty() && getInstallLogFile(ownLog, sizeof ownLog) == 0 &&
      foldedPathName(wideString(ownLog)) == foldedPathName(wideString(logPath)) && recoverKilledRun(ui, logPath) != 0)
    return makeError("uninstallIntegrated", -1,
                     "ERROR: \"%s\" could not be brought back from the journal %s that a run left", applicationName,
                     journal.c_str());
  // Tested only after the recovery above, since taking a killed run back can return the log to its
  // place.
  if (!fileExists(logPath))
    return makeError("uninstallIntegrated", -1, "ERROR: Unable to copy temporary log file for uninstallation of %s",
                     applicationName);
  PinnedFile pin;
  ErrorRef untrusted = pinActionLog(pin, logPath, applicationName);
  if (untrusted) {
    // The whole error chain is kept in a member as well as in the returned error, so the refusal
    // can still be told after that error is gone.
    previousLogRefusal = std::string("The installation log of \"") + applicationName +
                         "\" is not used: " + errorChainToString(untrusted).c_str();
    return makeError("uninstallIntegrated", -1, "ERROR: %s", previousLogRefusal.c_str());
  }
  // Copies from the pinned file instead of opening the path again, so that what is replayed is the
  // very file that was checked. Everything below works from the copy, which is why the pin can be
  // let go straight after.
  if (!copyPinnedFile(pin, copy))
    return makeError("uninstallIntegrated", -1, "ERROR: Unable to copy temporary log file for uninstallation of %s",
                     applicationName);
  pin.release();

  ErrorRef error;
  // The second installer takes over this run's flags, with kInitLoadFiles cleared and
  // kInitUninstall set.
  temporary.init(error, copy, 0, static_cast<uint8_t>((getInitFlags() & ~kInitLoadFiles) | kInitUninstall));
  if (error)
    return makeError("uninstallIntegrated", -1, "ERROR: Unable to initialize uninstaller object");
  // Both installers write to the same details log, which is how the caller can pick the removal's
  // first new line as the reason for a failure.
  temporary.setDetailsLog(detailsLog);
  if (ErrorRef failed = temporary.initUninstallation(ui, log))
    return makeError("uninstallIntegrated", -1, "%s", failed.get()->message);
  applyUninstallOverrides(temporary, applicationName);

  // Only the product itself is backed up, and only when the run asked for backups. A backup that
  // fails is logged and its files are deleted, but the removal still goes on.
  if ((getInitFlags() & kInitBackup) && productItself) {
    char backupPath[kPathBufferSize];
    char dirsPath[kPathBufferSize];
    if (getPrivateFileName(backupPath, sizeof backupPath) != 0)
      return makeError("uninstallIntegrated", -1, "ERROR: Unable to obtain temporary file for files backup");
    if (getPrivateFileName(dirsPath, sizeof dirsPath) != 0)
      return makeError("uninstallIntegrated", -1, "ERROR: Unable to obtain temporary file for dirs backup");
    if (temporary.backupInstalledFiles(ui, backupPath, dirsPath, copy)) {
      StringTriple saved;
      char productName[1024] = "";
      temporary.getFullname(productName, sizeof productName);
      saved.productName = SharedString(productName);
      saved.backupFile = SharedString(backupPath);
      saved.directoriesFile = SharedString(dirsPath);
      uninstallBackups.append(saved);
      // The copies are taken over because revertUninstallation reads this object's list; emptying
      // the other list leaves them recorded in one place.
      for (int i = 0; i < temporary.temporaryCopies.count; ++i)
        temporaryCopies.append(temporary.temporaryCopies.items[i]);
      temporary.temporaryCopies.clear();
    } else {
      log->Print("ERROR: Failed to create uninstall backup of files");
      InstallerFileUtils::removeFile(backupPath);
      InstallerFileUtils::removeFile(dirsPath);
    }
  } else {
    log->Print("Skipping creation of uninstall backup file for \"%s\"", applicationName);
  }

  // What the replay removes is saved into this run's journal first, so that it comes back when
  // this run fails.
  if (!journalEarlierRemoval(ui))
    return makeError("uninstallIntegrated", -1, "ERROR: \"%s\" is not uninstalled: its removal cannot be journaled",
                     applicationName);
  // The journal is only lent for the replay: this object keeps ownership, and the pointer is
  // cleared as soon as the replay returns.
  temporary.removalJournal = ownJournal.get();
  result = temporary.uninstallFromActionLog(ui, temporary.ownActionLog(), nullptr);
  temporary.removalJournal = nullptr;
  for (int i = 0; i < temporary.keptDirectories.count; ++i)
    keptDirectories.append(temporary.keptDirectories.items[i]);
  temporary.removeTemporaryFiles();
  // Only a replay without failures is recorded, because admitInstallationElsewhere treats a
  // recorded log as an installation that is gone.
  if (result == 0)
    replayedLogs.emplace_back(logPath);
  return {};
}

// Returns 0 when there is nothing to revert or each backup was unpacked, and 1 when at least one
// failed. A failed backup does not stop the others. The temporary copies gathered by
// uninstallIntegrated are then copied back to their paths.
int Wini::revertUninstallation(InstallerUI *ui) {
  log->Print("Reverting uninstallation");
  if ((previousFindings.state == 0 && previousFindings.legacyApplications == 0 && previousFindings.legacyLogs == 0) ||
      uninstallBackups.count == 0)
    return 0;
  log->Print("Unpacking backup of previous installation and legacy applications");
  int result = 0;
  for (int i = 0; i < uninstallBackups.count; ++i)
    if (!unpackBackup(ui, uninstallBackups.items[i]))
      result = 1;
  for (int i = 0; i < temporaryCopies.count; ++i)
    copyFile(temporaryCopies.items[i].temporaryCopy.c_str(), temporaryCopies.items[i].path.c_str());
  return result;
}

ErrorRef Wini::runIntegratedUninstall(InstallerUI *ui, const char *applicationName, const char *actionLogPath,
                                      bool productItself, int &result) {
  // A new object for each removal keeps one product's variables and state out of the next. It is
  // destroyed on return, so uninstallIntegrated moves whatever is needed later, such as kept
  // directories and temporary copies, into this object first.
  Wini temporary(startDebugLevel, guiEnabled, ignoreErrors);
  return uninstallIntegrated(temporary, ui, applicationName, actionLogPath, productItself, result);
}
