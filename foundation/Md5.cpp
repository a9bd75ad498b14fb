/*
 * Computes MD5 digests and uses them to check or build the trailer at an installer's end. Callers
 * run md5Init, then md5Update as often as needed, then md5Final; the context carries the state,
 * the bit count and a partial block between the calls. verifyInstallerChecksum searches the end of
 * a file for a marker, digests the bytes this marker covers and compares the result with the
 * digest stored behind it. makeInstallerTrailer writes the "v2sum: " or "v2sum64: " form from a
 * digest the caller supplies.
 */
#include "foundation/Md5.h"

#include "foundation/SharedByteBuffer.h"
#include "foundation/UniqueFile.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include "foundation/WinApi.h"
#include <string>
#endif

namespace {

// n must be 1 to 31, since a shift by 32 bits is undefined; the steps pass constants from 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// p.
inline uint32_t loadLe32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeLe32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The message word and the constant go in first: they need none of b, c and d.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
  a += x + t;                                                                                                          \
  a += f(b, c, d);                                                                                                     \
  a = rotl(a, s) + b;

// Takes the bit of y where x has a 1 and the bit of z where it has a 0: under a 1 the expression
// becomes z ^ (y ^ z), which is y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The two terms share no bit, so the sum is their union and both are taken side by side.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) + (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

FILE *openForReading(const char *path) {
#ifdef _WIN32
  // The count includes the terminator, because a length of -1 makes the system convert up to and
  // including it.
  int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  if (n <= 0)
    return nullptr;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, &wide[0], n);
  return _wfopen(wide.c_str(), L"rb");
#else
  return fopen(path, "rb");
#endif
}

const char kCurrentMarker[] = "v2sum: ";
const char kOlderMarker[] = "MD5SUM: ";
const char kWideMarker[] = "v2sum64: ";
const int kCurrentMarkerLength = 7;
const int kOlderMarkerLength = 8;
const int kWideMarkerLength = 9;
const int kTrailerPadding = 4;
const int64_t kLargest32BitOffset = 0x7fffffff;
const int kUncoveredHead = 5000;
const int kWindowSize = 20000;
const int32_t kDigestStep = 1 << 20;

} // namespace

void md5Init(MD5Context *context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
  context->bitCount[0] = 0;
  context->bitCount[1] = 0;
  memset(context->block, 0, sizeof context->block);
}

void md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = loadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // The arguments rotate by one place from step to step, so no values have to be moved between the
  // four words. The later rounds pick the message words by fixed strides modulo 16: from 1 by 5,
  // from 5 by 3 and from 0 by 7.
  MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7)
  MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12)
  MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17)
  MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22)
  MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7)
  MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12)
  MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17)
  MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22)
  MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7)
  MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12)
  MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17)
  MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22)
  MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7)
  MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12)
  MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17)
  MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22)

  MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5)
  MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9)
  MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14)
  MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
  MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5)
  MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9)
  MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14)
  MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
  MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5)
  MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9)
  MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14)
  MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20)
  MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5)
  MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9)
  MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14)
  MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

  MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4)
  MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11)
  MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16)
  MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23)
  MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4)
  MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11)
  MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16)
  MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23)
  MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4)
  MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11)
  MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16)
  MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23)
  MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4)
  MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11)
  MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16)
  MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23)

  MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6)
  MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10)
  MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15)
  MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21)
  MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6)
  MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10)
  MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15)
  MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21)
  MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6)
  MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
  MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15)
  MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21)
  MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6)
  MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10)
  MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
  MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21)

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void md5Update(MD5Context *context, const void *data, uint32_t length) {
  const uint8_t *input = static_cast<const uint8_t *>(data);
  // The fill of the buffer is taken from the old count, so this must come before the count is
  // advanced.
  uint32_t used = (context->bitCount[0] >> 3) & 63u;
  uint32_t low = context->bitCount[0] + (length << 3);
  // A smaller sum means that the low word wrapped, which carries into the high word. The three
  // bits lost by length << 3 are added through length >> 29: a length of 0x20000000 adds 0 below
  // and 1 above.
  if (low < context->bitCount[0])
    ++context->bitCount[1];
  context->bitCount[0] = low;
  context->bitCount[1] += length >> 29;

  uint32_t i = 0;
  uint32_t room = 64 - used;
  // Example: with 60 bytes waiting and a length of 100, 4 bytes complete the buffered block, one
  // block of 64 is transformed straight from the input and the last 32 wait in the buffer.
  if (length >= room) {
    memcpy(context->block + used, input, room);
    md5Transform(context->state, context->block);
    for (i = room; i + 63 < length; i += 64)
      md5Transform(context->state, input + i);
    used = 0;
  }
  memcpy(context->block + used, input + i, length - i);
}

