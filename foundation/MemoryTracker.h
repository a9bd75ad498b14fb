#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/HashTable.h"
#include "foundation/SharedString.h"

#include <cstdint>
#include <cstring>

namespace KUtils {

// Bucket of a tag table: an 8-byte key and a shared text.
struct TagBucket {
  uint64_t key = 0;
  SharedString value;
  bool empty = true;

  bool isFree() const { return empty; }
  uint32_t entryHash() const { return hashlittle(&key, sizeof key, 0); }
  bool matches(const char *other, uint32_t) const { return memcmp(&key, other, sizeof key) == 0; }
  void markFree() {
    value.release();
    key = 0;
    empty = true;
  }
  void destroy() { markFree(); }
};

// Tracked data of one thread: 8-byte tags and their texts.
class TagTable : public HashTable<TagBucket> {
public:
  TagTable() : HashTable(10, 0.8f, 0.25f) {}
  // Finds or inserts the key; the entry then shares `value`.
  void put(uint64_t key, const SharedString &value);
  // Puts every entry of this table into `target`.
  void putAllInto(TagTable &target) const;
};

// The data of one thread for the memory tracker.
struct TagData {
  CriticalSection lock;
  TagTable table;
  int64_t counters[2] = {0, 0};

  // Empties the table and the counters.
  void clear();
};

class MemoryTrackerTagDataProvider {};
class ThreadTagDataProvider : public MemoryTrackerTagDataProvider {};
class MainThreadTagDataProvider : public ThreadTagDataProvider {};

// What a parent tracker offers its children.
class MemoryTrackerParent {
public:
  virtual void registerChild(void *child) = 0;
  virtual void unregisterChild(void *child) = 0;
  // Takes over the entries collected by a child.
  virtual void receiveTracked(const TagTable &table) = 0;

protected:
  ~MemoryTrackerParent() = default;
};

// The tracker of the calling thread, registered with setThreadTracker; none by default.
void *getThreadTracker();
void setThreadTracker(void *tracker);

// The memory tracker that the Windows thread manager derives from. Worker records begin with
// their own TagData (field `tagData`) and carry `state` (2 = finished) and `refCount`.
// `workers` and `managerLock` point to the manager's sequence and lock. Nothing in the system
// stores tracked data, so the tables stay empty.
template <typename Worker, int Kind, typename WorkerSequence>
class MemoryTrackedDefaultImpl : public MainThreadTagDataProvider {
public:
  explicit MemoryTrackedDefaultImpl(MemoryTrackerParent *trackerParent) : parent(trackerParent) {
    if (parent)
      parent->registerChild(this);
  }
  MemoryTrackedDefaultImpl(const MemoryTrackedDefaultImpl &) = delete;
  MemoryTrackedDefaultImpl &operator=(const MemoryTrackedDefaultImpl &) = delete;
  virtual ~MemoryTrackedDefaultImpl() {
    resetTracked();
    if (parent)
      parent->unregisterChild(this);
  }

  // Hands what was collected to the parent (when there is one), empties both tables and marks
  // the tracker collected; 0 when it already was, else 1.
  virtual int32_t collectTracked() {
    if (collected)
      return 0;
    if (parent) {
      {
        CriticalSectionLock lock(&mainTagData.lock);
        mainTagData.table.putAllInto(collectedTable);
        mainTagData.clear();
      }
      TagTable handOver;
      {
        CriticalSectionLock lock(managerLock);
        CriticalSectionLock tagLock(&mainTagData.lock);
        collectedTable.putAllInto(handOver);
      }
      parent->receiveTracked(handOver);
    }
    CriticalSectionLock lock(&mainTagData.lock);
    mainTagData.clear();
    collectedTable.clear();
    collected = true;
    return 1;
  }

  // 0 unless the tracker is collected and tracked on the calling thread; then clears the mark.
  virtual int32_t resetTracked() {
    if (!isTrackedHere())
      return 0;
    CriticalSectionLock lock(&mainTagData.lock);
    collected = false;
    return 1;
  }

  virtual int32_t getTrackedCount() { return collected ? 1 : 0; }

  virtual bool isTrackedHere() { return collected && getThreadTracker() == this; }

  // Gathers the main table and the tables of all running workers into the collected table, then
  // puts the collected entries into `target`.
  virtual void releaseTracked(TagTable &target) {
    {
      CriticalSectionLock lock(&mainTagData.lock);
      mainTagData.table.putAllInto(collectedTable);
      mainTagData.clear();
    }
    if (workers && managerLock) {
      CriticalSectionLock lock(managerLock);
      workers->forEach([this](Worker *worker) {
        if (!worker || worker->state == 2)
          return;
        CriticalSectionLock workerLock(&worker->tagData.lock);
        CriticalSectionLock trackerLock(&mainTagData.lock);
        worker->tagData.table.putAllInto(collectedTable);
        worker->tagData.clear();
      });
    }
    CriticalSectionLock lock(&mainTagData.lock);
    collectedTable.putAllInto(target);
  }

  // A worker's table, merged as the worker ends (worker lock before tracker lock).
  void mergeWorkerTags(TagData &workerTags) {
    CriticalSectionLock workerLock(&workerTags.lock);
    CriticalSectionLock trackerLock(&mainTagData.lock);
    workerTags.table.putAllInto(collectedTable);
    workerTags.clear();
  }

  TagData mainTagData;
  TagTable collectedTable;
  WorkerSequence *workers = nullptr;
  CriticalSection *managerLock = nullptr;
  MemoryTrackerParent *parent = nullptr;
  bool collected = false;
};

} // namespace KUtils
