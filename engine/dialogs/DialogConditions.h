#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

#include <cstdint>

class InstallerUI;
class NavigationHost;

// A condition a page waits on: it holds when the page may be left.
class DlgCondition {
public:
  virtual ~DlgCondition() = default;
  // Non-zero when the condition holds.
  virtual int check(NavigationHost *installer, InstallerUI *ui) = 0;
  // Shows the text in the details view, flushed; nothing for a null text.
  virtual void report(InstallerUI *ui, const char *text);
};

// Shared ownership of a page's condition: copies share the object and its count; the last
// holder deletes it.
class DlgConditionRef {
public:
  DlgConditionRef() = default;
  DlgConditionRef(const DlgConditionRef &other) { *this = other; }
  DlgConditionRef &operator=(const DlgConditionRef &other);
  ~DlgConditionRef() { reset(); }

  // Takes ownership of a new condition (null: drops this holder's reference).
  void reset(DlgCondition *condition = nullptr);
  DlgCondition *get() const { return condition_; }
  // Holders sharing the condition; 0 when there is none.
  int useCount() const { return count_ ? *count_ : 0; }
  explicit operator bool() const { return condition_ != nullptr; }

private:
  DlgCondition *condition_ = nullptr;
  int *count_ = nullptr;
};

// A program to look for; flag bit 0 listed in the details view, bit 1 found by the last check.
struct RunningAppEntry {
  enum : uint8_t { kListed = 1, kRunning = 2 };
  SharedString program;
  // Null: any folder.
  SharedString directory;
  uint8_t flags = 0;
};

// Holds while none of its programs runs. The details view lists the running ones and is
// rewritten only when that set changes.
class RunningAppsCondition : public DlgCondition {
public:
  RunningAppsCondition() { entries.step = 100; }
  int check(NavigationHost *installer, InstallerUI *ui) override;
  void add(const char *program, const char *directory);

  DynArray<RunningAppEntry> entries;
};

// Another product's Uninstall registration; flags as for NavigationHost::isApplicationRegistered.
struct ExternalAppEntry {
  SharedString name;
  int flags = 2;
};

// Holds while none of its products is registered any more.
class ExternalInstallationCondition : public DlgCondition {
public:
  ExternalInstallationCondition() { entries.step = 100; }
  int check(NavigationHost *installer, InstallerUI *ui) override;
  void add(const char *name, int flags);

  DynArray<ExternalAppEntry> entries;
};
