/*
 * Implements strings whose copies share one reference-counted block until one of them is changed.
 * assign() and reserve() detach a shared block by making a fresh one, and resize a block with a
 * single holder in place; assignN(), append() and setLength() build on them. The count is a plain
 * integer without atomic operations. Allocation failure is not reported: the string may end up
 * without storage, so the code tests block_ and data after growing.
 */
#include "foundation/SharedString.h"

#include <cstdlib>
#include <cstring>
#include <new>

SharedStringData::SharedStringData(int capacity)
    : reallocateRoutine(realloc), freeRoutine(free), data(nullptr), refcount(1) {
  if (capacity > 0)
    data = static_cast<char *>(reallocateRoutine(nullptr, static_cast<size_t>(capacity)));
}

// A capacity of 0 or less, or a failed reallocation, frees the old text and leaves data null, so
// callers must test it again.
char *SharedStringData::resize(int capacity) {
  if (capacity > 0) {
    void *grown = reallocateRoutine(data, static_cast<size_t>(capacity));
    if (grown) {
      data = static_cast<char *>(grown);
      return data;
    }
  }
  freeRoutine(data);
  data = nullptr;
  return nullptr;
}

namespace {

// The block itself lives on the run-time heap, like its text.
SharedStringData *newBlock(int capacity) {
  void *memory = malloc(sizeof(SharedStringData));
  if (!memory)
    return nullptr;
  return new (memory) SharedStringData(capacity);
}

void releaseBlock(SharedStringData *&block) {
  if (!block)
    return;
  if (--block->refcount <= 0) {
    void (*freeRoutine)(void *) = block->freeRoutine;
    freeRoutine(block->data);
    block->data = nullptr;
    block->refcount = 0;
    freeRoutine(block);
  }
  block = nullptr;
}

// A text inside the block's own storage would be moved or freed by the
// resize that precedes the copy: such a text is copied aside first.
class StableText {
public:
  StableText(const SharedStringData *block, const char *text) : text_(text) {
    // A block with other holders needs no copy: they keep it alive after this string lets go of
    // it.
    if (block && block->refcount == 1 && block->data && text >= block->data &&
        text <= block->data + strlen(block->data)) {
      size_t n = strlen(text) + 1;
      copy_ = static_cast<char *>(malloc(n));
      if (copy_)
        memcpy(copy_, text, n);
      // Null when the copy could not be allocated; the callers then return and leave the string as
      // it was.
      text_ = copy_;
    }
  }
  StableText(const StableText &) = delete;
  StableText &operator=(const StableText &) = delete;
  ~StableText() { free(copy_); }
  const char *get() const { return text_; }

private:
  const char *text_;
  char *copy_ = nullptr;
};

} // namespace

// Returns the bytes written, terminator included: "hello" with size 4 stores "hel" and returns 4.
int copyStringBounded(char *dst, const char *src, int size) {
  if (size <= 0)
    return 0;
  int i = 0;
  if (src)
    for (; i < size - 1 && src[i]; ++i)
      dst[i] = src[i];
  dst[i] = '\0';
  return i + 1;
}

std::string boundedString(const char *src, size_t most) {
  if (!src)
    return std::string();
  size_t length = 0;
  // The limit is tested before the byte is read, so src needs no terminator within its first most
  // bytes.
  while (length < most && src[length])
    ++length;
  return std::string(src, length);
}

SharedString::SharedString(const char *text) {
  if (!text)
    return;
  int len = static_cast<int>(strlen(text));
  block_ = newBlock(len + 1);
  if (block_ && block_->data)
    memcpy(block_->data, text, static_cast<size_t>(len) + 1);
}

SharedString::SharedString(const SharedString &other) : block_(other.block_) {
  if (block_)
    ++block_->refcount;
}

SharedString &SharedString::operator=(const SharedString &other) {
  if (block_ == other.block_)
    return *this;
  releaseBlock(block_);
  block_ = other.block_;
  if (block_)
    ++block_->refcount;
  return *this;
}

SharedString::~SharedString() { releaseBlock(block_); }

void SharedString::release() { releaseBlock(block_); }