void md5Final(uint8_t digest[16], MD5Context *context) {
  uint8_t bits[8];
  // The length must be stored before the padding goes through md5Update, which would count the
  // padding too.
  storeLe32(bits, context->bitCount[0]);
  storeLe32(bits + 4, context->bitCount[1]);
  uint32_t used = (context->bitCount[0] >> 3) & 63u;
  // Pads to 56 bytes modulo 64, so that the 8 length bytes fill the last block exactly. At least
  // one byte is needed for the 0x80: 55 waiting bytes get 1, while 56 get 64 and spill into
  // another block.
  uint32_t padLength = used < 56 ? 56 - used : 120 - used;
  static const uint8_t padding[64] = {0x80};
  md5Update(context, padding, padLength);
  md5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i)
    storeLe32(digest + 4 * i, context->state[i]);
  wipeMemory(context, sizeof *context);
}

void md5Digest(const void *data, uint32_t length, uint8_t digest[16]) {
  MD5Context context;
  md5Init(&context);
  md5Update(&context, data, length);
  md5Final(digest, &context);
}

int wipeMemory(void *block, size_t length) {
  volatile uint8_t *p = static_cast<volatile uint8_t *>(block);
  while (length--)
    *p++ = 0;
  return 0;
}

size_t makeInstallerTrailer(uint64_t markerOffset, const uint8_t digest[16], uint8_t out[kInstallerTrailerMaxLength]) {
  size_t length = 0;
  // The narrow form is used while the end of the padding stays in range: 7 + 16 + 4 = 27 bytes, so
  // the largest marker offset for it is 0x7fffffff - 27 = 2147483620.
  if (markerOffset + kCurrentMarkerLength + 16 + kTrailerPadding <= kLargest32BitOffset) {
    memcpy(out, kCurrentMarker, kCurrentMarkerLength);
    length = kCurrentMarkerLength;
  } else {
    memcpy(out, kWideMarker, kWideMarkerLength);
    length = kWideMarkerLength;
    storeLe32(out + length, static_cast<uint32_t>(markerOffset));
    storeLe32(out + length + 4, static_cast<uint32_t>(markerOffset >> 32));
    length += 8;
  }
  memcpy(out + length, digest, 16);
  length += 16;
  memset(out + length, 0, kTrailerPadding);
  return length + kTrailerPadding;
}

