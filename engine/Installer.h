#pragma once

#include "engine/InstallsCleanupLog.h"
#include "engine/commandline/CommandLineOverrides.h"
#include "engine/description/ColourTheme.h"
#include "engine/description/DescriptionRecords.h"
#include "engine/description/DialogDesc.h"
#include "engine/description/FileSetDesc.h"
#include "engine/description/InstallerRecords.h"
#include "engine/dialogs/InstallerNavigation.h"
#include "engine/dialogs/RunOutcome.h"
#include "engine/files/DiskSpaceEvaluator.h"
#include "engine/files/FirewallUndo.h"
#include "engine/files/RunProgramExParams.h"
#include "engine/files/TextFileModification.h"
#include "engine/payload/DecompressManager.h"
#include "engine/payload/EmbeddedInstallations.h"
#include "engine/procedures/CleanupLogUpdate.h"
#include "engine/procedures/DetailsLog.h"
#include "engine/procedures/FrontEndExchange.h"
#include "engine/procedures/RunUndo.h"
#include "engine/procedures/UninstallationSetup.h"
#include "engine/variables/InstallerVariable.h"
#include "engine/variables/InstallerVariables.h"
#include "engine/variables/LogVariableBlock.h"
#include "engine/variables/VariablesContext.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/UniqueFile.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class PinnedFile;

class InstallerUI;
class StringHashSet;
struct EnvironmentSetting;
struct FirewallPortRule;
class StringBuilder;
struct PipeSetting;
struct RunProgramExParams;
namespace KUtils {
class ThreadProcedure;
}
class XmlDocumentCache;

// Shared reference to the cache of other installations' descriptions.
struct XmlDocumentCacheRef {
  XmlDocumentCache *cache = nullptr;
  int *count = nullptr;

  XmlDocumentCacheRef() = default;
  XmlDocumentCacheRef(const XmlDocumentCacheRef &) = delete;
  XmlDocumentCacheRef &operator=(const XmlDocumentCacheRef &) = delete;
  ~XmlDocumentCacheRef() { reset(); }
  // Takes a share of another holder's cache.
  void share(const XmlDocumentCacheRef &other);
  // Drops this holder's reference; the last one deletes the cache.
  void reset();
};

// The installer object: the payload reader, the parsed description and every record built
// from it, the navigation state and the lists of the clean-up steps. The Windows layer derives
// Wini from it. It is its navigation's host: the members of the host's names implement it.
class Installer : public FrontEndExchange, public NavigationHost, private VariablesContext, private RunUndoReplay {
public:
  enum InitFlags : uint8_t { kInitUninstall = 1, kInitBackup = 2, kInitLoadFiles = 4 };

  Installer();
  Installer(const Installer &) = delete;
  Installer &operator=(const Installer &) = delete;
  ~Installer() override;

