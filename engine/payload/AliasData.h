#pragma once

#include <cstdint>
#include <cstdlib>

// The bytes of one decompressed payload alias; the holder frees the block.
struct AliasData {
  int64_t size = 0;
  unsigned char *data = nullptr;

  AliasData() = default;
  AliasData(const AliasData &) = delete;
  AliasData &operator=(const AliasData &) = delete;
  ~AliasData() { reset(); }
  void reset() {
    free(data);
    data = nullptr;
    size = 0;
  }
};
