/*
 * Keeps a list of names without duplicates, ignoring case: once "DataDir" is tracked, "DATADIR"
 * adds nothing. Each append depends on isTracked's linear search.
 */
#include "engine/DiskSpaceEvaluator.h"

#include <cstring>

void DiskSpaceEvaluator::trackVariable(const char *name) {
  if (!name || !*name || isTracked(name))
    return;
  trackedVariables.append(SharedString(name));
}

bool DiskSpaceEvaluator::isTracked(const char *name) const {
  if (!name)
    return false;
  for (int i = 0; i < trackedVariables.count; ++i)
    if (trackedVariables.items[i].c_str() && _stricmp(trackedVariables.items[i].c_str(), name) == 0)
      return true;
  return false;
}
