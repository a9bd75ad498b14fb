/*
 * Gives each question or command for an installer a default that needs no state, so that a
 * deriving class overrides just what it can answer. Together the defaults describe an installer
 * without pages, tasks, texts or variables: counts are 0, description pointers are null and the
 * current page is -1. FrontEndExchange builds on this class and adds pure virtual methods for the
 * control of a run. Since a default may answer without doing anything, callers have to look at the
 * result before they use a buffer or pointer.
 */
#pragma once

#include "engine/description/ColourPair.h"
#include "engine/payload/AliasData.h"
#include "foundation/ErrorChain.h"
#include "foundation/PConsole.h"
#include "foundation/SharedString.h"

#include <cstdint>

// These types appear below only as pointers, so a declaration is enough. ColourPair is built and
// returned by value in an inline body and needs its full definition.
class InstallerUI;
class DiskSpaceEvaluator;
struct DialogDesc;
struct DialogElementDesc;
struct DialogFieldDesc;
struct ButtonDesc;
struct TaskDesc;

// The abstract installer as the front ends and the actions see it, in its table order.
// Buffer getters return 0 on success and -1 when the value is absent or the buffer is null;
// out-of-range indexes give null, 0 or -1, never a fault.
class InstallExchangeInfo {
public:
  // Virtual, so that deleting an implementation through a pointer to this class runs its own
  // destructor too.
  virtual ~InstallExchangeInfo() = default;
  // On -1 the default leaves the buffer as it was, without even a terminator. A caller that goes
  // on regardless has to empty it first, as installationMain does with productName when this call
  // does not return 0.
  virtual int getFullname(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getTitle(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getMajorVersion(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getFullVersion(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getWebsite(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getSupportEmail(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getInstallLogFile(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getInstallBackupFile(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getUninstallCmd(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getUninstallXmlFile(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getTempFileName(char *buffer, int size) { return noValue(buffer, size); }
  // A new name for a file kept for later use (copies of logs, backups), in a folder that only
  // administrators may change; without one, a temporary name.
  virtual int getPrivateFileName(char *buffer, int size) { return getTempFileName(buffer, size); }
  virtual int getInstallHelpURL(char *buffer, int size) { return noValue(buffer, size); }
  virtual int getPreviousInstallationState() { return 0; }
  virtual bool isUninstallation() { return false; }
  // The question asked before aborting in a state kind; *skip non-zero hides it.
  virtual SharedString &getAbortMessage(SharedString &out, int kind, int *skip);
  // Failure travels in the returned ErrorRef here, not as -1, and the default leaves out
  // unchanged.
  virtual ErrorRef GetAliasData(const char *alias, AliasData &out);
  virtual int getAliasDestination(const char *alias, char *buffer, int size) {
    (void)alias;
    return noValue(buffer, size);
  }
  // Null means that there is no such dialog, so check the pointer before reading from it.
  virtual DialogDesc *getExitConfirmationDialog() { return nullptr; }
  virtual DialogDesc *getDialog(int dialog, int subDialog) {
    (void)dialog, (void)subDialog;
    return nullptr;
  }
  // Agrees with getDialog: a loop up to this count never asks for a page, and getDialog would
  // answer null anyway.
  virtual int getDialogCount() { return 0; }
  virtual int getDialogWidth(int dialog) {
    (void)dialog;
    return 0;
  }
  virtual int getDialogHeight(int dialog) {
    (void)dialog;
    return 0;
  }
  virtual int getSubDialogCount(int dialog) {
    (void)dialog;
    return 0;
  }
  // -1 stands for no current page; 0 would read as an index.
  virtual int getCurrentDialog() { return -1; }
  virtual int getCurrentSubDialog() { return -1; }
  virtual int getVariableUsage(const char *name, int dialog, int subDialog) {
    (void)name, (void)dialog, (void)subDialog;
    return 0;
  }
  // Null for an element, button, field or task goes with a count of 0 from the matching count
  // method. An implementation that overrides one of such a pair needs to override the other as
  // well, or loops over the count will miss entries or meet null.
  virtual DialogElementDesc *getDialogElement(int dialog, int index, int subDialog) {
    (void)dialog, (void)index, (void)subDialog;
    return nullptr;
  }
  virtual int getDialogElementCount(int dialog, int subDialog) {
    (void)dialog, (void)subDialog;
    return 0;
  }
  virtual ButtonDesc *getDialogButton(int dialog, int index, int subDialog) {
    (void)dialog, (void)index, (void)subDialog;
    return nullptr;
  }
  virtual int getDialogButtonCount(int dialog, int subDialog) {
    (void)dialog, (void)subDialog;
    return 0;
  }
  virtual DialogFieldDesc *getDialogField(int dialog, int index, int subDialog) {
    (void)dialog, (void)index, (void)subDialog;
    return nullptr;
  }
  virtual int getTaskCount(int dialog) {
    (void)dialog;
    return 0;
  }
  virtual TaskDesc *getTask(int dialog, int index) {
    (void)dialog, (void)index;
    return nullptr;
  }
  virtual int getDialogFieldCount(int dialog, int subDialog) {
    (void)dialog, (void)subDialog;
    return 0;
  }
  virtual int isExitConfirmed() { return 0; }
  virtual int isFinished() { return 0; }
  virtual int hasErrors() { return 0; }
  // The default stores nothing, so a later getInstallerDir does not give the path back.
  virtual int setInstallerDir(const char *path) {
    (void)path;
    return 1;
  }
  // The default answers 1, not the -1 of noValue, and leaves the buffer alone. Compare the result
  // with 0 instead of testing for -1.
  virtual int getInstallerDir(char *buffer, int size) {
    (void)buffer, (void)size;
    return 1;
  }
  // May be null, in which case there is no evaluator to ask about disk space.
  virtual DiskSpaceEvaluator *getDiskSpaceEvaluator() { return nullptr; }
  // 1 met, 0 not met or no valid current page, 2 the page has no wait condition.
  virtual int checkDialogCondition(InstallerUI *ui) {
    (void)ui;
    return 2;
  }
  // The default refuses the change with -1, and getState goes on answering -1 whatever was passed.
  virtual int setState(int state) {
    (void)state;
    return -1;
  }
  virtual int getState() { return -1; }
  // The default returns 0 without writing to the buffer, so the buffer needs valid text before the
  // call.
  virtual int substituteVariables(const char *text, char *buffer, int size, bool stopOnUndefined) {
    (void)text, (void)buffer, (void)size, (void)stopOnUndefined;
    return 0;
  }
  // The default leaves out with the content it had before the call.
  virtual int expandVariables(const char *text, SharedString &out, bool stopOnUndefined) {
    (void)text, (void)out, (void)stopOnUndefined;
    return 0;
  }
  virtual int getVariableDefault(const char *name, char *buffer, int size) {
    (void)name, (void)buffer, (void)size;
    return -1;
  }
  virtual int resolveVariableReference(const char *reference, char *buffer, int size) {
    (void)reference, (void)buffer, (void)size;
    return -1;
  }
  virtual int setVariable(const char *name, const char *value) {
    (void)name, (void)value;
    return -1;
  }
  // 1 true, 0 false, -1 error; an empty or null condition is true.
  virtual int evaluateCondition(const char *condition) {
    (void)condition;
    return 0;
  }
  virtual void performButtonAction(InstallerUI *ui, const char *action) { (void)ui, (void)action; }
  // The default returns 0, whereas those of shiftDialogBack and shiftDialogNext return -1; none of
  // the three moves a page.
  virtual int shiftDialog(InstallerUI *ui, int steps) {
    (void)ui, (void)steps;
    return 0;
  }
  virtual int openHelpUrl(InstallerUI *ui) {
    (void)ui;
    return 0;
  }
  virtual int shiftDialogBack(InstallerUI *ui, int steps) {
    (void)ui, (void)steps;
    return -1;
  }
  virtual int shiftDialogNext(InstallerUI *ui, int steps) {
    (void)ui, (void)steps;
    return -1;
  }
  // Asks the front end and records the confirmation; called also off the main thread.
  virtual int confirmCancel(InstallerUI *ui) {
    (void)ui;
    return 0;
  }
  // The default returns 0 but records no page, so getCurrentDialog still gives -1 afterwards. An
  // implementation has to keep the two in step.
  virtual int setDialog(int dialog, InstallerUI *ui) {
    (void)dialog, (void)ui;
    return 0;
  }
  virtual int setSubDialog(int dialog, int subDialog, InstallerUI *ui) {
    (void)dialog, (void)subDialog, (void)ui;
    return 0;
  }
  virtual int startDialogs(InstallerUI *ui) {
    (void)ui;
    return 0;
  }
  virtual void executeTriggers(InstallerUI *ui, int evaluateOn, int dialog, int subDialog) {
    (void)ui, (void)evaluateOn, (void)dialog, (void)subDialog;
  }
  virtual int refreshTaskStates(InstallerUI *ui) {
    (void)ui;
    return 0;
  }
  virtual int setTaskState(InstallerUI *ui, int dialog, int task, int state) {
    (void)ui, (void)dialog, (void)task, (void)state;
    return 0;
  }
  // The colour defaults agree with each other: no custom colours, kUnsetColour for any index and a
  // default ColourPair for any page. Override them together to keep that so.
  virtual bool usesCustomColours() { return false; }
  virtual uint32_t getThemeColour(int index) {
    (void)index;
    return kUnsetColour;
  }
  virtual ColourPair getDialogColours(int dialog, int subDialog) {
    (void)dialog, (void)subDialog;
    return ColourPair();
  }
  // The seven user-interface settings, or null.
  virtual int *getUIConfiguration() { return nullptr; }
  // The log sink the run writes to; never null.
  virtual PConsole *logConsole() { return nullConsole(); }

protected:
  // The shared default of the text getters. It ignores the size and never touches the buffer, so a
  // null buffer is fine here; being protected and static, it is also open to deriving classes.
  static int noValue(char *buffer, int size) {
    (void)buffer, (void)size;
    return -1;
  }
};
