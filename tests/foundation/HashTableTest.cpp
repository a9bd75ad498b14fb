/*
 * Covers the hash function and the two tables built on it, StringIntHashMap and StringHashSet.
 * Both have a power of two of buckets, and a key must lie within probeLimit buckets of its home,
 * the bucket its hash selects. An insert that finds no place there widens the limit or doubles the
 * table. A lookup that finds nothing returns bucketCount, which also ends an iteration. The map
 * copies its keys while the set keeps the caller's pointers, so the set's tests must keep their
 * texts alive.
 */
#include "foundation/HashTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keys whose home bucket in a table of `buckets` buckets is `home`.
std::vector<std::string> keysWithHome(uint32_t buckets, uint32_t home, size_t wanted) {
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < wanted; ++i) {
    std::string key = "key" + std::to_string(i);
    // The mask equals a remainder only for a power of two: with 16 buckets it is 15, so a hash
    // ending in 0x25 has home 5.
    if ((hashKey(key.c_str()) & (buckets - 1)) == home)
      keys.push_back(key);
  }
  return keys;
}

} // namespace

TEST(HashLittle, MatchesPublishedLookup3Values) {
  struct Row {
    const char *name;
    const char *text;
    uint32_t initval;
    uint32_t expected;
  } rows[] = {
      {"empty", "", 0, 0xdeadbeefu},
      {"empty with deadbeef", "", 0xdeadbeefu, 0xbd5b7ddeu},
      {"four score", "Four score and seven years ago", 0, 0x17770551u},
      {"four score with 1", "Four score and seven years ago", 1, 0xcd628161u},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hashlittle(row.text, strlen(row.text), row.initval), row.expected);
  }
}

TEST(HashLittle, EveryTailLengthChangesTheHash) {
  // Lengths 0 to 25 cover every branch of the tail and two full blocks; a dropped byte in any
  // branch would make two of these equal.
  std::string text = "abcdefghijklmnopqrstuvwxyz";
  std::vector<uint32_t> seen;
  for (size_t n = 0; n <= text.size(); ++n) {
    uint32_t h = hashlittle(text.data(), n, 0);
    for (uint32_t other : seen)
      EXPECT_NE(h, other) << "length " << n;
    seen.push_back(h);
    std::string changed = text.substr(0, n);
    if (n > 0) {
      // Flips one bit of the last byte, so a tail branch that skips this byte gives the same hash
      // and fails.
      changed[n - 1] ^= 1;
      EXPECT_NE(hashlittle(changed.data(), n, 0), h) << "last byte ignored at length " << n;
    }
  }
}

TEST(StringIntHashMap, ConstructionSizesAndEmptyFind) {
  StringIntHashMap map(10, 0.8f, 0.25f);
  // The requested 10 is rounded up to the next power of two.
  EXPECT_EQ(map.bucketCount, 16u);
  EXPECT_EQ(map.probeLimit, 4u);
  EXPECT_FLOAT_EQ(map.maxLoad, 0.8f);
  EXPECT_FLOAT_EQ(map.minLoad, 0.25f);
  EXPECT_EQ(map.find("x"), 16u);

  StringIntHashMap capped(10, 0.95f, 0.5f);
  EXPECT_FLOAT_EQ(capped.maxLoad, 0.85f);
  // The factor applies to the requested 0.95, not to the capped 0.85, which would give 0.34. In
  // the map above, 0.8 x 0.4 = 0.32 exceeds 0.25, so 0.25 stays.
  EXPECT_FLOAT_EQ(capped.minLoad, 0.38f); // 0.95 x 0.4, smaller than 0.5
  StringIntHashMap big(40, 0.8f, 0.25f);
  EXPECT_EQ(big.bucketCount, 64u);
}

