/*
 * Runs jobs and procedures on a pool of Windows threads that are reused. runAndWait splits a job
 * into shares, claims or starts a worker for each, fills in its record and pushes a command;
 * workerThreadMain pops it, runs the share and counts down the job slot, on which the caller
 * waits. startOnThread sends a single procedure the same way but does not wait. managerSection
 * guards claiming workers and slots, a worker's queueLock guards its command queue and its link to
 * the manager, and its state changes hands by interlocked operations. terminateThreads ends the
 * workers and must come before the TLS index is freed.
 */
#include "foundation/ThreadManager.h"

#include "foundation/ErrorChain.h"
#include "foundation/ThreadNames.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <process.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace KUtils {

namespace {

using GetLogicalProcessorInformationExFn = BOOL(WINAPI *)(LOGICAL_PROCESSOR_RELATIONSHIP,
                                                          PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD);
using GetNumaHighestNodeNumberFn = BOOL(WINAPI *)(PULONG);
using GetNumaNodeProcessorMaskFn = BOOL(WINAPI *)(UCHAR, PULONGLONG);
using SetThreadGroupAffinityFn = BOOL(WINAPI *)(HANDLE, const GROUP_AFFINITY *, PGROUP_AFFINITY);

// Looked up at run time, so the program also loads where kernel32 lacks the function; the callers
// then get null and take another way.
void *kernel32Entry(const char *name) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  return kernel32 ? reinterpret_cast<void *>(GetProcAddress(kernel32, name)) : nullptr;
}

int bitCount(uint64_t mask) { return __builtin_popcountll(mask); }

// The NUMA-node records of the system; false when the query fails. Records differ in size when
// a node spans several groups, so each is stepped over by its own Size.
template <typename Fn> bool forEachNumaRecord(GetLogicalProcessorInformationExFn query, Fn fn) {
  if (!query)
    return false;
  // The first query has no buffer and only reports the size needed; the second fills a buffer of
  // that size.
  DWORD length = 0;
  query(RelationNumaNode, nullptr, &length);
  if (length == 0)
    return false;
  char *buffer = static_cast<char *>(malloc(length));
  if (!buffer)
    return false;
  bool ok = query(RelationNumaNode, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer), &length) != 0;
  if (ok) {
    DWORD offset = 0;
    // The fixed part of a record must lie within the data before its Size is read. A Size of 0
    // would keep the loop in place, and one past the end would read outside the buffer, so both
    // stop it.
    while (offset + offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, NumaNode) <= length) {
      auto *record = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer + offset);
      if (record->Size == 0 || offset + record->Size > length)
        break;
      fn(record->NumaNode.GroupMask);
      offset += record->Size;
    }
  }
  free(buffer);
  return ok;
}

// The line goes through "%s" so that a percent sign in it is not taken as a format.
void defaultSink(void *, const char *line) { debugPrint("%s", line); }

void writeLine(DiagnosticSink sink, void *context, const char *format, ...) __attribute__((format(printf, 3, 4)));
void writeLine(DiagnosticSink sink, void *context, const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  (sink ? sink : defaultSink)(context, text);
}

// A record has two references, the manager's list and its thread. Whichever is dropped last closes
// the wake event and deletes the record.
void releaseThreadData(ThreadData *worker) {
  if (InterlockedDecrement(&worker->refCount) != 0)
    return;
  worker->job = nullptr;
  worker->procedure = nullptr;
  // The records keep plain handles, so that their header stays free of Win32; an owner closes them.
  UniqueHandle(worker->wakeEvent).reset();
  worker->wakeEvent = nullptr;
  delete worker;
}

// Drops the reference that the worker's thread holds, once, whoever calls first.
void releaseThreadReference(ThreadData *worker) {
  if (InterlockedExchange(&worker->threadReference, 0) == 1)
    releaseThreadData(worker);
}

} // namespace

struct WorkerAccess {
  static void mergeTags(WinThreadManager *manager, ThreadData *worker) { manager->mergeWorkerTags(worker->tagData); }
};

