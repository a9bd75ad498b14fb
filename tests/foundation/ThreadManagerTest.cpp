/*
 * Runs the Windows thread manager with real threads and checks where work runs, what is logged and
 * how workers end. Procedures and jobs write what they see into their own fields, then set events;
 * the test thread waits on those events, or for a blocking call to return, before it reads the
 * fields. A procedure signals from inside its run, while its worker is still busy, so tests that
 * count on reuse also poll for the idle state before the next start. Diagnostic lines reach a
 * mutex-guarded capture through a plain callback, and a capture must outlive the workers that may
 * still write to it. Further tests check how shares are spread over processor nodes and how the
 * environment and the process affinity steer the thread counts.
 */
#include "foundation/ThreadManager.h"

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace KUtils;

namespace {

// Diagnostic lines of a manager; lives as long as the program so that late workers can write.
struct LineCapture {
  // Guards the lines: workers may append while the test thread reads.
  std::mutex mutex;
  std::vector<std::string> lines;
  // Static, so that it can be passed as a plain function pointer; the capture comes back through
  // the context that was registered with it.
  static void sink(void *context, const char *line) {
    LineCapture *capture = static_cast<LineCapture *>(context);
    std::lock_guard<std::mutex> lock(capture->mutex);
    // The text is copied into a string here, so the caller's buffer need not last beyond the call.
    capture->lines.push_back(line);
  }
  // Returns a copy, so the caller can walk the lines without holding the lock while workers go on
  // appending.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  // Compares whole lines, the trailing newline included; a line that merely contains the text does
  // not match.
  bool has(const std::string &line) {
    std::vector<std::string> all = snapshot();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
};

// A manual-reset event that starts unset. Once set it stays set, so a wait that begins after the
// signal still succeeds, and one signal lets several waiting threads through.
struct Event {
  UniqueHandle handle{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  void set() { SetEvent(handle.get()); }
  // False means a timeout as well as a failed wait. With 0 milliseconds it only samples the state.
  bool wait(DWORD ms = 10000) { return WaitForSingleObject(handle.get(), ms) == WAIT_OBJECT_0; }
};

// Records where it ran, optionally waits for a release event, then signals `done`.
struct RecordingProcedure : ThreadProcedure {
  const char *name = nullptr;
  // Borrowed from an Event of the test; null means that run does not wait.
  HANDLE release = nullptr;
  Event started;
  Event done;
  // -100 differs from any worker index and from -1, the answer for a thread that is no worker, so
  // a run that never took place shows up as such.
  int index = -100;
  DWORD threadId = 0;
  void *seenData = nullptr;
  // The procedure's own handle to the worker's thread. It stays usable when the manager is gone,
  // so a test can still wait for the thread's end and read its exit code.
  UniqueHandle ownThread;
  WinThreadManager *manager = nullptr;

  // The fields are filled before `started` is set, so a test that has waited for `started` may
  // read them while the worker is still held at the release event. `done` comes last: a worker
  // killed during that wait leaves it unset.
  void run(void *userData) override {
    seenData = userData;
    threadId = GetCurrentThreadId();
    index = manager ? manager->getCurrentThreadIndex() : -100;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it. Duplicating it
    // gives a real handle that still names this worker when the test thread uses it.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), ownThread.put(), 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    started.set();
    if (release)
      WaitForSingleObject(release, INFINITE);
    done.set();
  }
  const char *getName() override { return name; }
};

// Waits until the worker reads idle; bounded, the state has no event of its own.
bool waitForWorkerState(WinThreadManager &manager, int index, int state) {
  // Each turn sleeps for about a millisecond or longer, so giving up takes roughly ten seconds at
  // the least.
  for (int turn = 0; turn < 10000; ++turn) {
    if (manager.workerState(index) == state)
      return true;
    Sleep(1);
  }
  return false;
}

} // namespace

// The index a procedure sees follows from the way it was started, not from the worker's position:
// one and the same worker reports 5 after startOnThread with 5 and 0 after start. The test thread,
// being no worker, gets -1.
TEST(WinThreadManager, ThreadIndexOnCallerAndWorkers) {
  WinThreadManager *manager = createThreadManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->getCurrentThreadIndex(), -1);

