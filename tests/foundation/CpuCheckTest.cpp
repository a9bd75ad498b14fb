#include "foundation/CpuCheck.h"

#include <gtest/gtest.h>

TEST(CpuCheck, MessagesForMissingFeatures) {
  struct Row {
    const char *name;
    uint32_t supported;
    int size;
    int result;
    const char *message;
  } rows[] = {
      {"all required", 0x3f, 1024, 0, ""},
      {"extras do not matter", 0x7ff, 1024, 0, ""},
      {"no SSE4", 0x0f, 1024, -2, "Incompatible CPU detected! Missing instruction sets: SSE4.1, SSE4.2"},
      {"only SSE", 0x01, 1024, -2,
       "Incompatible CPU detected! Missing instruction sets: SSE2, SSE3, SSSE3, SSE4.1, SSE4.2"},
      {"short buffer gives hex form", 0x0f, 69, -2,
       "Incompatible CPU detected! (supported: 0000000f, required: 0000003f)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[1024] = "";
    EXPECT_EQ(checkCpuFeatureMask(row.supported, buffer, row.size), row.result);
    EXPECT_STREQ(buffer, row.message);
  }
  EXPECT_EQ(checkCpuFeatureMask(0, nullptr, 0), -2);
}

TEST(CpuCheck, ThisProcessorAnswersOnlyAskedBits) {
  uint32_t all = getSupportedCpuFeatures(0x7ff);
  EXPECT_EQ(all & ~0x7ffu, 0u);
  EXPECT_EQ(getSupportedCpuFeatures(0), 0u);
  EXPECT_EQ(getSupportedCpuFeatures(0x600), all & 0x600u);
  // An x86-64 processor always has SSE and SSE2.
  EXPECT_EQ(getSupportedCpuFeatures(0x3) & 0x3u, 0x3u);
}
