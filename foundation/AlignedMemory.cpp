/*
 * Over-allocates with malloc and stores the block's real address in the 8 bytes before the aligned
 * result, where freeAligned() finds it.
 */
#include "foundation/AlignedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void *allocAligned(size_t size) {
  if (size > SIZE_MAX - 256)
    return nullptr;
  char *block = static_cast<char *>(malloc(size + 256));
  if (!block)
    return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // Ranges from 1 to 128; below 8 the stored address wouldn't fit, so 4 becomes 132. The largest
  // shift, 135, stays within the 256 spare bytes.
  uintptr_t shift = 128 - (start % 128);
  if (shift < 8)
    shift += 128;
  char *result = block + shift;
  memcpy(result - 8, &block, sizeof block);
  return result;
}

void freeAligned(void *pointer) {
  if (!pointer)
    return;
  char *block = nullptr;
  memcpy(&block, static_cast<char *>(pointer) - 8, sizeof block);
  free(block);
}
