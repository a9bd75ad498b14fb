#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/HashTable.h"
#include "foundation/SharedString.h"

#include <cstdint>

// Bucket of an IntIntHashMap: a 32-bit key and its value.
struct IntIntHashMapBucket {
  int32_t key = 0;
  int32_t value = 0;
  bool empty = true;
};

// Integer keys over the hashing rules of HashTable (lookup3's hashword, initial value 0), with
// linear probing; nothing is ever removed.
class IntIntHashMap {
public:
  explicit IntIntHashMap(int initialSize = 10);
  IntIntHashMap(const IntIntHashMap &) = delete;
  IntIntHashMap &operator=(const IntIntHashMap &) = delete;
  ~IntIntHashMap();

  void insert(int32_t key, int32_t value);
  // True and *value set when the key is present.
  bool find(int32_t key, int32_t *value) const;
  uint32_t size() const { return count_; }

private:
  void grow();

  IntIntHashMapBucket *buckets_ = nullptr;
  uint32_t bucketCount_ = 0;
  uint32_t count_ = 0;
};

// The seven Windows special folders by name ("PROGRAM_FILES", "PROGRAM_FILES_COMMON",
// "APPDATA", "LOCAL_APPDATA", "COMMON_APPDATA", "DOCUMENTS", "COMMON_DOCUMENTS", compared
// exactly) or by numeric ID 1 .. 7; the path is asked of SHGetFolderPathW on every request.
class SystemDirsCollection {
public:
  enum : int { kCreate = 1 };

  // The process-wide collection, built once (thread-safe) on first use.
  static SystemDirsCollection &getInstance();

  // On success `path` receives the folder in UTF-8 and `error` stays empty. Errors from
  // "SystemDirsCollection::getDirectory": -1 empty ID, -2 unknown ID, else the HRESULT.
  // flags kCreate creates a missing folder.
  void getDirectory(ErrorRef &error, const char *stringId, SharedString &path, int flags) const;
  void getDirectory(ErrorRef &error, int numericId, SharedString &path, int flags) const;

  SystemDirsCollection(const SystemDirsCollection &) = delete;
  SystemDirsCollection &operator=(const SystemDirsCollection &) = delete;

private:
  SystemDirsCollection();

  StringIntHashMap names_;
  IntIntHashMap ids_;
};
