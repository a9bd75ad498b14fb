#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bob Jenkins' lookup3 hash ("hashlittle") over `length` bytes, as on a little-endian processor.
uint32_t hashlittle(const void *key, size_t length, uint32_t initval);

// lookup3 over the bytes of a NUL-terminated key (terminator excluded), initial value 0.
inline uint32_t hashKey(const char *key) { return hashlittle(key, strlen(key), 0); }

// Open addressing over a power-of-two number of buckets. Every entry lies at a distance below
// probeLimit from its home bucket (hash & (bucketCount - 1)); hopscotch-style displacement keeps
// it so, the neighbourhood widens by 4 when displacement fails, and the table doubles when it is
// fuller than maxLoad. Nothing is ever removed and no operation reports a failure; a lookup of an
// absent key answers bucketCount.
//
// A bucket record provides:
//   bool isFree() const;                         free bucket?
//   uint32_t entryHash() const;                  hash of the stored key
//   bool matches(const char *key, uint32_t hash) const;
//   void markFree();                             forget the entry without freeing it
//   void destroy();                              free what the entry owns, then markFree()
// and starts free when value-initialised. Records are moved by plain copying.
template <typename Bucket> class HashTable {
public:
  Bucket *buckets = nullptr;
  uint32_t bucketCount = 0;
  uint32_t count = 0;
  uint32_t probeLimit = 4;
  float minLoad = 0.0f;
  float maxLoad = 0.0f;
  int initialSize = 0;

  // The system builds its tables with (10, 0.8, 0.25): 16 buckets.
  explicit HashTable(int initialSize = 10, float maxLoad = 0.8f, float minLoad = 0.25f) {
    construct(initialSize, maxLoad, minLoad);
  }
  HashTable(const HashTable &) = delete;
  HashTable &operator=(const HashTable &) = delete;
  ~HashTable() { freeAll(); }

  // The bucket of `key`, or bucketCount when the key is absent.
  uint32_t find(const char *key) const {
    if (!key)
      return bucketCount;
    uint32_t stop = 0;
    return probe(key, hashKey(key), &stop);
  }
  bool contains(const char *key) const { return find(key) != bucketCount; }

  // Iteration in bucket order, skipping free buckets; bucketCount ends it.
  uint32_t first() const { return next(static_cast<uint32_t>(-1)); }
  uint32_t next(uint32_t bucket) const {
    for (uint32_t i = bucket + 1; i < bucketCount; ++i)
      if (!buckets[i].isFree())
        return i;
    return bucketCount;
  }

  // Frees every entry and the bucket array, then starts over as constructed.
  void clear() {
    freeAll();
    construct(initialSize, maxLoad, minLoad);
  }

  // Moves every entry into a new array of newBucketCount buckets (a power of two).
  void rehash(uint32_t newBucketCount) {
    Bucket *old = buckets;
    uint32_t oldCount = bucketCount;
    buckets = new Bucket[newBucketCount]();
    bucketCount = newBucketCount;
    probeLimit = 4;
    for (uint32_t i = 0; i < oldCount; ++i) {
      if (old[i].isFree())
        continue;
      uint32_t home = old[i].entryHash() & (bucketCount - 1);
      uint32_t j = distanceOfFree(home, home);
      while (j >= probeLimit) {
        if (!displace(home, &j))
          probeLimit += 4; // a rehash never rehashes again
      }
      buckets[(home + j) & (bucketCount - 1)] = old[i];
    }
    delete[] old;
  }

  // One displacement step for the free bucket at distance *j from home: moves the farthest
  // entry among the probeLimit buckets before it that may live in the free bucket, and lowers
  // *j accordingly. False when no entry can move.
  bool displace(uint32_t home, uint32_t *j) {
    uint32_t mask = bucketCount - 1;
    uint32_t h = probeLimit;
    uint32_t freeBucket = (home + *j) & mask;
    for (uint32_t i = 0; i < h; ++i) {
      uint32_t candidate = (freeBucket - h + i) & mask;
      if (buckets[candidate].isFree())
        continue;
      uint32_t ownHome = buckets[candidate].entryHash() & mask;
      if (((freeBucket - ownHome) & mask) < h) {
        buckets[freeBucket] = buckets[candidate];
        buckets[candidate].markFree();
        *j -= h - i;
        return true;
      }
    }
    return false;
  }

protected:
  // Finds the key or a free bucket for it; *found tells which. With checkExisting false an
  // equal key is not looked for. The caller fills a free bucket and counts it.
  uint32_t prepareInsert(const char *key, uint32_t hash, bool checkExisting, bool *found) {
    for (;;) {
      if (static_cast<float>(count) / static_cast<float>(bucketCount) > maxLoad)
        rehash(bucketCount * 2);
      uint32_t mask = bucketCount - 1;
      uint32_t home = hash & mask;
      uint32_t stop = home;
      if (checkExisting) {
        uint32_t at = probe(key, hash, &stop);
        if (at != bucketCount) {
          *found = true;
          return at;
        }
      }
      uint32_t j = distanceOfFree(home, stop);
      bool restart = false;
      while (j >= probeLimit) {
        if (displace(home, &j))
          continue;
        if (probeLimit >= 32 && static_cast<float>(count) / static_cast<float>(bucketCount) >= 0.5f) {
          rehash(bucketCount * 2);
          restart = true;
          break;
        }
        probeLimit += 4;
      }
      if (restart)
        continue;
      *found = false;
      return (home + j) & mask;
    }
  }

private:
  void construct(int size, float max, float min) {
    initialSize = size;
    float given = max;
    maxLoad = given < 0.85f ? given : 0.85f;
    minLoad = given * 0.4f < min ? given * 0.4f : min;
    count = 0;
    probeLimit = 4;
    uint32_t n = 8;
    while (static_cast<float>(size) > static_cast<float>(n) * maxLoad && n < 0x80000000u)
      n *= 2;
    bucketCount = n;
    buckets = new Bucket[n]();
  }

  void freeAll() {
    if (buckets) {
      for (uint32_t i = 0; i < bucketCount; ++i)
        if (!buckets[i].isFree())
          buckets[i].destroy();
      delete[] buckets;
    }
    buckets = nullptr;
    count = 0;
  }

  // The find probe; *stop receives the bucket where it stopped without a match.
  uint32_t probe(const char *key, uint32_t hash, uint32_t *stop) const {
    uint32_t mask = bucketCount - 1;
    uint32_t i = hash & mask;
    for (uint32_t k = 0; k < probeLimit; ++k) {
      if (buckets[i].isFree())
        break;
      if (buckets[i].matches(key, hash))
        return i;
      i = (i + 1) & mask;
    }
    *stop = i;
    return bucketCount;
  }

  // Distance from home of the first free bucket at or after `from`.
  uint32_t distanceOfFree(uint32_t home, uint32_t from) const {
    uint32_t mask = bucketCount - 1;
    uint32_t i = from;
    while (!buckets[i].isFree())
      i = (i + 1) & mask;
    return (i - home) & mask;
  }
};