  // Product description accessors (engine/description/DescriptionRecords.h).
  int getFullname(char *buffer, int size) override { return records.getFullname(buffer, size); }
  int getTitle(char *buffer, int size) override { return records.getTitle(buffer, size); }
  int getMajorVersion(char *buffer, int size) override { return records.getMajorVersion(buffer, size); }
  int getFullVersion(char *buffer, int size) override { return records.getFullVersion(buffer, size); }
  int getWebsite(char *buffer, int size) override { return records.getWebsite(buffer, size); }
  int getSupportEmail(char *buffer, int size) override { return records.getSupportEmail(buffer, size); }
  int getInstallLogFile(char *buffer, int size) override { return records.getInstallLogFile(buffer, size); }
  int getInstallBackupFile(char *buffer, int size) override { return records.getInstallBackupFile(buffer, size); }
  int getUninstallCmd(char *buffer, int size) override { return records.getUninstallCmd(buffer, size); }
  int getUninstallXmlFile(char *buffer, int size) override { return records.getUninstallXmlFile(buffer, size); }
  int getInstallHelpURL(char *buffer, int size) override { return records.getInstallHelpURL(buffer, size); }
  int getPreviousInstallationState() override { return previousFindings.state; }
  bool isUninstallation() override { return mode == RunMode::kUninstallation; }
  // The flags that init was given (kInitUninstall, kInitBackup, kInitLoadFiles).
  uint8_t getInitFlags() const { return initFlags; }
  // The run's pages show in the graphical front end: initFromDescription and the command-line
  // overrides take it from their front end, an embedded installer from its parent.
  bool isGraphicalRun() override { return graphicalUI != 0; }
  void setGraphicalRun(bool graphical) { graphicalUI = graphical ? 1 : 0; }
  // isUninstallation() as the mode handed to the owners that choose their behaviour by it.
  RunMode runMode() const { return mode; }
  SharedString &getAbortMessage(SharedString &out, int kind, int *skip) override {
    return records.getAbortMessage(out, kind, skip);
  }
  // The payload entry of the alias.
  ErrorRef GetAliasData(const char *alias, AliasData &out) override;
  int getAliasDestination(const char *alias, char *buffer, int size) override {
    return records.getAliasDestination(alias, buffer, size);
  }
  DialogDesc *getExitConfirmationDialog() override { return records.hasExitDialog() ? &records.exitDialog() : nullptr; }
  int isExitConfirmed() override { return outcome.exitConfirmed; }
  int isFinished() override { return outcome.finished; }
  int hasErrors() override { return outcome.errors; }
  int setInstallerDir(const char *path) override;
  int getInstallerDir(char *buffer, int size) override;
  DiskSpaceEvaluator *getDiskSpaceEvaluator() override { return &diskSpaceEvaluator; }
  int setState(int value) override {
    state = value;
    publishAbortMessage();
    return 0;
  }
  // Expands the abort message of the current state and evaluates its Skip condition into a
  // copy for the console control handler's thread; the main thread calls it whenever the state
  // changes or a page is entered.
  void publishAbortMessage() override;
  // The state and abort message last published; reads nothing else of the installer, so any
  // thread may call it.
  int getPublishedAbortMessage(std::string &message, int *skip) override;
  int getState() override { return state; }
  int substituteVariables(const char *text, char *buffer, int size, bool stopOnUndefined) override {
    return variables.substituteVariables(text, buffer, size, stopOnUndefined);
  }
  int substituteReferences(const char *text, char *buffer, int size, bool stopOnUndefined, bool framed) {
    return variables.substituteReferences(text, buffer, size, stopOnUndefined, framed);
  }
  int expandVariables(const char *text, SharedString &out, bool stopOnUndefined) override {
    return variables.expandVariables(text, out, stopOnUndefined);
  }
  bool substituteArguments(const char *text, bool throughCmd, std::string &line, std::string &refused,
                           std::string *shown = nullptr) override {
    return variables.substituteArguments(text, throughCmd, line, refused, shown);
  }
  int setVariable(const char *name, const char *value) override { return variables.setVariable(name, value); }
  int evaluateCondition(const char *condition) override { return variables.evaluateCondition(condition); }
  int confirmCancel(InstallerUI *ui) override { return navigation.confirmCancel(ui); }
  // Records that the run ends; any thread may call it. Set before a pending question is
  // released, so that the main thread never acts on an answer the cancel cut short.
  void confirmExit() override { outcome.exitConfirmed = 1; }
  // Whether the file copy is running; only it can stop (at a file boundary) and undo itself.
  bool isCopyRunning() const override { return copyRunning.load() != 0; }
  // Whether this run's installation is in place and kept (its copy and its steps succeeded): a
  // run closed from here on finishes it (finishRun) rather than undoing it. Any thread may ask.
  bool isInstallationKept() override { return false; }
  // Why the folder cannot be installed into (a file at its name or a parent's, a drive or share
  // that is not there, no right to make or write in it), with the system's reason; empty when it
  // can be. Changes nothing. Every folder can be here.
  std::string folderRefusal(const char *path) override {
    (void)path;
    return std::string();
  }
  int getCurrentDialog() override { return navigation.getCurrentDialog(); }
  int getCurrentSubDialog() override { return navigation.getCurrentSubDialog(); }
  bool usesCustomColours() override { return customColours; }
  // The colour theme (engine/description/ColourTheme.h).
  uint32_t getThemeColour(int index) override { return static_cast<uint32_t>(colourTheme.colourAt(index)); }
  const ColourTheme &getColourTheme() const { return colourTheme; }
  // Sets one theme colour, as a ColourTheme element of the description does.
  void setThemeColour(int index, int colour) { colourTheme.colours[index] = colour; }
  ColourPair getDialogColours(int dialog, int subDialog) override {
    return records.getDialogColours(dialog, subDialog);
  }
  int *getUIConfiguration() override { return uiConfiguration; }
  // The log sink (setLogConsole); never null.
  PConsole *logConsole() final { return log; }

  // Dialog records and navigation (engine/dialogs/InstallerNavigation.h).
  DialogDesc *getDialog(int dialog, int subDialog) override { return navigation.getDialog(dialog, subDialog); }
  int getDialogCount() override { return records.dialogs().count; }
  int getDialogWidth(int dialog) override { return navigation.getDialogWidth(dialog); }
  int getDialogHeight(int dialog) override { return navigation.getDialogHeight(dialog); }
  int getSubDialogCount(int dialog) override { return navigation.getSubDialogCount(dialog); }
  DialogElementDesc *getDialogElement(int dialog, int index, int subDialog) override {
    return navigation.getDialogElement(dialog, index, subDialog);
  }
  int getDialogElementCount(int dialog, int subDialog) override {
    return navigation.getDialogElementCount(dialog, subDialog);
  }
  ButtonDesc *getDialogButton(int dialog, int index, int subDialog) override {
    return navigation.getDialogButton(dialog, index, subDialog);
  }
  int getDialogButtonCount(int dialog, int subDialog) override {
    return navigation.getDialogButtonCount(dialog, subDialog);
  }
  DialogFieldDesc *getDialogField(int dialog, int index, int subDialog) override {
    return navigation.getDialogField(dialog, index, subDialog);
  }
  int getDialogFieldCount(int dialog, int subDialog) override {
    return navigation.getDialogFieldCount(dialog, subDialog);
  }
  int getTaskCount(int dialog) override { return navigation.getTaskCount(dialog); }
  TaskDesc *getTask(int dialog, int index) override { return navigation.getTask(dialog, index); }
  int getVariableUsage(const char *name, int dialog, int subDialog) override {
    return navigation.getVariableUsage(name, dialog, subDialog);
  }
  int checkDialogCondition(InstallerUI *ui) override { return navigation.checkDialogCondition(ui); }
  int shiftDialog(InstallerUI *ui, int steps) override { return navigation.shiftDialog(ui, steps); }
  int shiftDialogBack(InstallerUI *ui, int steps) override { return navigation.shiftDialogBack(ui, steps); }
  int shiftDialogNext(InstallerUI *ui, int steps) override { return navigation.shiftDialogNext(ui, steps); }
  // Whether Next from the current page starts work on the machine (the copy, for one).
  bool nextPageChangesMachine() override { return navigation.nextPageChangesMachine(); }
  int setDialog(int dialog, InstallerUI *ui) override { return navigation.setDialog(dialog, ui); }
  int setSubDialog(int dialog, int subDialog, InstallerUI *ui) override {
    return navigation.setSubDialog(dialog, subDialog, ui);
  }
  int startDialogs(InstallerUI *ui) override { return navigation.startDialogs(ui); }
  // Runs a page's entry once navigation made it current; 1 asks to pass through it.
  int enterDialog(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page) override {
    return navigation.enterDialog(dialog, subDialog, ui, page);
  }

