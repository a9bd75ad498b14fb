#pragma once

#include <cstdint>

// Feature bits: 0 SSE, 1 SSE2, 2 SSE3, 3 SSSE3, 4 SSE4.1, 5 SSE4.2, 6 POPCNT, 7 SSE4a, 8 AVX,
// 9 AVX2, 10 BMI (BMI1 and BMI2).
constexpr uint32_t kRequiredCpuFeatures = 0x3f;

// The asked features that this processor has.
uint32_t getSupportedCpuFeatures(uint32_t mask);
// 0 when every required feature is there, else -2 with a message in the buffer (if any).
int checkCpuCompatibility(char *buffer, int size);
// The same decision for a given supported mask (the processor-independent part).
int checkCpuFeatureMask(uint32_t supported, char *buffer, int size);