namespace {

// Body of each pool thread: sleeps on the wake event, takes commands from the queue and runs them
// until told to quit. It then merges its tag data into the manager, reports itself finished and
// drops its own reference.
unsigned __stdcall workerThreadMain(void *argument) {
  ThreadData *worker = static_cast<ThreadData *>(argument);
  // Copied to locals because the last diagnostic is written after the reference is dropped, when
  // the record may be gone.
  DiagnosticSink sink = worker->sink;
  void *sinkContext = worker->sinkContext;
  // terminateThreads clears `manager` under the same lock, so a thread that starts after being let
  // go does not use the TLS index of a manager that is gone.
  worker->queueLock.enter();
  if (worker->manager)
    TlsSetValue(worker->tlsIndex, worker);
  worker->queueLock.leave();
  // A new worker goes to claimed, not idle, because the caller that started it is about to give it
  // work; as idle it could be claimed by someone else. Leaving the starting state also ends the
  // wait in acquireWorker.
  InterlockedCompareExchange(&worker->state, kWorkerClaimed, kWorkerStarting);

  for (;;) {
    int32_t command = 0;
    worker->queueLock.enter();
    bool have = worker->commandQueue.pop(&command);
    if (!have)
      ResetEvent(worker->wakeEvent); // a push after this signals again: no wake-up is lost
    worker->queueLock.leave();
    if (!have) {
      // A wake-up may find an empty queue, since pushCommand signals after leaving the lock. The
      // loop simply looks again.
      WaitForSingleObject(worker->wakeEvent, INFINITE);
      continue;
    }
    if (command == kCommandQuit)
      break;
    if (command == kCommandRunJob) {
      InterlockedExchange(&worker->state, kWorkerBusy);
      worker->hadJob = true;
      // A result other than 0 means that the job was cancelled or has failed. The share is then
      // skipped but still counted below, so the waiting caller is released.
      if (*static_cast<volatile int32_t *>(worker->resultWord) == 0) {
        setDebuggerThreadName(worker->job->getName());
        int32_t localProgress = 0;
        worker->job->run(worker->resultWord, worker->progress ? worker->progress : &localProgress, worker->threadIndex,
                         worker->threadCount);
      }
      // The progress counters belong to runAndWait, which may return as soon as the slot's counter
      // reaches 0. The pointer is therefore cleared before the countdown, and the job is not
      // touched after it.
      worker->progress = nullptr;
      JobSlot *slot = worker->jobSlot;
      if (InterlockedDecrement(&slot->counter) == 0)
        SetEvent(slot->doneEvent);
      // Comes last, because from here on acquireWorker may claim this worker and its fields may be
      // overwritten.
      InterlockedExchange(&worker->state, kWorkerIdle);
    } else if (command == kCommandRunProcedure) {
      InterlockedExchange(&worker->state, kWorkerBusy);
      setDebuggerThreadName(worker->procedure->getName());
      worker->procedure->run(worker->userData);
      InterlockedExchange(&worker->state, kWorkerIdle);
    }
  }

  writeLine(sink, sinkContext, "[WinThreadManager] Terminating thread %i\n", worker->threadIndex);
  // The manager may be gone once the state reads finished, so its tables are merged first, and
  // only while it still holds on to this worker.
  worker->queueLock.enter();
  if (worker->manager && worker->hadJob)
    WorkerAccess::mergeTags(worker->manager, worker);
  worker->queueLock.leave();
  // From here terminateThreads may drop the list's reference; the thread's own reference keeps the
  // record alive until the next line.
  InterlockedExchange(&worker->state, kWorkerFinished);
  releaseThreadReference(worker);
  writeLine(sink, sinkContext, "[WinThreadManager] Thread is terminating\n");
  return 0;
}

} // namespace

// Copies the nodes and gives each the running total of processors. Masks 0x0F, 0 and 0xF0 get
// totals 4, 4 and 8, with 2 non-empty nodes and 8 processors. Without nodes the count becomes 0,
// which differs from the -1 that makes runAndWait look the nodes up.
void fillProcessorNodeTable(ProcessorNodeTable &table, const ProcessorNode *nodes, int count) {
  table.nodes.resize(0);
  table.nonEmptyNodes = 0;
  table.totalProcessors = 0;
  table.nodeCount = 0;
  if (count <= 0 || !nodes)
    return;
  table.nodes.resize(count);
  int running = 0;
  for (int i = 0; i < count; ++i) {
    ProcessorNode node = nodes[i];
    if (node.mask) {
      running += bitCount(node.mask);
      ++table.nonEmptyNodes;
    }
    node.cumulativeProcessors = running;
    table.nodes[i] = node;
  }
  table.totalProcessors = running;
  table.nodeCount = count;
}