  struct Row {
    const char *name;
    bool onThread;
    int index;
  } rows[] = {{"startOnThread 5", true, 5}, {"start", false, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RecordingProcedure procedure;
    procedure.manager = manager;
    int data = 0;
    int32_t answer =
        row.onThread ? manager->startOnThread(&procedure, &data, row.index) : manager->start(&procedure, &data);
    EXPECT_EQ(answer, 0);
    ASSERT_TRUE(procedure.done.wait());
    EXPECT_EQ(procedure.index, row.index);
    EXPECT_EQ(procedure.seenData, &data);
    EXPECT_NE(procedure.threadId, GetCurrentThreadId());
    // `done` is set inside run, so the worker may still count as busy here. Without this wait the
    // second row could get a new worker, and the count of 1 below would fail.
    ASSERT_TRUE(waitForWorkerState(*manager, 0, kWorkerIdle));
  }
  EXPECT_EQ(manager->workerCount(), 1); // the idle worker was reused
  delete manager;
}

TEST(WinThreadManager, BusyWorkersAreNotSharedAndIdleOnesAreReused) {
  LineCapture capture;
  WinThreadManager manager(nullptr);
  manager.setDiagnosticSink(LineCapture::sink, &capture);
  Event release;
  RecordingProcedure first, second, third;
  first.release = release.handle.get();
  ASSERT_EQ(manager.start(&first, nullptr), 0);
  // Waits for `started`, not `done`: the first procedure has to be held inside its run when the
  // second is started, or its worker might be free again.
  ASSERT_TRUE(first.started.wait());
  ASSERT_EQ(manager.start(&second, nullptr), 0);
  ASSERT_TRUE(second.done.wait());
  EXPECT_NE(first.threadId, second.threadId);
  release.set();
  ASSERT_TRUE(first.done.wait());
  // Both workers have to be idle before the third start. If only the second were, it would be the
  // one chosen, and the comparison of thread ids below would depend on timing.
  ASSERT_TRUE(waitForWorkerState(manager, 0, kWorkerIdle));
  ASSERT_TRUE(waitForWorkerState(manager, 1, kWorkerIdle));

  ASSERT_EQ(manager.start(&third, nullptr), 0);
  ASSERT_TRUE(third.done.wait());
  EXPECT_EQ(third.threadId, first.threadId); // the earliest idle worker
  EXPECT_EQ(manager.workerCount(), 2);

  manager.terminateThreads(false);
  EXPECT_EQ(manager.workerCount(), 0);
  std::vector<std::string> lines = capture.snapshot();
  EXPECT_TRUE(capture.has("[WinThreadManager] Terminating 2 threads\n"));
  EXPECT_TRUE(capture.has("[WinThreadManager] All threads terminated\n"));
  // Idle workers end within the interval, so the timeout line must be absent.
  EXPECT_FALSE(capture.has("[WinThreadManager] Thread did not terminate for the timeout interval.\n"));

  // The manager takes new work after terminating.
  RecordingProcedure fourth;
  ASSERT_EQ(manager.start(&fourth, nullptr), 0);
  EXPECT_TRUE(fourth.done.wait());
}

namespace {

// The priority and the processors of the worker it runs on.
struct PlaceProcedure : ThreadProcedure {
  Event done;
  DWORD threadId = 0;
  int priority = -100;
  DWORD_PTR processors = 0;
  // SetThreadAffinityMask returns the mask that was in force before the call, which makes it a way
  // to read the thread's mask. It returns 0 on failure, and that can never equal the process mask
  // the test compares with.
  void run(void *) override {
    threadId = GetCurrentThreadId();
    priority = GetThreadPriority(GetCurrentThread());
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
      processors = SetThreadAffinityMask(GetCurrentThread(), process); // the mask it had
    done.set();
  }
  const char *getName() override { return "place"; }
};

} // namespace

// A worker runs at the manager's priority on the process's processors, whether it is new or
// reused after running at another priority.
TEST(WinThreadManager, WorkersRunAtTheManagersPriorityOnTheProcessesProcessors) {
  // The reference is the process mask, not the system's: a process may be held to fewer processors
  // than the machine has.
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  WinThreadManager manager(nullptr);
  // The low row stands between two normal ones, so the last row shows that a reused worker is
  // raised again and does not keep the lower priority.
  const struct {
    bool low;
    int priority;
  } rows[] = {{false, THREAD_PRIORITY_NORMAL}, {true, THREAD_PRIORITY_BELOW_NORMAL}, {false, THREAD_PRIORITY_NORMAL}};
  // 0 is never a valid thread id, so it marks that no row has run yet.
  DWORD firstThread = 0;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.low ? "low" : "normal");
    manager.setLowPriority(row.low);
    PlaceProcedure place;
    ASSERT_EQ(manager.start(&place, nullptr), 0);
    ASSERT_TRUE(place.done.wait());
    // The next row can only get the same thread if this worker is idle by then.
    ASSERT_TRUE(waitForWorkerState(manager, 0, kWorkerIdle));
    if (!firstThread)
      firstThread = place.threadId;
    EXPECT_EQ(place.threadId, firstThread) << "the idle worker is reused";
    EXPECT_EQ(place.priority, row.priority);
    EXPECT_EQ(place.processors, process);
  }
  EXPECT_EQ(manager.workerCount(), 1);
  manager.terminateThreads(false);
}

