#pragma once

#include "foundation/DynArray.h"

class Installer;

// Required-space bookkeeping of the destination variables that the description tracks.
class DiskSpaceEvaluator {
public:
  DiskSpaceEvaluator() = default;
  DiskSpaceEvaluator(const DiskSpaceEvaluator &) = delete;
  DiskSpaceEvaluator &operator=(const DiskSpaceEvaluator &) = delete;

  void setOwner(Installer *installer) { owner = installer; }
  // Adds a destination variable whose required space is tracked; null or empty names and
  // names already tracked are ignored.
  void trackVariable(const char *name);
  bool isTracked(const char *name) const;
  int trackedCount() const { return trackedVariables.count; }

  Installer *owner = nullptr;
  DynArray<SharedString> trackedVariables;
};
