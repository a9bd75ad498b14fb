#pragma once

#include "foundation/SharedString.h"

// The growable array of the system. It grows to the next multiple of its step (one more step
// for an exact multiple) or, without a step, by doubling; it never shrinks while it lives, and
// lowering the count keeps the elements above it.
template <typename T> struct DynArray {
  int count = 0;
  int step = 100;
  int capacity = 0;
  T *items = nullptr;

  DynArray() = default;
  DynArray(const DynArray &other) { *this = other; }
  DynArray &operator=(const DynArray &other) {
    if (this == &other)
      return *this;
    step = other.step;
    resize(other.count, true);
    for (int i = 0; i < other.count; ++i)
      items[i] = other.items[i];
    return *this;
  }
  ~DynArray() {
    count = 0;
    capacity = 0;
    delete[] items;
    items = nullptr;
  }

  // The only operation that grows the array; afterwards count == newCount.
  void resize(int newCount, bool exact = false) {
    if (capacity < newCount) {
      int newCapacity;
      if (exact)
        newCapacity = newCount;
      else if (step > 0)
        newCapacity = newCount + step - (newCount % step);
      else if (capacity <= 0)
        newCapacity = newCount;
      else {
        newCapacity = capacity;
        while (newCapacity < newCount)
          newCapacity *= 2;
      }
      T *grown = new T[newCapacity]();
      for (int i = 0; i < count; ++i)
        grown[i] = items[i];
      delete[] items;
      items = grown;
      capacity = newCapacity;
    }
    count = newCount;
  }

  void append(const T &value) {
    T copy(value); // value may live in this array, which resize can move
    resize(count + 1, false);
    items[count - 1] = copy;
  }
  // Room for n more elements without changing the count.
  void reserve(int n) {
    int keep = count;
    resize(count + n, true);
    count = keep;
  }
  void clear() { count = 0; }

  T &operator[](int index) { return items[index]; }
  const T &operator[](int index) const { return items[index]; }
};

// A name and a value, or a find text and its replacement.
struct StringPair {
  SharedString first;
  SharedString second;
};

struct IntPair {
  int first = 0;
  int second = 0;
};

// A piece cut from a text and its length in bytes in the source.
struct PositionedString {
  SharedString text;
  int length = 0;
};
