/*
 * Resolves a folder name or number to a Windows path in steps: a name map gives the numeric ID, an
 * integer map gives the CSIDL, and the shell supplies the path. Both maps are filled from one
 * table in the constructor and only read afterwards. The integer map is an open-addressing hash
 * table whose bucket count is a power of two, so a mask can wrap the probe index.
 */
#include "windows/SystemDirsCollection.h"

#include "foundation/HashTable.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <shlobj.h>

namespace {

struct FolderRow {
  const char *stringId;
  int numericId;
  int csidl;
};

// Numeric IDs must be unique and nonzero, because the lookup by name takes 0 to mean an unknown
// name.
const FolderRow kFolders[] = {
    {"PROGRAM_FILES", 1, CSIDL_PROGRAM_FILES},
    {"PROGRAM_FILES_COMMON", 2, CSIDL_PROGRAM_FILES_COMMON},
    {"APPDATA", 3, CSIDL_APPDATA},
    {"LOCAL_APPDATA", 4, CSIDL_LOCAL_APPDATA},
    {"COMMON_APPDATA", 5, CSIDL_COMMON_APPDATA},
    {"DOCUMENTS", 6, CSIDL_PERSONAL},
    {"COMMON_DOCUMENTS", 7, CSIDL_COMMON_DOCUMENTS},
};

const char *const kWhere = "SystemDirsCollection::getDirectory";

// lookup3's hashword over one 32-bit word with initial value 0: for one word it is the same
// as hashlittle over its four bytes.
uint32_t hashWord(uint32_t word) { return hashlittle(&word, sizeof word, 0); }

} // namespace

IntIntHashMap::IntIntHashMap(int initialSize) {
  // Doubles from 8 until the requested size fits within 80 percent: for 10, 8 buckets allow 6.4,
  // so 16 are used.
  uint32_t n = 8;
  while (static_cast<float>(initialSize) > static_cast<float>(n) * 0.8f && n < 0x80000000u)
    n *= 2;
  bucketCount_ = n;
  buckets_ = new IntIntHashMapBucket[n]();
}

IntIntHashMap::~IntIntHashMap() { delete[] buckets_; }

// A key's bucket depends on the mask, so each entry is inserted anew; insert counts them again,
// hence the reset to 0.
void IntIntHashMap::grow() {
  IntIntHashMapBucket *old = buckets_;
  uint32_t oldCount = bucketCount_;
  bucketCount_ *= 2;
  buckets_ = new IntIntHashMapBucket[bucketCount_]();
  count_ = 0;
  for (uint32_t i = 0; i < oldCount; ++i)
    if (!old[i].empty)
      insert(old[i].key, old[i].value);
  delete[] old;
}

void IntIntHashMap::insert(int32_t key, int32_t value) {
  // Checked before the key is looked up, so even an overwrite can grow the table: with 8 buckets
  // and 6 keys, 7 exceeds 6.4.
  if (static_cast<float>(count_ + 1) > static_cast<float>(bucketCount_) * 0.8f)
    grow();
  uint32_t mask = bucketCount_ - 1;
  for (uint32_t i = hashWord(static_cast<uint32_t>(key)) & mask;; i = (i + 1) & mask) {
    IntIntHashMapBucket &bucket = buckets_[i];
    if (bucket.empty) {
      bucket.key = key;
      bucket.value = value;
      bucket.empty = false;
      ++count_;
      return;
    }
    if (bucket.key == key) {
      bucket.value = value;
      return;
    }
  }
}

bool IntIntHashMap::find(int32_t key, int32_t *value) const {
  uint32_t mask = bucketCount_ - 1;
  uint32_t i = hashWord(static_cast<uint32_t>(key)) & mask;
  for (uint32_t probes = 0; probes < bucketCount_; ++probes, i = (i + 1) & mask) {
    const IntIntHashMapBucket &bucket = buckets_[i];
    // Probe chains have no gaps since entries are never removed, so an empty bucket proves the key
    // absent.
    if (bucket.empty)
      return false;
    if (bucket.key == key) {
      if (value)
        *value = bucket.value;
      return true;
    }
  }
  return false;
}

SystemDirsCollection::SystemDirsCollection() : names_(10, 0.8f, 0.25f), ids_(10) {
  for (const FolderRow &row : kFolders) {
    names_.insert(row.stringId, &row.numericId);
    ids_.insert(row.numericId, row.csidl);
  }
}

SystemDirsCollection &SystemDirsCollection::getInstance() {
  static SystemDirsCollection collection;
  return collection;
}

void SystemDirsCollection::getDirectory(ErrorRef &error, const char *stringId, SharedString &path, int flags) const {
  error.reset();
  if (!stringId || !*stringId) {
    error = makeError(kWhere, -1, "Empty system directory string ID");
    return;
  }
  int numericId = names_.valueOf(stringId, 0);
  if (numericId == 0) {
    error = makeError(kWhere, -2, "Unknown system directory string ID: %s", stringId);
    return;
  }
  getDirectory(error, numericId, path, flags);
}

// Every failure returns before the assignment, leaving the caller's path untouched.
void SystemDirsCollection::getDirectory(ErrorRef &error, int numericId, SharedString &path, int flags) const {
  error.reset();
  int32_t csidl = 0;
  if (!ids_.find(numericId, &csidl)) {
    error = makeError(kWhere, -2, "Unknown system directory ID: %d", numericId);
    return;
  }
  wchar_t folder[520] = L"";
  HRESULT result = SHGetFolderPathW(nullptr, csidl | ((flags & kCreate) ? CSIDL_FLAG_CREATE : 0), nullptr,
                                    SHGFP_TYPE_CURRENT, folder);
  // S_FALSE, returned for a valid folder that does not exist, also counts as an error here, so
  // SUCCEEDED would not be equivalent.
  if (result != S_OK) {
    error = makeError(kWhere, static_cast<int>(result), "Failed obtaining system directory: %s",
                      systemErrorText(static_cast<unsigned long>(result), "<Unknown>").c_str());
    return;
  }
  WideNarrowString narrow(folder);
  path.assign(narrow.narrow() ? narrow.narrow() : "");
}
