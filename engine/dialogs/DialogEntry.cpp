/*
 * Enters a page and does the work tied to its name. enterDialog() looks the name up in kSpecials
 * and calls the matching function with a Special, which bundles the services, the page and an
 * Entry that tracks whether the controls are shown. Results travel through context.outcome, which
 * outlives the page: after a failed copy, later pages neither register nor unregister the
 * application. Pages that wait for programs or products fill a condition, keep it in the page and
 * set state 3 while it does not hold.
 */
#include "engine/dialogs/InstallerNavigation.h"

#include "engine/InstallerUI.h"
#include "engine/InstallsCleanupLog.h"
#include "engine/description/DialogDesc.h"
#include "engine/dialogs/DialogConditions.h"
#include "engine/procedures/DetailsLog.h"
#include "engine/variables/InstallerVariable.h"
#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/PhaseTrace.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One page entry's bookkeeping: whether its controls are shown yet.
struct Entry {
  NavigationHost &installer;
  RunOutcome &outcome;
  InstallerUI *ui;
  int dialog;
  int subDialog;
  // Also set by specials that want their controls left hidden, since showControlsOnce() then does
  // nothing.
  bool shown = false;

  void showControls() {
    ui->showPageControls(dialog, subDialog, true);
    shown = true;
  }
  void showControlsOnce() {
    if (!shown)
      showControls();
  }
  // The state is set first because the refresh of the controls is not handed it.
  void reportState(int state) {
    installer.setState(state);
    ui->updateControlsState(dialog, subDialog);
  }
  // Runs a working special. A failure is kept: a later special that works never clears an
  // earlier one's error.
  template <typename Procedure> int working(Procedure procedure) {
    // The controls are shown before the work starts, so that the page is there while it runs.
    // State 1 covers the work and state 0 follows, also after a failure.
    showControlsOnce();
    reportState(1);
    int result = procedure();
    if (result)
      outcome.errors = result;
    reportState(0);
    return result;
  }
};

// The kind of field whose variable normalizeDirectoryVariables() cleans.
const int kDirectoryField = 30;

// What a special page works with while it runs.
struct Special {
  // The references are borrowed from enterDialog() and hold for one call of a special. The run's
  // outcome can be written through the const context.
  NavigationHost &self;
  const NavigationContext &context;
  InstallerNavigation &navigation;
  Entry &entry;
  InstallerUI *ui;
  DialogDesc &page;
  // The uninstaller's own action log, which its pages replay and read; null when the run installs.
  FILE *ownLog;
  // Set by a PostInstall that passed: the page then moves on by itself.
  bool postInstallPassed = false;
};

void uninstallPrevious(Special &special) {
  NavigationHost &self = special.self;
  InstallerUI *ui = special.ui;
  special.entry.working([&] {
    int result = self.uninstallPreviousInstallations(ui);
    // Besides the error kept by working(), a failure is put into a control variable.
    if (result)
      self.setControlVariable(kControlUninstallError, "1");
    return result;
  });
}

// Copies the files, or replays the uninstaller's own log when there is one. Both report failure
// through copyFailed, which registerApplication() and unregisterApplication() test later.
void copyProgress(Special &special) {
  NavigationHost &self = special.self;
  const bool installation = !special.ownLog;
  int result = special.entry.working([&] {
    // Comes first, so that the work below uses cleaned directory values.
    self.normalizeDirectoryVariables();
    if (installation)
      return self.performInstallation(special.ui);
    // A pending uninstallation that has already finished is not replayed and counts as success.
    return special.context.pendingUninstallationFinished
               ? 0
               : self.uninstallFromActionLog(special.ui, special.ownLog, nullptr);
  });
  // Once set, the mark stays: a later copy that works does not clear it.
  special.context.outcome.copyFailed = special.context.outcome.copyFailed || result != 0;
  // A failed installation has said why; no later page registers it or tells that it is installed.
  if (installation && result != 0)
    special.context.outcome.finished = 1;
}