// Bucket of a StringHashSet: a borrowed key.
struct StringHashSetBucket {
  const char *key = nullptr;
  bool empty = true;

  bool isFree() const { return empty; }
  uint32_t entryHash() const { return hashKey(key); }
  bool matches(const char *other, uint32_t) const { return strcmp(key, other) == 0; }
  void markFree() {
    key = nullptr;
    empty = true;
  }
  void destroy() { markFree(); }
};

// A set of borrowed NUL-terminated texts: the caller keeps every key alive as long as the set.
class StringHashSet : public HashTable<StringHashSetBucket> {
public:
  using HashTable::HashTable;
  // Adds the key pointer; with checkExisting nothing is added when an equal key is present.
  // Returns the key's bucket; a null key is not stored (bucketCount).
  uint32_t insert(const char *key, bool checkExisting = true);
};

// Bucket of a StringIntHashMap: an owned key copy, its hash and the value.
struct StringIntHashMapBucket {
  char *key = nullptr;
  uint32_t hash = 0;
  int32_t value = 0;

  bool isFree() const { return key == nullptr; }
  uint32_t entryHash() const { return hash; }
  bool matches(const char *other, uint32_t otherHash) const { return hash == otherHash && strcmp(key, other) == 0; }
  void markFree() { key = nullptr; }
  void destroy();
};

// A map from copied NUL-terminated texts to integers.
class StringIntHashMap : public HashTable<StringIntHashMapBucket> {
public:
  struct Position {
    StringIntHashMap *table;
    uint32_t bucket;
  };

  using HashTable::HashTable;
  // The bucket of an equal key (its value left as it was), or of the new entry holding a copy
  // of the key and *value (0 for a null value). A null key is not stored (bucketCount).
  Position insert(const char *key, const int *value);
  // The value stored under the key, or `fallback` when the key is absent.
  int valueOf(const char *key, int fallback) const;
};
