#pragma once

#include "foundation/HashTable.h"
#include "foundation/SharedString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// Small building blocks of the thread manager: a critical section and its guard, a block list
// whose elements never move, the utility library's exception, thread names for debuggers and the
// memory tracker. <windows.h> stays out of this header: the critical section is kept as opaque
// storage of the size and alignment of a CRITICAL_SECTION (checked in the .cpp).

namespace KUtils {

// A Windows critical section, by default with spin count 2000.
class CriticalSection {
public:
  explicit CriticalSection(unsigned long spinCount = 2000);
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;
  ~CriticalSection();

  void enter();
  void leave();

private:
  alignas(8) unsigned char storage_[40];
};

// Enters on construction and leaves on destruction, so every way out of a scope leaves.
class CriticalSectionLock {
public:
  explicit CriticalSectionLock(CriticalSection *section) : section_(section) { section_->enter(); }
  CriticalSectionLock(const CriticalSectionLock &) = delete;
  CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;
  ~CriticalSectionLock() { section_->leave(); }

private:
  CriticalSection *section_;
};

// The utility library's exception, thrown by value; the message is cut at 1023 characters.
class ExceptionMsg {
public:
  explicit ExceptionMsg(const char *format, ...) __attribute__((format(printf, 2, 3)));
  ExceptionMsg(const ExceptionMsg &other);
  ExceptionMsg &operator=(const ExceptionMsg &other);
  virtual ~ExceptionMsg() = default;

  virtual const char *getMessage() const { return message; }

  char message[1024];
};

// The run-time heap; a failure answers null.
struct DefaultAllocator {
  static void *allocate(size_t bytes) { return malloc(bytes); }
  static void deallocate(void *block) { free(block); }
};

struct SequenceBlockHeader {
  SequenceBlockHeader *next;
  SequenceBlockHeader *previous;
  int32_t used;
  int32_t capacity;
  void *elements;
};

// Elements kept in a doubly linked list of blocks of BlockSize elements: an element never moves
// once placed, so pointers to it stay valid until clear(). Not thread-safe: the owner guards it.
// Elements are default-constructed in place when their block is made and destroyed by clear().
template <typename T, int BlockSize, int Flags = 0, typename Allocator = DefaultAllocator>
class SequenceST {
public:
  SequenceST() = default;
  SequenceST(const SequenceST &) = delete;
  SequenceST &operator=(const SequenceST &) = delete;
  ~SequenceST() { clear(); }

  // A new element at the end; throws ExceptionMsg when no block can be had.
  T *append() {
    SequenceBlockHeader *block = current;
    while (block && block->used >= block->capacity)
      block = block->next;
    if (!block) {
      block = newBlock();
      if (last)
        last->next = block;
      block->previous = last;
      last = block;
      if (!first)
        first = block;
    }
    current = block;
    T *element = static_cast<T *>(block->elements) + block->used;
    ++block->used;
    ++count;
    return element;
  }
  T *append(const T &value) {
    T *element = append();
    *element = value;
    return element;
  }

  // Walk: resetCursor() then next() until it answers null.
  void resetCursor() {
    cursorBlock = first;
    cursorIndex = 0;
  }
  T *next() {
    while (cursorBlock) {
      if (cursorIndex < cursorBlock->used)
        return static_cast<T *>(cursorBlock->elements) + cursorIndex++;
      cursorBlock = cursorBlock->next;
      cursorIndex = 0;
    }
    return nullptr;
  }

  // Calls fn(element) for every element, in order, without touching the cursor.
  template <typename Fn> void forEach(Fn fn) {
    for (SequenceBlockHeader *block = first; block; block = block->next)
      for (int32_t i = 0; i < block->used; ++i)
        fn(static_cast<T *>(block->elements)[i]);
  }

  // Frees every block and empties the header.
  void clear() {
    SequenceBlockHeader *block = first;
    while (block) {
      SequenceBlockHeader *following = block->next;
      T *elements = static_cast<T *>(block->elements);
      for (int32_t i = 0; i < block->capacity; ++i)
        elements[i].~T();
      Allocator::deallocate(block->elements);
      Allocator::deallocate(block);
      block = following;
    }
    first = current = last = cursorBlock = nullptr;
    cursorIndex = 0;
    count = 0;
    bytesAllocated = 0;
  }

  int blockCount() const {
    int n = 0;
    for (SequenceBlockHeader *block = first; block; block = block->next)
      ++n;
    return n;
  }

  SequenceBlockHeader *first = nullptr;
  SequenceBlockHeader *current = nullptr;
  SequenceBlockHeader *cursorBlock = nullptr;
  int32_t cursorIndex = 0;
  int32_t count = 0;
  int32_t blockSize = BlockSize;
  int64_t bytesAllocated = 0;

private:
  SequenceBlockHeader *newBlock() {
    void *header = Allocator::allocate(sizeof(SequenceBlockHeader));
    void *elements = Allocator::allocate(sizeof(T) * BlockSize);
    if (!header || !elements) {
      Allocator::deallocate(header);
      Allocator::deallocate(elements);
      throw ExceptionMsg("[_SequenceBlock] Could not allocate memory");
    }
    T *typed = static_cast<T *>(elements);
    for (int i = 0; i < BlockSize; ++i)
      new (&typed[i]) T();
    SequenceBlockHeader *block = static_cast<SequenceBlockHeader *>(header);
    block->next = nullptr;
    block->previous = nullptr;
    block->used = 0;
    block->capacity = BlockSize;
    block->elements = elements;
    bytesAllocated += static_cast<int64_t>(BlockSize) * static_cast<int64_t>(sizeof(T)) + 32;
    return block;
  }

  SequenceBlockHeader *last = nullptr;
};

// First-in first-out queue of commands over a block sequence of nodes; popped nodes are kept on
// a free list and reused. Not thread-safe: the owner guards it with its own lock (the section
// held here is never entered).
class CommandQueue {
public:
  struct Node {
    int32_t command = 0;
    Node *next = nullptr;
  };

  void push(int32_t command);
  // False when the queue is empty.
  bool pop(int32_t *command);
  int32_t size() const { return count; }
  // Nodes ever taken from the node sequence.
  int32_t nodesAllocated() const { return nodes.count; }

private:
  SequenceST<Node, 100> nodes;
  Node *freeList = nullptr;
  Node *front = nullptr;
  Node *back = nullptr;
  int32_t count = 0;
  CriticalSection section;
};

// Names the calling thread for an attached debugger. The naming exception is raised only when a
// debugger is present, and a vectored handler swallows it should the debugger pass it on, so the
// call always returns normally. A null or empty name does nothing.
void setDebuggerThreadName(const char *name);
// Raises the naming exception whether or not a debugger is present (the handler of
// setDebuggerThreadName is installed first).
void raiseThreadNameException(const char *name);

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
