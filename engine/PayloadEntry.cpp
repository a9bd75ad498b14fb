/*
 * Finds a payload entry by alias, following duplicates to the entry they name, and frees the raw
 * blocks of both lists.
 */
#include "engine/PayloadEntry.h"

#include <cstdlib>
#include <cstring>
#include <string>

int PayloadEntryList::findAlias(const char *alias) const {
  if (!alias)
    return -1;
  std::string wanted = alias;
  // Each restart follows one duplicate; more restarts than entries means a cycle.
  for (int restarts = 0; restarts <= entries.count; ++restarts) {
    // Searching from the end lets the latest entry with an alias win.
    int i = entries.count - 1;
    for (; i >= 0; --i) {
      const PayloadEntry &entry = entries.items[i].entry;
      if (strncmp(entry.alias, wanted.c_str(), sizeof entry.alias) == 0 && wanted.size() < sizeof entry.alias)
        break;
    }
    if (i < 0)
      return -1;
    const PayloadEntry &entry = entries.items[i].entry;
    if (!(entry.flags & kPayloadEntryDuplicate))
      return i;
    // A duplicate's file name is the next alias to find; strnlen copes with a field filled without
    // a terminator.
    wanted.assign(entry.fileName, strnlen(entry.fileName, sizeof entry.fileName));
  }
  return -1;
}

void PayloadEntryList::freeBlob() {
  free(blob);
  blob = nullptr;
  blobSize = 0;
}

void InstallationList::freeBlob() {
  free(blob);
  blob = nullptr;
  blobSize = 0;
}