void revertInstallation(Special &special) {
  special.entry.working([&] { return special.self.revertInstallation(special.ui); });
}

void revertUninstallation(Special &special) {
  special.entry.working([&] { return special.self.revertUninstallation(special.ui); });
}

void registerApplication(Special &special) {
  NavigationHost &self = special.self;
  PConsole *log = special.context.log;
  // Marks the controls as shown without showing them, so enterDialog() leaves them hidden unless a
  // busy page has shown them already.
  special.entry.shown = true;
  // The three cases are an uninstalling run, which is an error; an installation whose copy failed,
  // which is only logged since copyProgress() has kept its error; and the registration itself.
  if (special.ownLog) {
    log->Print("WARNING: Tried to register application during uninstallation");
    special.context.outcome.errors = 1;
  } else if (special.context.outcome.copyFailed) {
    // An Uninstall entry would point at files, an uninstaller or an action log that the
    // failed copy may not have made.
    log->Print("ERROR: RegisterApplication skipped: the installation of the files failed");
  } else {
    ErrorRef error;
    self.registerApplication(error);
    if (error) {
      SharedString text = errorChainToString(error);
      // Points into text, which must live as long as this pointer is used.
      const char *why = text.c_str() && *text.c_str() ? text.c_str() : "<Unknown>";
      log->Print("ERROR: RegisterApplication failed: %s", why);
      special.context.outcome.errors = 1;
      // Told where the user looks; no later page tells of an installation that its entry removes.
      std::string shown = std::string("The files are installed, but the product's Uninstall entry could not be "
                                      "written, so Windows cannot remove it: ") +
                          why;
      // Cuts trailing line ends and blanks: a message ending in "denied\r\n" is shown ending in
      // "denied".
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r' || shown.back() == ' '))
        shown.pop_back();
      // A line put here comes up again in the summary that finish() shows. The log may be null;
      // the view and the message box are used in either case.
      if (special.context.detailsLog)
        special.context.detailsLog->addLine(shown.c_str());
      special.ui->addDetailsText(shown.c_str(), true);
      special.ui->showMessage(shown.c_str(), nullptr, 2, 0);
      special.context.outcome.finished = 1;
    }
  }
}

// Removes the Uninstall entry when the replay has not done so. In a run that installs it does
// nothing.
void unregisterApplication(Special &special) {
  NavigationHost &self = special.self;
  special.entry.shown = true;
  if (!special.ownLog || special.context.uninstallEntryRemoved)
    return; // the replay removed the entry already
  if (special.context.outcome.copyFailed) {
    // The entry stays, with its log and backup, so that the uninstallation can be run again.
    special.context.log->Print("ERROR: UnregisterApplication skipped: the uninstallation failed; its entry stays");
    return;
  }
  char fullName[1024] = "";
  // The name is needed first. getFullname() gives 0 on success while unregisterApplication() gives
  // non-zero, so either failure ends in errors being 1.
  if (self.getFullname(fullName, sizeof fullName) != 0 || !self.unregisterApplication(fullName))
    special.context.outcome.errors = 1;
}

void cleanupDetails(Special &special) {
  // The details are filled in before the controls are shown.
  special.self.showCleanupDetails(special.ui);
  special.entry.showControlsOnce();
}

void installationCleanup(Special &special) {
  special.entry.working([&] { return special.self.runInstallationCleanup(special.ui); });
}

// Unlike working(), this leaves the installer's state as it is and only keeps a failure.
void preUninstall(Special &special) {
  special.entry.showControlsOnce();
  int result = special.self.PrepareUninstall(special.ui, special.ownLog, nullptr);
  if (result)
    special.context.outcome.errors = result;
}

void postInstall(Special &special) {
  // A failure of an earlier step must survive: only a failing PostInstall changes `errors`.
  int result = special.self.runPostInstall(special.ui);
  if (result != 0)
    special.context.outcome.errors = result;
  // Also true when PostInstall ran on an earlier page, since runPostInstall() then gives 0 at
  // once; entering such a page again moves on as well.
  special.postInstallPassed = result == 0;
}

