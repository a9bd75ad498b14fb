#pragma once

#include <cstdint>

// A heap byte block shared through a reference count kept in a separate control block.
class SharedByteBuffer {
public:
  // Mode 2 release routine: the block, its size and the control block's user value.
  using ReleaseRoutine = void (*)(uint8_t *data, int32_t size, void *user);

  struct Control {
    int32_t refCount;
    ReleaseRoutine release;
    void *user;
  };

  SharedByteBuffer() = default;
  SharedByteBuffer(const SharedByteBuffer &other);
  SharedByteBuffer &operator=(const SharedByteBuffer &other);
  ~SharedByteBuffer() { release(); }

  // Mode 1: a new block of `size` bytes freed with the last reference; false when out of memory.
  bool allocate(int32_t size);
  // Mode 2: adopts `data`, handed to `routine` with the last reference.
  bool adopt(uint8_t *data, int32_t size, ReleaseRoutine routine, void *user);
  // Drops this holder's reference and leaves it empty.
  void release();

  uint8_t *data() const { return data_; }
  int32_t size() const { return size_; }

private:
  uint8_t *data_ = nullptr;
  Control *control_ = nullptr;
  int32_t size_ = 0;
  int mode_ = 0;
};