// Fills node after node in proportion to its processors, then starts over. Two nodes with 2
// processors each have totals 2 and 4, so six shares go to nodes 0, 0, 1, 1, 0, 0. With fewer than
// two non-empty nodes each share gets -1, meaning no binding.
void planNodeBinding(const ProcessorNodeTable &table, int shareCount, int32_t *nodeOfShare) {
  bool bind = table.nonEmptyNodes > 1 && table.nodes.count > 0 && table.totalProcessors > 0;
  int b = 0;
  int k = 0;
  int last = table.nodes.count - 1;
  for (int share = 0; share < shareCount; ++share) {
    if (!bind) {
      nodeOfShare[share] = -1;
      continue;
    }
    // An empty node has the same total as the one before it and is passed over. The bound keeps k
    // on the last node when totalProcessors is larger than the last running total.
    while (k < last && b >= table.nodes[k].cumulativeProcessors)
      ++k;
    nodeOfShare[share] = k;
    if (++b >= table.totalProcessors) {
      b = 0;
      k = 0;
    }
  }
}

// Enabled when the variable is unset; a value that atoi reads as 0, such as "0" or "off", disables
// it.
bool isThreadAffinityEnabled() {
  const char *value = getenv("KESH_USE_THREAD_AFFINITY");
  return !value || atoi(value) != 0;
}

