/*
 * Tests how a list of payload entries resolves an alias to an index, following duplicates to the
 * entry they share, and how names are checked: a file name must stay in its folder and a
 * fixed-size field must contain its NUL. The lists are built in memory by add, so no payload file
 * is needed.
 */
#include "engine/payload/PayloadEntry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// For a duplicate, the name is the alias of the entry it shares, not a file name.
void add(PayloadEntryList &list, const char *alias, const char *name, bool duplicate) {
  InMemoryPayloadEntry item;
  item.entry.tag = kPayloadEntryTag;
  item.entry.alias = alias;
  item.entry.fileName = name;
  item.entry.flags = duplicate ? kPayloadEntryDuplicate : 0;
  list.entries.append(item);
}

} // namespace

// The index returned is that of the entry with the content: copy2 at 3 leads to copy at 2 and on
// to a at 0. Loops and missing targets give -1, and "A" does not match "a".
TEST(PayloadEntryList, FindAliasFollowsDuplicatesAndEndsCycles) {
  PayloadEntryList list;
  add(list, "a", "a.txt", false);      // 0
  add(list, "b", "b.txt", false);      // 1
  add(list, "copy", "a", true);        // 2: shares a
  add(list, "copy2", "copy", true);    // 3: shares copy, which shares a
  add(list, "b", "b2.txt", false);     // 4: the later b wins
  add(list, "loop1", "loop2", true);   // 5
  add(list, "loop2", "loop1", true);   // 6
  add(list, "self", "self", true);     // 7
  add(list, "dangling", "gone", true); // 8
  struct Row {
    const char *alias;
    int index;
  } rows[] = {{"a", 0},      {"b", 4},      {"copy", 0},  {"copy2", 0},     {"A", -1},
              {"loop1", -1}, {"loop2", -1}, {"self", -1}, {"dangling", -1}, {"", -1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.alias);
    EXPECT_EQ(list.findAlias(row.alias), row.index);
  }
  EXPECT_EQ(list.findAlias(nullptr), -1);
}

// The lookups between the changes matter: whatever findAlias keeps from an earlier call must not
// answer for entries that have changed since.
TEST(PayloadEntryList, LookupsSeeEntriesAddedOrLoadedAfterThem) {
  PayloadEntryList list;
  add(list, "a", "a.txt", false);
  add(list, "b", "b.txt", false);
  EXPECT_EQ(list.findAlias("a"), 0);
  add(list, "a", "a2.txt", false);
  EXPECT_EQ(list.findAlias("a"), 2) << "an entry added later wins";
  // Loaded again in place, with as many entries as before.
  list.entries.clear();
  add(list, "c", "c.txt", false);
  add(list, "b", "b.txt", false);
  add(list, "c", "c2.txt", false);
  list.freeBlob();
  EXPECT_EQ(list.findAlias("a"), -1);
  EXPECT_EQ(list.findAlias("c"), 2);
  EXPECT_EQ(list.findAlias("b"), 1);
}

TEST(PayloadEntryList, AliasAsLongAsItsFieldNeverMatches) {
  PayloadEntryList list;
  InMemoryPayloadEntry item;
  item.entry.alias.assign(sizeof(PayloadEntry::alias), 'x'); // a stored field holds one byte less
  list.entries.append(item);
  // Equal to the entry's alias in full, yet still refused because of its length.
  std::string longer(sizeof(PayloadEntry::alias), 'x');
  EXPECT_EQ(list.findAlias(longer.c_str()), -1);
  EXPECT_EQ(list.findAlias((longer + "x").c_str()), -1);
}

// Device names are refused in each folder level, in any case and with an extension, while COM0 and
// console.txt are ordinary names. Dots matter only as a whole ".." or at the end of a level, so
// a..b.txt passes.
TEST(PayloadFileName, RefusesNamesThatLeaveTheirFolder) {
  struct Row {
    const char *name;
    bool safe;
  } rows[] = {
      {"readme.txt", true},    {"sub\\file.txt", true},
      {"a..b.txt", true},      {"console.txt", true},
      {"COM0", true},          {"", true},
      {"..\\evil.dll", false}, {"sub/../x", false},
      {"..", false},           {"C:\\Windows\\x.dll", false},
      {"x.txt:stream", false}, {"\\\\server\\share", false},
      {"\\x.txt", false},      {"/x.txt", false},
      {"CON", false},          {"nul.txt", false},
      {"sub\\Aux.log", false}, {"com1", false},
      {"LPT9.dat", false},     {"CONOUT$", false},
      {"CON .txt", false},     {"name.", false},
      {"name ", false},        {"dir.\\x", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isSafePayloadFileName(row.name), row.safe);
  }
  EXPECT_FALSE(isSafePayloadFileName(nullptr));
}

// Four bytes hold at most three characters: without a NUL among them the field is refused, and so
// is a null pointer.
TEST(PayloadFileName, FieldsMustHoldTheirNul) {
  char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(endsInsideField(field, sizeof field));
  field[3] = '\0';
  EXPECT_TRUE(endsInsideField(field, sizeof field));
  EXPECT_FALSE(endsInsideField(nullptr, 4));
}
