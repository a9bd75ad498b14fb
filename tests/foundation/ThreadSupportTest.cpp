/*
 * Checks the small parts the thread code is built on, each with its own short test. Where a result
 * could pass by accident, the test looks at addresses, allocation counts or reference counts
 * rather than at values alone. A second thread appears only in the lock test, because holding a
 * section can be noticed only from another thread. The tracker tests follow tag entries from the
 * manager's own table to a parent or into a table of the caller, and they depend on which tracker
 * is registered for the current thread.
 */
#include "foundation/BlockSequence.h"
#include "foundation/CriticalSection.h"
#include "foundation/ExceptionMsg.h"
#include "foundation/MemoryTracker.h"
#include "foundation/ThreadNames.h"

#include "foundation/ThreadManager.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace KUtils;

TEST(ExceptionMsg, CutsLongMessageAndCopiesWhole) {
  std::string longText(2000, 'x');
  // The message has room for 1023 characters and the terminator; the rest of the 2000 is dropped.
  ExceptionMsg error("%s", longText.c_str());
  EXPECT_EQ(strlen(error.getMessage()), 1023u);
  EXPECT_EQ(std::string(error.getMessage()), longText.substr(0, 1023));

  ExceptionMsg formatted("[%s] %d", "where", 42);
  ExceptionMsg copy(formatted);
  EXPECT_STREQ(copy.getMessage(), "[where] 42");
}

namespace {

// Borrows both members, so the section and the event have to outlive the thread that receives the
// probe.
struct SectionProbe {
  CriticalSection *section;
  HANDLE entered;
};

// Signals only after it has the section, so a set event proves that the section was free. The
// check needs another thread, since a Windows critical section lets its owner enter again.
DWORD WINAPI enterFromOtherThread(void *argument) {
  SectionProbe *probe = static_cast<SectionProbe *>(argument);
  CriticalSectionLock lock(probe->section);
  SetEvent(probe->entered);
  return 0;
}

} // namespace

TEST(CriticalSectionLock, LeavesWhenScopeIsLeftByException) {
  CriticalSection section;
  try {
    CriticalSectionLock lock(&section);
    throw ExceptionMsg("leaving");
  } catch (const ExceptionMsg &) {
  }
  UniqueHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SectionProbe probe = {&section, entered.get()};
  UniqueHandle thread(CreateThread(nullptr, 0, enterFromOtherThread, &probe, 0, nullptr));
  ASSERT_TRUE(thread.valid());
  // A section still held by this thread would keep the other one waiting.
  EXPECT_EQ(WaitForSingleObject(probe.entered, 10000), WAIT_OBJECT_0);
  WaitForSingleObject(thread.get(), 10000);
}

// 25 elements in blocks of ten fill two blocks and half of a third.
TEST(SequenceST, BlocksOfTenKeepElementsInPlace) {
  SequenceST<int, 10> sequence;
  std::vector<int *> addresses;
  for (int i = 0; i < 25; ++i)
    addresses.push_back(sequence.append(i));
  EXPECT_EQ(sequence.count, 25);
  EXPECT_EQ(sequence.blockCount(), 3);
  // Each block counts its ten elements plus 32 bytes: with four-byte integers 72 per block and 216
  // for the three.
  EXPECT_EQ(sequence.bytesAllocated, 3 * (10 * static_cast<int64_t>(sizeof(int)) + 32));
  ASSERT_NE(sequence.first, nullptr);
  EXPECT_EQ(sequence.first->used, 10);
  EXPECT_EQ(sequence.first->next->used, 10);
  EXPECT_EQ(sequence.first->next->next->used, 5);
  EXPECT_EQ(sequence.first->next->next->next, nullptr);
  // Growth adds a block and never moves elements, so pointers handed out by append stay valid
  // until clear.
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(*addresses[i], i);

  // The walk starts from the cursor, so it has to be reset first; next then returns the elements
  // in the order they were appended, and null at the end.
  sequence.resetCursor();
  int expected = 0;
  while (int *element = sequence.next()) {
    EXPECT_EQ(element, addresses[expected]);
    ++expected;
  }
  EXPECT_EQ(expected, 25);

  sequence.clear();
  EXPECT_EQ(sequence.count, 0);
  EXPECT_EQ(sequence.bytesAllocated, 0);
  sequence.resetCursor();
  EXPECT_EQ(sequence.next(), nullptr);

  SequenceST<int, 10> empty;
  empty.resetCursor();
  EXPECT_EQ(empty.next(), nullptr);
}

namespace {
// Stands in for exhausted memory: each request gets null.
struct FailingAllocator {
  static void *allocate(size_t) { return nullptr; }
  static void deallocate(void *) {}
};
} // namespace

TEST(SequenceST, ThrowsWhenNoBlockCanBeHad) {
  SequenceST<int, 10, 0, FailingAllocator> sequence;
  try {
    sequence.append(1);
    FAIL() << "no exception";
  } catch (const ExceptionMsg &error) {
    EXPECT_STREQ(error.getMessage(), "[_SequenceBlock] Could not allocate memory");
  }
  // The failed append leaves the sequence empty, with no half-added element counted.
  EXPECT_EQ(sequence.count, 0);
}

