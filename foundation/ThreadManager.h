#pragma once

#include "foundation/BlockSequence.h"
#include "foundation/CriticalSection.h"
#include "foundation/DynArray.h"
#include "foundation/MemoryTracker.h"

#include <cstdint>

namespace KUtils {

// Work item run by a thread manager with start or startOnThread. The manager never deletes it.
class ThreadProcedure {
public:
  virtual ~ThreadProcedure() = default;
  virtual void run(void *userData) = 0;
  // Name of the worker thread for debuggers and diagnostics; null for none.
  virtual const char *getName() { return nullptr; }
};

// A job that runAndWait splits over several workers. `run` gets the job's result word, the
// progress counter of its share, the share index and the share count.
class ThreadJob {
public:
  virtual ~ThreadJob() = default;
  virtual void run(int32_t *result, int32_t *progress, int32_t threadIndex, int32_t threadCount) = 0;
  virtual const char *getName() { return nullptr; }

  int32_t progressBase = 0;
  int32_t result = 0;
};

// Watches a runAndWait on the waiting thread: progress, cancellation and message pumping.
class ThreadJobMonitor {
public:
  virtual ~ThreadJobMonitor() = default;
  virtual void reportProgress(int32_t total) = 0;
  // A non-zero answer is stored into the job's result.
  virtual int32_t pollResult() = 0;
  virtual bool wantsMessagePump() = 0;
  virtual void pumpMessages() = 0;
  virtual void log(int32_t level, int32_t code, const char *format, ...) = 0;
  virtual void begin() = 0;
  virtual void end() = 0;
};

struct ThreadData;
class WinThreadManager;
using WorkerSequence = SequenceST<ThreadData *, 10, 0, DefaultAllocator>;
using ThreadManagerTracker = MemoryTrackedDefaultImpl<ThreadData, 2, WorkerSequence>;

// Runs work on a pool of reused worker threads. It is destroyed as a WinThreadManager.
class ThreadManager {
public:
  // Ends every worker, waiting up to 2000 ms for each (pumping window messages unless force);
  // with force a worker still running is killed. The manager can take new work afterwards.
  virtual void terminateThreads(bool force) = 0;
  // Runs the job on threadCount workers (0: getDefaultThreadCount()) and returns its result once
  // every share has ended.
  virtual int32_t runAndWait(int32_t threadCount, ThreadJob *job, ThreadJobMonitor *monitor, bool reportProgress) = 0;
  virtual void setLowPriority(bool low) = 0;
  // Hands the procedure to an idle or new worker and returns at once: 0, or -1 when no thread
  // could be created (the procedure is then never run).
  virtual int32_t startOnThread(ThreadProcedure *procedure, void *userData, int32_t threadIndex) = 0;
  virtual int32_t start(ThreadProcedure *procedure, void *userData) = 0;
  virtual void setStackSize(int32_t bytes) = 0;
  // The index given with the work of the calling worker; -1 on any other thread.
  virtual int32_t getCurrentThreadIndex() = 0;
  virtual ThreadManagerTracker *getMemoryTracker() { return nullptr; }

protected:
  ~ThreadManager() = default;
};

// One NUMA node: its processor group, its processors in that group, and the processors of this
// node and all nodes before it in the table.
struct ProcessorNode {
  uint16_t group = 0;
  uint64_t mask = 0;
  int32_t cumulativeProcessors = 0;
};

// The nodes a manager spreads the shares of a job over.
struct ProcessorNodeTable {
  DynArray<ProcessorNode> nodes;
  int32_t nonEmptyNodes = 0;
  int32_t totalProcessors = 0;
  int32_t nodeCount = -1; // -1 until looked up
};

// Builds a table from node masks (nodes[i].cumulativeProcessors is recomputed).
void fillProcessorNodeTable(ProcessorNodeTable &table, const ProcessorNode *nodes, int count);
// The node of every share of one job: shares fill the nodes in table order, as many per node as
// it has processors, and wrap around after the last processor. Writes -1 for every share when
// no binding takes place (fewer than two non-empty nodes).
void planNodeBinding(const ProcessorNodeTable &table, int shareCount, int32_t *nodeOfShare);

// The process-wide default worker count: KESH_NUM_THREADS when it reads as a number above 0,
// else the processors of the NUMA nodes (unless affinity is off), else the system's processor
// count. Computed once.
int32_t getDefaultThreadCount();
// The same computation, from the current environment, without caching.
int32_t computeDefaultThreadCount();
// The default worker count, but no more than the processors that this process may run on (its
// affinity mask): workers past them only take turns.
int32_t getRunnableThreadCount();
// False when KESH_USE_THREAD_AFFINITY exists and reads (atoi) as 0.
bool isThreadAffinityEnabled();

// Where a manager's diagnostic lines go; debugPrint (the debugger output) by default.
using DiagnosticSink = void (*)(void *context, const char *line);

// Commands of a worker's queue.
enum : int32_t { kCommandRunJob = 4096, kCommandQuit = 4097, kCommandRunProcedure = 4098 };

// Worker states.
enum : int32_t { kWorkerIdle = 0, kWorkerBusy = 1, kWorkerFinished = 2, kWorkerClaimed = 3, kWorkerStarting = 4 };

struct JobSlot {
  volatile long counter = 0;
  void *doneEvent = nullptr;
  int32_t inUse = 0;
};

// One worker; 128-byte aligned so that records lie on separate cache lines.
struct alignas(128) ThreadData {
  TagData tagData;
  ThreadJob *job = nullptr;
  int32_t *resultWord = nullptr;
  int32_t *progress = nullptr;
  int32_t threadIndex = 0;
  volatile long state = kWorkerIdle;
  void *thread = nullptr; // from _beginthreadex; closed by the manager only
  JobSlot *jobSlot = nullptr;
  int32_t threadCount = 0;
  WinThreadManager *manager = nullptr; // cleared under queueLock when the manager lets go
  ThreadProcedure *procedure = nullptr;
  void *userData = nullptr;
  CommandQueue commandQueue;
  void *wakeEvent = nullptr;
  CriticalSection queueLock;
  volatile long refCount = 0;
  volatile long threadReference = 0; // 1 while the thread's reference is not dropped
  uint32_t tlsIndex = 0;
  bool hadJob = false;
  // Still at the priority and on the processors a thread starts with: normal, the process's.
  bool asStarted = true;
  DiagnosticSink sink = nullptr;
  void *sinkContext = nullptr;
};

class WinThreadManager : public ThreadManager, public ThreadManagerTracker {
public:
  explicit WinThreadManager(MemoryTrackerParent *trackerParent);
  WinThreadManager(const WinThreadManager &) = delete;
  WinThreadManager &operator=(const WinThreadManager &) = delete;
  virtual ~WinThreadManager();