TEST(StringIntHashMap, GrowsOnlyWhenLoadExceedsLimitBeforeInsert) {
  StringIntHashMap map;
  std::vector<std::string> keys;
  for (int i = 0; i < 14; ++i)
    keys.push_back("entry" + std::to_string(i));
  // The load is checked before the new key is counted. The 13th insert sees 12 / 16 = 0.75 and
  // stays; the 14th sees 13 / 16 = 0.8125 and doubles the table first.
  for (int i = 0; i < 13; ++i) {
    int value = i * 10;
    map.insert(keys[i].c_str(), &value);
  }
  EXPECT_EQ(map.count, 13u);
  EXPECT_EQ(map.bucketCount, 16u);
  int value = 130;
  map.insert(keys[13].c_str(), &value);
  EXPECT_EQ(map.bucketCount, 32u);
  EXPECT_EQ(map.count, 14u);
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(keys[i]);
    uint32_t bucket = map.find(keys[i].c_str());
    ASSERT_NE(bucket, map.bucketCount);
    EXPECT_EQ(map.buckets[bucket].value, i * 10);
    // The full hash is stored with the entry and must survive the move to the larger table.
    EXPECT_EQ(map.buckets[bucket].hash, hashKey(keys[i].c_str()));
  }
}

TEST(StringIntHashMap, ExistingKeyKeepsValueAndKeysAreCopiedAndCaseSensitive) {
  StringIntHashMap map;
  char key[8] = "Name";
  int one = 1, two = 2, three = 3;
  StringIntHashMap::Position first = map.insert(key, &one);
  EXPECT_EQ(first.table, &map);
  // Inserting an existing key returns its position and leaves the stored value alone.
  StringIntHashMap::Position again = map.insert("Name", &two);
  EXPECT_EQ(again.bucket, first.bucket);
  EXPECT_EQ(map.count, 1u);
  EXPECT_EQ(map.valueOf("Name", -1), 1);

  key[0] = 'X'; // the map holds its own copy
  EXPECT_EQ(map.valueOf("Name", -1), 1);
  EXPECT_EQ(map.find("Xame"), map.bucketCount);

  map.insert("name", &three);
  // The empty text is a key like others, unlike the null pointer below.
  map.insert("", &two);
  EXPECT_EQ(map.count, 3u);
  EXPECT_EQ(map.valueOf("name", -1), 3);
  EXPECT_EQ(map.valueOf("", -1), 2);
  EXPECT_EQ(map.valueOf("NAME", -1), -1);

  EXPECT_EQ(map.insert(nullptr, &one).bucket, map.bucketCount); // no text, nothing stored
  EXPECT_EQ(map.find(nullptr), map.bucketCount);
  EXPECT_EQ(map.count, 3u);
}

TEST(StringIntHashMap, SharedHomeWidensProbeLimitBelowHalfLoad) {
  StringIntHashMap map;
  std::vector<std::string> keys = keysWithHome(16, 5, 9);
  std::vector<uint32_t> limits;
  for (const std::string &key : keys) {
    map.insert(key.c_str(), nullptr);
    limits.push_back(map.probeLimit);
  }
  // Four keys fit within the first limit, the fifth widens it to 8 and the ninth to 12. The table
  // stays at 16 buckets even though 8 are taken by then.
  EXPECT_EQ(limits, (std::vector<uint32_t>{4, 4, 4, 4, 8, 8, 8, 8, 12}));
  EXPECT_EQ(map.bucketCount, 16u);
  for (const std::string &key : keys)
    EXPECT_NE(map.find(key.c_str()), map.bucketCount) << key;
}

TEST(StringIntHashMap, SharedHomeDoublesOnceProbeLimitReached32AtHalfLoad) {
  StringIntHashMap map(40, 0.8f, 0.25f);
  ASSERT_EQ(map.bucketCount, 64u);
  // All 33 keys want bucket 0, so 32 of them fill the widest window. After doubling, the extra
  // mask bit splits them between homes 0 and 64.
  std::vector<std::string> keys = keysWithHome(64, 0, 33);
  for (size_t i = 0; i < 32; ++i)
    map.insert(keys[i].c_str(), nullptr);
  EXPECT_EQ(map.probeLimit, 32u);
  EXPECT_EQ(map.bucketCount, 64u);
  map.insert(keys[32].c_str(), nullptr);
  EXPECT_EQ(map.bucketCount, 128u);
  EXPECT_EQ(map.count, 33u);
  for (const std::string &key : keys)
    EXPECT_NE(map.find(key.c_str()), map.bucketCount) << key;
}

