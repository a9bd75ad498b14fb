/*
 * Queues commands in a linked list, taking a recycled node before a new one, so the node sequence
 * grows only when more commands wait than ever before.
 */
#include "foundation/BlockSequence.h"

namespace KUtils {

void CommandQueue::push(int32_t command) {
  Node *node = freeList;
  if (node)
    freeList = node->next;
  else
    node = nodes.append();
  node->command = command;
  node->next = nullptr;
  if (back)
    back->next = node;
  else
    front = node;
  back = node;
  ++count;
}

bool CommandQueue::pop(int32_t *command) {
  Node *node = front;
  if (!node)
    return false;
  front = node->next;
  // Otherwise the next push would link its node behind one already on the free list.
  if (!front)
    back = nullptr;
  node->next = freeList;
  freeList = node;
  --count;
  *command = node->command;
  return true;
}

} // namespace KUtils
