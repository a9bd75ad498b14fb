/*
 * Parses XML files and keeps the documents in a hash table under owned copies of their keys. A
 * load parses before it touches the table, so a failed parse leaves an earlier document in place.
 */
#include "foundation/XmlDocumentCache.h"

#include "foundation/PXML.h"

#include <cstdlib>

void XmlDocumentCacheBucket::destroy() {
  delete document;
  free(key);
  // Comes last because markFree() only nulls both pointers; called first, it would leak the key
  // and the document.
  markFree();
}

PXML *XmlDocumentCache::find(const char *key) const {
  if (!key)
    return nullptr;
  uint32_t bucket = HashTable::find(key);
  return bucket == bucketCount ? nullptr : buckets[bucket].document;
}

ErrorRef XmlDocumentCache::load(const char *key, const char *path) {
  if (!key)
    return makeError("XmlDocumentCache::load", -1, "Empty key");
  auto *document = new PXML;
  ErrorRef error = document->ParseFileStrict(path, kXmlStrictAll);
  if (error) {
    delete document;
    return error;
  }
  uint32_t bucket = HashTable::find(key);
  // The lookup answers bucketCount for an absent key.
  if (bucket != bucketCount) {
    // The key keeps its bucket; only the document changes.
    delete buckets[bucket].document;
    buckets[bucket].document = document;
    return ErrorRef();
  }
  uint32_t hash = hashKey(key);
  bool found = false;
  bucket = prepareInsert(key, hash, false, &found);
  size_t size = strlen(key) + 1;
  char *copy = static_cast<char *>(malloc(size));
  memcpy(copy, key, size);
  buckets[bucket].key = copy;
  buckets[bucket].hash = hash;
  buckets[bucket].document = document;
  ++count;
  return ErrorRef();
}
