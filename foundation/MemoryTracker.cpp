/*
 * Fills and merges tag tables, and holds one tracker pointer for each thread, null until that
 * thread sets it.
 */
#include "foundation/MemoryTracker.h"

namespace KUtils {

void TagTable::put(uint64_t key, const SharedString &value) {
  bool found = false;
  // The hash must be computed as in TagBucket::entryHash, or a stored entry would not be found
  // under its key again.
  uint32_t at = prepareInsert(reinterpret_cast<const char *>(&key), hashlittle(&key, sizeof key, 0), true, &found);
  TagBucket &bucket = buckets[at];
  if (!found) {
    bucket.key = key;
    bucket.empty = false;
    ++count;
  }
  bucket.value = value;
}

void TagTable::putAllInto(TagTable &target) const {
  for (uint32_t i = first(); i != bucketCount; i = next(i))
    target.put(buckets[i].key, buckets[i].value);
}

void TagData::clear() {
  table.clear();
  counters[0] = 0;
  counters[1] = 0;
}

namespace {
thread_local void *threadTracker = nullptr;
}

void *getThreadTracker() { return threadTracker; }
void setThreadTracker(void *tracker) { threadTracker = tracker; }

} // namespace KUtils
