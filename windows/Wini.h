#pragma once

#include "engine/Installer.h"
#include "engine/procedures/ChangePlan.h"
#include "foundation/PConsole.h"
#include "foundation/Paths.h"
#include "foundation/UniqueResource.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace KUtils {
class WinThreadManager;
}
class BackupFile;
class Journal;
class RemovalJournal;

// The Windows layer of the installer: one per run, plus the installers it makes itself for
// embedded installations and integrated uninstallations.
class Wini : public Installer {
public:
  // Keeps the command line's debug level, graphical-mode and ignore-errors settings; no thread
  // manager and no answer file yet.
  Wini(int debugLevel, int gui, int ignoreErrors);
  // Stops the asynchronous runs' workers with force and deletes their manager, if one was made.
  ~Wini() override;

  // A new name in the temporary folder from the prefix "ksinstall" and a process-wide counter;
  // no file is created. 0, or -1 with the buffer untouched.
  int getTempFileName(char *buffer, int size) override;
  // A new name in the process's private folder (PrivateFiles); no file is created. 0, or -1
  // with the buffer untouched.
  int getPrivateFileName(char *buffer, int size) override;
  // Hands the description's help address to the shell as runProgram opens a document (http,
  // https, mailto or a file of the installation); 1 when the shell took it, else 0.
  int openHelpUrl(InstallerUI *ui) override;
  // Replays another installation's action log in a short-lived Wini with this one's settings
  // (windows/PreviousInstallations.cpp); what uninstallIntegrated gives.
  virtual ErrorRef runIntegratedUninstall(InstallerUI *ui, const char *applicationName, const char *actionLogPath,
                                          bool productItself, int &result);

  // The Uninstall entries (windows/UninstallEntry.cpp).
  // Uninstall entries under HKEY_LOCAL_MACHINE whose Publisher is the maker.
  int countMakerInstallations() override;
  // The application (null: this product) has an Uninstall entry; flags bit 0: 32-bit view.
  bool isApplicationRegistered(const char *applicationName, int flags) override;
  // The Uninstall entries whose Publisher is exactly `publisher` and whose key name contains
  // `pattern` (null or empty: any); their names are appended to `list`. Flags bit 0: 32-bit view.
  int countUninstallEntries(DynArray<SharedString> &list, const char *pattern, const char *publisher,
                            int flags) override;
  // Runs the application's UninstallString (null name: this product). Flags bit value 1: the
  // 32-bit view; bit value 2: a waited-for program run that must end with exit code 0; without
  // it the command is started directly and the uninstaller's start and end events are awaited; an
  // event that does not come in time makes it false. The command's program must be an existing
  // file: a bare name is taken from the system folder, a relative path is refused.
  bool runApplicationUninstaller(const char *applicationName, int flags, InstallerUI *ui,
                                 const char *arguments) override;
  // Writes this product's Uninstall entry; the chain of every failure, null on success.
  void registerApplication(ErrorRef &error) override;
  // Why the run could not write the product's Uninstall entry, asked before its first change;
  // empty when it can or writes none.
  std::string uninstallEntryRefusal();
  // Deletes the application's Uninstall key (not when it has subkeys); true when deleted.
  bool unregisterApplication(const char *applicationName) override;
  // The uninstall program (quoted when asked) and its "-uninstall=" and "-uninstallApp="
  // arguments from the description; false, with the missing text logged, when one is absent.
  bool buildUninstallCommandLine(char *program, int programSize, char *arguments, int argumentsSize, bool quoteProgram);
  // Running programs (windows/RunningApps.cpp).
  // Whether a process whose first module is `program` (case ignored) runs in the caller's session
  // from inside the installation's folders (the description's destinations), and from a folder
  // that contains `directory` when one is given.
  int isAppRunning(const char *program, const char *directory) override;
  // Ends one such process (after running it with "-stop" when asked); true when one was ended.
  bool terminateApp(const char *program, bool stopAsService, const char *directory) override;