TEST(StringIntHashMap, RehashResetsProbeLimitAndDisplacementKeepsNeighbourhood) {
  StringIntHashMap map;
  // Two homes next to each other force displacement of the nearer entries.
  std::vector<std::string> keys = keysWithHome(16, 3, 3);
  for (const std::string &key : keysWithHome(16, 4, 3))
    keys.push_back(key);
  for (const std::string &key : keysWithHome(16, 2, 2))
    keys.push_back(key);
  for (const std::string &key : keys)
    map.insert(key.c_str(), nullptr);
  for (uint32_t b = map.first(); b != map.bucketCount; b = map.next(b)) {
    uint32_t home = map.buckets[b].hash & (map.bucketCount - 1);
    // Masking the difference gives the distance across the end of the table: from home 15 to
    // bucket 1 of 16 it is (1 - 15) & 15 = 2. An entry at probeLimit or beyond would never be
    // found.
    EXPECT_LT((b - home) & (map.bucketCount - 1), map.probeLimit) << map.buckets[b].key;
  }
  // Rehashing places the entries anew, so the widened limit falls back to 4.
  map.rehash(64);
  EXPECT_EQ(map.probeLimit, 4u);
  EXPECT_EQ(map.count, keys.size());
  for (const std::string &key : keys)
    EXPECT_NE(map.find(key.c_str()), map.bucketCount) << key;
}

TEST(StringIntHashMap, ClearStartsOverWithOwnSettings) {
  StringIntHashMap map(40, 0.8f, 0.25f);
  for (int i = 0; i < 60; ++i)
    map.insert(("k" + std::to_string(i)).c_str(), &i);
  // The load rule forces doubling by the 53rd insert at the latest, as 52 / 64 = 0.8125 exceeds
  // 0.8.
  EXPECT_EQ(map.bucketCount, 128u);
  map.clear();
  // Clearing returns to the 64 buckets this map was constructed with, neither the grown 128 nor
  // the default 16.
  EXPECT_EQ(map.bucketCount, 64u);
  EXPECT_EQ(map.count, 0u);
  EXPECT_EQ(map.probeLimit, 4u);
  EXPECT_EQ(map.find("k1"), map.bucketCount);
  EXPECT_EQ(map.first(), map.bucketCount);
}

TEST(StringHashSet, BorrowsKeysAndIteratesInBucketOrder) {
  StringHashSet set;
  const char *words[] = {"alpha", "beta", "gamma", "Alpha", ""};
  for (const char *word : words)
    set.insert(word, true);
  std::string again = "beta";
  // Same text at another address: the check compares contents, so nothing is added.
  set.insert(again.c_str(), true);
  EXPECT_EQ(set.count, 5u);
  EXPECT_EQ(set.buckets[set.find("alpha")].key, words[0]); // the pointer itself is kept
  EXPECT_NE(set.find("Alpha"), set.find("alpha"));
  EXPECT_EQ(set.find("delta"), set.bucketCount);

  uint32_t previous = 0;
  int visited = 0;
  for (uint32_t b = set.first(); b != set.bucketCount; b = set.next(b)) {
    if (visited > 0) {
      EXPECT_GT(b, previous);
    }
    previous = b;
    ++visited;
  }
  EXPECT_EQ(visited, 5);

  // Passing false skips the lookup, so the caller must already know that the key is new.
  set.insert("beta", false); // without the check a duplicate is added
  EXPECT_EQ(set.count, 6u);
}

TEST(StringHashSet, GrowthKeepsEveryKey) {
  StringHashSet set;
  std::vector<std::string> keys;
  for (int i = 0; i < 500; ++i)
    keys.push_back("word" + std::to_string(i));
  // A separate loop, because the set stores the pointers. Inserting while the vector still grows
  // could leave it with addresses of strings that have moved.
  for (const std::string &key : keys)
    set.insert(key.c_str(), true);
  EXPECT_EQ(set.count, 500u);
  // 512 buckets would hold 500 keys only at a load of 0.98, above any permitted limit.
  EXPECT_EQ(set.bucketCount, 1024u);
  for (const std::string &key : keys)
    EXPECT_NE(set.find(key.c_str()), set.bucketCount) << key;
}
