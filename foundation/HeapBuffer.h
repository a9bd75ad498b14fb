#pragma once

#include <cstdlib>

// An owned heap block, freed on every path out of a scope.
struct HeapBuffer {
  void *block = nullptr;
  HeapBuffer() = default;
  explicit HeapBuffer(void *owned) : block(owned) {}
  HeapBuffer(const HeapBuffer &) = delete;
  HeapBuffer &operator=(const HeapBuffer &) = delete;
  ~HeapBuffer() { free(block); }
};
