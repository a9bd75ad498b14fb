#pragma once

#include <cstddef>
#include <cstdint>

// MD5 message digest (RFC 1321) and the check of the installer's integrity trailer.

struct MD5Context {
  uint32_t state[4];
  uint32_t bitCount[2]; // low word first
  uint8_t block[64];
};

// Starts a context with the RFC 1321 initial values.
void md5Init(MD5Context *context);
// Adds bytes; full 64-byte blocks are transformed, the rest waits in the context.
void md5Update(MD5Context *context, const void *data, uint32_t length);
// Pads, writes the 16-byte digest and wipes the context.
void md5Final(uint8_t digest[16], MD5Context *context);
// The RFC 1321 block function.
void md5Transform(uint32_t state[4], const uint8_t block[64]);
// Digest of one memory block.
void md5Digest(const void *data, uint32_t length, uint8_t digest[16]);
// Fills the block with zeros (not optimised away); returns 0.
int wipeMemory(void *block, size_t length);

// True only when the file (UTF-8 path) ends with a "v2sum64: ", "v2sum: " or "MD5SUM: " trailer
// whose digest matches the bytes it covers. The two older forms hold 32-bit offsets: their
// marker and digest must end within the first 0x7fffffff bytes. Every failure gives false;
// nothing is reported.
bool verifyInstallerChecksum(const char *path);

// The largest trailer that makeInstallerTrailer writes.
constexpr size_t kInstallerTrailerMaxLength = 9 + 8 + 16 + 4;
// The trailer behind an installer's covered bytes, whose marker goes at `markerOffset` (the digest
// covers offset 5000 up to it), with its four padding bytes: "v2sum: " and the digest while the
// whole file stays within 0x7fffffff bytes, else "v2sum64: ", the marker's offset as a
// little-endian uint64 and the digest. Returns the trailer's length.
size_t makeInstallerTrailer(uint64_t markerOffset, const uint8_t digest[16], uint8_t out[kInstallerTrailerMaxLength]);
