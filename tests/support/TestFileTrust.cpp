// The test programs decide themselves which files count as protected: their scratch folders lie
// in the temporary folder, which the installer's own rule treats as the user's.
#include "tests/support/TestFileTrust.h"

namespace testsupport {

bool AcceptingFileTrust::isProtected(void *, const char *path) { return !path || refused.find(path) == refused.end(); }

bool AcceptingFileTrust::takeOver(void *, const char *path) {
  if (!path || stuck.count(path))
    return false;
  refused.erase(path);
  takenOver.insert(path);
  return true;
}

bool AcceptingFileTrust::ownedByOrdinaryUser(void *, const char *path) { return !path || !machineOwned.count(path); }

AcceptingFileTrust &testFileTrust() {
  static AcceptingFileTrust trust;
  return trust;
}

namespace {

// Installed before any test runs.
const bool installed = [] {
  setFileTrust(&testFileTrust());
  return true;
}();

} // namespace

} // namespace testsupport
