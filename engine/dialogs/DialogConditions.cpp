/*
 * Implements the conditions a page can wait on and the counted reference that shares them. Entries
 * are put in with add(), and check() then tests each one anew, giving 1 when none stands in the
 * way.
 */
#include "engine/dialogs/DialogConditions.h"

#include "engine/InstallerUI.h"
#include "engine/dialogs/NavigationContext.h"

void DlgCondition::report(InstallerUI *ui, const char *text) {
  if (!text)
    return;
  ui->addDetailsText(text, true);
}

DlgConditionRef &DlgConditionRef::operator=(const DlgConditionRef &other) {
  // Equal counts mean that both share one object or both are empty. Going on would release the
  // object before it is copied.
  if (this == &other || count_ == other.count_)
    return *this;
  reset();
  condition_ = other.condition_;
  count_ = other.count_;
  if (count_)
    ++*count_;
  return *this;
}

void DlgConditionRef::reset(DlgCondition *condition) {
  // Without this test, resetting to the object already held could delete it and then keep the dead
  // pointer.
  if (condition && condition == condition_)
    return;
  // With two holders the count goes from 2 to 1 and the object stays; the last one deletes both
  // object and count.
  if (count_ && --*count_ <= 0) {
    delete condition_;
    delete count_;
  }
  condition_ = nullptr;
  count_ = nullptr;
  if (condition) {
    condition_ = condition;
    count_ = new int(1);
  }
}

void RunningAppsCondition::add(const char *program, const char *directory) {
  RunningAppEntry entry;
  entry.program = SharedString(program);
  if (directory)
    entry.directory = SharedString(directory);
  entries.append(entry);
}

int RunningAppsCondition::check(NavigationHost *installer, InstallerUI *ui) {
  // Without a front end nobody can close the programs: the wait passes.
  if (!installer || !hasFrontEnd(ui))
    return 1;
  int result = 1;
  bool changed = false;
  for (int i = 0; i < entries.count; ++i) {
    RunningAppEntry &entry = entries.items[i];
    bool running = installer->isAppRunning(entry.program.c_str(), entry.directory.c_str()) != 0;
    if (running) {
      entry.flags |= RunningAppEntry::kRunning;
      result = 0;
    } else {
      entry.flags &= static_cast<uint8_t>(~RunningAppEntry::kRunning);
    }
    // Differs when a listed program has ended or a running one is not listed yet; otherwise the
    // view is left alone.
    if (((entry.flags & RunningAppEntry::kListed) != 0) != running)
      changed = true;
  }
  if (changed) {
    ui->clearDetails();
    for (int i = 0; i < entries.count; ++i) {
      RunningAppEntry &entry = entries.items[i];
      entry.flags &= static_cast<uint8_t>(~RunningAppEntry::kListed);
      if (entry.flags & RunningAppEntry::kRunning) {
        ui->addDetailsText(entry.program.c_str(), false);
        entry.flags |= RunningAppEntry::kListed;
      }
    }
    // The lines above were added without a flush; this call asks for one after the last of them.
    ui->addDetailsText(nullptr, true);
  }
  return result;
}

void ExternalInstallationCondition::add(const char *name, int flags) {
  ExternalAppEntry entry;
  entry.name = SharedString(name);
  entry.flags = flags;
  entries.append(entry);
}

int ExternalInstallationCondition::check(NavigationHost *installer, InstallerUI *) {
  if (!installer)
    return 1;
  int result = 1;
  for (int i = 0; i < entries.count; ++i)
    if (installer->isApplicationRegistered(entries.items[i].name.c_str(), entries.items[i].flags))
      result = 0;
  return result;
}