  // Platform operations, in the order of the installer's interface; the Windows layer (Wini)
  // implements those the base leaves abstract or trivial.
  // Makes a platform installer for the entry and initialises it through
  // commonInitEmbeddedInstaller; the Windows layer implements it.
  virtual void createEmbeddedInstaller(ErrorRef &error, const InMemoryInstallationEntry &entry);
  // InstallerVariables::applyVariableAssignment and resetVariable, for the navigation; no platform
  // changes them.
  int applyVariableAssignment(const char *text) final { return variables.applyVariableAssignment(text); }
  int resetVariable(const char *name, int mode) final { return variables.resetVariable(name, mode); }
  // The application (null: this product) has an Uninstall entry; flags bit 0: 32-bit view.
  bool isApplicationRegistered(const char *applicationName, int flags) override {
    (void)applicationName, (void)flags;
    return false;
  }
  // Fills `list` with the Uninstall registrations of the publisher whose name contains the
  // pattern; their count.
  int countUninstallEntries(DynArray<SharedString> &list, const char *pattern, const char *publisher,
                            int flags) override {
    (void)list, (void)pattern, (void)publisher, (void)flags;
    return 0;
  }
  // Runs the application's registered uninstall command; flags bit value 2 waits for it.
  bool runApplicationUninstaller(const char *applicationName, int flags, InstallerUI *ui,
                                 const char *arguments) override {
    (void)applicationName, (void)flags, (void)ui, (void)arguments;
    return true;
  }
  // The platform writes the product's Uninstall entry; nothing here.
  void registerApplication(ErrorRef &error) override { (void)error; }
  // Uninstall entries whose publisher is the maker.
  virtual int countMakerInstallations() = 0;
  // Removes the application's Uninstall registration; true on success.
  bool unregisterApplication(const char *applicationName) override {
    (void)applicationName;
    return true;
  }
  // Whether a process of the program runs (from that folder when one is given).
  int isAppRunning(const char *program, const char *directory) override = 0;
  // Ends the processes of the program (run with "-stop" first when stopAsService), from that
  // folder when one is given; true when one was ended.
  bool terminateApp(const char *program, bool stopAsService, const char *directory) override = 0;
  // Starts a program; the Windows layer implements it, the base reports that it cannot
  // (engine/PlatformOperations.cpp).
  void runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags, const char *directory,
                  InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                  RunProgramExParams *params) override;
  // Copies source to destination (UTF-8 paths) in 1024-byte blocks into a new file: what had the
  // destination's name (a link included, never its target) is removed first. False when either
  // file cannot be opened or reported an error (nothing is created for a missing source).
  virtual bool copyFile(const char *source, const char *destination);
  // copyFile from a pinned file: the copy holds the content that was checked.
  bool copyPinnedFile(const PinnedFile &source, const char *destination);
  // The answer-file path of the command line, and that path (empty when none).
  virtual void setConfigFilePath(const char *path) = 0;
  bool getConfigFilePath(char *buffer, int size) override = 0;
  // The action log named by "-uninstall=" in the application's uninstall command; false when none.
  virtual bool getApplicationActionLogPath(const char *applicationName, char *buffer, int size) {
    (void)applicationName, (void)buffer, (void)size;
    return false;
  }
  // Undo of the firewall exceptions; 0 removed, 1 the firewall service is off, 2 error.
  virtual int removeFirewallApplication(const char *program) {
    (void)program;
    return 2;
  }
  virtual int removeFirewallPort(const char *port) {
    (void)port;
    return 2;
  }
  // End-of-run clean-up of temporary files; returns 0. Nothing here.
  virtual int removeTemporaryFiles();
  // The machine-wide clean-up log's file; null here, where there is no platform.
  virtual SharedString getCleanupLogPath() { return SharedString(); }
  // The clean-up log's file: the path set on cleanupLog, else getCleanupLogPath(), which it keeps.
  SharedString cleanupLogFile() override;
  // A registry default source: the value under the root named by text as UTF-8 (a '*' in the
  // key path expands over subkeys, `preferredKey` first); 0 when read. Nothing is found here (1).
  virtual int readRegistryValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer,
                                int size, const char *preferredKey);
  // The value of the first subkey whose name matches the expression `matchKey` (and whose
  // `matchValueName` value matches `matchValue`); code 2 when none does, as here.
  virtual void readRegistryMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                                 const char *matchKey, const char *valueName, const char *matchValueName,
                                 const char *matchValue);
  // The system folder named by a SHELL/ reference; an error when there is none (always here).
  virtual void getSystemDirectory(ErrorRef &error, const char *id, SharedString &path);

  // Windows-layer operations of the procedures and the dialog specials; the base gives the
  // least behaviour where there is no platform (engine/PlatformOperations.cpp), Wini fills them.
  // Removes previous installations when ShouldUninstall holds, once; a failure is reported in
  // place and counted.
  // 0, or the number of removals that failed; nothing to remove here (0).
  int uninstallPreviousInstallations(InstallerUI *ui) override;
  // Replays the action log it is handed, open for reading, with the backup file (null: the
  // log's own); the caller keeps and closes the log. 0 on success, -1
  // when something could not be undone, as here, where nothing can be.
  int uninstallFromActionLog(InstallerUI *ui, FILE *logFile, const char *backupPath) override;
  // Removes what the replay left for the end of the first process (its program and the empty
  // folders the run made around it); false when something stays. Nothing here.
  virtual bool removeAfterFirstProcess() { return true; }
  // Undoes what a killed or crashed installation left in its working files, or finishes the
  // uninstallation that a killed uninstaller began, at start-up before the first page; 0 when
  // there was nothing to do or it was done, -1 when it failed (the files stay for the next run).
  // Nothing to do here (0).
  virtual int revertPendingRun(InstallerUI *ui);
  // The file that an installation killed while it replaced the application's installation of
  // `actionLog` (an upgrade, a reinstall or a repair) left beside that log, which its start-up
  // takes back or finishes; empty when there is none, or when what it left took nothing of the
  // installation and is removed here. Nothing is left here (empty).
  virtual std::string interruptedRunLeft(const char *actionLog, const char *applicationName);
  // Restores what this run's integrated uninstallations removed; 0 on success, 1 when a saved
  // backup could not be restored; nothing was removed here (0).
  int revertUninstallation(InstallerUI *ui) override;
  // Deletes what the machine-wide clean-up log lists and keeps only what resisted; 0.
  int runInstallationCleanup(InstallerUI *ui) override;
  // Prepares the uninstallation from the handed action log, once; 0 on success.
  // A given backup path is kept (else the log's second line); the PreUninstall actions
  // run once.
  int PrepareUninstall(InstallerUI *ui, FILE *logFile, const char *backupPath) override;
  // The next replay prepares its uninstallation afresh, from the log it is handed.
  void resetUninstallPreparation() { uninstallPrepared = 0; }
  // Runs the children of every description element named `tag` whose condition holds:
  // documents, addresses and programs, file copies, creations and removals, registry actions.
  // -1 for a null tag, 1 when a CreateFile failed, else 0; other failures only show in the log
  // and in the children's ResultVariable. Nothing runs here (0).
  int RunFiles(InstallerUI *ui, const char *tag) override;
  // Rewrites the action log's variable block with the current values; on failure the error's
  // message is the line to log, and the log is left as it was. Nothing here.
  ErrorRef updateActionLogVariables() override;
  // Adds the record of a file that the run made new after it placed its action log (the answer
  // file), so that the uninstallation removes it; 0 when the placed log holds it. Nothing here.
  int recordCreatedFile(const char *path) override;

  // The undo of a run (engine/procedures/RunUndo.h), handed its context and this run's mode.
  int revertInstallation(InstallerUI *ui) override { return runUndo.revertInstallation(ui, runMode()); }
  int undoCancelledCopy(InstallerUI *ui, const char *logPath, const char *backupPath) {
    return runUndo.undoCancelledCopy(ui, logPath, backupPath);
  }
  int undoRun(InstallerUI *ui, const char *logPath, const char *backupPath, const std::vector<std::string> &ownFiles,
              PinnedFile *checkedLog = nullptr) {
    return runUndo.undoRun(ui, logPath, backupPath, ownFiles, checkedLog);
  }
  // The page specials' work (engine/dialogs/InstallerNavigation.h).
  void normalizeDirectoryVariables() override { navigation.normalizeDirectoryVariables(); }
  void showCleanupDetails(InstallerUI *ui) override { navigation.showCleanupDetails(ui); }

  // Early initialisation (engine/InstallerInit.cpp): the payload (or the action log)
  // and the parsed description.
  void init(ErrorRef &error, const char *path, int64_t offset, uint8_t flags);
  void unpackAndParseXML(ErrorRef &error);
  // Reads the description, the previous installation and the default values, and reverts a
  // killed run; starts no front end (runFrontEnd does). 0 on success.
  int initFromDescription(InstallerUI *ui);
  // The error of a failed initFromDescription: code and message, with the reason the
  // description could not be used (what it lacks) as the cause when there is one.
  ErrorRef descriptionFailure(const char *where, int code, const char *message);
  // The payload's file table and the embedded-installations header.
  void loadPayloadTables(ErrorRef &error);
  void initEmbeddedInstallations(ErrorRef &error) { ::initEmbeddedInstallations(*this, error); }

  // Embedded installations (engine/payload/EmbeddedInstallations.h).
  void commonInitEmbeddedInstaller(ErrorRef &error, std::unique_ptr<Installer> &child,
                                   const InMemoryInstallationEntry &entry, uint8_t flags) {
    ::commonInitEmbeddedInstaller(*this, error, child, entry, flags);
  }
  void installEmbedded(ErrorRef &error, const char *alias, InstallerUI *ui) override {
    ::installEmbedded(*this, error, alias, ui);
  }
  void applyUninstallOverrides(Installer &other, const char *applicationName) {
    ::applyUninstallOverrides(*this, other, applicationName);
  }
  // The installation run: the file copy with backups and action-log records, the installation
  // actions and the final action log and backup file; 0 on success, -1 when anything failed, as
  // here, where nothing can be copied.
  int performInstallation(InstallerUI *ui) override;
  // The PostInstall actions and the final action-log variables, once; always 0
  // (InstallerNavigation::runPostInstall).
  int runPostInstall(InstallerUI *ui) override { return navigation.runPostInstall(ui); }
  // The set-up of an uninstallation from the own action log (engine/procedures/UninstallationSetup.h).
  ErrorRef initUninstallation(InstallerUI *ui, PConsole *progressLog) {
    return ::initUninstallation(*this, ownActionLog(), ui, progressLog);
  }

  // The description's readers (engine/InstallerInit.cpp); the file sets and the
  // dialogs are the records' own (engine/description/DescriptionRecords.h).
  int readProductDescription();
  int readUIConfiguration();
  int readFileSets() { return records.readFileSets(runMode()); }
  void readColourTheme() {
    if (::readColourTheme(colourTheme, description, *this, *log))
      customColours = true;
  }
  int readDialogs(RunMode mode) { return records.readDialogs(mode); }
  // The parsed description.
  const PXML &getDescription() const { return description; }
  // The description for a set-up that parses or edits it in place of init; an uninstallation
  // takes the one its action log holds.
  PXML &getDescriptionForUpdate() { return description; }
  // The records read from the description: the dialogs, the file sets and their files.
  const DescriptionRecords &getRecords() const { return records; }
  // The records for a set-up that fills them in place of the readers.
  DescriptionRecords &getRecordsForUpdate() { return records; }
  int readControlVariables() { return variables.readControlVariables(); }
  void readExcludedVariables() { variables.readExcludedVariables(); }
  void applyColourTheme(DialogDesc &dialog) { ::applyColourTheme(colourTheme, uiConfiguration, dialog); }
  // InstallerVariables::loadConfigurationFile with the own action log, else the answer file.
  int loadConfigurationFile(InstallerUI *ui);
  void readSplashScreen(InstallerUI *ui);
  // The SplashScreen's "minimumTime" in ms: the default when missing, the ceiling above it, a
  // warning and the default when it is no whole number.
  long splashScreenMinimumTime(const char *text);
  SharedString getGlobalSetting(const char *name) override;
  void getAppXMLData(ErrorRef &error, const char *applicationName, const char *path, SharedString &result);

  // Previous-installation detection; the counts found, none here.
  virtual int checkLegacyApplications(InstallerUI *ui, bool uninstallation);
  virtual ErrorRef readPreviousInstallationVariables(const char *actionLogPath) {
    return variables.readPreviousInstallationVariables(actionLogPath);
  }
  virtual int findPreviousInstallationLogs(bool uninstallation);
  virtual int findExternalLegacyInstallations();
  int readActionLogVariables() { return variables.readActionLogVariables(ownActionLog()); }

  // The variables' operations (engine/variables/InstallerVariables.h).
  int writeConfigurationFile(const char *path) override { return variables.writeConfigurationFile(path); }
  bool isVariableExportable(const char *name, int targetMask) const {
    return variables.isVariableExportable(name, targetMask);
  }
  bool isPasswordVariable(const char *name) const { return variables.isPasswordVariable(name); }
  void excludeVariable(const char *name, int targetMask) { variables.excludeVariable(name, targetMask); }
  ErrorRef readLogVariables(FILE *file) { return variables.readLogVariables(file); }
  static bool readLogVariable(const char *path, const char *name, char *buffer, int size) {
    return InstallerVariables::readLogVariable(path, name, buffer, size);
  }
  static bool readLogVariable(const PinnedFile &pin, const char *name, char *buffer, int size) {
    return InstallerVariables::readLogVariable(pin, name, buffer, size);
  }
  int readDefaultValues(const PXML &document, std::string *unexpanded = nullptr) {
    return variables.readDefaultValues(document, unexpanded);
  }
  // Button actions, triggers and task states (engine/dialogs/InstallerNavigation.h).
  DynArray<TriggerDesc> &runTriggers(InstallerUI *ui, int kind, DynArray<TriggerDesc> &list) override {
    return navigation.runTriggers(ui, kind, list);
  }
  void performButtonAction(InstallerUI *ui, const char *action) override { navigation.performButtonAction(ui, action); }
  void executeTriggers(InstallerUI *ui, int evaluateOn, int dialog, int subDialog) override {
    navigation.executeTriggers(ui, evaluateOn, dialog, subDialog);
  }
  int setTaskState(InstallerUI *ui, int dialog, int task, int state) override {
    return navigation.setTaskState(ui, dialog, task, state);
  }
  int refreshTaskStates(InstallerUI *ui) override { return navigation.refreshTaskStates(ui); }
  // The navigation's host (engine/dialogs/NavigationContext.h): the calls no other member makes.
  int openHelpUrl(InstallerUI *ui) override { return FrontEndExchange::openHelpUrl(ui); }
  const InstallerVariable *variableAt(int index) override {
    return index >= 0 && index < variables.count() ? &variables.at(index) : nullptr;
  }
  void recalculateVariable(const char *name) override {
    InstallerVariables *owner = nullptr;
    int index = findVariableForUpdate(name, nullptr, 0, &owner);
    if (index >= 0 && owner)
      owner->recalculateVariables(index);
  }

  // The payload entry of an alias, uncompressed; the digest is copied when asked for.
  ErrorRef decompressAlias(const char *alias, AliasData &out, uint8_t *digest);
  void releasePayloadData() override;
  // Uses another installer's details list without owning it.
  void setDetailsLog(DetailsLog *list);
  const DetailsLog *getDetailsLog() const { return detailsLog; }
  // The details list for the steps that add to it themselves.
  DetailsLog *getDetailsLogForUpdate() { return detailsLog; }
  // Adds the line to the details list, when there is one.
  void addDetailsLine(const char *text) {
    if (detailsLog)
      detailsLog->addLine(text);
  }

  // The description's command-line overrides (engine/commandline/CommandLineOverrides.h).
  void executeCommandLineOverrides(ErrorRef &error, InstallerUI *ui) {
    ::executeCommandLineOverrides(*this, error, ui);
  }

  // Extended program runs (engine/files/RunProgramExParams.h).
  void readRunProgramExParams(ErrorRef &error, RunProgramExParams &params, SharedString &program, int index) {
    ::readRunProgramExParams(*this, error, params, program, index);
  }
  void reportProgramStart(ErrorRef &error, const char *program, const char *arguments, const char *directory,
                          int runFlags, RunProgramExParams *params, InstallerUI *ui, int pollInterval,
                          const char *kindName, bool shortReport, const char *shownArguments = nullptr) {
    ::reportProgramStart(*this, error, program, arguments, directory, runFlags, params, ui, pollInterval, kindName,
                         shortReport, shownArguments);
  }
  // InstallerVariables::maskPasswordValues.
  SharedString maskPasswordValues(const char *text) const override { return variables.maskPasswordValues(text); }

  // Firewall undo (engine/files/FirewallUndo.h).
  bool undoFirewallEntry(const char *text, InstallerUI *ui) { return ::undoFirewallEntry(*this, text, ui); }
  // The machine-wide clean-up log update (engine/procedures/CleanupLogUpdate.h).
  int updateCleanupLog() { return ::updateCleanupLog(*this, cleanupLog); }
  // The machine-wide clean-up log as the run has gathered it.
  const InstallsCleanupLog &getCleanupLog() const { return cleanupLog; }
  // The clean-up log's file, in place of getCleanupLogPath().
  void setCleanupLogPath(const char *path) { cleanupLog.setPath(path); }
  // Lists a file the run made in the clean-up log.
  void addCleanupFile(const char *path) { cleanupLog.addFile(path); }

  // The log sink and debug level the installer writes to (null: the null sink).
  void setLogConsole(PConsole *console, int level);
  int logDebugLevel() override { return debugLevel; }
  // The command line; the installer keeps a reference.
  void setCommandLineOptions(CommandLineOptionList *options) { commandLineOptions = options; }
  int findVariableIndex(const char *name) const override { return variables.findVariableIndex(name); }
  void setControlVariable(int role, const char *value) override { variables.setControlVariable(role, value); }

  int setVariableByPath(const char *name, const char *value, const char *expression, int flags,
                        const char *defaultValue) {
    return variables.setVariableByPath(name, value, expression, flags, defaultValue);
  }
  int getVariableDefault(const char *name, char *buffer, int size) override {
    return variables.getVariableDefault(name, buffer, size);
  }
  int findVariable(const char *name, char *buffer, int size, InstallerVariables **owner) {
    return variables.findVariable(name, buffer, size, owner);
  }
  int findVariableForUpdate(const char *name, char *buffer, int size, InstallerVariables **owner) {
    return variables.findVariableForUpdate(name, buffer, size, owner);
  }
  int findEmbeddedInstallation(const char *alias) const { return ::findEmbeddedInstallation(*this, alias); }
  // The embedded installations' installers, in the order they were initialised; this installer
  // owns them and deletes them with itself.
  const DynArray<Installer *> &getEmbeddedInstallers() const { return embeddedInstallers; }
  // Takes the child over under the alias of its embedded installation.
  void adoptEmbeddedInstaller(std::unique_ptr<Installer> child, const char *alias) {
    child->name.assign(alias);
    embeddedInstallers.append(child.release());
  }
  // The alias this installer's embedded installation is known by; null when it is none.
  const char *getEmbeddedAlias() const { return name.c_str(); }
  int applyVariableArguments() { return variables.applyVariableArguments(); }
  int resolveVariableReference(const char *reference, char *buffer, int size) override {
    return variables.resolveVariableReference(reference, buffer, size);
  }
  int getPredefinedVariable(const char *name, char *buffer, int size) {
    return variables.getPredefinedVariable(name, buffer, size);
  }
  bool expandVariableExpression(const char *expression, char *buffer, int size) {
    return variables.expandVariableExpression(expression, buffer, size);
  }
  void recalculateVariables(int index) { variables.recalculateVariables(index); }
  // The first reference of the text that no variable answers, as written; empty when none.
  std::string undefinedReference(const char *text) { return variables.undefinedReference(text); }
  // The variables: their records, control names and the answer file's state.
  const InstallerVariables &getVariables() const { return variables; }
  // The variables for the callers that set them or substitute through them.
  InstallerVariables &getVariablesForUpdate() { return variables; }
  bool computeVariableValue(const InstallerVariable &variable, char *buffer, int size) {
    return variables.computeVariableValue(variable, buffer, size);
  }

  // The uninstaller's own action log, opened by init; null when the run installs. A replay is
  // handed the log it reads.
  FILE *ownActionLog() const override { return actionLog_.get(); }
  bool hasOwnActionLog() const { return actionLog_.valid(); }
  // Holds the stream as the own action log, closing the one held before.
  void adoptActionLog(UniqueFile file) { actionLog_ = std::move(file); }
  void closeActionLog() { actionLog_.reset(); }

  // What finishRun could not do, as the user is to be told it; empty when it did all. A front end
  // whose window has closed shows it in a message box of its own.
  const std::string &getFinishFailure() const { return finishFailure; }
  // The installer file this installer's payload is read from, and the payload's offset in it.
  const char *getPayloadPath() const { return payloadPath; }
  // The payload reader: its tables and entries; reading an entry moves its streams.
  DecompressManager &getPayload() { return payload; }
  int64_t getPayloadOffset() const { return payloadOffset; }
  const CommandLineOptionList *getCommandLineOptions() const { return commandLineOptions; }
  // Hands over the records that registry actions added to the final action log before the
  // installation run, for the run's new log; none are kept.
  std::string takeRecordsBeforeCopy() { return std::exchange(recordsBeforeCopy, std::string()); }
  // The log and backup of the run that the replay undoes.
  const std::vector<std::string> &getReplayOwnFiles() const { return replayOwnFiles; }
  // The earlier installations that detection found, and what it counted.
  const DynArray<PreviousInstallation> &getPreviousInstallations() const { return previousInstallations; }
  const PreviousInstallationFindings &getPreviousFindings() const { return previousFindings; }
  // The program of the first process, which waits for this copy's code (empty without one): the
  // replay leaves it, and the made folders that hold it, until that process has ended, when
  // removeAfterFirstProcess takes them away.
  const std::string &getFirstProcessProgram() const { return firstProcessProgram; }
  // The backup that the uninstallation restores, as its action log names it.
  const char *getBackupFilePath() const { return backupFilePath; }
  void setFirstProcessProgram(const char *program) { firstProcessProgram = program ? program : ""; }
  // The uninstaller's own run owns the product's Uninstall entry: its replay removes the entry
  // once every record is undone, and only then the files that the entry's command needs (its
  // program, log, backup and description); isUninstallEntryRemoved tells that it did.
  bool ownsUninstallEntry() const { return uninstallEntryOwned; }
  void takeUninstallEntry() { uninstallEntryOwned = true; }
  // The replay removed the product's Uninstall entry.
  bool isUninstallEntryRemoved() const { return uninstallEntryRemoved; }
  void markUninstallEntryRemoved() { uninstallEntryRemoved = true; }

  // Logs the reason as an error, keeps it for descriptionFailure and returns -1.
  int failDescription(const char *reason);

