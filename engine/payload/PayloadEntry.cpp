/*
 * Checks names and sizes taken from a payload and looks entries up by alias. findAlias follows
 * duplicates through lastWithAlias, which keeps a map under aliasLock and rebuilds it when the
 * count or address of the entries changes. freeBlob marks the map as stale, so the next lookup
 * makes it again.
 */
#include "engine/payload/PayloadEntry.h"

#include "engine/payload/PayloadStream.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// `upper` must already be in capitals; only ASCII letters of `text` are folded, whatever the
// locale.
bool equalsIgnoringCase(const char *text, size_t length, const char *upper) {
  if (strlen(upper) != length)
    return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i])
      return false;
  }
  return true;
}

// Windows opens the device for such a name in any folder, whatever extension follows.
bool isDeviceName(const char *component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != '.')
    ++base;
  // Blanks before the dot are dropped: "nul .txt" has base 4, then 3, and matches NUL.
  while (base > 0 && component[base - 1] == ' ')
    --base;
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char *device : kDevices)
    if (equalsIgnoringCase(component, base, device))
      return true;
  if (base == 4 && (equalsIgnoringCase(component, 3, "COM") || equalsIgnoringCase(component, 3, "LPT")))
    return component[3] >= '1' && component[3] <= '9';
  return false;
}

} // namespace

bool endsInsideField(const char *field, size_t size) { return field && memchr(field, '\0', size) != nullptr; }

bool isSafePayloadFileName(const char *name) {
  // A colon is refused anywhere, since it can name a drive or an alternate data stream.
  if (!name || isSeparator(name[0]) || strchr(name, ':'))
    return false;
  const char *component = name;
  for (;;) {
    size_t length = 0;
    while (component[length] && !isSeparator(component[length]))
      ++length;
    // A trailing dot or blank also refuses the components "." and "..".
    if (length > 0 && (component[length - 1] == '.' || component[length - 1] == ' '))
      return false;
    if (isDeviceName(component, length))
      return false;
    if (!component[length])
      return true;
    component += length + 1;
  }
}

uint64_t maxInflatedSize(uint64_t storedSize) {
  const uint64_t kRatio = 1032;
  // Dividing first avoids wrap-around: 10 gives 10320, a size above UINT64_MAX / 1032 gives
  // UINT64_MAX.
  return storedSize > UINT64_MAX / kRatio ? UINT64_MAX : storedSize * kRatio;
}

int PayloadEntryList::findAlias(const char *alias) const {
  if (!alias)
    return -1;
  std::string wanted = alias;
  // Each restart follows one duplicate; more restarts than entries means a cycle.
  for (int restarts = 0; restarts <= entries.count; ++restarts) {
    int i = lastWithAlias(wanted);
    if (i < 0)
      return -1;
    const IndexedPayloadRecord &entry = entries.items[i].entry;
    if (!(entry.flags & kPayloadEntryDuplicate))
      return i;
    // A duplicate's fileName is the next alias to look up: entry A holding "B" leads to the entry
    // of B.
    wanted = entry.fileName;
  }
  return -1;
}

int PayloadEntryList::lastWithAlias(const std::string &alias) const {
  if (alias.size() >= sizeof(PayloadEntry::alias))
    return -1;
  std::lock_guard<std::mutex> guard(aliasLock);
  if (indexedCount != entries.count || indexedItems != entries.items) {
    aliasIndex.clear();
    // Later entries overwrite earlier ones: the same alias at 2 and 7 leaves 7.
    for (int i = 0; i < entries.count; ++i)
      aliasIndex[entries.items[i].entry.alias] = i;
    indexedCount = entries.count;
    indexedItems = entries.items;
  }
  auto found = aliasIndex.find(alias);
  return found == aliasIndex.end() ? -1 : found->second;
}

void PayloadEntryList::freeBlob() {
  {
    std::lock_guard<std::mutex> guard(aliasLock);
    // No count equals -1, so new entries with the old count and address still cause a rebuild.
    indexedCount = -1;
  }
  free(blob);
  blob = nullptr;
  blobSize = 0;
  // Open readers of a solid blob share its ownership and keep it alive.
  stream.reset();
}

void InstallationList::freeBlob() {
  free(blob);
  blob = nullptr;
  blobSize = 0;
}