// A positive number in the environment wins. Next comes the sum over the NUMA records, which can
// span processor groups, while GetSystemInfo reports the current group alone and is the fallback.
int32_t computeDefaultThreadCount() {
  if (const char *value = getenv("KESH_NUM_THREADS")) {
    int count = atoi(value);
    if (count > 0)
      return count;
  }
  if (isThreadAffinityEnabled()) {
    auto query =
        reinterpret_cast<GetLogicalProcessorInformationExFn>(kernel32Entry("GetLogicalProcessorInformationEx"));
    int count = 0;
    if (forEachNumaRecord(query, [&count](const GROUP_AFFINITY &mask) { count += bitCount(mask.Mask); }) && count > 0)
      return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int32_t>(info.dwNumberOfProcessors);
}

// Limits the default to the processors that the process may use: 16 threads with an affinity mask
// of 0xFF give 8. Windows reports a zero mask for a process spread over several groups, and the
// default then stands.
int32_t getRunnableThreadCount() {
  DWORD_PTR process = 0, system = 0;
  const int32_t count = getDefaultThreadCount();
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
    return count;
  return std::min<int32_t>(count, bitCount(process));
}

// Computed on the first call and kept, so later changes to the environment have no effect.
int32_t getDefaultThreadCount() {
  static const int32_t count = computeDefaultThreadCount();
  return count;
}

WinThreadManager::WinThreadManager(MemoryTrackerParent *trackerParent) : ThreadManagerTracker(trackerParent) {
  workers = &workerList;
  managerLock = &managerSection;
  tlsIndex = TlsAlloc();
  diagnostic("[WinThreadManager] Constructor.\n");
  lowPriority = 0;
  stackSize = 0;
  // The entry points are looked up only with affinity enabled; the functions that use them test
  // the pointers first.
  if (isThreadAffinityEnabled()) {
    getNumaHighestNodeNumber = kernel32Entry("GetNumaHighestNodeNumber");
    getNumaNodeProcessorMask = kernel32Entry("GetNumaNodeProcessorMask");
    getLogicalProcessorInformationEx = kernel32Entry("GetLogicalProcessorInformationEx");
    setThreadGroupAffinity = kernel32Entry("SetThreadGroupAffinity");
  }
}

WinThreadManager::~WinThreadManager() {
  diagnostic("[WinThreadManager] Destructor.\n");
  resetTracked();
  // The workers must end, or be cut off from this manager, before the TLS index they use is freed.
  terminateThreads(false);
  if (tlsIndex != TLS_OUT_OF_INDEXES)
    TlsFree(tlsIndex);
}

void WinThreadManager::diagnostic(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  (sink_ ? sink_ : defaultSink)(sinkContext_, text);
}

// A worker copies the sink when it is created, so a later change reaches the manager's own
// messages and new workers but not existing ones. The context must stay valid as long as such
// workers run.
void WinThreadManager::setDiagnosticSink(DiagnosticSink sink, void *context) {
  sink_ = sink;
  sinkContext_ = context;
}

// Replaces the system's table. Since the node count is no longer -1, runAndWait does not look the
// nodes up, and a count of 0 turns binding off.
void WinThreadManager::setProcessorNodes(const ProcessorNode *nodes, int count) {
  fillProcessorNodeTable(nodeTable, nodes, count);
}

int32_t WinThreadManager::workerCount() {
  CriticalSectionLock lock(&managerSection);
  return workerList.count;
}

// Returns -1 for an index outside the list. The state is a snapshot and may have changed by the
// time the caller reads it.
int32_t WinThreadManager::workerState(int32_t index) {
  CriticalSectionLock lock(&managerSection);
  int32_t i = 0;
  int32_t state = -1;
  workerList.forEach([&](ThreadData *worker) {
    if (i++ == index)
      state = worker->state;
  });
  return state;
}

// Returns 0 for an index outside the list and for a worker without a thread handle.
uint32_t WinThreadManager::workerThreadId(int32_t index) {
  CriticalSectionLock lock(&managerSection);
  int32_t i = 0;
  uint32_t id = 0;
  workerList.forEach([&](ThreadData *worker) {
    if (i++ == index && worker->thread)
      id = GetThreadId(worker->thread);
  });
  return id;
}

// The command is queued before the event is set. The worker either pops it or has already reset
// the event under the lock, in which case this signal wakes it.
void WinThreadManager::pushCommand(ThreadData *worker, int32_t command) {
  worker->queueLock.enter();
  worker->commandQueue.push(command);
  worker->queueLock.leave();
  SetEvent(worker->wakeEvent);
}

// Claims an idle worker or starts a new one. The result is reserved for the caller, who fills in
// its fields and then pushes a command; it becomes idle again after running that command. Null
// means that the thread could not be started.
ThreadData *WinThreadManager::acquireWorker(ThreadJobMonitor *monitor, bool *started) {
  *started = true;
  ThreadData *worker = nullptr;
  {
    CriticalSectionLock lock(&managerSection);
    workerList.forEach([&worker](ThreadData *candidate) {
      // The test of `worker` comes first, so that after one success no further idle worker is
      // claimed. The exchange succeeds for just one claimant.
      if (!worker && InterlockedCompareExchange(&candidate->state, kWorkerClaimed, kWorkerIdle) == kWorkerIdle)
        worker = candidate;
    });
    if (worker)
      return worker;
    worker = new ThreadData;
    worker->wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    worker->manager = this;
    worker->tlsIndex = tlsIndex;
    worker->sink = sink_;
    worker->sinkContext = sinkContext_;
    // The thread's reference is taken here, before the thread exists, so that the record
    // outlives a manager that lets go of it before the thread first runs.
    worker->refCount = 2;
    worker->threadReference = 1;
    workerList.append(worker);
    worker->state = kWorkerStarting;
  }
  // _beginthreadex, unlike _beginthread, leaves the handle open until the manager closes it, so
  // waits and kills never reach a handle that the system has reused.
  uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stackSize), workerThreadMain, worker, 0, nullptr);
  // The record stays in the list as finished, a state that is not claimed again, and the list's
  // reference is dropped in terminateThreads. The reference meant for the thread is dropped here,
  // as no thread will do it.
  if (thread == 0) {
    worker->thread = nullptr;
    releaseThreadReference(worker);
    InterlockedExchange(&worker->state, kWorkerFinished);
    *started = false;
    return nullptr;
  }
  worker->thread = reinterpret_cast<void *>(thread);
  // Keeps the caller's windows responsive until the new thread has left its starting state.
  if (monitor && monitor->wantsMessagePump()) {
    while (worker->state == kWorkerStarting) {
      monitor->pumpMessages();
      Sleep(1);
    }
  }
  return worker;
}

// Brings a reused worker into the state its next task needs. Once a worker has been changed,
// asStarted stays false and the settings are made anew for each task, since an earlier one may
// have left another priority or node binding behind.
void WinThreadManager::applyPriorityAndProcessMask(ThreadData *worker, bool processMask) {
  // A worker that is to run as it started needs no call; under Wine each is a trip to the server.
  if (worker->asStarted && !lowPriority && processMask)
    return;
  worker->asStarted = false;
  SetThreadPriority(worker->thread, lowPriority ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL);
  if (!processMask)
    return;
  DWORD_PTR processAffinity = 0;
  DWORD_PTR systemAffinity = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processAffinity, &systemAffinity))
    SetThreadAffinityMask(worker->thread, processAffinity);
}

