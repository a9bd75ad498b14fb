// Waiting conditions of dialog pages: running programs and other products still installed.
#include "engine/dialogs/DialogConditions.h"
#include "engine/InstallerUI.h"

#include "engine/Installer.h"
#include "tests/engine/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace dialogtest;

namespace {

// Keeps two separate lists: calls for the front end, and installer.calls for the questions put to
// the installer. The list calls is declared before ui, which is constructed with a reference to
// it.
struct Fixture {
  Fixture() : ui(calls) {}
  Calls take() {
    Calls out;
    out.swap(calls);
    return out;
  }
  // Empties the whole list but returns only the entries for the details view, so other front-end
  // calls are dropped.
  Calls details() {
    Calls out;
    for (const std::string &call : take())
      if (call.rfind("details", 0) == 0 || call == "clearDetails")
        out.push_back(call);
    return out;
  }
  TestInstaller installer;
  Calls calls;
  RecordingUI ui;
};

} // namespace

TEST(RunningAppsCondition, ListsRunningProgramsOnlyWhenTheSetChanges) {
  Fixture f;
  RunningAppsCondition condition;
  // With no programs to look for the condition holds, and the front end is left alone.
  EXPECT_EQ(condition.check(&f.installer, &f.ui), 1);
  EXPECT_TRUE(f.take().empty());

  condition.add("setup.exe", "C:\\Product");
  condition.add("tool.exe", nullptr);
  f.installer.running.insert("tool.exe");
  EXPECT_EQ(condition.check(&f.installer, &f.ui), 0);
  EXPECT_EQ(f.installer.calls, (Calls{"isAppRunning setup.exe C:\\Product", "isAppRunning tool.exe <null>"}));
  f.installer.calls.clear();
  EXPECT_EQ(f.details(), (Calls{"clearDetails", "details tool.exe", "details <null> +flush"}));
  // The entry remembers that it was running and listed, which lets the next check see that nothing
  // changed.
  EXPECT_EQ(condition.entries.items[1].flags, RunningAppEntry::kListed | RunningAppEntry::kRunning);

  // Polling with nothing changed leaves the details view alone.
  EXPECT_EQ(condition.check(&f.installer, &f.ui), 0);
  f.installer.calls.clear();
  EXPECT_TRUE(f.details().empty());

  f.installer.running.clear();
  // The program's end is a change too: the view is cleared and flushed with no names, and the
  // entry's flags return to 0.
  EXPECT_EQ(condition.check(&f.installer, &f.ui), 1);
  f.installer.calls.clear();
  EXPECT_EQ(f.details(), (Calls{"clearDetails", "details <null> +flush"}));
  EXPECT_EQ(condition.entries.items[1].flags, 0);
}

TEST(RunningAppsCondition, HoldsWithoutInstallerOrFrontEnd) {
  Fixture f;
  RunningAppsCondition condition;
  condition.add("tool.exe", nullptr);
  f.installer.running.insert("tool.exe");
  // The program is running, yet a missing installer or front end gives 1, and the installer is not
  // even asked.
  EXPECT_EQ(condition.check(nullptr, &f.ui), 1);
  EXPECT_EQ(condition.check(&f.installer, noFrontEnd()), 1);
  EXPECT_TRUE(f.installer.calls.empty());
}

TEST(ExternalInstallationCondition, FailsWhileAnyNameIsRegistered) {
  Fixture f;
  ExternalInstallationCondition condition;
  EXPECT_EQ(condition.check(&f.installer, noFrontEnd()), 1);
  condition.add("Old Product", 2);
  condition.add("Older Product", 3);
  f.installer.registered.insert("Old Product");
  // One registered name is enough to fail, and this condition needs no front end to find it.
  EXPECT_EQ(condition.check(&f.installer, noFrontEnd()), 0);
  // Every entry is asked, with its own flags.
  EXPECT_EQ(f.installer.calls,
            (Calls{"isApplicationRegistered Old Product 2", "isApplicationRegistered Older Product 3"}));
  f.installer.registered.clear();
  EXPECT_EQ(condition.check(&f.installer, &f.ui), 1);
  EXPECT_EQ(condition.check(nullptr, &f.ui), 1);
  EXPECT_TRUE(f.take().empty());
}

TEST(DlgCondition, ReportShowsTextFlushed) {
  Fixture f;
  ExternalInstallationCondition condition;
  condition.report(&f.ui, "still running");
  // A null text, like a missing front end below, adds no entry to the list.
  condition.report(&f.ui, nullptr);
  condition.report(noFrontEnd(), "lost");
  EXPECT_EQ(f.take(), (Calls{"details still running +flush"}));
}

namespace {

// Counts its destructions.
class CountedCondition : public DlgCondition {
public:
  // Keeps a reference to the counter, so the counter must outlive the condition.
  explicit CountedCondition(int &destroyed) : destroyed_(destroyed) {}
  ~CountedCondition() override { ++destroyed_; }
  int check(NavigationHost *, InstallerUI *) override { return 1; }

private:
  int &destroyed_;
};

} // namespace

TEST(DlgConditionRef, LastHolderDeletesTheCondition) {
  int destroyed = 0;
  {
    // The inner scope ends the holders before the last check, while destroyed is still alive.
    DlgConditionRef first;
    EXPECT_FALSE(first);
    EXPECT_EQ(first.useCount(), 0);
    first.reset(new CountedCondition(destroyed));
    DlgConditionRef second(first);
    DlgConditionRef third;
    third = second;
    // Assigning a holder of the same condition must leave the count at 3.
    third = first;
    EXPECT_EQ(first.useCount(), 3);
    EXPECT_EQ(third.get(), first.get());
    second.reset();
    EXPECT_EQ(first.useCount(), 2);
    // Resetting to the pointer already held must neither delete the condition nor change the
    // count.
    first.reset(first.get());
    EXPECT_EQ(first.useCount(), 2);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}