void SharedString::assign(const char *text) {
  if (!text) {
    releaseBlock(block_);
    return;
  }
  if (block_ && text == block_->data)
    return;
  StableText stable(block_, text);
  text = stable.get();
  if (!text)
    return;
  int len = static_cast<int>(strlen(text));
  if (!block_) {
    block_ = newBlock(len + 1);
  } else if (block_->refcount >= 2) {
    // text may point into the old block, which the remaining holders keep valid until the copy
    // below.
    SharedStringData *fresh = newBlock(len + 1);
    releaseBlock(block_);
    block_ = fresh;
  } else {
    block_->resize(len + 1);
  }
  if (block_ && block_->data) {
    int i = 0;
    for (; i < len && text[i]; ++i)
      block_->data[i] = text[i];
    block_->data[i] = '\0';
  }
}

void SharedString::assignN(const char *text, int n) {
  if (!text || n == 0) {
    releaseBlock(block_);
    return;
  }
  StableText stable(block_, text);
  text = stable.get();
  if (!text)
    return;
  reserve(n, false);
  if (block_ && block_->data)
    copyStringBounded(block_->data, text, n + 1);
}

// Sets the capacity to exactly length + 1, so it can also shrink. keepContent matters only for a
// shared block, as reallocation preserves the text anyway. Callers must write the terminator
// themselves.
void SharedString::reserve(int length, bool keepContent) {
  if (!block_) {
    block_ = newBlock(length + 1);
    return;
  }
  if (block_->refcount >= 2) {
    SharedStringData *fresh = newBlock(length + 1);
    if (fresh && fresh->data && keepContent)
      copyStringBounded(fresh->data, block_->data, length + 1);
    releaseBlock(block_);
    block_ = fresh;
    return;
  }
  block_->resize(length + 1);
}

void SharedString::append(const char *text) {
  if (!text)
    return;
  if (!block_) {
    assign(text);
    return;
  }
  StableText stable(block_, text);
  text = stable.get();
  if (!text)
    return;
  int own = block_->data ? static_cast<int>(strlen(block_->data)) : 0;
  int total = static_cast<int>(strlen(text)) + own;
  reserve(total, true);
  if (!block_ || !block_->data)
    return;
  char *data = block_->data;
  if (own == 0)
    data[0] = '\0'; // a storage-less block had no text to keep
  int i = 0;
  while (i <= total && data[i])
    ++i;
  // Appending "cde" to "ab": total is 5, i is 2 and room is 3, so the terminator lands at index 5,
  // the last of 6 bytes.
  int room = total - i;
  int k = 0;
  for (; k < room && text[k]; ++k)
    data[i + k] = text[k];
  data[i + k] = '\0';
}

void SharedString::moveAssign(SharedString &other) {
  // When both already share a block, nothing moves and other keeps its reference.
  if (block_ == other.block_)
    return;
  releaseBlock(block_);
  block_ = other.block_;
  other.block_ = nullptr;
}

SharedString operator+(const SharedString &left, const SharedString &right) {
  // Shares the block of left at first; append() detaches it before writing, so left stays
  // unchanged.
  SharedString result(left);
  if (right.block_ && right.block_->data) {
    if (!result.block_)
      result.assign(right.block_->data);
    else
      result.append(right.block_->data);
  }
  return result;
}

// Cuts the text or pads it with fill: "ab" set to 4 with 'x' becomes "abxx". With a NUL fill a
// longer length only reserves room, and the text keeps its end.
void SharedString::setLength(int length, char fill) {
  if (length <= 0) {
    release();
    return;
  }
  // Measured before reserve(), which may cut off the terminator when it shrinks the storage.
  int old = c_str() ? static_cast<int>(strlen(c_str())) : 0;
  if (block_ && block_->data && old == length)
    return;
  reserve(length, true);
  if (!block_ || !block_->data)
    return;
  if (!c_str() || old > length)
    old = old > length ? length : 0;
  if (fill != '\0')
    for (int i = old; i < length; ++i)
      block_->data[i] = fill;
  block_->data[fill != '\0' ? length : (old < length ? old : length)] = '\0';
}
