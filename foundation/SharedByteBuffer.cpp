/*
 * Shares a byte block among holders through an atomic count in a control block. Each holder
 * carries its own copy of pointer, size and mode, and the one that drops the last reference frees
 * the block or passes it to the adopted routine.
 */
#include "foundation/SharedByteBuffer.h"

#include <cstdlib>

SharedByteBuffer::SharedByteBuffer(const SharedByteBuffer &other)
    : data_(other.data_), control_(other.control_), size_(other.size_), mode_(other.mode_) {
  if (control_)
    __atomic_add_fetch(&control_->refCount, 1, __ATOMIC_ACQ_REL);
}

SharedByteBuffer &SharedByteBuffer::operator=(const SharedByteBuffer &other) {
  if (this != &other && control_ != other.control_) {
    // The copy takes its reference before the old one is dropped; clearing it afterwards hands
    // that reference to this object.
    SharedByteBuffer copy(other);
    release();
    data_ = copy.data_;
    control_ = copy.control_;
    size_ = copy.size_;
    mode_ = copy.mode_;
    copy.control_ = nullptr;
    copy.data_ = nullptr;
  }
  return *this;
}

bool SharedByteBuffer::allocate(int32_t size) {
  release();
  if (size < 0)
    return false;
  auto *control = static_cast<Control *>(malloc(sizeof(Control)));
  // Asks for at least one byte, so a null result means failure even for size 0.
  auto *data = static_cast<uint8_t *>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (!control || !data) {
    free(control);
    free(data);
    return false;
  }
  *control = Control{1, nullptr, nullptr};
  data_ = data;
  control_ = control;
  size_ = size;
  mode_ = 1;
  return true;
}

bool SharedByteBuffer::adopt(uint8_t *data, int32_t size, ReleaseRoutine routine, void *user) {
  release();
  auto *control = static_cast<Control *>(malloc(sizeof(Control)));
  // On failure the caller still owns data.
  if (!control)
    return false;
  *control = Control{1, routine, user};
  data_ = data;
  control_ = control;
  size_ = size;
  mode_ = 2;
  return true;
}

void SharedByteBuffer::release() {
  if (control_ && __atomic_sub_fetch(&control_->refCount, 1, __ATOMIC_ACQ_REL) == 0) {
    if (mode_ == 1)
      free(data_);
    else if (mode_ == 2 && control_->release)
      control_->release(data_, size_, control_->user);
    free(control_);
  }
  data_ = nullptr;
  control_ = nullptr;
  size_ = 0;
  mode_ = 0;
}
