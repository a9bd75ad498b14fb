#pragma once

#include <cstddef>
#include <string>

// Reference-counted, copy-on-write handle to a NUL-terminated UTF-8 text. A null handle
// means no text and differs from the empty text "". The count is a plain integer: a handle
// belongs to one thread at a time.

struct SharedStringData {
  void *(*reallocateRoutine)(void *, size_t);
  void (*freeRoutine)(void *);
  char *data;
  int refcount;

  // Allocates `capacity` bytes of text storage when capacity > 0; data stays null otherwise
  // or when the allocation fails.
  explicit SharedStringData(int capacity);
  // Resizes the text storage; capacity <= 0 or a failed reallocation frees it and gives null.
  char *resize(int capacity);
};

class SharedString {
public:
  SharedString() = default;
  SharedString(const char *text);
  SharedString(const SharedString &other);
  SharedString &operator=(const SharedString &other);
  ~SharedString();

  const char *c_str() const { return block_ ? block_->data : nullptr; }
  bool isNull() const { return block_ == nullptr; }
  // Number of handles sharing the block; 0 for a null handle.
  int refCount() const { return block_ ? block_->refcount : 0; }

  void assign(const char *text);
  void assignN(const char *text, int n);
  // Makes this handle the sole owner of room for length + 1 bytes.
  void reserve(int length, bool keepContent);
  void append(const char *text);
  // Takes other's block (other becomes null) unless both already hold the same block.
  void moveAssign(SharedString &other);
  // Sets the text's length: <= 0 releases the handle; a longer text is padded with `fill`
  // (unless it is NUL), a shorter one cut; the block becomes this handle's own.
  void setLength(int length, char fill);
  // Releases the block; the handle becomes null.
  void release();
  // Writable text of a sole-owned block, for callers that filled it after reserve().
  char *data() { return block_ ? block_->data : nullptr; }

  friend SharedString operator+(const SharedString &left, const SharedString &right);

private:
  SharedStringData *block_ = nullptr;
};

// Copies at most size - 1 characters, stopping at a NUL, and always terminates; returns the
// number of characters copied + 1, or 0 (nothing written) when size <= 0.
int copyStringBounded(char *dst, const char *src, int size);
// The first `most` bytes of src at most, stopping at a NUL; empty for null.
std::string boundedString(const char *src, size_t most);
