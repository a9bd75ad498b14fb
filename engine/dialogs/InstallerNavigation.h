#pragma once

#include "engine/dialogs/NavigationContext.h"
#include "foundation/DynArray.h"

class InstallerUI;
struct ButtonDesc;
struct DialogDesc;
struct DialogElementDesc;
struct DialogFieldDesc;
struct TaskDesc;
struct TriggerDesc;

// The navigation of one installer: the current page, the moves between pages, a page's entry,
// the button actions, the triggers and task states, and the accessors of the dialog records.
// Installer holds one, hands it a NavigationContext and offers its operations; every operation
// of the context's host is reached through it, so that a derived installer's own takes part.
class InstallerNavigation {
public:
  explicit InstallerNavigation(const NavigationContext &context) : context(context), installer(context.installer) {}
  InstallerNavigation(const InstallerNavigation &) = delete;
  InstallerNavigation &operator=(const InstallerNavigation &) = delete;

  // The current page and sub-dialog; -1 before the first page and outside sub-dialogs.
  int getCurrentDialog() const { return currentDialog; }
  int getCurrentSubDialog() const { return currentSubDialog; }

  // Moves between pages (Navigation.cpp).
  int confirmCancel(InstallerUI *ui);
  int setDialog(int dialog, InstallerUI *ui);
  int setSubDialog(int dialog, int subDialog, InstallerUI *ui);
  int startDialogs(InstallerUI *ui);
  int shiftDialog(InstallerUI *ui, int steps);
  int shiftDialogNext(InstallerUI *ui, int steps);
  int shiftDialogBack(InstallerUI *ui, int steps);
  int checkDialogCondition(InstallerUI *ui);
  // Whether one step forward enters a page whose entry changes the machine (the copy, a removal,
  // the registration, programs it runs), pages that pass by themselves walked over.
  bool nextPageChangesMachine();
  int getVariableUsage(const char *name, int dialog, int subDialog);

  // The dialog records (DialogAccessors.cpp): null, 0 or -1 outside the ranges.
  DialogDesc *getDialog(int dialog, int subDialog);
  int getDialogWidth(int dialog);
  int getDialogHeight(int dialog);
  int getSubDialogCount(int dialog);
  DialogElementDesc *getDialogElement(int dialog, int index, int subDialog);
  int getDialogElementCount(int dialog, int subDialog);
  ButtonDesc *getDialogButton(int dialog, int index, int subDialog);
  int getDialogButtonCount(int dialog, int subDialog);
  DialogFieldDesc *getDialogField(int dialog, int index, int subDialog);
  int getDialogFieldCount(int dialog, int subDialog);
  int getTaskCount(int dialog);
  TaskDesc *getTask(int dialog, int index);

  // Button actions, triggers and task states (ButtonActions.cpp).
  // Carries out the ';'-separated commands of a button's action text; Cancel ends the list.
  void performButtonAction(InstallerUI *ui, const char *action);
  // Runs the triggers of the page (a sub-dialog's own for subDialog >= 0) for one moment.
  void executeTriggers(InstallerUI *ui, int evaluateOn, int dialog, int subDialog);
  // Stores the task entry's state (4 is only shown) and shows it with its label; -1 without a
  // front end or for an invalid dialog, 0 otherwise.
  int setTaskState(InstallerUI *ui, int dialog, int task, int state);
  // Shows the entries after the current sub-dialog that have an enable condition again.
  int refreshTaskStates(InstallerUI *ui);
  // Runs the triggers of the list whose evaluateOn has a bit of `kind` and whose condition
  // holds. Returns the list.
  DynArray<TriggerDesc> &runTriggers(InstallerUI *ui, int kind, DynArray<TriggerDesc> &list);

  // A page's entry and its specials (DialogEntry.cpp).
  // Whether entering the page runs a special that changes the machine.
  static bool changesMachine(const DialogDesc &page);
  // Runs a page's entry once navigation made it current; 1 asks to pass through it.
  int enterDialog(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page);
  // The RunningApps page: terminates, runs and lists its programs and waits while one runs.
  void enterRunningApps(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page);
  // The ExternalUninstall page: uninstalls the listed other products and waits until they are gone.
  void enterExternalUninstall(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page, bool shown);
  // Cleans the value of every Directory field's variable and stores it when it changed.
  void normalizeDirectoryVariables();
  // The PostInstall actions and the final action-log variables, once; always 0.
  int runPostInstall(InstallerUI *ui);
  // Shows what the machine-wide clean-up log lists and still exists.
  void showCleanupDetails(InstallerUI *ui);

private:
  NavigationContext context;
  NavigationHost &installer;
  int currentDialog = -1;
  int currentSubDialog = -1;
};
