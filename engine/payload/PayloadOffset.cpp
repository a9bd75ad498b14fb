#include "engine/payload/PayloadOffset.h"

#include <cstring>

// Writable data with external linkage, read only through a volatile pointer, so that it is kept
// as built and never folded into the code.
extern char quirnBinaryImageOffset[20];
__attribute__((used)) char quirnBinaryImageOffset[20] = "_BINARYIMAGEOFFSET_";

namespace {
void readPlaceholder(char *out) {
  const volatile char *source = quirnBinaryImageOffset;
  for (int i = 0; i < 4; ++i)
    out[i] = source[i];
}
} // namespace

bool hasPatchedPayloadOffset() {
  char head[4];
  readPlaceholder(head);
  return memcmp(head, "_BIN", 4) != 0;
}

int32_t patchedPayloadOffset() {
  char head[4];
  readPlaceholder(head);
  int32_t offset;
  memcpy(&offset, head, 4);
  return offset;
}
