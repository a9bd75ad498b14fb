/*
 * Checks which processor features are reported and what message appears when required ones are
 * missing. The message tests replace the feature query with a function that returns chosen bits;
 * the feature tests go one level lower and replace the CPUID instruction with a table of
 * registers. Both fakes read globals that are set before each call. The last test runs the real
 * query, so it needs a processor with all the required features.
 */
#include "foundation/CpuCheck.h"

#include <gtest/gtest.h>

namespace {

uint32_t injectedSupported = 0;
uint32_t injectedFeatures(uint32_t mask) { return injectedSupported & mask; }
// A query that answers bits it was not asked for.
uint32_t careless(uint32_t) { return 0x70f; }

} // namespace

// The required bits are 0x3f. One missing bit is enough for -2, and higher bits do not make up for
// it: 0x7cf has every extra but lacks 0x30.
TEST(CpuCheck, MessagesForMissingFeatures) {
  struct Row {
    const char *name;
    uint32_t supported;
    // The size the check is told, not that of the real buffer. In 70 bytes fit 69 characters and
    // the terminator, which cuts the list after "SSE3,". The hex form has 68 characters, so 69
    // bytes hold it whole.
    int size;
    int result;
    const char *message;
  } rows[] = {
      {"all required", 0x3f, 1024, 0, ""},
      {"extras do not matter", 0x7ff, 1024, 0, ""},
      {"no SSE4", 0x0f, 1024, -2, "Incompatible CPU detected! Missing instruction sets: SSE4.1, SSE4.2"},
      {"no SSE4 but every extra", 0x7cf, 1024, -2,
       "Incompatible CPU detected! Missing instruction sets: SSE4.1, SSE4.2"},
      {"only SSE", 0x01, 1024, -2,
       "Incompatible CPU detected! Missing instruction sets: SSE2, SSE3, SSSE3, SSE4.1, SSE4.2"},
      {"nothing", 0x0, 1024, -2,
       "Incompatible CPU detected! Missing instruction sets: SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2"},
      {"70 bytes give the list, cut", 0x0, 70, -2,
       "Incompatible CPU detected! Missing instruction sets: SSE, SSE2, SSE3,"},
      {"69 bytes give the hex form", 0x0f, 69, -2,
       "Incompatible CPU detected! (supported: 0000000f, required: 0000003f)"},
      {"hex form is cut to the buffer", 0x0f, 20, -2, "Incompatible CPU de"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    injectedSupported = row.supported;
    char buffer[1024] = "";
    EXPECT_EQ(checkCpuCompatibilityWith(injectedFeatures, buffer, row.size), row.result);
    EXPECT_STREQ(buffer, row.message);
  }
  injectedSupported = 0;
  // Without a buffer there is no message, but the verdict must be the same.
  EXPECT_EQ(checkCpuCompatibilityWith(injectedFeatures, nullptr, 1024), -2);
}

// The query answers 0x70f, which covers 0x0f of the required 0x3f. That leaves 0x30, SSE4.1 and
// SSE4.2, and the surplus bits must not change the list.
TEST(CpuCheck, UnaskedBitsOfTheQueryAreNotListed) {
  char buffer[1024] = "";
  EXPECT_EQ(checkCpuCompatibilityWith(careless, buffer, sizeof buffer), -2);
  EXPECT_STREQ(buffer, "Incompatible CPU detected! Missing instruction sets: SSE4.1, SSE4.2");
}

namespace {

// Registers per leaf for an injected processor.
struct FakeProcessor {
  uint32_t leaf1[4];
  uint32_t leaf7[4];
  uint32_t highestExtended;
  uint32_t extended1[4];
  int leaf7Queries;
};
FakeProcessor fake;

// Leaves without an entry answer zeros, and the subleaf is ignored.
void fakeCpuid(uint32_t leaf, uint32_t, uint32_t registers[4]) {
  const uint32_t zero[4] = {0, 0, 0, 0};
  const uint32_t *source = zero;
  uint32_t highest[4] = {fake.highestExtended, 0, 0, 0};
  if (leaf == 1)
    source = fake.leaf1;
  else if (leaf == 7) {
    source = fake.leaf7;
    ++fake.leaf7Queries;
  } else if (leaf == 0x80000000u)
    source = highest;
  else if (leaf == 0x80000001u)
    source = fake.extended1;
  for (int i = 0; i < 4; ++i)
    registers[i] = source[i];
}

} // namespace

// Bits move from their CPUID position to a compact mask: EDX 0x06000000 has bits 25 and 26 and
// gives 0x03. Mask bit 0x400 needs both BMI bits, so EBX 0x28 is not enough but 0x128 is. The
// SSE4a bit counts only if the highest extended leaf reaches 0x80000001.
TEST(CpuCheck, FeatureBitsFromTheirLeavesAndRegisters) {
  struct Row {
    const char *name;
    FakeProcessor processor;
    uint32_t asked;
    uint32_t expected;
    int leaf7Queries;
  } rows[] = {
      {"SSE and SSE2 from leaf 1 EDX", {{0, 0, 0, 0x06000000}, {}, 0, {}, 0}, 0x3f, 0x03, 0},
      {"SSE3 to SSE4.2 from leaf 1 ECX", {{0, 0, 0x00180201, 0}, {}, 0, {}, 0}, 0x3f, 0x3c, 0},
      {"POPCNT and AVX", {{0, 0, 0x10800000, 0}, {}, 0, {}, 0}, 0x7ff, 0x140, 1},
      {"AVX2 and BMI1 without BMI2", {{}, {0, 0x28, 0, 0}, 0, {}, 0}, 0x600, 0x200, 1},
      {"AVX2 and both BMI", {{}, {0, 0x128, 0, 0}, 0, {}, 0}, 0x600, 0x600, 1},
      {"SSE4a with extended leaf", {{}, {}, 0x80000001u, {0, 0, 0x40, 0}, 0}, 0x80, 0x80, 0},
      {"SSE4a without extended leaf", {{}, {}, 0x80000000u, {0, 0, 0x40, 0}, 0}, 0x80, 0, 0},
      {"unasked bits never set",
       {{0, 0, 0xffffffff, 0xffffffff}, {0, 0xffffffff, 0, 0}, 0x80000001u, {0, 0, 0xffffffff, 0}, 0},
       0x21,
       0x21,
       0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    fake = row.processor;
    fake.leaf7Queries = 0;
    EXPECT_EQ(getSupportedCpuFeaturesWith(row.asked, fakeCpuid), row.expected);
    // Leaf 7 is read once when AVX2 or BMI is asked for, and not at all in the other rows.
    EXPECT_EQ(fake.leaf7Queries, row.leaf7Queries);
  }
}

TEST(CpuCheck, ThisProcessorPassesAndAnswersOnlyAskedBits) {
  // A passing check must not write to the buffer, so this text has to survive.
  char buffer[1024] = "untouched";
  EXPECT_EQ(checkCpuCompatibility(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
  uint32_t all = getSupportedCpuFeatures(0x7ff);
  EXPECT_EQ(all & ~0x7ffu, 0u);
  EXPECT_EQ(getSupportedCpuFeatures(0), 0u);
  EXPECT_EQ(getSupportedCpuFeatures(0x600), all & 0x600u);
}
