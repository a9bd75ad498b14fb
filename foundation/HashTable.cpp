/*
 * Hashes keys and fills the two string tables built on HashTable. Both inserts hash the key, let
 * prepareInsert return an equal key's bucket or a free one, and fill and count a free bucket
 * themselves. The set keeps the caller's pointer, while the map keeps a heap copy that destroy()
 * frees. An insert may displace entries or rehash, so bucket numbers from earlier calls no longer
 * hold after it.
 */
#include "foundation/HashTable.h"

#include <cstdlib>

namespace {

// k must stay within 1 to 31, since a shift by 32 is undefined; the callers use 4 to 25.
inline uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void mix(uint32_t &a, uint32_t &b, uint32_t &c) {
  a -= c;
  a ^= rot(c, 4);
  c += b;
  b -= a;
  b ^= rot(a, 6);
  a += c;
  c -= b;
  c ^= rot(b, 8);
  b += a;
  a -= c;
  a ^= rot(c, 16);
  c += b;
  b -= a;
  b ^= rot(a, 19);
  a += c;
  c -= b;
  c ^= rot(b, 4);
  b += a;
}

inline void finalMix(uint32_t &a, uint32_t &b, uint32_t &c) {
  c ^= b;
  c -= rot(b, 14);
  a ^= c;
  a -= rot(c, 11);
  b ^= a;
  b -= rot(a, 25);
  c ^= b;
  c -= rot(b, 16);
  a ^= c;
  a -= rot(c, 4);
  b ^= a;
  b -= rot(a, 14);
  c ^= b;
  c -= rot(b, 24);
}

} // namespace

// Byte-wise form of lookup3; it gives the same values as the word-wise reads of the original on
// a little-endian processor, without reading past the key.
uint32_t hashlittle(const void *key, size_t length, uint32_t initval) {
  const uint8_t *k = static_cast<const uint8_t *>(key);
  uint32_t a, b, c;
  a = b = c = 0xdeadbeefu + static_cast<uint32_t>(length) + initval;
  // The last 1 to 12 bytes are left for the switch so that they pass through finalMix: 24 bytes
  // take one round and leave 12, 25 take two and leave 1.
  while (length > 12) {
    a += k[0] + (static_cast<uint32_t>(k[1]) << 8) + (static_cast<uint32_t>(k[2]) << 16) +
         (static_cast<uint32_t>(k[3]) << 24);
    b += k[4] + (static_cast<uint32_t>(k[5]) << 8) + (static_cast<uint32_t>(k[6]) << 16) +
         (static_cast<uint32_t>(k[7]) << 24);
    c += k[8] + (static_cast<uint32_t>(k[9]) << 8) + (static_cast<uint32_t>(k[10]) << 16) +
         (static_cast<uint32_t>(k[11]) << 24);
    mix(a, b, c);
    length -= 12;
    k += 12;
  }
  switch (length) {
  case 12:
    c += static_cast<uint32_t>(k[11]) << 24;
    [[fallthrough]];
  case 11:
    c += static_cast<uint32_t>(k[10]) << 16;
    [[fallthrough]];
  case 10:
    c += static_cast<uint32_t>(k[9]) << 8;
    [[fallthrough]];
  case 9:
    c += k[8];
    [[fallthrough]];
  case 8:
    b += static_cast<uint32_t>(k[7]) << 24;
    [[fallthrough]];
  case 7:
    b += static_cast<uint32_t>(k[6]) << 16;
    [[fallthrough]];
  case 6:
    b += static_cast<uint32_t>(k[5]) << 8;
    [[fallthrough]];
  case 5:
    b += k[4];
    [[fallthrough]];
  case 4:
    a += static_cast<uint32_t>(k[3]) << 24;
    [[fallthrough]];
  case 3:
    a += static_cast<uint32_t>(k[2]) << 16;
    [[fallthrough]];
  case 2:
    a += static_cast<uint32_t>(k[1]) << 8;
    [[fallthrough]];
  case 1:
    a += k[0];
    break;
  // Only an empty key gets here, and its hash is the start value without any mixing.
  case 0:
    return c;
  }
  finalMix(a, b, c);
  return c;
}

uint32_t StringHashSet::insert(const char *key, bool checkExisting) {
  if (!key)
    return bucketCount;
  bool found = false;
  uint32_t bucket = prepareInsert(key, hashKey(key), checkExisting, &found);
  if (!found) {
    // No hash is stored, so moving an entry hashes this text again; it must not change while it is
    // in the set.
    buckets[bucket].key = key;
    buckets[bucket].empty = false;
    ++count;
  }
  return bucket;
}

// A null key marks the bucket free, so markFree() has to follow free() or the bucket would still
// look occupied.
void StringIntHashMapBucket::destroy() {
  free(key);
  markFree();
}

StringIntHashMap::Position StringIntHashMap::insert(const char *key, const int *value) {
  if (!key)
    return Position{this, bucketCount};
  uint32_t hash = hashKey(key);
  bool found = false;
  uint32_t bucket = prepareInsert(key, hash, true, &found);
  if (!found) {
    size_t size = strlen(key) + 1;
    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, key, size);
    buckets[bucket].key = copy;
    // Rehashing and displacement place the entry by this hash without reading the key again.
    buckets[bucket].hash = hash;
    buckets[bucket].value = value ? *value : 0;
    ++count;
  }
  return Position{this, bucket};
}

// A null key also gives the fallback, because find answers bucketCount for it.
int StringIntHashMap::valueOf(const char *key, int fallback) const {
  uint32_t bucket = find(key);
  return bucket == bucketCount ? fallback : buckets[bucket].value;
}
