#pragma once

#include <cstdint>

// The payload-offset placeholder: 20 bytes of the executable's data that hold
// "_BINARYIMAGEOFFSET_" as built. A packaging step that appends a payload overwrites the first
// four bytes with the payload's file offset (little-endian int32).

// True when the first four bytes no longer read "_BIN".
bool hasPatchedPayloadOffset();
// The patched offset; meaningful only when hasPatchedPayloadOffset() is true.
int32_t patchedPayloadOffset();
