#pragma once
// The locks that keep tests apart where they share the machine: the sample product's folders and
// keys, the uninstaller's machine-wide events, the pending renames and the system's temporary
// folder. Tests that own such a thing for their whole length hold the machine lock; a journey,
// whose products are its own, holds only a share of it around each uninstaller run, so that
// journeys never wait for one another, only for the owners.
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cstdio>

namespace testsupport {

// Shares hand out; a holder of the machine lock has taken them all.
constexpr long kMachineShares = 64;

inline HANDLE machineGate() {
  static HANDLE gate = CreateMutexW(nullptr, FALSE, L"QuirnTests.SampleProduct");
  return gate;
}

inline HANDLE machineShares() {
  static HANDLE shares = CreateSemaphoreW(nullptr, kMachineShares, kMachineShares, L"QuirnTests.MachineShares");
  return shares;
}

// A share that a test's process lost by ending inside its hold is not given back: after this
// long the owner goes on and says so, rather than hanging until its time-out.
constexpr DWORD kShareWait = 240000;

// The whole machine: one holder at a time, and no journey's uninstaller runs meanwhile.
class MachineLock {
public:
  MachineLock() {
    if (depth()++ > 0 || !machineGate() || !machineShares())
      return;
    ULONGLONG start = GetTickCount64();
    WaitForSingleObject(machineGate(), INFINITE);
    for (; taken_ < kMachineShares; ++taken_)
      if (WaitForSingleObject(machineShares(), kShareWait) != WAIT_OBJECT_0) {
        fprintf(stderr, "The machine lock goes on without %ld shares that ended tests did not give back\n",
                kMachineShares - taken_);
        break;
      }
    // Told, so that a test that runs out of time while it waits shows where the time went.
    ULONGLONG waited = GetTickCount64() - start;
    if (waited >= 5000)
      fprintf(stderr, "Waited %llu s for the machine lock\n", waited / 1000);
  }
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;
  ~MachineLock() {
    if (--depth() > 0 || !machineGate() || !machineShares())
      return;
    if (taken_ > 0)
      ReleaseSemaphore(machineShares(), taken_, nullptr);
    ReleaseMutex(machineGate());
  }

private:
  // A thread that holds the lock may take it again, as it could the mutex alone.
  static int &depth() {
    static thread_local int held = 0;
    return held;
  }
  long taken_ = 0;
};

// A share of the machine: held beside other shares, never beside the machine lock. It passes the
// gate, so a waiting owner is not starved by a stream of journeys.
class MachineShare {
public:
  MachineShare() {
    if (!machineGate() || !machineShares())
      return;
    WaitForSingleObject(machineGate(), INFINITE);
    held_ = WaitForSingleObject(machineShares(), INFINITE) == WAIT_OBJECT_0;
    ReleaseMutex(machineGate());
  }
  MachineShare(const MachineShare &) = delete;
  MachineShare &operator=(const MachineShare &) = delete;
  ~MachineShare() {
    if (held_)
      ReleaseSemaphore(machineShares(), 1, nullptr);
  }

private:
  bool held_ = false;
};

} // namespace testsupport