  // The action log named by "-uninstall=" in the application's UninstallString.
  bool getApplicationActionLogPath(const char *applicationName, char *buffer, int size) override;
  // The earlier installation's variables from its log, or, when a run killed in its removal took
  // the log into the removal journal beside it, from the journal (windows/PreviousInstallations.cpp).
  ErrorRef readPreviousInstallationVariables(const char *actionLogPath) override;
  void setConfigFilePath(const char *path) override;
  bool getConfigFilePath(char *buffer, int size) override;
  // A new Wini with this one's settings, initialised for the embedded installation; on
  // failure it is deleted and the error returned.
  void createEmbeddedInstaller(ErrorRef &error, const InMemoryInstallationEntry &entry) override;

  // "quirn_installs_cleanup.log" in the "QuirnGroup" folder of the common program files; null
  // when that folder is unknown.
  SharedString getCleanupLogPath() override;
  // Registry default sources through WinRegistryOperations, in the 64-bit view.
  int readRegistryValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                        const char *preferredKey) override;
  void readRegistryMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                         const char *matchKey, const char *valueName, const char *matchValueName,
                         const char *matchValue) override;
  // The folder through SystemDirsCollection, not created when missing.
  void getSystemDirectory(ErrorRef &error, const char *id, SharedString &path) override;
  // Holds the file open for reading, shared with readers only, so that nobody can change it until
  // unlockFile; one file at a time; false when it cannot be held.
  bool lockFile(const char *path);
  void unlockFile() { fileLock.reset(); }

  // The changes after the copy take the run's journal (windows/Journal.h): each asks it with its
  // typed records before it changes anything, and changes nothing when it refuses.
  // System environment variables (windows/SystemEnvironment.cpp): kind 1 Replace, 2 Append,
  // 3 Insert (flags 1 the value is a folder list, 2 stored expandable); the record's text is
  // appended to `record` (may be null). Kind 4 is removeSystemEnvironmentVariable's.
  virtual bool applySystemEnvironmentVariable(Journal &journal, const char *name, const char *value, int kind,
                                              StringBuilder *record, InstallerUI *ui, int flags);
  // Deletes the variable (the clean-up of the machine-wide log, a description's Remove, which no
  // record undoes); true when it is gone.
  virtual bool removeSystemEnvironmentVariable(const char *name, InstallerUI *ui);
  // Undoes one ENV record (the text after the record name); true when it is undone.
  virtual bool undoSystemEnvironmentVariable(const char *record, InstallerUI *ui);
  // Tells running programs that the system environment changed: WM_SETTINGCHANGE "Environment"
  // to every top-level window, ANSI then UTF-16; always true.
  virtual bool broadcastEnvironmentChange();
  // INI values (windows/IniValues.cpp).
  // Kind 1 sets, 2 sets before `beforeKey`, 3 removes the key.
  bool writeIniValue(const char *file, const char *section, const char *key, const char *value, int kind,
                     const char *beforeKey);
  // Sets one INI key (kind 1; others change nothing) through a working file, its record, the
  // file's when it makes it, and the working file's first; `record` gets the INI record's text.
  // With `folderTest` a value naming a folder already listed in the section leaves the file alone
  // ("NONE").
  virtual bool applyIniValue(Journal &journal, const char *file, const char *section, const char *key,
                             const char *value, int kind, char *record, int recordSize, InstallerUI *ui,
                             bool folderTest, const char *beforeKey);
  // Undoes one INI record; true when it is undone.
  virtual bool undoIniValue(const char *record, InstallerUI *ui);
  // Text-file modification and its undo (engine/files/TextFileModification.h).
  bool modifyTextFile(const char *target, const char *sourcePath, int command, char *record, int capacity,
                      InstallerUI *ui) {
    return ::modifyTextFile(*this, target, sourcePath, command, record, capacity, ui);
  }
  bool undoTextFileModification(char *record, InstallerUI *ui) { return ::undoTextFileModification(*this, record, ui); }
  // Shortcuts (windows/Shortcuts.cpp).
  // Kind 2 shell link, 3 Internet shortcut, 4 uninstall link; flags 1 runs elevated. On success
  // `record` holds the SHORTCUT record's text ("CREATE" or "OVER", TAB, link path).
  virtual bool createShortcut(Journal &journal, int kind, const char *link, const char *target, const char *description,
                              const char *arguments, const char *workingDirectory, const char *icon, char *record,
                              int recordSize, int flags, InstallerUI *ui);
  // Undoes one SHORTCUT record; true when the link is gone or back as it was.
  virtual bool removeShortcut(const char *record, InstallerUI *ui);
  // A shell link that starts this product's uninstallation, always elevated.
  bool createUninstallShortcut(const char *link, const char *description, int flags);
  // Firewall exceptions (windows/FirewallOperations.cpp): 0 done, 1 the firewall is out of
  // reach, 2 error, 3 an enabled exception for the program was there already (nothing added, no
  // record). A port rule sets rule.added to the protocols it opened that stay open, also on
  // failure; it records those it finds without an enabled rule first.
  virtual int addFirewallApplication(Journal &journal, const char *program, const char *name);
  virtual int addFirewallPort(Journal &journal, FirewallPortRule &rule);
  // The same for the replay of a removal journal, which opens again what the removal took away:
  // an undo, which no record precedes.
  virtual int reopenFirewallApplication(const char *program, const char *name);
  virtual int reopenFirewallPort(FirewallPortRule &rule);
  int removeFirewallApplication(const char *program) override;
  int removeFirewallPort(const char *entry) override;

  // Program runs (windows/ProgramRuns.cpp). A program starts from its absolute path or, named
  // bare, from the system folder; the shell opens only http, https and mailto addresses and files
  // of the installation. Flags: 1 open through the shell, 2 wait and turn a non-zero exit code into an error, 8 run on
  // a worker while this thread polls every `pollInterval` ms (keeping `ui` alive; 0x10 also advances its progress).
  // Null on success.
  void runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags, const char *directory,
                  InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                  RunProgramExParams *params) override;
  // Starts the command line with the extended parameters' environment, stream files, extra
  // arguments and error mode; with flag 2 waits for the exit code.
  static ErrorRef createProcess(const char *commandLine, const char *directory, int runFlags,
                                RunProgramExParams *params);

  // The installation run (windows/InstallationProcedure.cpp).
  int performInstallation(InstallerUI *ui) override;
  std::string folderRefusal(const char *path) override;
  // Reverts the run whose working action log `pendingLog` a killed or crashed installation left
  // (nothing when there is none); 0 when reverted or nothing to do, -1 when the revert failed and
  // the working files were kept.
  int revertInterruptedInstallation(InstallerUI *ui, const char *pendingLog);
  // Why the last revertInterruptedInstallation failed, as the user is told; empty after one that
  // did not.
  std::string pendingRefusal;
  // Removes the working log of a killed run that holds no record, with its working backup when
  // that holds no saved file; 0, or -1 (pendingRefusal says why) when they stay.
  int removeRecordlessRun(const char *pendingLog);
  // Removes a working backup that holds no saved file where no working log is; 0, or -1 when it
  // could not go.
  int removeRecordlessBackup();
  // The revert of the working log alone; revertInterruptedInstallation then removes the folders
  // that a killed run marked and made for its working files before they were recorded.
  int revertPendingLog(InstallerUI *ui, const char *pendingLog);
  void removeUnrecordedFolders(const char *pendingLog);
  // The action logs whose installations this run has undone (an earlier installation of the
  // product, a previous one replayed by an integrated uninstallation).
  std::vector<std::string> replayedLogs;
  // The folders that a replay of this run left because they hold files the installation did not
  // make (a user's file), with the levels the undone installation had made: the next copy of this
  // run lists them as its own, so that its uninstallation removes them once they are empty.
  DynArray<StringIntPair> keptDirectories;
  // The same for the working log beside the description's final action log, at start-up; in the
  // uninstaller's own run, the replay of the open log when its uninstallation marker says that a
  // killed run had begun it.
  int revertPendingRun(InstallerUI *ui) override;
  std::string interruptedRunLeft(const char *actionLog, const char *applicationName) override;
  // The marker beside the final action log `logPath` that an uninstallation writes before its
  // first change and deletes with the log (windows/Uninstallation.cpp).
  static std::string uninstallationMarker(const char *logPath);
  int finishPendingUninstallation(InstallerUI *ui);
  // Undoes the product's earlier installation from its final action log and backup before the
  // first change of this run (a registry action before the copy, else the copy), so that this
  // run's records hold what the machine was before either; once per copy. False when it could
  // not be undone: this run changes nothing then.
  bool undoEarlierInstallation(InstallerUI *ui);
  // Whether this run may install the product while its Uninstall entry names an installation in
  // another place (windows/PreviousInstallations.cpp): only when this run removes that one first.
  // Otherwise the one entry would name this installation alone and strand the other: false, once
  // told why; the run changes nothing then.
  bool admitInstallationElsewhere(InstallerUI *ui);
  bool refusedInstallationElsewhere = false;
  // Whether the final action log holds nothing of an earlier installation any more (undone, or
  // there was none): only this run's records from before its copy. Cleared once a copy has
  // placed its log, which a later copy of this run undoes in turn.
  bool earlierInstallationHandled = false;
  // This run has undone an earlier installation: its Uninstall entry names nothing until this
  // run's installation registers.
  bool earlierInstallationUndone = false;
  // The journal of this run's removal of earlier installations (windows/RemovalJournal.h), from the
  // first removal until this run's copy places its log (windows/InstallationProcedure.cpp): the new
  // run and the removal are one, and the rollback of either brings the earlier installation back.
  // `removalJournal` is set only while a replay removes an earlier installation (in this installer
  // or in the temporary one that removes it for this run), which saves what it removes there first.
  RemovalJournal *removalJournal = nullptr;
  std::shared_ptr<RemovalJournal> ownJournal;
  // Set while a journal is replayed: its backup restores every file whatever it holds.
  bool restoringJournal = false;
  // Uninstall entries of removed legacy products, removed once the journal is committed.
  std::vector<std::string> entriesRemovedAtCommit;
  // Opens this run's journal before the first removal of an earlier installation; false, having
  // said why, when it cannot be opened: nothing is removed then.
  bool journalEarlierRemoval(InstallerUI *ui);
  // Brings back what this run's removal took away (from this run's journal, or from one that a
  // killed run left beside the final action log) and deletes the journal; 0 when it all came back
  // or there was nothing to bring back, -1 when the journal stays for the next run.
  int rollBackEarlierRemoval(InstallerUI *ui);
  // The new run is kept: before its log is placed (step 1) the journal is renamed as committed,
  // after it (step 2) the journal goes.
  void commitEarlierRemoval(int step);
  // Finishes the placement of a run killed after it was kept (its journal marked as committed
  // beside `finalLog`) and deletes the journal; 0, or -1 when it stays for the next run.
  int finishKeptRun(const char *finalLog);
  // A run killed before it placed its log at `finalLog` (this run's own): finished when it had
  // kept its installation, else its changes and then its removal of the earlier installation are
  // taken back. 0 when nothing was left or all of it is done.
  int recoverKilledRun(InstallerUI *ui, const char *finalLog);
  // At the end of the run, with the exit code it ends with: what is still open of the run is
  // finished or taken back; the exit code to end with.
  int finishRun(InstallerUI *ui, int result);
  // This run wrote the product's Uninstall entry (windows/UninstallEntry.cpp).
  bool applicationRegistered = false;
  // An integrated uninstallation of this run refused a previous installation's log (one that
  // ordinary users could have changed, or another product's): why. The installation does not go on.
  std::string previousLogRefusal;
  // The previous installations whose uninstallation failed in this run, by name: the installation
  // does not go on over them.
  std::vector<std::string> previousUninstallFailures;
  // Beside each of them, the first thing that failed in its removal (empty when none was told).
  std::vector<std::string> previousUninstallReasons;
  // A copy of this run has placed the final action log: later registry actions add to it.
  std::atomic<bool> installationPlaced{false};
  bool isInstallationKept() override { return installationPlaced && !outcome.copyFailed && !isUninstallation(); }
  // The description's installation actions, run after the file copy in this order, each handed
  // its part of the installation's plan; each records its changes through the journal before it
  // makes them (windows/InstallationActions.cpp).
  static int applyEnvironment(Wini &installer, Journal &journal, const std::vector<PlannedEnvironmentChange> &plan,
                              InstallerUI *ui);
  static int applyIniFiles(Wini &installer, Journal &journal, const std::vector<PlannedIniChange> &plan,
                           InstallerUI *ui);
  static int applyModifyFiles(Wini &installer, Journal &journal, const std::vector<PlannedTextModification> &plan,
                              InstallerUI *ui);
  static int createShortcuts(Wini &installer, Journal &journal, const std::vector<PlannedShortcut> &plan,
                             InstallerUI *ui);
  static int applyFirewall(Wini &installer, Journal &journal, const FirewallPlan &plan, InstallerUI *ui);
  // Registry actions (windows/RegistryAction.cpp).
  // Runs the children of the description's Registry element `index` (adds, removes keys and
  // values) and writes REGKEY/REGVAL records for what it created; outside an installation it
  // appends them to the final action log, within an installation run's steps to the run's journal
  // `run`. When the final action log cannot be opened nothing is changed and the run is marked as
  // failed. 1 then or when a child failed, else 0.
  int applyRegistryAction(InstallerUI *ui, int index, Journal *run = nullptr);
  // Description actions (windows/RunFiles.cpp).
  int RunFiles(InstallerUI *ui, const char *tag) override { return RunFiles(ui, tag, nullptr); }
  // The same as a step of an installation run: the children's changes are recorded into the run's
  // journal `run`, and what they replace saved into its backup, before they are made.
  virtual int RunFiles(InstallerUI *ui, const char *tag, Journal *run);
  // Writes the payload file of `alias` into the existing `folder` under its payload name (the
  // extension cut with stripExtension, variables substituted into texts below 1 MiB with
  // expand) and gives its path; on failure the error's message is the line to log. The mode is
  // unused on Windows.
  // The file goes through a working file beside it and one move; a journal that writes into a log
  // is asked with the file's record and its working file's first (a file that is there saved into
  // the run's backup before), and nothing is written when it refuses.
  ErrorRef extractAliasToFile(Journal &journal, SharedString &path, const char *alias, const char *folder, bool expand,
                              bool stripExtension, uint32_t fileMode);
  // The action log's variable block (windows/ActionLog.cpp).
  ErrorRef updateActionLogVariables() override;
  int recordCreatedFile(const char *path) override;
  // Writes the variable block ("NUMVARS" and one "VAR" line per exported variable) into the
  // sink; returns 0.
  int writeActionLogVariables(PConsole &sink);
  // Saves every file and shortcut that the action log lists into a new backup and the
  // directories of its DIR records into the dirs file; true when every file was saved
  // (windows/BackupFile.cpp).
  bool backupInstalledFiles(InstallerUI *ui, const char *backupPath, const char *dirsPath, const char *actionLogPath);
  // The replay of the action log (windows/Uninstallation.cpp).
  int uninstallFromActionLog(InstallerUI *ui, FILE *logFile, const char *backupPath) override;
  bool removeAfterFirstProcess() override;
  // Recreates the saved directories and restores the files of one saved backup; true when the
  // restore was complete.
  bool unpackBackup(InstallerUI *ui, const StringTriple &backup);
  // Stops the program that the executable file belongs to, when one runs from its folder, and
  // deletes the file; true when it was deleted. False without deleting for a non-executable.
  bool stopProgramAndDeleteFile(InstallerUI *ui, const char *path, int timeout);
  // Previous installations (windows/PreviousInstallations.cpp).
  int checkLegacyApplications(InstallerUI *ui, bool uninstallation) override;
  int findPreviousInstallationLogs(bool uninstallation) override;
  int findExternalLegacyInstallations() override;
  int uninstallPreviousInstallations(InstallerUI *ui) override;
  int revertUninstallation(InstallerUI *ui) override;
  // Replays the action log of `applicationName` (the given log, else the one its Uninstall
  // entry names) in `temporary`, with a backup first for the product itself under "backup".
  // `result` is the replay's, -1 without a name; an error, with nothing replayed, when a path or
  // temporary file is missing or the log cannot be trusted.
  ErrorRef uninstallIntegrated(Wini &temporary, InstallerUI *ui, const char *applicationName, const char *actionLogPath,
                               bool productItself, int &result);
  // The machine-wide clean-up and the run's temporary files (windows/InstallationCleanup.cpp).
  int runInstallationCleanup(InstallerUI *ui) override;
  int removeTemporaryFiles() override;
  // The backups that this run's integrated uninstallations saved, and the copies kept aside of
  // other products' backups: revertUninstallation restores them, removeTemporaryFiles deletes
  // their files.
  const DynArray<StringTriple> &getUninstallBackups() const { return uninstallBackups; }
  const DynArray<PathPair> &getTemporaryCopies() const { return temporaryCopies; }
  void keepUninstallBackup(const StringTriple &backup) { uninstallBackups.append(backup); }
  void keepTemporaryCopy(const char *path, const char *copy);

  // The final action log while the installation run writes it.
  PFileConsole actionLogWriter;
  // The answer-file path of the configFile option; empty when the run has none.
  char configFilePath[kPathBufferSize] = "";
  // The command line's debug level (the log's level is Installer::debugLevel).
  int startDebugLevel;
  // Non-zero when the run uses the graphical front end.
  int guiEnabled;
  int ignoreErrors;
  // How long runApplicationUninstaller waits for another uninstaller's start and end events (ms).
  unsigned long uninstallerStartWait = 60000;
  unsigned long uninstallerEndWait = 300000;
  // New files of at most this size are put in place on worker threads while the copy goes on
  // (0: every file in turn), once the copy has at least `queuedFilesLeast` of them: fewer are put
  // in place in turn, sooner than the workers would start.
  int64_t queuedFileBytes = int64_t(1) << 20;
  int queuedFilesLeast = 16;
  // A folder that gets at least this many files of the copy has their working files made in a
  // staging folder inside it (0: every working file beside its file).
  int stagedFolderFiles = 64;
  // Made by the first asynchronous program run, owned until destruction.
  KUtils::WinThreadManager *threadManager = nullptr;
  // The file that lockFile holds.
  UniqueHandle fileLock;
  // Set while the working files of a killed run are replayed: the last backup entry may be cut.
  bool revertingInterrupted = false;
  // What the replay left for the end of the first process: its program (moved into this copy's
  // private folder, or where it was when it could not be moved) and the DIR records of the made
  // folders that still hold it.
  std::vector<std::string> afterFirstProcessFiles;
  std::vector<std::pair<std::string, int>> afterFirstProcessFolders;
  // The final action log as this run placed it, read back through the handle that created it,
  // once it is placed; the variable update after PostInstall rewrites this text, never what lies
  // at the log's name by then.
  std::string placedActionLog;
  bool actionLogPlaced = false;

private:
  // uninstallPreviousInstallations ran: the copy removes nothing first and detection is over
  // (until the removal is rolled back).
  int previousUninstalled = 0;
  DynArray<StringTriple> uninstallBackups;
  DynArray<PathPair> temporaryCopies;
};

// The key under which Windows lists installed products.
extern const wchar_t *const kUninstallKeyPath;

// The application's UninstallString as UTF-8 (cut to `size` bytes); at most `size` bytes of
// registry data are read. Flags bit 0: 32-bit view. False when the entry or a REG_SZ value is
// missing.
bool readUninstallString(const char *applicationName, char *buffer, int size, int flags);
// Sets the application's UninstallString (64-bit view) in its entry, which must be there; false
// when it is not or the value could not be written.
bool writeUninstallString(const char *applicationName, const std::string &command);

class ReplayConfinement;
// Why a running process is not the installation's to count, stop or end; null when it is: it
// runs in the caller's session from a program inside the installation's folders.
const char *runningProcessRefusal(unsigned long callerSession, unsigned long processSession, const char *image,
                                  const ReplayConfinement &installation);