// Returns as soon as the command is queued: 0 on success, -1 without a thread. The procedure and
// its user data must therefore outlive the run.
int32_t WinThreadManager::startOnThread(ThreadProcedure *procedure, void *userData, int32_t threadIndex) {
  bool started = false;
  ThreadData *worker = acquireWorker(nullptr, &started);
  if (!worker)
    return -1;
  // The fields are set before the command is pushed; the worker reads them after popping it, and
  // the queue lock makes the writes visible.
  worker->procedure = procedure;
  worker->userData = userData;
  worker->threadCount = 1;
  worker->job = nullptr;
  worker->resultWord = nullptr;
  worker->progress = nullptr;
  worker->jobSlot = nullptr;
  worker->threadIndex = threadIndex;
  applyPriorityAndProcessMask(worker, true);
  pushCommand(worker, kCommandRunProcedure);
  return 0;
}

void WinThreadManager::bindThreadToNode(void *thread, const ProcessorNode &node) {
  // The group call can place a thread on processors of another group. The plain mask in the other
  // branch covers just the group the thread is in.
  if (setThreadGroupAffinity) {
    GROUP_AFFINITY affinity = {};
    affinity.Mask = static_cast<KAFFINITY>(node.mask);
    affinity.Group = node.group;
    reinterpret_cast<SetThreadGroupAffinityFn>(setThreadGroupAffinity)(thread, &affinity, nullptr);
  } else {
    SetThreadAffinityMask(thread, static_cast<DWORD_PTR>(node.mask));
  }
}

// Tries the group-aware query first, then the older NUMA calls. The table is emptied at the start,
// so its count leaves -1 and a failed lookup is not repeated for every job.
void WinThreadManager::lookUpProcessorNodes() {
  fillProcessorNodeTable(nodeTable, nullptr, 0);
  if (getLogicalProcessorInformationEx && setThreadGroupAffinity) {
    DynArray<ProcessorNode> found;
    bool ok = forEachNumaRecord(reinterpret_cast<GetLogicalProcessorInformationExFn>(getLogicalProcessorInformationEx),
                                [&found](const GROUP_AFFINITY &mask) {
                                  ProcessorNode node;
                                  node.group = mask.Group;
                                  node.mask = mask.Mask;
                                  found.append(node);
                                });
    if (ok && found.count > 0) {
      fillProcessorNodeTable(nodeTable, found.items, found.count);
      return;
    }
  }
  if (getNumaHighestNodeNumber && getNumaNodeProcessorMask) {
    ULONG highest = 0;
    DWORD_PTR processAffinity = 0;
    DWORD_PTR systemAffinity = 0;
    // A highest node number of 0 means a single node, where binding would gain nothing.
    if (!reinterpret_cast<GetNumaHighestNodeNumberFn>(getNumaHighestNodeNumber)(&highest) || highest == 0 ||
        !GetProcessAffinityMask(GetCurrentProcess(), &processAffinity, &systemAffinity))
      return;
    DynArray<ProcessorNode> found;
    found.resize(static_cast<int>(highest) + 1);
    for (ULONG i = 0; i <= highest; ++i) {
      ULONGLONG mask = 0;
      if (!reinterpret_cast<GetNumaNodeProcessorMaskFn>(getNumaNodeProcessorMask)(static_cast<UCHAR>(i), &mask))
        return; // table stays empty: no binding
      // Processors that the process may not use are taken out; a node left without processors gets
      // no shares as long as another node follows it.
      found[static_cast<int>(i)].mask = mask & processAffinity;
    }
    fillProcessorNodeTable(nodeTable, found.items, found.count);
    // Makes one round of planNodeBinding as long as the process has processors. Shares beyond
    // those covered by the node masks go to the last node.
    nodeTable.totalProcessors = bitCount(processAffinity);
  }
}

