#pragma once

#include <cstddef>

// A heap block whose result is aligned to 128 bytes; null when the heap fails.
void *allocAligned(size_t size);
// Frees a block of allocAligned; nothing for null.
void freeAligned(void *pointer);
