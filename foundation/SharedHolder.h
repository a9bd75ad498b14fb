#pragma once

#include <cstdlib>

// A shared owner: the object and a separately allocated count. Copies add to the count; the
// holder that brings it below 1 deletes the object through its virtual destructor and frees the
// count. A holder without count holds nothing to release.
template <typename T> class SharedHolder {
public:
  SharedHolder() = default;
  explicit SharedHolder(T *adopt) : object(adopt) {
    if (object) {
      count = static_cast<int *>(malloc(sizeof(int)));
      if (!count) {
        delete object;
        object = nullptr;
        return;
      }
      *count = 1;
    }
  }
  SharedHolder(const SharedHolder &other) : object(other.object), count(other.count) {
    if (count)
      ++*count;
  }
  SharedHolder &operator=(const SharedHolder &other) {
    if (this != &other) {
      SharedHolder copy(other);
      reset();
      object = copy.object;
      count = copy.count;
      copy.object = nullptr;
      copy.count = nullptr;
    }
    return *this;
  }
  ~SharedHolder() { reset(); }

  void reset() {
    if (!count) {
      object = nullptr;
      return;
    }
    if (--*count < 1) {
      delete object;
      free(count);
    }
    object = nullptr;
    count = nullptr;
  }

  T *get() const { return object; }
  int useCount() const { return count ? *count : 0; }

  T *object = nullptr;
  int *count = nullptr;
};