void runningApps(Special &special) {
  special.navigation.enterRunningApps(special.entry.dialog, special.entry.subDialog, special.ui, special.page);
  // enterRunningApps() shows the controls itself when a program is found. When none is, this keeps
  // enterDialog() from showing a page that has nothing to tell.
  special.entry.shown = true;
}

void externalUninstall(Special &special) {
  // Tells the navigation whether a busy page has its controls on show already.
  special.navigation.enterExternalUninstall(special.entry.dialog, special.entry.subDialog, special.ui, special.page,
                                            special.entry.shown);
  special.entry.shown = true;
}

void finish(Special &special) {
  DetailsLog *details = special.context.detailsLog;
  special.entry.showControlsOnce();
  // Without collected lines the page gets no summary heading. The presence of the own log decides
  // between "Uninstallation" and "Installation".
  if (details && details->count() > 0) {
    char heading[512];
    snprintf(heading, sizeof heading, "%s errors summary:", special.ownLog ? "Uninstallation" : "Installation");
    details->showInUI(special.ui, heading);
  }
}

// Runs the installer named by the page's alias. A page without an alias sets errors to -1; in both
// cases the state goes back to 0 at the end.
void embeddedInstall(Special &special) {
  NavigationHost &self = special.self;
  special.entry.showControlsOnce();
  special.entry.reportState(1);
  self.normalizeDirectoryVariables();
  const char *alias = special.page.installerAlias.c_str();
  if (alias && *alias) {
    ErrorRef error;
    self.installEmbedded(error, alias, special.ui);
    if (error) {
      special.context.outcome.errors = getErrorCode(error, 0);
      // Printed through "%s" because the message may itself contain percent signs.
      special.context.log->Print("%s", errorChainToString(error).c_str());
    }
  } else {
    special.context.outcome.errors = -1;
    special.context.log->Print("A \"EmbeddedInstall\" dialog without specified \"InstallerAlias\" attribute");
  }
  special.entry.reportState(0);
}

// The pages that do something when they are entered, by their exact names, and whether what
// they do changes the machine.
const struct {
  const char *name;
  // Two names may share a function, as Finish and BadFinish do.
  void (*run)(Special &special);
  // Answered by changesMachine() without running the special.
  bool changesMachine;
} kSpecials[] = {
    {"Uninstall", &uninstallPrevious, true},
    {"CopyProgress", &copyProgress, true},
    {"RevertInstallation", &revertInstallation, true},
    {"RevertUninstallation", &revertUninstallation, true},
    {"RegisterApplication", &registerApplication, true},
    {"UnregisterApplication", &unregisterApplication, true},
    {"CleanupDetails", &cleanupDetails, false},
    {"InstallationCleanup", &installationCleanup, true},
    {"PreUninstall", &preUninstall, true},
    {"PostInstall", &postInstall, true},
    {"RunningApps", &runningApps, true},
    {"ExternalUninstall", &externalUninstall, true},
    {"Finish", &finish, false},
    {"BadFinish", &finish, false},
    {"EmbeddedInstall", &embeddedInstall, true},
};

} // namespace

// Looks the page up by its exact name, so "copyprogress" is not found. A page that is no special
// counts as changing nothing.
bool InstallerNavigation::changesMachine(const DialogDesc &page) {
  for (const auto &kind : kSpecials)
    if (strcmp(page.name, kind.name) == 0)
      return kind.changesMachine;
  return false;
}

