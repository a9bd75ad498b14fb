#pragma once

#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"
#include "foundation/HashTable.h"
#include "foundation/Paths.h"
#include "foundation/SharedString.h"

#include <cstdint>
#include <string>

class Installer;
struct FileDesc;
struct FileSetDesc;

// One registered file: its size, its conditions and the tracked variable of its destination.
struct DiskSpaceEntry {
  // 1 while the size is included in the variable's required bytes.
  int32_t counted = 0;
  int32_t fileSetIndex = -1;
  int64_t size = -1;
  std::string condition;
  // At most 199 bytes.
  std::string variable;
  std::string destination;
};

// A file set's condition, at most 511 characters.
struct ConditionText {
  char text[512] = "";
};

// One line of the free-space table.
struct DiskSpaceRequirement {
  SharedString directory;
  int64_t required = 0;
  int64_t free = 0;
};

// A tracked destination variable: the directory last reported for it and the bytes it needs.
struct TrackedDestination {
  SharedString directory;
  int64_t required = 0;
};

// A variable that some registered file's conditions refer to.
struct DiskSpaceDependency {
  DiskSpaceDependency() { entryIndexes.step = 100; }
  SharedString lastValue{""};
  DynArray<int32_t> entryIndexes;
};

// Bucket of a NamedTable: an owned key copy, its hash and an owned value.
template <typename T> struct NamedTableBucket {
  char *key = nullptr;
  uint32_t hash = 0;
  T *value = nullptr;

  bool isFree() const { return key == nullptr; }
  uint32_t entryHash() const { return hash; }
  bool matches(const char *other, uint32_t otherHash) const { return hash == otherHash && strcmp(key, other) == 0; }
  void markFree() {
    key = nullptr;
    value = nullptr;
  }
  void destroy() {
    delete[] key;
    delete value;
    markFree();
  }
};

// A string hash map that owns copies of its keys and one heap value per key.
template <typename T> class NamedTable : public HashTable<NamedTableBucket<T>> {
public:
  using Base = HashTable<NamedTableBucket<T>>;
  // The value of the key, or null.
  T *lookup(const char *key) const {
    uint32_t at = Base::find(key);
    return at == Base::bucketCount ? nullptr : Base::buckets[at].value;
  }
  // The value of the key, inserted as T() when absent.
  T &obtain(const char *key) {
    bool found = false;
    uint32_t hash = hashKey(key);
    uint32_t at = Base::prepareInsert(key, hash, true, &found);
    NamedTableBucket<T> &bucket = Base::buckets[at];
    if (!found) {
      size_t length = strlen(key);
      bucket.key = new char[length + 1];
      memcpy(bucket.key, key, length + 1);
      bucket.hash = hash;
      bucket.value = new T();
      ++Base::count;
    }
    return *bucket.value;
  }
};

// Required space per tracked destination variable, kept up to date as the variables that the
// files' conditions name change, and the free space of the destinations' volumes.
class DiskSpaceEvaluator {
public:
  DiskSpaceEvaluator();
  DiskSpaceEvaluator(const DiskSpaceEvaluator &) = delete;
  DiskSpaceEvaluator &operator=(const DiskSpaceEvaluator &) = delete;

  void setOwner(Installer *installer) { owner = installer; }
  // Tracks a destination variable with an empty directory and 0 bytes; a name already
  // tracked keeps its values; null or empty names are ignored.
  void trackVariable(const char *name);
  // A tracked variable, or one that a registered file depends on.
  bool isTracked(const char *name) const;
  int trackedCount() const { return static_cast<int>(trackedVariables.count); }
  // Keeps the file set's condition under the next file-set index; always succeeds.
  void addDestination(ErrorRef &error, const FileSetDesc &fileSet);
  // Registers a file whose destination starts with a tracked variable's reference: 0, or -1
  // when the destination names no tracked variable. A file whose conditions name no variable
  // is counted at once when they hold, since no later change can count it.
  int addRequiredSpace(const FileDesc &file, int fileSetIndex);
  // A variable has a new value: a tracked one stores it as its directory; a dependency counts
  // or uncounts the files whose conditions changed. Always succeeds.
  void updateVariable(ErrorRef &error, const char *name, const char *value);
  // One line per group of the named destinations sharing a parent folder, with the required
  // and the free bytes; groups that need nothing give no line. On failure the error is set.
  void evaluateDiskSpace(ErrorRef &error, const DynArray<SharedString> &names, DynArray<DiskSpaceRequirement> &result);
  // The bytes required on a tracked variable, -1 when it is not tracked.
  int64_t requiredBytes(const char *name) const;

  Installer *owner = nullptr;
  DynArray<DiskSpaceEntry> entries;
  DynArray<ConditionText> fileSetConditions;
  NamedTable<TrackedDestination> trackedVariables;
  NamedTable<DiskSpaceDependency> dependencies;

private:
  // The entry's own condition and its file set's condition both hold.
  bool conditionsHold(const DiskSpaceEntry &entry) const;
  void setCounted(DiskSpaceEntry &entry, bool counted);
  // Registers the entry under every [NAME] of the text; the number of references.
  int addDependencies(const char *text, int entryIndex);
};
