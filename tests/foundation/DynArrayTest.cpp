/*
 * Pins down how DynArray keeps count, capacity and elements apart. Capacity comes from the step
 * rule, doubling or an exact request, and lowering the count neither moves the block nor empties
 * slots. SharedString reference counts serve as the probe for ownership: a count that is off by
 * one shows a handle leaked or dropped too early while a block is replaced or destroyed. The last
 * test applies the same probe to copying a StringPair.
 */
#include "foundation/DynArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One resize call and the capacity it must leave. The steps of a row run on the same array, so
// each expected value depends on the steps before it.
struct ResizeStep {
  int newCount;
  bool exact;
  int expectedCapacity;
};

struct GrowthRow {
  const char *name;
  int step;
  std::vector<ResizeStep> steps;
};

} // namespace

TEST(DynArray, GrowsByTheStepRuleOrByDoubling) {
  // With a positive step the new capacity is (newCount / step + 1) * step, so 100 at step 100
  // gives 200, not 100. With a step of 0 or below, the old capacity is doubled until the count
  // fits: 10 becomes 20, then 40 for a count of 21.
  const GrowthRow rows[] = {
      {"step 100: 1 gives 100", 100, {{1, false, 100}}},
      {"step 100: exact multiple gets one more step", 100, {{100, false, 200}}},
      {"step 100: 101 gives 200", 100, {{101, false, 200}}},
      {"step 100: 1 then 100 grows to 200", 100, {{1, false, 100}, {100, false, 100}, {101, false, 200}}},
      {"step 100: within capacity nothing grows", 100, {{50, false, 100}, {100, false, 100}}},
      {"step 0: first growth is exact, then doubling", 0, {{5, false, 5}, {6, false, 10}, {21, false, 40}}},
      {"negative step doubles too", -1, {{3, false, 3}, {4, false, 6}}},
      {"exact ignores the step", 100, {{7, true, 7}}},
      {"exact after step growth", 32, {{1, false, 32}, {40, true, 40}}},
  };
  for (const GrowthRow &row : rows) {
    SCOPED_TRACE(row.name);
    DynArray<int> array;
    array.step = row.step;
    for (const ResizeStep &step : row.steps) {
      array.resize(step.newCount, step.exact);
      EXPECT_EQ(array.count, step.newCount);
      EXPECT_EQ(array.capacity, step.expectedCapacity);
    }
  }
}

TEST(DynArray, NewArrayIsEmptyWithDefaultStep) {
  DynArray<SharedString> array;
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.step, 100);
  EXPECT_EQ(array.capacity, 0);
  EXPECT_EQ(array.items, nullptr);
}

TEST(DynArray, LoweringTheCountKeepsCapacityAndElementsAbove) {
  DynArray<SharedString> array;
  const char *texts[] = {"a", "b", "c", "d", "e"};
  for (const char *text : texts)
    array.append(SharedString(text));
  // Comparing the block's address later shows that lowering the count did not reallocate.
  SharedString *items = array.items;
  array.resize(2);
  EXPECT_EQ(array.count, 2);
  EXPECT_EQ(array.capacity, 100);
  EXPECT_EQ(array.items, items);
  // The texts above the count are still referenced by the array.
  EXPECT_STREQ(array.items[4].c_str(), "e");
  // Raising the count again within the capacity brings the old elements back instead of null ones.
  array.resize(5);
  for (int i = 0; i < 5; ++i)
    EXPECT_STREQ(array.items[i].c_str(), texts[i]);
  array.clear();
  EXPECT_EQ(array.count, 0);
  EXPECT_STREQ(array.items[0].c_str(), "a");
}

TEST(DynArray, GrowthSharesHandlesAndNewSlotsAreNull) {
  DynArray<SharedString> array;
  // At step 2 the first append allocates (1 / 2 + 1) * 2 = 2 slots, and resize(5) then needs (5 /
  // 2 + 1) * 2 = 6.
  array.step = 2;
  SharedString text("shared");
  array.append(text);
  EXPECT_EQ(text.refCount(), 2);
  array.resize(5); // new block: the handle moves by sharing, the old block is destroyed
  EXPECT_EQ(array.capacity, 6);
  EXPECT_EQ(text.refCount(), 2);
  // Pointers are compared, not texts, to show that the slot shares the block of text.
  EXPECT_EQ(array.items[0].c_str(), text.c_str());
  // The loop runs to the capacity, because slots above the count must be null too.
  for (int i = 1; i < array.capacity; ++i)
    EXPECT_TRUE(array.items[i].isNull());

  DynArray<IntPair> pairs;
  pairs.resize(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pairs.items[i].first, 0);
    EXPECT_EQ(pairs.items[i].second, 0);
  }
  DynArray<PositionedString> pieces;
  pieces.resize(1);
  EXPECT_TRUE(pieces.items[0].text.isNull());
  EXPECT_EQ(pieces.items[0].length, 0);
}

TEST(DynArray, AppendOfOwnElementSurvivesGrowth) {
  DynArray<SharedString> array;
  array.step = 1;
  array.append(SharedString("first"));
  ASSERT_EQ(array.capacity, 2); // step 1: an exact multiple gets one more step
  array.append(array.items[0]);
  // The argument refers to a slot of the block that growth replaces, so append has to secure the
  // value before that block goes.
  array.append(array.items[1]); // grows while the value lives in the old block
  ASSERT_EQ(array.count, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_STREQ(array.items[i].c_str(), "first");
}

TEST(DynArray, ReserveKeepsTheCount) {
  DynArray<int> array;
  array.append(1);
  array.reserve(150);
  EXPECT_EQ(array.count, 1);
  // 151 is the count 1 plus the 150 asked for. The step rule would have given 200.
  EXPECT_EQ(array.capacity, 151);
  EXPECT_EQ(array.items[0], 1);
}

TEST(DynArray, DestructionReleasesEveryHandle) {
  SharedString text("held");
  {
    DynArray<SharedString> array;
    array.append(text);
    array.append(text);
    array.resize(1); // the second handle stays in its slot above the count
    // Three references: text itself and two slots. The destructor must therefore release slots up
    // to the capacity; stopping at the count would leave 2 behind.
    EXPECT_EQ(text.refCount(), 3);
  }
  EXPECT_EQ(text.refCount(), 1);
}

TEST(StringPair, SelfCopyChangesNothingAndCopySharesBothBlocks) {
  StringPair pair;
  pair.first = SharedString("name");
  pair.second = SharedString("value");
  StringPair &alias = pair;
  // Assigning through the alias makes source and target the same object. Releasing the old block
  // before taking the new reference would free the only one.
  pair = alias;
  EXPECT_STREQ(pair.first.c_str(), "name");
  EXPECT_EQ(pair.first.refCount(), 1);
  EXPECT_EQ(pair.second.refCount(), 1);

  StringPair other;
  other.first = SharedString("old");
  other = pair;
  EXPECT_EQ(other.first.c_str(), pair.first.c_str());
  EXPECT_EQ(other.second.c_str(), pair.second.c_str());
  EXPECT_EQ(pair.first.refCount(), 2);
  EXPECT_EQ(pair.second.refCount(), 2);

  StringPair fresh;
  EXPECT_TRUE(fresh.first.isNull());
  EXPECT_TRUE(fresh.second.isNull());
}