// Shows the page, runs its special if it has one, and gives 1 when the run should move on without
// the user, otherwise 0. The order is: reset the condition variable, stop if the exit is
// confirmed, do the busy preparation, run the special, then show controls that are still hidden.
int InstallerNavigation::enterDialog(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page) {
  if (!hasFrontEnd(ui))
    return 0;
  context.log->Print("Setting dialog \"%s\" (%d, %d)", page.name, dialog, subDialog);
  PhaseTrace::begin(page.name);
  // Reset on each entry, before triggers or specials run, so that a value from an earlier page is
  // not taken for this one's.
  installer.setControlVariable(kControlDlgCondition, "0");
  if (context.outcome.exitConfirmed) {
    // The run ends: nothing more is done to the machine.
    context.log->Print("Exit confirmed: dialog \"%s\" runs no special", page.name);
    return 0;
  }
  Entry entry{installer, context.outcome, ui, dialog, subDialog};
  bool busy = (page.specialFlags & DialogDesc::kBusy) != 0;
  if (busy) {
    // A busy page is shown in state 5 before its triggers and its special run, so it is visible
    // during both.
    entry.reportState(5);
    entry.showControls();
    // The 8 is TriggerDesc::kOnDlgEval. These triggers run before the special, which can therefore
    // use the variables they set.
    installer.executeTriggers(ui, 8, dialog, subDialog);
  }
  const char *name = page.name;
  // The own action log is asked for once here; whether it is null tells the specials if the run
  // installs or uninstalls.
  Special special{installer, context, *this, entry, ui, page, installer.ownActionLog()};
  // The names in the table differ from each other, so at most one special runs.
  for (const auto &kind : kSpecials)
    if (strcmp(name, kind.name) == 0)
      kind.run(special);
  // Reached by ordinary pages and by specials that have not dealt with their controls.
  entry.showControlsOnce();
  // Only an untouched 5 is taken back. A special that has set 3 because the page must wait keeps
  // that state.
  if (busy && installer.getState() == 5)
    entry.reportState(0);
  if (page.specialFlags & DialogDesc::kAutoNext) {
    const char *condition = page.autoCondition.c_str();
    // An empty condition moves on at once; otherwise only a result of 1 does. With this flag set,
    // a passed PostInstall no longer decides.
    return !condition || !*condition || installer.evaluateCondition(condition) == 1 ? 1 : 0;
  }
  return special.postInstallPassed ? 1 : 0;
}

namespace {

// The condition shared by every RunningApps page of the process.
DlgConditionRef &sharedRunningApps() {
  // Made on first use and held until the process ends, so the count does not reach 0 when a page
  // lets go.
  static DlgConditionRef condition;
  return condition;
}

} // namespace

// Fills the shared condition from the page's child tags, ends programs where a tag asks for it,
// and then checks once. The page is shown and set waiting only if a tested program still runs.
void InstallerNavigation::enterRunningApps(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page) {
  DlgConditionRef &shared = sharedRunningApps();
  if (!shared)
    shared.reset(new RunningAppsCondition());
  RunningAppsCondition *condition = static_cast<RunningAppsCondition *>(shared.get());
  // The entries are built anew on each entry, since conditions and variables may have changed.
  // Their listed marks go too, so programs still running are written to the view again.
  condition->entries.resize(0);
  DynArray<int> children;
  context.description.GetChildren(page.tagIndex, children);
  for (int i = 0; i < children.count; ++i) {
    // Tags are handled one after the other and the check follows the loop, so programs ended by
    // any of these tags are gone before the tests count.
    int child = children.items[i];
    const XmlTag *tag = context.description.tagAt(child);
    if (!tag || !tag->name)
      continue;
    const char *condition_ = context.description.GetAttribute(child, "Condition");
    // A tag whose condition does not give 1 is skipped, whatever its kind.
    if (condition_ && *condition_ && installer.evaluateCondition(condition_) != 1)
      continue;
    const char *text = tag->text ? tag->text : "";
    const char *directoryAttribute = context.description.GetAttribute(child, "Directory");
    char directory[kPathBufferSize] = "";
    // The buffer is used only when the attribute exists. Without it a null directory is passed on,
    // which for TestApp means any folder.
    if (directoryAttribute)
      installer.substituteVariables(directoryAttribute, directory, sizeof directory, false);
    if (_stricmp(tag->name, "TerminateApp") == 0) {
      const char *service = context.description.GetAttribute(child, "Service");
      // Only "true", in any case of letters, marks a service; a missing attribute or another value
      // does not.
      installer.terminateApp(text, service && _stricmp(service, "true") == 0, directoryAttribute ? directory : nullptr);
    } else if (_stricmp(tag->name, "TerminateSequence") == 0) {
      if (*text)
        installer.RunFiles(ui, text);
    } else if (_stricmp(tag->name, "TestApp") == 0) {
      condition->add(text, directoryAttribute ? directory : nullptr);
    }
  }
  if (condition->check(&installer, ui) == 0) {
    // The check has just listed the programs, so this sentence can refer to them as listed above.
    if (!context.graphicalUI)
      condition->report(ui, "The installation can not continue, because the processes listed above are running.");
    context.log->Print("Running applications found");
    ui->showPageControls(dialog, subDialog, true);
    // State 3 marks the wait and keeps enterDialog() from setting a busy page back to 0.
    installer.setState(3);
    ui->updateControlsState(dialog, subDialog);
  }
  // From the second entry on the page holds the shared condition already.
  if (page.waitCondition.get() != shared.get())
    page.waitCondition = shared;
}