TEST(CommandQueue, FirstInFirstOutAndReusesPoppedNodes) {
  CommandQueue queue;
  int32_t command = 0;
  EXPECT_FALSE(queue.pop(&command));
  queue.push(4096);
  queue.push(4098);
  queue.push(4097);
  ASSERT_TRUE(queue.pop(&command));
  EXPECT_EQ(command, 4096);
  ASSERT_TRUE(queue.pop(&command));
  EXPECT_EQ(command, 4098);
  queue.push(1);
  queue.push(2);
  // The first three pushes made three nodes and two pops freed two of them, so the two later
  // pushes needed no new one.
  EXPECT_EQ(queue.nodesAllocated(), 3); // the two popped nodes came back
  EXPECT_EQ(queue.size(), 3);
  int32_t order[3];
  for (int32_t &value : order)
    ASSERT_TRUE(queue.pop(&value));
  EXPECT_EQ(order[0], 4097);
  EXPECT_EQ(order[1], 1);
  EXPECT_EQ(order[2], 2);
  EXPECT_FALSE(queue.pop(&command));
}

TEST(ThreadName, NamingNeverEndsTheProcess) {
  // With a debugger attached, the naming exception would go to the debugger first, and the test
  // would prove nothing.
  ASSERT_FALSE(IsDebuggerPresent());
  setDebuggerThreadName("without debugger");
  setDebuggerThreadName(nullptr);
  // The exception itself, as a debugger that passes it on would leave it, is swallowed.
  raiseThreadNameException("raised anyway");
  SUCCEED();
}

TEST(TagTable, PutSharesTextsAndReplacesEqualKeys) {
  TagTable source;
  TagTable target;
  SharedString one("one");
  source.put(1, one);
  source.put(2, SharedString("two"));
  // Putting key 1 again replaces its text and drops the table's reference to the old one. That is
  // why the count stays at 2 and `one` is its text's sole holder at the end.
  source.put(1, SharedString("uno"));
  EXPECT_EQ(source.count, 2u);
  source.putAllInto(target);
  EXPECT_EQ(target.count, 2u);
  std::vector<std::string> texts;
  // bucketCount serves as the end mark. The walk follows the buckets and not the order of
  // insertion, so the texts are sorted before they are compared.
  for (uint32_t i = target.first(); i != target.bucketCount; i = target.next(i))
    texts.push_back(std::to_string(target.buckets[i].key) + "=" + target.buckets[i].value.c_str());
  std::sort(texts.begin(), texts.end());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "1=uno");
  EXPECT_EQ(texts[1], "2=two");
  EXPECT_EQ(one.refCount(), 1);
  target.clear();
  EXPECT_EQ(target.count, 0u);
}

namespace {

// Counts calls and adds up the entries of each table it receives, so one call with two entries can
// be told from two calls with one.
struct RecordingParent : MemoryTrackerParent {
  std::vector<void *> registered;
  int unregistered = 0;
  int received = 0;
  uint32_t receivedCount = 0;
  void registerChild(void *child) override { registered.push_back(child); }
  void unregisterChild(void *) override { ++unregistered; }
  void receiveTracked(const TagTable &table) override {
    ++received;
    receivedCount += table.count;
  }
};

} // namespace

// The first collect returns 1 and a second finds nothing new. As long as the tracker is not
// registered for this thread, resetTracked returns 0 and keeps the count; once registered, it
// returns the 1 and clears it.
TEST(MemoryTracker, NewManagerCollectsOnceAndIsNotTrackedHere) {
  WinThreadManager *manager = createThreadManager();
  ASSERT_NE(manager, nullptr);
  ThreadManagerTracker *tracker = manager->getMemoryTracker();
  ASSERT_NE(tracker, nullptr);
  EXPECT_FALSE(tracker->isTrackedHere());
  EXPECT_EQ(tracker->resetTracked(), 0);
  EXPECT_EQ(tracker->collectTracked(), 1);
  EXPECT_EQ(tracker->getTrackedCount(), 1);
  EXPECT_EQ(tracker->collectTracked(), 0);
  EXPECT_FALSE(tracker->isTrackedHere());
  EXPECT_EQ(tracker->resetTracked(), 0);

  // Only a tracker registered for this thread counts as tracked here.
  setThreadTracker(static_cast<void *>(tracker));
  EXPECT_TRUE(tracker->isTrackedHere());
  EXPECT_EQ(tracker->resetTracked(), 1);
  EXPECT_EQ(tracker->getTrackedCount(), 0);
  // Unregistered before the delete, so that the thread does not keep a pointer to a destroyed
  // tracker.
  setThreadTracker(nullptr);
  delete manager;
}

TEST(MemoryTracker, ParentReceivesCollectedEntries) {
  // Declared before the manager because the manager's destructor still calls it to unregister.
  RecordingParent parent;
  {
    WinThreadManager manager(&parent);
    ASSERT_EQ(parent.registered.size(), 1u);
    manager.mainTagData.table.put(7, SharedString("seven"));
    manager.mainTagData.table.put(8, SharedString("eight"));
    EXPECT_EQ(manager.collectTracked(), 1);
    EXPECT_EQ(parent.received, 1);
    EXPECT_EQ(parent.receivedCount, 2u);
    // Collected entries pass on to the parent, so neither the manager's own table nor the
    // collected one keeps them.
    EXPECT_EQ(manager.mainTagData.table.count, 0u);
    EXPECT_EQ(manager.collectedTable.count, 0u);

    TagTable released;
    manager.mainTagData.table.put(9, SharedString("nine"));
    // Hands the remaining entry to a table of the caller; the parent is not needed for that.
    manager.releaseTracked(released);
    EXPECT_EQ(released.count, 1u);
  }
  EXPECT_EQ(parent.unregistered, 1);
}
