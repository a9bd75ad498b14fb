#pragma once
// Shared by the fuzzers: a check that stops the run with a message (libFuzzer keeps the input),
// and readers of the input's leading bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                                          \
  do {                                                                                                                 \
    if (!(condition)) {                                                                                                \
      fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition);                                \
      abort();                                                                                                         \
    }                                                                                                                  \
  } while (0)

// The input consumed from the front: a few control bytes, then the rest as the reader's data.
class FuzzInput {
public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // The next byte, or 0 when the input is used up.
  uint8_t byte() {
    if (used_ >= size_)
      return 0;
    return data_[used_++];
  }
  // Everything not consumed yet.
  const uint8_t *rest() const { return data_ + used_; }
  size_t restSize() const { return size_ - used_; }
  std::string restText() const { return std::string(reinterpret_cast<const char *>(rest()), restSize()); }

private:
  const uint8_t *data_;
  size_t size_;
  size_t used_ = 0;
};