// On the first entry, starts the uninstallers of the products named by the page and collects them
// in a condition. On later entries that condition exists, so nothing is started again and only the
// check at the end runs.
void InstallerNavigation::enterExternalUninstall(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page,
                                                 bool shown) {
  if (!page.waitCondition) {
    ExternalInstallationCondition *condition = new ExternalInstallationCondition();
    // The page owns the condition from here on; the plain pointer is valid only while the page
    // keeps it.
    page.waitCondition.reset(condition);
    DynArray<int> children;
    context.description.GetChildren(page.tagIndex, children);
    for (int i = 0; i < children.count; ++i) {
      int child = children.items[i];
      const XmlTag *tag = context.description.tagAt(child);
      if (!tag || !tag->name || _stricmp(tag->name, "ExternalLegacyApplication") != 0 || !tag->text || !*tag->text)
        continue;
      const char *when = context.description.GetAttribute(child, "Condition");
      if (when && *when && installer.evaluateCondition(when) != 1)
        continue;
      // Starts at 2, and "x86" adds bit 1, which gives 3.
      int flags = 2;
      bool substring = false;
      std::string details =
          context.description.GetAttribute(child, "Details") ? context.description.GetAttribute(child, "Details") : "";
      // The <= lets an empty text pass once with an empty item. "substring;x86" has 13 characters:
      // the items start at 0 and 10, and the next start, 14, ends the loop. Blanks are not
      // trimmed, so " x86" would not match.
      for (size_t start = 0; start <= details.size();) {
        size_t end = details.find(';', start);
        if (end == std::string::npos)
          end = details.size();
        std::string item = details.substr(start, end - start);
        if (_stricmp(item.c_str(), "substring") == 0)
          substring = true;
        else if (_stricmp(item.c_str(), "x86") == 0)
          flags |= 1;
        start = end + 1;
      }
      DynArray<SharedString> uninstallList;
      // A substring may find several registered products, narrowed by the Publisher attribute.
      // Otherwise the exact name is used, and only if it is registered, so a missing product
      // starts nothing.
      if (substring) {
        DynArray<SharedString> found;
        installer.countUninstallEntries(found, tag->text, context.description.GetAttribute(child, "Publisher"), flags);
        for (int j = 0; j < found.count; ++j)
          uninstallList.append(found.items[j]);
      } else if (installer.isApplicationRegistered(tag->text, flags)) {
        uninstallList.append(SharedString(tag->text));
      }
      // Values from outside the description reach the other uninstaller as data.
      const char *arguments = context.description.GetAttribute(child, "Arguments");
      // Declared outside the loop below because arguments may point into expanded until the last
      // uninstaller has been started.
      std::string expanded, refused;
      if (arguments && installer.substituteArguments(arguments, false, expanded, refused, nullptr))
        arguments = expanded.c_str();
      for (int j = 0; j < uninstallList.count; ++j) {
        const char *name = uninstallList.items[j].c_str();
        // Added before its uninstaller starts, so the check at the end covers the product whatever
        // the uninstaller does.
        condition->add(name, flags);
        // The page is shown and set waiting before a tag's first uninstaller starts, so the lines
        // added below have a visible page.
        if (j == 0) {
          ui->showPageControls(dialog, subDialog, true);
          shown = true;
          installer.setState(3);
          ui->updateControlsState(dialog, subDialog);
        }
        std::string line = std::string("Uninstalling \"") + name + "\" ...";
        ui->addDetailsText(line.c_str(), true);
        installer.runApplicationUninstaller(name, flags, ui, arguments);
      }
    }
  }
  // Serves a later entry, when no uninstaller was started above: a product that is still
  // registered brings the page up in state 3. The check runs even if the controls are shown.
  if (page.waitCondition.get()->check(&installer, ui) == 0 && !shown) {
    ui->showPageControls(dialog, subDialog, true);
    installer.setState(3);
    ui->updateControlsState(dialog, subDialog);
  }
}