bool verifyInstallerChecksum(const char *path) {
  if (!path)
    return false;
  UniqueFile file(openForReading(path));
  if (!file)
    return false;
  if (_fseeki64(file.get(), 0, SEEK_END) != 0)
    return false;
  const int64_t size = _ftelli64(file.get());
  // The shortest marker (7) and a digest (16) take 23 bytes, which would leave nothing to cover.
  if (size <= 23)
    return false;

  // Only the last 20000 bytes are searched, or the whole file when it is smaller, so other data
  // may follow a trailer as long as its marker starts within them.
  const int32_t windowLength = size < kWindowSize ? static_cast<int32_t>(size) : kWindowSize;
  int64_t markerOffset = -1;
  const char *marker = nullptr;
  int markerLength = 0;
  {
    SharedByteBuffer window;
    if (!window.allocate(windowLength))
      return false;
    if (_fseeki64(file.get(), size - windowLength, SEEK_SET) != 0 ||
        fread(window.data(), 1, static_cast<size_t>(windowLength), file.get()) != static_cast<size_t>(windowLength))
      return false;
    const uint8_t *bytes = window.data();
    static const struct {
      const char *text;
      int length;
    } markers[] = {
        {kOlderMarker, kOlderMarkerLength}, {kWideMarker, kWideMarkerLength}, {kCurrentMarker, kCurrentMarkerLength}};
    // Searches backwards, so the marker nearest the end wins over the same text earlier in the
    // file. No two markers can match at one position, so their order in the table does not matter.
    for (int32_t position = windowLength - 1; position >= 0 && !marker; --position) {
      for (const auto &candidate : markers) {
        if (position + candidate.length <= windowLength &&
            memcmp(bytes + position, candidate.text, static_cast<size_t>(candidate.length)) == 0) {
          // Points to the constant text and not into the window, so it stays valid after this
          // scope and can be compared by address below.
          marker = candidate.text;
          markerLength = candidate.length;
          markerOffset = size - windowLength + position;
          break;
        }
      }
    }
  }
  if (!marker)
    return false;
  const bool wide = marker == kWideMarker;
  // The older forms hold 32-bit offsets: everything they name must lie below 2 GiB.
  if (!wide && markerOffset + markerLength + 16 > kLargest32BitOffset)
    return false;

  const int64_t start = marker == kOlderMarker ? 0 : kUncoveredHead;
  // Not positive when the marker lies at or before the first covered byte, for example a "v2sum: "
  // at offset 5000 or lower.
  const int64_t covered = markerOffset - start;
  if (covered <= 0)
    return false;
  if (_fseeki64(file.get(), start, SEEK_SET) != 0)
    return false;

  MD5Context context;
  md5Init(&context);
  // Large reads: the run-time library hands them to the system in one call each, past its buffer.
  const int32_t chunkSize = covered < kDigestStep ? static_cast<int32_t>(covered) : kDigestStep;
  SharedByteBuffer chunk;
  if (!chunk.allocate(chunkSize))
    return false;
  // Ends exactly at the marker, so the reads after the loop go on from there without a seek.
  for (int64_t done = 0; done < covered;) {
    const int32_t n = covered - done < chunkSize ? static_cast<int32_t>(covered - done) : chunkSize;
    if (fread(chunk.data(), 1, static_cast<size_t>(n), file.get()) != static_cast<size_t>(n)) {
      wipeMemory(&context, sizeof context);
      return false;
    }
    md5Update(&context, chunk.data(), static_cast<uint32_t>(n));
    done += n;
  }
  uint8_t computed[16];
  md5Final(computed, &context);

  char readMarker[kWideMarkerLength];
  uint8_t stored[16];
  // Steps over the marker and makes sure that the bytes behind the covered range are still the
  // ones found by the search.
  if (fread(readMarker, 1, static_cast<size_t>(markerLength), file.get()) != static_cast<size_t>(markerLength) ||
      memcmp(readMarker, marker, static_cast<size_t>(markerLength)) != 0)
    return false;
  if (wide) {
    // The wide form names its own place: a marker found anywhere else is not this file's trailer.
    uint8_t offset[8];
    if (fread(offset, 1, sizeof offset, file.get()) != sizeof offset ||
        (loadLe32(offset) | uint64_t(loadLe32(offset + 4)) << 32) != static_cast<uint64_t>(markerOffset))
      return false;
  }
  if (fread(stored, 1, sizeof stored, file.get()) != sizeof stored)
    return false;
  return memcmp(computed, stored, sizeof stored) == 0;
}