namespace {

// Waits for `begin`, then for the thread `other` to end: work that ends only after another
// worker has ended.
struct WaitsForAnotherEnd : ThreadProcedure {
  Event started;
  Event begin;
  // Borrowed from the other procedure. It has to be stored before `begin` is set, because run
  // reads it right after that wait.
  HANDLE other = nullptr;
  UniqueHandle ownThread;
  // Both waits are limited to ten seconds, so the work ends even if the other worker never does.
  void run(void *) override {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), ownThread.put(), 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    started.set();
    begin.wait();
    WaitForSingleObject(other, 10000);
  }
  const char *getName() override { return "waits for another end"; }
};

LineCapture endingCapture; // outlives a worker that its manager might leave running

} // namespace

// Every worker is told to end before the first is waited for: a worker whose work ends with
// another's end is not left to the timeout, and the workers' ends overlap.
TEST(WinThreadManager, WorkersAreAllToldToEndBeforeAnyIsWaitedFor) {
  // The procedures are declared outside the manager's scope, because their thread handles are
  // still needed after the manager is destroyed.
  WaitsForAnotherEnd first;
  RecordingProcedure second;
  {
    WinThreadManager manager(nullptr);
    manager.setDiagnosticSink(LineCapture::sink, &endingCapture);
    ASSERT_EQ(manager.start(&first, nullptr), 0);
    ASSERT_TRUE(first.started.wait());
    ASSERT_EQ(manager.start(&second, nullptr), 0); // the first worker is busy: a second one
    ASSERT_TRUE(second.done.wait());
    // Once idle, the second worker has no work left and ends as soon as it is told to.
    ASSERT_TRUE(waitForWorkerState(manager, 1, kWorkerIdle));
    // The handle exists only after the second procedure has run. Setting `begin` afterwards
    // guarantees that the first worker sees the stored value.
    first.other = second.ownThread.get();
    first.begin.set();
    // If workers were ended one by one, the manager would wait for the first while the second had
    // not been told to end. The first would then sit in its ten-second wait for a thread that
    // stays alive.
    manager.terminateThreads(false);
    EXPECT_EQ(manager.workerCount(), 0);
  }
  EXPECT_FALSE(endingCapture.has("[WinThreadManager] Thread with name \"waits for another end\" did not terminate "
                                 "for the timeout interval.\n"));
  // A timeout of 0 only samples: the second thread must already have ended when terminateThreads
  // has returned.
  EXPECT_EQ(WaitForSingleObject(second.ownThread.get(), 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(first.ownThread.get(), 10000), WAIT_OBJECT_0);
}

TEST(WinThreadManager, TerminateWithoutWorkersWritesTwoLines) {
  LineCapture capture;
  WinThreadManager manager(nullptr);
  manager.setDiagnosticSink(LineCapture::sink, &capture);
  manager.terminateThreads(false);
  std::vector<std::string> expected = {"[WinThreadManager] Terminating 0 threads\n",
                                       "[WinThreadManager] All threads terminated\n"};
  // Comparing the whole list also checks the order and shows that nothing else was written after
  // the sink was set.
  EXPECT_EQ(capture.snapshot(), expected);
}

namespace {
LineCapture lateCapture; // outlives the workers that outlive their manager
}

TEST(WinThreadManager, StuckWorkerIsReportedByNameAndLeftRunningWithoutForce) {
  Event release;
  RecordingProcedure procedure;
  procedure.name = "slow worker";
  procedure.release = release.handle.get();
  // Made on the heap so that it can be deleted while its worker is still inside run.
  WinThreadManager *manager = createThreadManager();
  manager->setDiagnosticSink(LineCapture::sink, &lateCapture);
  ASSERT_EQ(manager->start(&procedure, nullptr), 0);
  ASSERT_TRUE(procedure.started.wait());

  // The worker is held at the release event and cannot end by itself, so this call returns only
  // after the timeout interval has run out.
  manager->terminateThreads(false);
  EXPECT_TRUE(lateCapture.has(
      "[WinThreadManager] Thread with name \"slow worker\" did not terminate for the timeout interval.\n"));
  // A zero wait on a thread handle times out as long as the thread runs, so this shows that the
  // worker was not killed.
  EXPECT_EQ(WaitForSingleObject(procedure.ownThread.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The worker outlives its manager and must not reach it when it ends.
  delete manager;
  // Released only after the delete, so the rest of the worker's path, with its last diagnostic
  // line, runs without a manager.
  release.set();
  ASSERT_EQ(WaitForSingleObject(procedure.ownThread.get(), 10000), WAIT_OBJECT_0);
  // Starts at 1, so a failed query cannot pass for the 0 of a normal end.
  DWORD code = 1;
  GetExitCodeThread(procedure.ownThread.get(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(lateCapture.has("[WinThreadManager] Thread is terminating\n"));
}

// Nothing ever sets the release event, so the worker can end only by being killed.
TEST(WinThreadManager, StuckWorkerIsKilledWithForce) {
  Event neverSet;
  LineCapture capture;
  RecordingProcedure procedure; // unnamed
  procedure.release = neverSet.handle.get();
  {
    WinThreadManager manager(nullptr);
    manager.setDiagnosticSink(LineCapture::sink, &capture);
    ASSERT_EQ(manager.start(&procedure, nullptr), 0);
    ASSERT_TRUE(procedure.started.wait());
    manager.terminateThreads(true);
    EXPECT_EQ(manager.workerCount(), 0);
  }
  // The procedure has no name, so the report is the variant without one.
  EXPECT_TRUE(capture.has("[WinThreadManager] Thread did not terminate for the timeout interval.\n"));
  ASSERT_EQ(WaitForSingleObject(procedure.ownThread.get(), 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(procedure.ownThread.get(), &code);
  // A killed thread carries the exit code its killer passed, here all bits set, where a normal
  // return would leave 0. The unset `done` confirms that run never got past its wait.
  EXPECT_EQ(code, 0xFFFFFFFFu);
  EXPECT_FALSE(procedure.done.wait(0));
}

namespace {

// One object serves all shares of a job, and run is entered on several workers at once. The call
// list is therefore guarded by the mutex, and the finish count is raised with an interlocked
// operation.
struct SplitJob : ThreadJob {
  std::mutex mutex;
  std::vector<std::pair<int, int>> calls; // index, count
  HANDLE release = nullptr;
  int progressEach = 0;
  // Raised as the last step of run, so a value equal to the share count means that each share got
  // past its wait.
  volatile long finished = 0;
  // Progress is written before the wait at the release event, so the monitor can see the sum of
  // all shares while they are still held.
  void run(int32_t *, int32_t *progress, int32_t threadIndex, int32_t threadCount) override {
    *progress = progressEach;
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back({threadIndex, threadCount});
    }
    if (release)
      WaitForSingleObject(release, INFINITE);
    InterlockedIncrement(&finished);
  }
  const char *getName() override { return "split job"; }
};

// Records the calls a job makes to its monitor and can release the job's shares from within them.
// No lock guards its fields, so it relies on being called by one thread at a time.
struct Monitor : ThreadJobMonitor {
  std::vector<std::string> logged;
  int begins = 0, ends = 0, polls = 0;
  // Handed back by each poll; 0 leaves the job's result at 0, while another value becomes the
  // result.
  int32_t answer = 0;
  int32_t awaitedTotal = -1;
  HANDLE releaseOnPoll = nullptr;
  HANDLE releaseOnTotal = nullptr;
  std::vector<int32_t> totals;
  void reportProgress(int32_t total) override {
    totals.push_back(total);
    if (releaseOnTotal && total == awaitedTotal)
      SetEvent(releaseOnTotal);
  }
  // Each poll sets the event again, which changes nothing because the event is manual-reset.
  int32_t pollResult() override {
    ++polls;
    if (releaseOnPoll)
      SetEvent(releaseOnPoll);
    return answer;
  }
  bool wantsMessagePump() override { return false; }
  void pumpMessages() override {}
  // Joins level, code and text with slashes, so one string comparison covers all three. Text
  // beyond 255 characters is cut.
  void log(int32_t level, int32_t code, const char *format, ...) override {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logged.push_back(std::to_string(level) + "/" + std::to_string(code) + "/" + text);
  }
  void begin() override { ++begins; }
  void end() override { ++ends; }
};

} // namespace

TEST(WinThreadManager, RunAndWaitRunsEveryShareBeforeReturning) {
  WinThreadManager manager(nullptr);
  SplitJob job;
  Monitor monitor;
  EXPECT_EQ(manager.runAndWait(3, &job, &monitor, false), 0);
  EXPECT_EQ(job.finished, 3);
  // Shares reach run in any order, so the calls are sorted by index before the comparison.
  std::sort(job.calls.begin(), job.calls.end());
  std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}, {2, 3}};
  EXPECT_EQ(job.calls, expected);
  std::vector<std::string> logged = {"0/30000/Setting up 3 thread(s)\n", "0/30000/Threads completed\n"};
  EXPECT_EQ(monitor.logged, logged);
  EXPECT_EQ(monitor.begins, 1);
  EXPECT_EQ(monitor.ends, 1);
  EXPECT_NE(manager.processorNodes().nodeCount, -1); // looked up by the first call

  // A share that ended early may have left its worker to the next share, so 1 to 3 workers.
  int32_t workers = manager.workerCount();
  EXPECT_GE(workers, 1);
  EXPECT_LE(workers, 3);
  for (int32_t i = 0; i < workers; ++i)
    ASSERT_TRUE(waitForWorkerState(manager, i, kWorkerIdle));
  // A second job reuses the idle workers and the slot.
  SplitJob again;
  // A job may run without a monitor.
  EXPECT_EQ(manager.runAndWait(2, &again, nullptr, false), 0);
  EXPECT_EQ(again.finished, 2);
  // The pool never shrinks between jobs and grows only when shares outnumber idle workers: one
  // worker may become two, while three stay three.
  EXPECT_GE(manager.workerCount(), workers);
  EXPECT_LE(manager.workerCount(), std::max(workers, 2));
}

// The shares cannot end before the first poll has released them, so at least one poll is certain.
// The polled 7 is returned, yet all three shares still run to their end.
TEST(WinThreadManager, PolledResultBecomesTheJobResult) {
  WinThreadManager manager(nullptr);
  Event release;
  SplitJob job;
  job.release = release.handle.get(); // the shares wait until the monitor has been polled
  Monitor monitor;
  monitor.answer = 7;
  monitor.releaseOnPoll = release.handle.get();
  EXPECT_EQ(manager.runAndWait(3, &job, &monitor, false), 7);
  EXPECT_EQ(job.finished, 3);
  EXPECT_GE(monitor.polls, 1);
}

// Each share writes 5 and then waits, and only a reported total of 15 releases them. Totals such
// as 5 or 10 may come earlier, but the last one has to be 15.
TEST(WinThreadManager, ProgressIsTheSumOfTheShareCounters) {
  WinThreadManager manager(nullptr);
  Event release;
  SplitJob job;
  job.release = release.handle.get();
  job.progressEach = 5;
  Monitor monitor;
  monitor.awaitedTotal = 15;
  monitor.releaseOnTotal = release.handle.get();
  EXPECT_EQ(manager.runAndWait(3, &job, &monitor, true), 0);
  ASSERT_FALSE(monitor.totals.empty());
  EXPECT_EQ(monitor.totals.back(), 15);
}

// A node takes as many shares as its mask has bits, then the next non-empty node follows, and
// after the last node the first is filled again. With masks 0x1 and 0xE, share 0 goes to node 0,
// shares 1 to 3 to node 1 and share 4 back to node 0. With one node or none, each share gets -1,
// which means no binding.
TEST(NodeBinding, SharesFillNodesInOrderAndWrap) {
  struct Row {
    const char *name;
    std::vector<uint64_t> masks;
    int shares;
    std::vector<int32_t> nodes;
  } rows[] = {
      {"two nodes of four", {0x0F, 0xF0}, 10, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0}},
      {"empty node is skipped", {0x3, 0x0, 0xC}, 5, {0, 0, 2, 2, 0}},
      {"uneven nodes", {0x1, 0xE}, 5, {0, 1, 1, 1, 0}},
      {"single node binds nothing", {0xFF}, 3, {-1, -1, -1}},
      {"no nodes bind nothing", {}, 2, {-1, -1}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ProcessorNode> nodes;
    for (uint64_t mask : row.masks) {
      ProcessorNode node;
      node.mask = mask;
      nodes.push_back(node);
    }
    ProcessorNodeTable table;
    fillProcessorNodeTable(table, nodes.data(), static_cast<int>(nodes.size()));
    // -7 is neither a node number nor -1, so an entry that was left unwritten would show.
    std::vector<int32_t> plan(row.shares, -7);
    planNodeBinding(table, row.shares, plan.data());
    EXPECT_EQ(plan, row.nodes);
  }
}

namespace {
// Replaces the binding step with a record of the masks, so node layouts the machine does not have
// can be tested without moving a thread. The list has no lock and relies on bindings being made
// one at a time.
struct RecordingBinder : WinThreadManager {
  RecordingBinder() : WinThreadManager(nullptr) {}
  std::vector<uint64_t> boundMasks;
  void bindThreadToNode(void *, const ProcessorNode &node) override { boundMasks.push_back(node.mask); }
};
} // namespace

TEST(NodeBinding, InjectedTwoByFourTableBindsTenShares) {
  RecordingBinder manager;
  ProcessorNode nodes[2];
  nodes[0].mask = 0x0F;
  nodes[1].mask = 0xF0;
  nodes[1].group = 0;
  // Set before the first job, so the shares follow this table and not the nodes of the machine.
  manager.setProcessorNodes(nodes, 2);
  EXPECT_EQ(manager.processorNodes().totalProcessors, 8);
  EXPECT_EQ(manager.processorNodes().nonEmptyNodes, 2);
  SplitJob job;
  EXPECT_EQ(manager.runAndWait(10, &job, nullptr, false), 0);
  EXPECT_EQ(job.finished, 10);
  // Four shares fill the first node, four the second, and the last two wrap to the first. The
  // order also shows that bindings are made in the order of the shares.
  std::vector<uint64_t> expected = {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F};
  EXPECT_EQ(manager.boundMasks, expected);

  // Started procedures are never bound to a node.
  RecordingProcedure procedure;
  manager.start(&procedure, nullptr);
  EXPECT_TRUE(procedure.done.wait());
  EXPECT_EQ(manager.boundMasks.size(), 10u);
}

namespace {

// Sets an environment variable for one scope (null removes it) and restores it afterwards.
struct ScopedEnvironment {
  std::string name;
  bool had;
  std::string old;
  ScopedEnvironment(const char *variable, const char *value) : name(variable) {
    // The old value has to be copied before the variable is changed, because getenv returns a
    // pointer into the environment's own storage.
    const char *current = getenv(variable);
    had = current != nullptr;
    if (had)
      old = current;
    _putenv_s(variable, value ? value : "");
  }
  ~ScopedEnvironment() { _putenv_s(name.c_str(), had ? old.c_str() : ""); }
};

// GetSystemInfo counts the processors of the caller's processor group only, which is the whole
// machine where there is just one group.
int systemProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

} // namespace

// Only a positive number is taken from the variable; "0", "-2" and "abc" all fall back to the
// processor count. The affinity setting does not change that fallback here.
TEST(DefaultThreadCount, EnvironmentSteersTheCount) {
  struct Row {
    const char *name;
    const char *threads;
    const char *affinity;
    int expected; // 0: the system's processor count
  } rows[] = {
      {"six", "6", nullptr, 6},
      {"zero ignored", "0", nullptr, 0},
      {"negative ignored", "-2", nullptr, 0},
      {"text ignored", "abc", nullptr, 0},
      {"absent", nullptr, nullptr, 0},
      {"affinity off", nullptr, "0", 0},
      {"affinity on", nullptr, "1", 0},
      {"count wins over affinity", "3", "0", 3},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnvironment threads("KESH_NUM_THREADS", row.threads);
    ScopedEnvironment affinity("KESH_USE_THREAD_AFFINITY", row.affinity);
    // On a machine of one processor group the NUMA nodes hold every processor.
    EXPECT_EQ(computeDefaultThreadCount(), row.expected ? row.expected : systemProcessorCount());
  }
}

TEST(DefaultThreadCount, AffinityOffLeavesTheNumaFunctionsAlone) {
  struct Row {
    const char *name;
    const char *affinity;
    bool enabled;
  } rows[] = {{"absent", nullptr, true}, {"one", "1", true}, {"zero", "0", false}, {"text reads as 0", "off", false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnvironment affinity("KESH_USE_THREAD_AFFINITY", row.affinity);
    EXPECT_EQ(isThreadAffinityEnabled(), row.enabled);
    // Built after the variable is set, because the manager decides on construction whether it
    // fetches the NUMA functions.
    WinThreadManager manager(nullptr);
    EXPECT_EQ(manager.getLogicalProcessorInformationEx != nullptr, row.enabled);
    EXPECT_EQ(manager.setThreadGroupAffinity != nullptr, row.enabled);
    EXPECT_EQ(manager.getNumaHighestNodeNumber != nullptr, row.enabled);
    SplitJob job;
    manager.runAndWait(2, &job, nullptr, false);
    if (!row.enabled) {
      // 0 and not -1: the lookup did take place and found no nodes to use.
      EXPECT_EQ(manager.processorNodes().nodeCount, 0);
    }
  }
  EXPECT_GT(getDefaultThreadCount(), 0);
}

// A process held to fewer processors than the machine has starts no more workers than it may run.
TEST(DefaultThreadCount, RunnableCountFollowsTheProcessAffinity) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const int32_t all = getRunnableThreadCount();
  EXPECT_GT(all, 0);
  EXPECT_LE(all, getDefaultThreadCount());
  // Keeps only the lowest set bit: for 1100 in binary, the complement plus one ends in 0100, and
  // the AND leaves 0100.
  DWORD_PTR lowest = process & (~process + 1);
  if (!SetProcessAffinityMask(GetCurrentProcess(), lowest))
    GTEST_SKIP() << "the process affinity cannot be set here";
  // The count is worked out anew on each call, so it follows the narrowed mask at once. A failed
  // EXPECT does not leave the test, so the mask is restored below in any case.
  EXPECT_EQ(getRunnableThreadCount(), 1);
  EXPECT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
  EXPECT_EQ(getRunnableThreadCount(), all);
}