// Cleans the values of the directory fields on all dialogs and sub-dialogs, not just the current
// page, because the work that follows may use any of them.
void InstallerNavigation::normalizeDirectoryVariables() {
  auto normalize = [this](DialogDesc &page) {
    for (int i = 0; i < page.fields.count; ++i) {
      DialogFieldDesc &field = page.fields.items[i];
      if (field.kind != kDirectoryField)
        continue;
      char value[kPathBufferSize] = "";
      int index = installer.resolveVariableReference(field.variable, value, sizeof value);
      // Negative results other than -3 mean there is no value to clean.
      if (index < 0 && index != -3)
        continue;
      char cleaned[kPathBufferSize];
      // The original is kept beside the cleaned copy, so that a variable is set only when cleaning
      // has changed it.
      memcpy(cleaned, value, sizeof cleaned);
      sanitizePath(cleaned);
      if (strcmp(cleaned, value) != 0)
        installer.setVariable(field.variable, cleaned);
    }
  };
  for (int d = 0; d < context.dialogs.count; ++d) {
    normalize(context.dialogs.items[d]);
    for (int s = 0; s < context.dialogs.items[d].subDialogs.count; ++s)
      normalize(context.dialogs.items[d].subDialogs.items[s]);
  }
}

// Runs the PostInstall actions once, updates the variables in the action log and, where wanted,
// writes an answer file. Each path gives 0: trouble with the answer file is told to the user but
// does not make PostInstall fail.
int InstallerNavigation::runPostInstall(InstallerUI *ui) {
  if (context.outcome.postInstallDone)
    return 0;
  // Set before the actions run, so a second call during or after them returns at once.
  context.outcome.postInstallDone = 1;
  installer.RunFiles(ui, "PostInstall");
  if (ErrorRef error = installer.updateActionLogVariables())
    context.log->Print("%s", error.get()->message);
  // The answer file is written only for a console run that had none.
  char path[kPathBufferSize] = "";
  installer.getConfigFilePath(path, sizeof path);
  if (context.graphicalUI || path[0])
    return 0;
  SharedString setting = installer.getGlobalSetting("CreateConfigFile");
  // An empty setting allows the file; a setting with text must evaluate to 1.
  if (setting.c_str() && *setting.c_str() && installer.evaluateCondition(setting.c_str()) != 1)
    return 0;
  // Beside the action log, in the folder the run checked before its first change and listed in
  // the log so that it goes with the product; beside the installer, where ordinary users may
  // have put a file of theirs, only when there is no log.
  path[0] = '\0';
  char logPath[kPathBufferSize] = "";
  // Null when there is no log or its path has no backslash; the installer's folder is then used.
  const char *cut = installer.getInstallLogFile(logPath, sizeof logPath) == 0 ? strrchr(logPath, '\\') : nullptr;
  if (cut)
    snprintf(path, sizeof path, "%.*s", static_cast<int>(cut - logPath + 1), logPath);
  else
    installer.getInstallerDir(path, sizeof path);
  size_t length = strlen(path);
  // The name is joined on without a separator, so the folder must already end with one.
  snprintf(path + length, sizeof path - length, "%s", "config.xml");
  int written = installer.writeConfigurationFile(path);
  // Only a file written by this run is listed; one that existed before (2) is not, so it is not
  // taken for part of the product.
  if (written == 0 && cut && installer.recordCreatedFile(path) != 0) {
    context.log->Print("ERROR: The configuration file \"%s\" could not be listed in the action log; it is removed",
                       path);
    InstallerFileUtils::removeFile(path);
    // Leads to the message below that the file could not be created.
    written = -1;
  }
  if (written == 2) {
    context.log->Print("WARNING: The configuration file \"%s\" exists and was not overwritten", path);
    char text[kPathBufferSize];
    snprintf(text, sizeof text, "The installer did not overwrite the existing configuration file:\n\t\"%s\"", path);
    ui->addDetailsText(text, true);
    // An existing file is left as it is, and no arguments are offered for it, since it need not
    // hold this run's settings.
    return 0;
  }
  if (written != 0) {
    ui->addDetailsText("The installer could not create configuration file!", true);
    return 0;
  }
  char text[kPathBufferSize];
  snprintf(text, sizeof text, "Successfully created configuration file:\n\t\"%s\"", path);
  // A file that ordinary users could change is no answer file for another installation.
  if (!isProtectedWithItsFolder(path)) {
    context.log->Print("WARNING: The configuration file \"%s\" lies where ordinary users can change it; it is not "
                       "offered for reuse",
                       path);
    ui->addDetailsText(text, false);
    ui->addDetailsText("It lies where ordinary users can change it: it is not offered for another installation.", true);
    return 0;
  }
  ui->addDetailsText(text, false);
  ui->addDetailsText("You can use the file to automatically install the same product on different machine with the "
                     "same settings, by running the installer with the following arguments:",
                     false);
  // The quotes keep a path with blanks together as one argument.
  snprintf(text, sizeof text, " -configFile=\"%s\" {-ignoreErrors=1}", path);
  ui->addDetailsText(text, true);
  return 0;
}

