/*
 * Keeps one release callback per slot in a process-wide list whose destructor runs them from the
 * highest slot down.
 */
#include "foundation/StartupRegistry.h"

namespace KUtils {

void ExitReleaseList::set(ExitRelease slot, void (*release)()) {
  int index = static_cast<int>(slot);
  if (index >= 0 && index < kSlots)
    releases_[index] = release;
}

void ExitReleaseList::runAll() {
  for (int index = kSlots - 1; index >= 0; --index) {
    void (*release)() = releases_[index];
    // Cleared before the call, so a release that reenters runAll() does not run twice.
    releases_[index] = nullptr;
    if (release)
      release();
  }
}

namespace {
// Constructed first, destroyed last.
ExitReleaseList processExitReleases __attribute__((init_priority(101)));
} // namespace

void registerExitRelease(ExitRelease slot, void (*release)()) { processExitReleases.set(slot, release); }

} // namespace KUtils
