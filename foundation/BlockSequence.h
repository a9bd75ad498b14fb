#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/ExceptionMsg.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace KUtils {

// The run-time heap; a failure answers null.
struct DefaultAllocator {
  static void *allocate(size_t bytes) { return malloc(bytes); }
  static void deallocate(void *block) { free(block); }
};

struct SequenceBlockHeader {
  SequenceBlockHeader *next;
  SequenceBlockHeader *previous;
  int32_t used;
  int32_t capacity;
  void *elements;
};

// Elements kept in a doubly linked list of blocks of BlockSize elements: an element never moves
// once placed, so pointers to it stay valid until clear(). Not thread-safe: the owner guards it.
// Elements are default-constructed in place when their block is made and destroyed by clear().
template <typename T, int BlockSize, int Flags = 0, typename Allocator = DefaultAllocator> class SequenceST {
public:
  SequenceST() = default;
  SequenceST(const SequenceST &) = delete;
  SequenceST &operator=(const SequenceST &) = delete;
  ~SequenceST() { clear(); }

  // A new element at the end; throws ExceptionMsg when no block can be had.
  T *append() {
    SequenceBlockHeader *block = current;
    while (block && block->used >= block->capacity)
      block = block->next;
    if (!block) {
      block = newBlock();
      if (last)
        last->next = block;
      block->previous = last;
      last = block;
      if (!first)
        first = block;
    }
    current = block;
    T *element = static_cast<T *>(block->elements) + block->used;
    ++block->used;
    ++count;
    return element;
  }
  T *append(const T &value) {
    T *element = append();
    *element = value;
    return element;
  }

  // Walk: resetCursor() then next() until it answers null.
  void resetCursor() {
    cursorBlock = first;
    cursorIndex = 0;
  }
  T *next() {
    while (cursorBlock) {
      if (cursorIndex < cursorBlock->used)
        return static_cast<T *>(cursorBlock->elements) + cursorIndex++;
      cursorBlock = cursorBlock->next;
      cursorIndex = 0;
    }
    return nullptr;
  }

  // Calls fn(element) for every element, in order, without touching the cursor.
  template <typename Fn> void forEach(Fn fn) {
    for (SequenceBlockHeader *block = first; block; block = block->next)
      for (int32_t i = 0; i < block->used; ++i)
        fn(static_cast<T *>(block->elements)[i]);
  }

  // Frees every block and empties the header.
  void clear() {
    SequenceBlockHeader *block = first;
    while (block) {
      SequenceBlockHeader *following = block->next;
      T *elements = static_cast<T *>(block->elements);
      for (int32_t i = 0; i < block->capacity; ++i)
        elements[i].~T();
      Allocator::deallocate(block->elements);
      Allocator::deallocate(block);
      block = following;
    }
    first = current = last = cursorBlock = nullptr;
    cursorIndex = 0;
    count = 0;
    bytesAllocated = 0;
  }

  int blockCount() const {
    int n = 0;
    for (SequenceBlockHeader *block = first; block; block = block->next)
      ++n;
    return n;
  }

  SequenceBlockHeader *first = nullptr;
  SequenceBlockHeader *current = nullptr;
  SequenceBlockHeader *cursorBlock = nullptr;
  int32_t cursorIndex = 0;
  int32_t count = 0;
  int32_t blockSize = BlockSize;
  int64_t bytesAllocated = 0;

private:
  SequenceBlockHeader *newBlock() {
    void *header = Allocator::allocate(sizeof(SequenceBlockHeader));
    void *elements = Allocator::allocate(sizeof(T) * BlockSize);
    if (!header || !elements) {
      Allocator::deallocate(header);
      Allocator::deallocate(elements);
      throw ExceptionMsg("[_SequenceBlock] Could not allocate memory");
    }
    T *typed = static_cast<T *>(elements);
    for (int i = 0; i < BlockSize; ++i)
      new (&typed[i]) T();
    SequenceBlockHeader *block = static_cast<SequenceBlockHeader *>(header);
    block->next = nullptr;
    block->previous = nullptr;
    block->used = 0;
    block->capacity = BlockSize;
    block->elements = elements;
    bytesAllocated += static_cast<int64_t>(BlockSize) * static_cast<int64_t>(sizeof(T)) + 32;
    return block;
  }

  SequenceBlockHeader *last = nullptr;
};

// First-in first-out queue of commands over a block sequence of nodes; popped nodes are kept on
// a free list and reused. Not thread-safe: the owner guards it with its own lock (the section
// held here is never entered).
class CommandQueue {
public:
  struct Node {
    int32_t command = 0;
    Node *next = nullptr;
  };

  void push(int32_t command);
  // False when the queue is empty.
  bool pop(int32_t *command);
  int32_t size() const { return count; }
  // Nodes ever taken from the node sequence.
  int32_t nodesAllocated() const { return nodes.count; }

private:
  SequenceST<Node, 100> nodes;
  Node *freeList = nullptr;
  Node *front = nullptr;
  Node *back = nullptr;
  int32_t count = 0;
  CriticalSection section;
};

} // namespace KUtils