  void terminateThreads(bool force) override;
  int32_t runAndWait(int32_t threadCount, ThreadJob *job, ThreadJobMonitor *monitor, bool reportProgress) override;
  void setLowPriority(bool low) override { lowPriority = low ? 1 : 0; }
  int32_t startOnThread(ThreadProcedure *procedure, void *userData, int32_t threadIndex) override;
  int32_t start(ThreadProcedure *procedure, void *userData) override { return startOnThread(procedure, userData, 0); }
  void setStackSize(int32_t bytes) override { stackSize = bytes; }
  int32_t getCurrentThreadIndex() override;
  ThreadManagerTracker *getMemoryTracker() override { return this; }

  // Uses these nodes instead of asking the system (for machines that Wine cannot show).
  void setProcessorNodes(const ProcessorNode *nodes, int count);
  const ProcessorNodeTable &processorNodes() const { return nodeTable; }
  // Diagnostics go to `sink` instead of the debugger output; workers made afterwards use it too.
  void setDiagnosticSink(DiagnosticSink sink, void *context);

  // Number of workers and the state of worker `index` (creation order; -1 outside).
  int32_t workerCount();
  int32_t workerState(int32_t index);
  // System thread id of worker `index`; 0 outside.
  uint32_t workerThreadId(int32_t index);

  // Entry points looked up in kernel32.dll; null when absent or when affinity is off.
  void *getNumaHighestNodeNumber = nullptr;
  void *getNumaNodeProcessorMask = nullptr;
  void *getLogicalProcessorInformationEx = nullptr;
  void *setThreadGroupAffinity = nullptr;

protected:
  // Binds a share's thread to one node of the table.
  virtual void bindThreadToNode(void *thread, const ProcessorNode &node);

private:
  friend struct WorkerAccess;
  ThreadData *acquireWorker(ThreadJobMonitor *monitor, bool *started);
  void applyPriorityAndProcessMask(ThreadData *worker, bool processMask);
  void lookUpProcessorNodes();
  void pushCommand(ThreadData *worker, int32_t command);
  void diagnostic(const char *format, ...) __attribute__((format(printf, 2, 3)));

  ProcessorNodeTable nodeTable;
  WorkerSequence workerList;
  SequenceST<JobSlot, 10> jobSlots;
  CriticalSection managerSection{0}; // no spin count
  int32_t lowPriority = 0;
  int32_t stackSize = 0;
  uint32_t tlsIndex = 0;
  DiagnosticSink sink_ = nullptr;
  void *sinkContext_ = nullptr;
};

// A new manager without tracker parent, owned by the caller; null when memory runs out.
WinThreadManager *createThreadManager();

} // namespace KUtils
