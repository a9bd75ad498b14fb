// Unpacks a solid blob of N MB (default 200) and compares the reader's speed with plain zlib
// inflate of the same chunks into a ready buffer, in the same run.
#include "engine/payload/SolidDecompressor.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The fixed seed gives the same bytes in each run. About one byte in five is noise; the others are
// letters that change every 11 positions, so 0 to 10 give 'a' and 11 to 21 give 'b'.
std::vector<uint8_t> makeContent(size_t size) {
  std::vector<uint8_t> out(size);
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>((state >> 24) % 5 == 0 ? (state >> 16) : 'a' + (i / 11) % 26);
  }
  return out;
}

// Appends the bytes as they lie in memory, so numbers keep the machine's byte order.
void put(std::vector<uint8_t> &out, const void *data, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out.insert(out.end(), p, p + n);
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

} // namespace

int main(int argc, char **argv) {
  const size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 200;
  const int chunkCount = 64;
  const size_t size = megabytes << 20;
  std::vector<uint8_t> plain = makeContent(size);

  std::vector<StripedSolidDecompressor::Chunk> table;
  std::vector<std::vector<uint8_t>> packed;
  size_t per = size / chunkCount;
  // Offsets count from the start of the blob: 8 bytes of signature, 12 of words and 64 table
  // entries of 32 bytes put the first chunk at 2068. This must match what is appended below.
  int64_t at = 20 + 32 * chunkCount;
  for (int i = 0; i < chunkCount; ++i) {
    size_t start = per * i, end = i + 1 == chunkCount ? size : start + per;
    // Holds the capacity going into compress2 and the real packed size coming out.
    uLongf bound = compressBound(static_cast<uLong>(end - start));
    std::vector<uint8_t> chunk(bound);
    compress2(chunk.data(), &bound, plain.data() + start, static_cast<uLong>(end - start), 6);
    chunk.resize(bound);
    table.push_back({int64_t(start), int64_t(end - start), at, int64_t(bound)});
    at += bound;
    packed.push_back(std::move(chunk));
  }
  std::vector<uint8_t> blob;
  // The 8 takes in the string's ending zero.
  put(blob, "SolidHD", 8);
  uint32_t words[3] = {100, 0x20121111u, uint32_t(chunkCount)};
  put(blob, words, sizeof words);
  put(blob, table.data(), table.size() * sizeof table[0]);
  for (const auto &chunk : packed)
    put(blob, chunk.data(), chunk.size());

  const int rounds = 3;
  double readerBest = 1e9, zlibBest = 1e9;
  // Allocated and zeroed before timing, so the zlib figure includes no allocation of the output.
  std::vector<uint8_t> target(size);
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < chunkCount; ++i) {
      uLongf length = static_cast<uLongf>(table[i].uncompressedSize);
      uncompress(target.data() + table[i].uncompressedOffset, &length, packed[i].data(),
                 static_cast<uLong>(packed[i].size()));
    }
    double t = seconds(start);
    if (t < zlibBest)
      zlibBest = t;

    // The reader's time includes creating the decompressor and obtaining its output buffer.
    start = Clock::now();
    SolidDecompressor *decompressor = createSolidDecompressor(blob.data(), int64_t(blob.size()));
    ErrorRef error;
    uint8_t *output = nullptr;
    int64_t outputSize = 0;
    decompressor->decompressData(error, blob.data(), int64_t(blob.size()), &output, &outputSize);
    // Taken before the delete and the comparison, so neither is counted.
    t = seconds(start);
    delete decompressor;
    // The size is compared before memcmp, which therefore never reads past a shorter output.
    if (error || outputSize != int64_t(size) || memcmp(output, plain.data(), size) != 0) {
      fprintf(stderr, "reader failed: %s\n", errorChainToString(error).c_str());
      free(output);
      return 1;
    }
    free(output);
    // The fastest of three rounds counts, which dampens disturbance from other processes.
    if (t < readerBest)
      readerBest = t;
  }
  double mb = double(size) / (1 << 20);
  printf("solid blob: %zu MB in %d chunks, %zu MB stored\n", megabytes, chunkCount, blob.size() >> 20);
  printf("reader:       %8.1f MB/s\n", mb / readerBest);
  printf("zlib inflate: %8.1f MB/s\n", mb / zlibBest);
  // Above 1 the reader is faster: 1.0 s for zlib against 0.25 s gives 4.000.
  printf("ratio:        %8.3f\n", zlibBest / readerBest);
  return 0;
}