// Runs the job in n shares and blocks until all are counted down, pumping messages, reporting
// progress and polling for cancellation meanwhile. A thread count of 0 means the default and a
// negative one no shares. Returns the job's result, which stays 0 unless a share, a failed start
// or the monitor sets it.
int32_t WinThreadManager::runAndWait(int32_t threadCount, ThreadJob *job, ThreadJobMonitor *monitor,
                                     bool reportProgress) {
  int32_t n = threadCount == 0 ? getDefaultThreadCount() : threadCount;
  if (n < 0)
    n = 0;
  // long has 32 bits on Windows, so the interlocked functions can work on the result word
  // directly.
  volatile long *result = reinterpret_cast<volatile long *>(&job->result);
  InterlockedExchange(result, 0);
  job->progressBase = 0;
  if (monitor) {
    monitor->log(0, 30000, "Setting up %i thread(s)\n", n);
    monitor->begin();
  }
  if (nodeTable.nodeCount == -1)
    lookUpProcessorNodes();

  // One progress counter for each share, written by its worker and summed below. They may live in
  // this frame because the wait does not end before the last share has been counted.
  DynArray<int32_t> counters;
  bool withProgress = reportProgress && monitor;
  if (withProgress)
    counters.resize(n, true);
  DynArray<int32_t> plan;
  plan.resize(n, true);
  planNodeBinding(nodeTable, n, plan.items);

  JobSlot *slot = nullptr;
  {
    CriticalSectionLock lock(&managerSection);
    jobSlots.forEach([&slot](JobSlot &candidate) {
      if (!slot && candidate.inUse == 0)
        slot = &candidate;
    });
    if (!slot)
      slot = jobSlots.append();
    // Marks the slot as taken under the lock, so that jobs started from several threads get
    // different slots.
    slot->inUse = 1;
    if (slot->counter < 1) {
      if (!slot->doneEvent)
        slot->doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      // The full count is set before any worker gets a command; counting up while starting them
      // would let a quick first share reach 0 and end the wait early.
      InterlockedExchange(&slot->counter, n);
      ResetEvent(slot->doneEvent);
    }
  }

  for (int32_t i = 0; i < n; ++i) {
    bool started = false;
    ThreadData *worker = acquireWorker(monitor, &started);
    if (!worker) {
      // No thread for this share: it is counted as done, and the job as failed.
      InterlockedCompareExchange(result, -1, 0);
      if (InterlockedDecrement(&slot->counter) == 0)
        SetEvent(slot->doneEvent);
      continue;
    }
    // Cleared because terminateThreads asks the procedure for a name before it asks the job.
    worker->procedure = nullptr;
    worker->job = job;
    worker->resultWord = &job->result;
    worker->progress = withProgress ? &counters[i] : nullptr;
    worker->jobSlot = slot;
    worker->threadCount = n;
    worker->threadIndex = i;
    applyPriorityAndProcessMask(worker, false);
    if (plan[i] >= 0)
      bindThreadToNode(worker->thread, nodeTable.nodes[plan[i]]);
    pushCommand(worker, kCommandRunJob);
  }

  // The counter decides; the event only wakes. A worker of an earlier job on this slot may
  // signal it late, after the slot was reset for this job.
  while (slot->counter > 0) {
    // The limit of 200 ms lets progress and cancellation be handled even when nothing signals.
    DWORD woke;
    if (monitor && monitor->wantsMessagePump())
      woke =
          MsgWaitForMultipleObjectsEx(1, &slot->doneEvent, 200, QS_ALLINPUT | QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
    else
      woke = WaitForSingleObject(slot->doneEvent, 200);
    if (slot->counter <= 0)
      break;
    if (woke == WAIT_OBJECT_0) {
      // The last worker may count down and signal just before this reset. That signal can be lost
      // without harm, since the loop condition reads the counter again before waiting.
      ResetEvent(slot->doneEvent);
      continue;
    }
    if (!monitor)
      continue;
    if (monitor->wantsMessagePump())
      monitor->pumpMessages();
    if (withProgress) {
      int32_t total = job->progressBase;
      for (int32_t i = 0; i < n; ++i)
        total += *static_cast<volatile int32_t *>(&counters[i]);
      monitor->reportProgress(total);
    }
    // A polled value other than 0 becomes the job's result. Shares that have not begun are then
    // skipped, and running ones can see it through the result pointer they were given. The loop
    // still waits for all of them.
    int32_t polled = monitor->pollResult();
    if (polled != 0)
      InterlockedExchange(result, polled);
  }

  {
    CriticalSectionLock lock(&managerSection);
    slot->inUse = 0;
  }
  if (monitor) {
    monitor->end();
    monitor->log(0, 30000, "Threads completed\n");
    if (monitor->wantsMessagePump())
      monitor->pumpMessages();
  }
  return *result;
}

// Gives the share number of the current task, not the position in the list. Since the TLS index
// belongs to one manager, a thread that is not one of its workers gets -1.
int32_t WinThreadManager::getCurrentThreadIndex() {
  if (tlsIndex == TLS_OUT_OF_INDEXES)
    return -1;
  ThreadData *worker = static_cast<ThreadData *>(TlsGetValue(tlsIndex));
  return worker ? worker->threadIndex : -1;
}

// Sends quit to every worker, waits up to 2 seconds for each and then drops the list's references.
// A worker that does not end is killed with `force`; otherwise it is cut off and left to finish by
// itself.
void WinThreadManager::terminateThreads(bool force) {
  diagnostic("[WinThreadManager] Terminating %i threads\n", workerList.count);
  if (parent) {
    TagTable gathered;
    releaseTracked(gathered);
    parent->receiveTracked(gathered);
  }
  // Without user32 this thread has no windows, so no worker can be waiting on a message to it.
  const bool pump = !force && GetModuleHandleW(L"user32.dll") != nullptr;
  // Every worker is told first, so that their ends overlap instead of following each other.
  workerList.forEach([this](ThreadData *worker) { pushCommand(worker, kCommandQuit); });
  workerList.forEach([this, force, pump](ThreadData *worker) {
    diagnostic("[WinThreadManager] Waiting for KGL thread to finish...\n");
    // Woken by the thread's end (or a message to handle) rather than polled: a poll costs a
    // scheduler tick for each worker.
    const DWORD sent = GetTickCount();
    // The unsigned difference stays right when GetTickCount wraps around. Because the time is
    // measured from `sent`, handled messages do not extend the limit.
    for (DWORD waited = 0; worker->state != kWorkerFinished && waited < 2000; waited = GetTickCount() - sent) {
      DWORD woke = WAIT_FAILED;
      if (worker->thread)
        woke = pump ? MsgWaitForMultipleObjects(1, &worker->thread, FALSE, 2000 - waited, QS_ALLINPUT)
                    : WaitForSingleObject(worker->thread, 2000 - waited);
      if (woke == WAIT_OBJECT_0)
        break; // the thread has returned
      // This value means that a message has arrived. A worker that sends a message to a window of
      // this thread blocks until it is handled, so without the pump it could not end.
      if (woke == WAIT_OBJECT_0 + 1 && pump) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&message);
          DispatchMessageA(&message);
        }
      } else if (woke == WAIT_FAILED) {
        // A failed wait returns at once, for example without a thread handle; the pause keeps the
        // loop from spinning while it polls the state.
        Sleep(1);
      }
    }
    if (worker->state == kWorkerFinished && worker->thread) {
      // The worker still writes its last diagnostic after saying finished; let it return.
      WaitForSingleObject(worker->thread, 2000);
    } else if (worker->state != kWorkerFinished) {
      const char *name = worker->procedure ? worker->procedure->getName() : nullptr;
      if (!name && worker->job)
        name = worker->job->getName();
      if (name)
        diagnostic("[WinThreadManager] Thread with name \"%s\" did not terminate for the timeout interval.\n", name);
      else
        diagnostic("[WinThreadManager] Thread did not terminate for the timeout interval.\n");
      if (force && worker->thread) {
        TerminateThread(worker->thread, static_cast<DWORD>(-1));
        // A killed thread cannot report its own end, so the state is set for it.
        InterlockedExchange(&worker->state, kWorkerFinished);
        // Once the kill has completed the dead thread's reference is dropped for it.
        if (WaitForSingleObject(worker->thread, 2000) == WAIT_OBJECT_0)
          releaseThreadReference(worker);
      } else {
        // Left running: from now on the worker must not reach this manager.
        worker->queueLock.enter();
        // The worker still has its quit command and its own reference. When its task ends it
        // leaves the loop, skips the merge and frees the record.
        worker->manager = nullptr;
        worker->queueLock.leave();
      }
    }
    UniqueHandle(worker->thread).reset();
    worker->thread = nullptr;
    // Drops the list's reference. The record goes now if the thread has dropped its own, otherwise
    // when the thread ends.
    releaseThreadData(worker);
  });
  workerList.clear();
  jobSlots.forEach([](JobSlot &slot) {
    UniqueHandle(slot.doneEvent).reset();
    slot.doneEvent = nullptr;
  });
  jobSlots.clear();
  diagnostic("[WinThreadManager] All threads terminated\n");
}

// Returns null when there is no memory for the manager. The caller owns the result, and deleting
// it ends the workers.
WinThreadManager *createThreadManager() { return new (std::nothrow) WinThreadManager(nullptr); }

} // namespace KUtils
