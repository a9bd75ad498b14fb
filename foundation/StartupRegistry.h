#pragma once

// Exit-time releases of the process-wide objects that later subsystems own. Each owner
// registers its release when its object is built; at normal exit the releases run in this
// fixed order, whatever the order of registration: ResampleWeightCache, EscapePairs,
// EscapeChars, RunningAppsCondition. The list is built before every other static object of the
// program, so it is released after them all, function-local statics (such as the proxy-settings
// cache) included, which the run time destroys in the reverse order of their construction.

namespace KUtils {

enum class ExitRelease : int {
  RunningAppsCondition = 0, // sharedRunningAppsCondition
  EscapeChars = 1,          // BasicHTMLTranslator::escapeChars
  EscapePairs = 2,          // BasicHTMLTranslator::escapePairs
  ResampleWeightCache = 3,  // globalResampleWeightCache
};

// Releases by slot; a slot without a release is skipped.
class ExitReleaseList {
public:
  static const int kSlots = 4;

  ExitReleaseList() = default;
  ExitReleaseList(const ExitReleaseList &) = delete;
  ExitReleaseList &operator=(const ExitReleaseList &) = delete;
  ~ExitReleaseList() { runAll(); }

  // Sets (or replaces) the release of a slot.
  void set(ExitRelease slot, void (*release)());
  // Runs every set release once, from the last slot to the first, and clears them.
  void runAll();

private:
  void (*releases_[kSlots])() = {nullptr, nullptr, nullptr, nullptr};
};

// Registers the release of one slot in the process-wide list.
void registerExitRelease(ExitRelease slot, void (*release)());

} // namespace KUtils
