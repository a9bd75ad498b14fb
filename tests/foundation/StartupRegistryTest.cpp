/*
 * Checks two pieces of lifetime handling: a list that runs registered release functions in a fixed
 * order when it is destroyed, and a reference counted holder that deletes its object with the last
 * share. The release functions append a letter to a common string, and the counted objects keep
 * static tallies, so the order and number of releases can be read afterwards.
 */
#include "foundation/StartupRegistry.h"

#include "foundation/SharedHolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace KUtils;

namespace {

// The release functions take no arguments, so they report through this shared string. Each test
// clears it before using them.
std::string order;
void releaseRunning() { order += "R"; }
void releaseChars() { order += "C"; }
void releasePairs() { order += "P"; }
void releaseCache() { order += "W"; }

} // namespace

// The order follows the slot named by ExitRelease and not the order of the set calls: "RCPW" and
// "WRCP" both end as "WPCR". Slots without a function are skipped.
TEST(ExitReleaseList, RunsInFixedOrderOnlyWhatWasRegistered) {
  struct Row {
    const char *name;
    const char *registered; // letters in registration order
    const char *expected;
  } rows[] = {
      {"all four, registered at start-up", "RCPW", "WPCR"},
      {"registration order does not matter", "WRCP", "WPCR"},
      {"only the objects that exist", "CR", "CR"},
      {"nothing registered", "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    order.clear();
    {
      // The inner scope ends the list's life before the comparison, because its destructor does
      // the releasing.
      ExitReleaseList list;
      for (const char *c = row.registered; *c; ++c) {
        if (*c == 'R')
          list.set(ExitRelease::RunningAppsCondition, releaseRunning);
        if (*c == 'C')
          list.set(ExitRelease::EscapeChars, releaseChars);
        if (*c == 'P')
          list.set(ExitRelease::EscapePairs, releasePairs);
        if (*c == 'W')
          list.set(ExitRelease::ResampleWeightCache, releaseCache);
      }
    }
    EXPECT_EQ(order, row.expected);
  }
}

TEST(ExitReleaseList, EachReleaseRunsOnce) {
  order.clear();
  ExitReleaseList list;
  list.set(ExitRelease::EscapeChars, releaseChars);
  list.runAll();
  // The second run finds nothing left to do. The list is still alive at the check, so the single
  // letter comes from these two calls and not from the destructor.
  list.runAll();
  EXPECT_EQ(order, "C");
}

namespace {
// The virtual destructor lets a Derived be deleted through a pointer to Counted; the tally in
// Derived shows whether its own part ran.
struct Counted {
  static int alive;
  Counted() { ++alive; }
  virtual ~Counted() { --alive; }
};
int Counted::alive = 0;
struct Derived : Counted {
  static int destroyed;
  ~Derived() override { ++destroyed; }
};
int Derived::destroyed = 0;
} // namespace

TEST(SharedHolder, NullReleaseDoesNothingAndLastHolderDeletes) {
  SharedHolder<Counted> empty;
  empty.reset();
  EXPECT_EQ(empty.object, nullptr);
  EXPECT_EQ(empty.count, nullptr);

  // The tally is static and survives a repeated run in the same process, so it is set back before
  // use.
  Derived::destroyed = 0;
  {
    SharedHolder<Counted> first(new Derived);
    SharedHolder<Counted> second(first);
    EXPECT_EQ(first.useCount(), 2);
    // Releasing one of two shares clears this holder and lowers the count to 1, but the object
    // lives on until the second holder leaves the scope.
    first.reset();
    EXPECT_EQ(first.object, nullptr);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(second.useCount(), 1);
  }
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(Derived::destroyed, 1); // through the virtual destructor
}
