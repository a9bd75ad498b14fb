#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/HashTable.h"

class PXML;

// Bucket of an XmlDocumentCache: an owned key copy, its hash and the owned document.
struct XmlDocumentCacheBucket {
  char *key = nullptr;
  uint32_t hash = 0;
  PXML *document = nullptr;

  bool isFree() const { return key == nullptr; }
  uint32_t entryHash() const { return hash; }
  bool matches(const char *other, uint32_t otherHash) const { return hash == otherHash && strcmp(key, other) == 0; }
  void markFree() {
    key = nullptr;
    document = nullptr;
  }
  void destroy();
};

// Parsed XML documents kept under a key text chosen by the caller (compared byte for byte).
// The cache owns every key copy and every document; a document handed out by find() stays
// valid until its key is loaded again or the cache is destroyed.
class XmlDocumentCache : public HashTable<XmlDocumentCacheBucket> {
public:
  XmlDocumentCache() : HashTable(10, 0.8f, 0.25f) {}

  // The document stored under the key, or null.
  PXML *find(const char *key) const;
  // Parses the file with every strict check and stores it under the key, replacing (and
  // deleting) a document stored there before. On failure the cache is unchanged and the
  // parser's error comes back as it is.
  ErrorRef load(const char *key, const char *path);
};