// Reads the cleanup log and shows, group by group, what is still there. Items that have gone are
// left out; unrecognised ones cannot be tested and are listed in full.
void InstallerNavigation::showCleanupDetails(InstallerUI *ui) {
  InstallsCleanupLog machineLog;
  SharedString file = installer.cleanupLogFile();
  machineLog.setPath(file.c_str());
  if (machineLog.read() != 0) {
    ui->addDetailsText("ERROR: Could not read cleanup log", true);
    return;
  }
  static const struct {
    int kind;
    const char *heading;
  } groups[] = {
      {InstallsCleanupLog::kFiles, "Files:"},
      {InstallsCleanupLog::kDirectories, "Directories:"},
      {InstallsCleanupLog::kEnvironment, "Environment variables:"},
      {InstallsCleanupLog::kUnrecognised, "Unknown items (manual cleanup required):"},
  };
  for (const auto &group : groups) {
    DynArray<SharedString> &list = machineLog.getList(group.kind);
    bool any = false;
    for (int j = 0; j < list.count; ++j) {
      const char *text = list.items[j].c_str();
      bool show;
      // Tested against the environment of this process.
      if (group.kind == InstallsCleanupLog::kEnvironment)
        show = text && *text && getenv(text) != nullptr;
      else if (group.kind == InstallsCleanupLog::kUnrecognised)
        show = true;
      else
        show = text && fileExists(text);
      if (!show)
        continue;
      // Written before the first item shown, so a group with nothing left gets no heading.
      if (!any)
        ui->addDetailsText(group.heading, true);
      any = true;
      // Asks for a flush at the indexes 31, 63 and so on, not after each line. Skipped items count
      // too, so one of these flushes may not happen; the blank line after the group asks for one
      // in any case.
      ui->addDetailsText(text ? text : "", j % 32 == 31);
    }
    if (any)
      ui->addDetailsText("", true);
  }
}
