/*
 * Reads processor features through CPUID and reports which required ones are absent. The check
 * asks a feature query for the required mask; the default query tests table rows against the
 * registers of up to three kinds of CPUID leaf. Both the CPUID source and the feature query are
 * parameters, so either step can run on supplied values.
 */
#include "foundation/CpuCheck.h"

#include "foundation/ErrorChain.h"

#include <cpuid.h>
#include <cstring>

namespace {

struct FeatureRow {
  int feature;
  int reg; // 0 EAX, 1 EBX, 2 ECX, 3 EDX
  uint32_t mask;
};

// Indexed by feature bit, as is kFeatureNames: the order of both tables must match the bit
// numbers.
const FeatureRow kFeatureRows[] = {
    {0, 3, 0x02000000}, {1, 3, 0x04000000}, {2, 2, 0x00000001},  {3, 2, 0x00000200},
    {4, 2, 0x00080000}, {5, 2, 0x00100000}, {6, 2, 0x00800000},  {7, 2, 0x00000040},
    {8, 2, 0x10000000}, {9, 1, 0x00000020}, {10, 1, 0x00000108},
};
const char *const kFeatureNames[] = {"SSE",    "SSE2",  "SSE3", "SSSE3", "SSE4.1", "SSE4.2",
                                     "POPCNT", "SSE4a", "AVX",  "AVX2",  "BMI"};

bool rowHolds(int feature, const uint32_t regs[4]) {
  const FeatureRow &row = kFeatureRows[feature];
  // Comparing with the whole mask matters for BMI, whose 0x108 needs both bits 3 and 8 set.
  return (regs[row.reg] & row.mask) == row.mask;
}

void processorCpuid(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, subLeaf, a, b, c, d);
  registers[0] = a;
  registers[1] = b;
  registers[2] = c;
  registers[3] = d;
}

} // namespace

uint32_t getSupportedCpuFeatures(uint32_t mask) { return getSupportedCpuFeaturesWith(mask, processorCpuid); }

uint32_t getSupportedCpuFeaturesWith(uint32_t mask, CpuidQuery query) {
  uint32_t result = 0;
  uint32_t regs[4] = {0, 0, 0, 0};
  query(1, 0, regs);
  for (int bit = 0; bit <= 10; ++bit) {
    // Features 7, 9 and 10 are reported by other leaves, so testing them against leaf 1 would read
    // unrelated bits.
    if (bit == 7 || bit == 9 || bit == 10 || !(mask & (1u << bit)))
      continue;
    if (rowHolds(bit, regs))
      result |= 1u << bit;
  }
  if (mask & (1u << 7)) {
    uint32_t ext[4] = {0, 0, 0, 0};
    query(0x80000000u, 0, ext);
    // Leaf 0x80000000 returns the highest extended leaf, which must reach 0x80000001 before that
    // one is queried.
    if (ext[0] >= 0x80000001u) {
      query(0x80000001u, 0, ext);
      if (rowHolds(7, ext))
        result |= 1u << 7;
    }
  }
  if (mask & ((1u << 9) | (1u << 10))) {
    uint32_t leaf7[4] = {0, 0, 0, 0};
    query(7, 0, leaf7);
    for (int bit = 9; bit <= 10; ++bit)
      if ((mask & (1u << bit)) && rowHolds(bit, leaf7))
        result |= 1u << bit;
  }
  return result;
}

int checkCpuCompatibilityWith(CpuFeatureQuery query, char *buffer, int size) {
  // Only the asked bits count, so a feature beyond the required ones is never listed as missing.
  uint32_t supported = query(kRequiredCpuFeatures) & kRequiredCpuFeatures;
  if ((supported & kRequiredCpuFeatures) == kRequiredCpuFeatures)
    return 0;
  if (!buffer)
    return -2;
  // The message with both masks takes 68 characters, so 69 bytes hold it with its terminator.
  if (size <= 69) {
    formatString(buffer, size, "Incompatible CPU detected! (supported: %08x, required: %08x)", supported,
                 kRequiredCpuFeatures);
    return -2;
  }
  char list[256] = "";
  // supported is a subset of the required bits, so the exclusive or leaves just the missing ones:
  // 0x0f against 0x3f gives 0x30, listed as "SSE4.1, SSE4.2".
  uint32_t missing = supported ^ kRequiredCpuFeatures;
  for (int bit = 0; bit <= 10; ++bit) {
    if (!(missing & (1u << bit)))
      continue;
    if (list[0])
      strncat(list, ", ", sizeof list - strlen(list) - 1);
    strncat(list, kFeatureNames[bit], sizeof list - strlen(list) - 1);
  }
  formatString(buffer, size, "Incompatible CPU detected! Missing instruction sets: %s", list);
  return -2;
}

int checkCpuCompatibility(char *buffer, int size) {
  return checkCpuCompatibilityWith(getSupportedCpuFeatures, buffer, size);
}
