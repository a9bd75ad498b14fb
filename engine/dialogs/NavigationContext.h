#pragma once

#include "engine/dialogs/RunOutcome.h"
#include "engine/procedures/RunMode.h"
#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

#include <cstdio>
#include <string>

class DetailsLog;
class DiskSpaceEvaluator;
class InstallerUI;
class PConsole;
class PXML;
struct DialogDesc;
struct InstallerVariable;
struct RunProgramExParams;
struct TriggerDesc;
namespace KUtils {
class ThreadProcedure;
}

// The installer as its navigation calls it. Installer implements it with its members of the same
// names, so that a derived installer's overrides (the Windows layer's, a test's) take part.
class NavigationHost {
public:
  virtual ~NavigationHost() = default;

  // The navigation's own operations, reached through the installer.
  virtual DialogDesc *getDialog(int dialog, int subDialog) = 0;
  virtual int setDialog(int dialog, InstallerUI *ui) = 0;
  virtual int setSubDialog(int dialog, int subDialog, InstallerUI *ui) = 0;
  virtual int shiftDialogNext(InstallerUI *ui, int steps) = 0;
  virtual int shiftDialogBack(InstallerUI *ui, int steps) = 0;
  virtual int confirmCancel(InstallerUI *ui) = 0;
  virtual int enterDialog(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page) = 0;
  virtual void executeTriggers(InstallerUI *ui, int evaluateOn, int dialog, int subDialog) = 0;
  virtual int setTaskState(InstallerUI *ui, int dialog, int task, int state) = 0;
  virtual DynArray<TriggerDesc> &runTriggers(InstallerUI *ui, int kind, DynArray<TriggerDesc> &list) = 0;
  virtual void normalizeDirectoryVariables() = 0;
  virtual void showCleanupDetails(InstallerUI *ui) = 0;
  virtual int runPostInstall(InstallerUI *ui) = 0;

  // Variables and conditions.
  virtual int evaluateCondition(const char *condition) = 0;
  virtual int substituteVariables(const char *text, char *buffer, int size, bool stopOnUndefined) = 0;
  virtual int expandVariables(const char *text, SharedString &out, bool stopOnUndefined) = 0;
  virtual bool substituteArguments(const char *text, bool throughCmd, std::string &line, std::string &refused,
                                   std::string *shown) = 0;
  virtual int setVariable(const char *name, const char *value) = 0;
  virtual int resetVariable(const char *name, int mode) = 0;
  virtual int applyVariableAssignment(const char *text) = 0;
  virtual int resolveVariableReference(const char *reference, char *buffer, int size) = 0;
  virtual int findVariableIndex(const char *name) const = 0;
  // The variable at the index; null outside the list.
  virtual const InstallerVariable *variableAt(int index) = 0;
  // Recalculates the named variable in the installer that holds it (this one or a parent).
  virtual void recalculateVariable(const char *name) = 0;
  virtual void setControlVariable(int role, const char *value) = 0;
  virtual SharedString maskPasswordValues(const char *text) const = 0;
  virtual int writeConfigurationFile(const char *path) = 0;

  // The product, its settings and the run's state.
  virtual int getFullname(char *buffer, int size) = 0;
  virtual int getInstallLogFile(char *buffer, int size) = 0;
  virtual int getInstallerDir(char *buffer, int size) = 0;
  virtual bool getConfigFilePath(char *buffer, int size) = 0;
  virtual SharedString getGlobalSetting(const char *name) = 0;
  virtual bool isUninstallation() = 0;
  virtual int getState() = 0;
  virtual int setState(int value) = 0;
  virtual FILE *ownActionLog() const = 0;
  virtual SharedString cleanupLogFile() = 0;
  virtual std::string folderRefusal(const char *path) = 0;

  // The steps that the page specials and buttons start.
  virtual int uninstallPreviousInstallations(InstallerUI *ui) = 0;
  virtual int performInstallation(InstallerUI *ui) = 0;
  virtual int uninstallFromActionLog(InstallerUI *ui, FILE *logFile, const char *backupPath) = 0;
  virtual int revertInstallation(InstallerUI *ui) = 0;
  virtual int revertUninstallation(InstallerUI *ui) = 0;
  virtual void registerApplication(ErrorRef &error) = 0;
  virtual bool unregisterApplication(const char *applicationName) = 0;
  virtual int runInstallationCleanup(InstallerUI *ui) = 0;
  virtual int PrepareUninstall(InstallerUI *ui, FILE *logFile, const char *backupPath) = 0;
  virtual void installEmbedded(ErrorRef &error, const char *alias, InstallerUI *ui) = 0;
  virtual int RunFiles(InstallerUI *ui, const char *tag) = 0;
  virtual ErrorRef updateActionLogVariables() = 0;
  virtual int recordCreatedFile(const char *path) = 0;
  virtual int openHelpUrl(InstallerUI *ui) = 0;
  virtual void runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags,
                          const char *directory, InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                          RunProgramExParams *params) = 0;
  virtual void releasePayloadData() = 0;

  // The programs and products that the RunningApps and ExternalUninstall pages wait for.
  virtual int isAppRunning(const char *program, const char *directory) = 0;
  virtual bool terminateApp(const char *program, bool stopAsService, const char *directory) = 0;
  virtual bool isApplicationRegistered(const char *applicationName, int flags) = 0;
  virtual int countUninstallEntries(DynArray<SharedString> &list, const char *pattern, const char *publisher,
                                    int flags) = 0;
  virtual bool runApplicationUninstaller(const char *applicationName, int flags, InstallerUI *ui,
                                         const char *arguments) = 0;
};

// What the navigation reads and writes of its installer, held by reference: the pages, the
// description that their specials read, the disk-space evaluator of the triggers, the log and
// the details list (which the installer may replace), its settings, the run's mode and outcome.
struct NavigationContext {
  NavigationHost &installer;
  DynArray<DialogDesc> &dialogs;
  PXML &description;
  DiskSpaceEvaluator &diskSpace;
  PConsole *const &log;
  DetailsLog *const &detailsLog;
  const int &graphicalUI;
  // Whether the run installs or is the uninstaller's.
  const RunMode &runMode;
  // The start-up finished the uninstallation that a killed run had begun.
  const bool &pendingUninstallationFinished;
  // The replay removed the product's Uninstall entry.
  const bool &uninstallEntryRemoved;
  RunOutcome &outcome;
};