private:
  DecompressManager payload;
  PXML description;
  DescriptionRecords records{{*this, description, colourTheme, payload, diskSpaceEvaluator, uiConfiguration}};
  InstallerVariables variables{*this};

protected:
  // The machine-wide clean-up log the run adds to; the Windows layer's copy and actions list
  // what they make.
  InstallsCleanupLog cleanupLog;

  // The details list the front end shows at the end; null when there is none. Owned unless
  // setDetailsLog handed it.
  DetailsLog *detailsLog = nullptr;

private:
  ColourTheme colourTheme;

protected:
  // Never null: the null sink until a log is set.
  PConsole *log = nullConsole();

  // How the run stands: finished, failed, its exit confirmed (engine/dialogs/RunOutcome.h); read
  // through isFinished, hasErrors and isExitConfirmed.
  RunOutcome outcome;
  int debugLevel = 0;
  // The run's state as the main thread changes it; publishAbortMessage copies it for other threads.
  int state = 0;
  // Polled through isCopyRunning; the Windows layer's copy sets it.
  std::atomic<int> copyRunning{0};
  // Keeps the flags that init takes and the run's mode they give.
  void setInitFlags(uint8_t flags) {
    initFlags = flags;
    mode = (flags & kInitUninstall) ? RunMode::kUninstallation : RunMode::kInstallation;
  }
  // The pages take the description's colours (a colour theme applied, or a page's own colours).
  bool customColours = false;
  // What the Windows layer's detection of earlier installations found.
  PreviousInstallationFindings previousFindings;
  int externalLegacyCount = 0;
  // The start-up finished an uninstallation that a killed run had begun: the replay is done.
  bool pendingUninstallationFinished = false;
  // Set by the Windows layer's finishRun.
  std::string finishFailure;
  // Records that registry actions added to the final action log before the installation run;
  // the run's new log takes them over.
  std::string recordsBeforeCopy;
  DynArray<PreviousInstallation> previousInstallations;
  // Shared with the temporary installers of other products' uninstallations.
  XmlDocumentCacheRef documentCache;

