#pragma once
// The locks that keep tests apart where they share the machine: the sample product's folders and
// keys, the uninstaller's machine-wide events, the pending renames and the system's temporary
// folder. Tests that own such a thing for their whole length hold the machine lock; a journey,
// whose products are its own, holds only a share of it around each uninstaller run, so that
// journeys never wait for one another, only for the owners.
//
// Every part is a named mutex, so that a test process that ends inside its hold (killed at its
// time limit) gives it back with its end.
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cstdio>
#include <string>

namespace testsupport {

// The shares handed out side by side; a holder of the machine lock has them all.
constexpr DWORD kMachineShares = MAXIMUM_WAIT_OBJECTS;

inline HANDLE machineGate() {
  static HANDLE gate = CreateMutexW(nullptr, FALSE, L"QuirnTests.SampleProduct");
  return gate;
}

// The shares' mutexes; null when one of them could not be made.
inline const HANDLE *machineShares() {
  static HANDLE shares[kMachineShares] = {};
  static bool made = [] {
    for (DWORD i = 0; i < kMachineShares; ++i) {
      shares[i] = CreateMutexW(nullptr, FALSE, (L"QuirnTests.MachineShare." + std::to_wstring(i)).c_str());
      if (!shares[i])
        return false;
    }
    return true;
  }();
  return made ? shares : nullptr;
}

// Whether a wait took the object (one that a process ended holding counts: it is had now).
inline bool took(DWORD result, DWORD count = 1) {
  return result < WAIT_OBJECT_0 + count || (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count);
}

// The whole machine: one holder at a time, and no journey's uninstaller runs meanwhile.
class MachineLock {
public:
  MachineLock() {
    if (depth()++ > 0 || !machineGate() || !machineShares())
      return;
    ULONGLONG start = GetTickCount64();
    // Told at once when it is not had at once, so that a test that runs out of time while it
    // waits shows where the time went.
    if (!took(WaitForSingleObject(machineGate(), 5000))) {
      fprintf(stderr, "Waiting for the machine lock, which another test holds\n");
      WaitForSingleObject(machineGate(), INFINITE);
    }
    if (!took(WaitForMultipleObjects(kMachineShares, machineShares(), TRUE, 5000), kMachineShares)) {
      fprintf(stderr, "Waiting for the journeys' uninstaller runs to end\n");
      WaitForMultipleObjects(kMachineShares, machineShares(), TRUE, INFINITE);
    }
    held_ = true;
    ULONGLONG waited = GetTickCount64() - start;
    if (waited >= 5000)
      fprintf(stderr, "Waited %llu s for the machine lock\n", waited / 1000);
  }
  MachineLock(const MachineLock &) = delete;
  MachineLock &operator=(const MachineLock &) = delete;
  ~MachineLock() {
    if (--depth() > 0 || !held_)
      return;
    for (DWORD i = 0; i < kMachineShares; ++i)
      ReleaseMutex(machineShares()[i]);
    ReleaseMutex(machineGate());
  }

private:
  // A thread that holds the lock may take it again, as it could the mutex alone.
  static int &depth() {
    static thread_local int held = 0;
    return held;
  }
  bool held_ = false;
};

// A share of the machine: held beside other shares, never beside the machine lock. It passes the
// gate, so a waiting owner is not starved by a stream of journeys.
class MachineShare {
public:
  MachineShare() {
    if (!machineGate() || !machineShares())
      return;
    WaitForSingleObject(machineGate(), INFINITE);
    DWORD got = WaitForMultipleObjects(kMachineShares, machineShares(), FALSE, INFINITE);
    if (took(got, kMachineShares))
      share_ = static_cast<int>(got >= WAIT_ABANDONED_0 ? got - WAIT_ABANDONED_0 : got - WAIT_OBJECT_0);
    ReleaseMutex(machineGate());
  }
  MachineShare(const MachineShare &) = delete;
  MachineShare &operator=(const MachineShare &) = delete;
  ~MachineShare() {
    if (share_ >= 0)
      ReleaseMutex(machineShares()[share_]);
  }

private:
  int share_ = -1;
};

} // namespace testsupport
