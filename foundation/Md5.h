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

// True only when the file (UTF-8 path) ends with a "v2sum: " or "MD5SUM: " trailer whose
// digest matches the bytes it covers. Every failure gives false; nothing is reported.
bool verifyInstallerChecksum(const char *path);