private:
  SharedString name;
  int graphicalUI = 0;
  uint8_t initFlags = kInitBackup;
  RunMode mode = RunMode::kInstallation;
  DynArray<Installer *> embeddedInstallers;
  DiskSpaceEvaluator diskSpaceEvaluator;
  int uiConfiguration[7] = {0, 0, 0, 0, 0, 0, 0};
  char backupFilePath[kPathBufferSize] = "";
  char payloadPath[kPathBufferSize] = "";
  int64_t payloadOffset = 0;
  CommandLineOptionList *commandLineOptions = nullptr;
  // The log and backup of the run that the replay undoes: deleted after its records, before the
  // folders, when everything was undone.
  std::vector<std::string> replayOwnFiles;
  std::string firstProcessProgram;
  bool uninstallEntryOwned = false;
  int uninstallPrepared = 0;
  bool uninstallEntryRemoved = false;

  // The variables' context (engine/variables/VariablesContext.h), over the members and virtuals.
  PConsole *messageLog() override { return log; }
  const PXML &descriptionDocument() override { return description; }
  const DynArray<DialogDesc> &descriptionDialogs() override { return records.dialogs(); }
  const CommandLineOptionList *runOptions() override { return commandLineOptions; }
  const char *installerBinaryPath() override { return payloadPath; }
  int installerState() override { return getState(); }
  int productFullName(char *buffer, int size) override { return getFullname(buffer, size); }
  InstallerVariables *embeddedVariables(const char *alias) override;
  void runDefaultTriggers(DynArray<TriggerDesc> &triggers) override;
  int readRegistryDefault(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                          const char *preferredKey) override {
    return readRegistryValue(rootName, keyPath, valueName, buffer, size, preferredKey);
  }
  void readRegistryMatchDefault(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                                const char *matchKey, const char *valueName, const char *matchValueName,
                                const char *matchValue) override {
    readRegistryMatch(error, out, rootName, keyPath, matchKey, valueName, matchValueName, matchValue);
  }
  void systemFolder(ErrorRef &error, const char *id, SharedString &path) override {
    getSystemDirectory(error, id, path);
  }
  bool isApplicationInstalled(const char *applicationName) override {
    return isApplicationRegistered(applicationName, 0);
  }
  bool isProgramRunning(const char *program, const char *directory) override {
    return isAppRunning(program, directory) != 0;
  }
  bool applicationLogPath(const char *applicationName, char *buffer, int size) override {
    return getApplicationActionLogPath(applicationName, buffer, size);
  }
  void installedDescriptionData(ErrorRef &error, const char *applicationName, const char *path,
                                SharedString &result) override {
    getAppXMLData(error, applicationName, path, result);
  }

  InstallerNavigation navigation{{*this, records.dialogs(), description, diskSpaceEvaluator, log, detailsLog,
                                  graphicalUI, mode, pendingUninstallationFinished, uninstallEntryRemoved, outcome}};
  char installerDir[kPathBufferSize] = "";
  UniqueFile actionLog_;
  // The undo's replay (engine/procedures/RunUndoContext.h) is this installer's own virtuals.
  RunUndo runUndo{{*this, *this, log, detailsLog, replayOwnFiles, uninstallPrepared, backupFilePath}};
  bool ownsDetailsLog = true;
  // Why initFromDescription stopped (what the description lacks); empty when it did not.
  std::string descriptionProblem;
  // The copy that publishAbortMessage makes for the console control handler.
  std::mutex publishedAbortLock;
  std::string publishedAbortText;
  int publishedAbortSkip = 0;
  std::atomic<int> publishedState{0};
  int preUninstallDone = 0;
};

// Uninstall flags of a `Log` attribute: "None" 0, "Uninstall" bit 0, "Cleanup" bit 1; 1 when empty.
int parseUninstallFlags(const char *text);
