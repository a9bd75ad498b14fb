#pragma once

#include <cstdint>

// Feature bits: 0 SSE, 1 SSE2, 2 SSE3, 3 SSSE3, 4 SSE4.1, 5 SSE4.2, 6 POPCNT, 7 SSE4a, 8 AVX,
// 9 AVX2, 10 BMI (BMI1 and BMI2).
constexpr uint32_t kRequiredCpuFeatures = 0x3f;

// One CPUID query: leaf and sub-leaf in, EAX, EBX, ECX and EDX out.
using CpuidQuery = void (*)(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]);
// The asked features, as a mask of feature bits, that the processor has.
using CpuFeatureQuery = uint32_t (*)(uint32_t mask);

// The asked features that this processor has.
uint32_t getSupportedCpuFeatures(uint32_t mask);
// The same over another CPUID source.
uint32_t getSupportedCpuFeaturesWith(uint32_t mask, CpuidQuery query);
// 0 when every required feature is there, else -2 with a message in the buffer (if any):
// the missing instruction sets, or the hexadecimal masks when size is 69 or less.
int checkCpuCompatibility(char *buffer, int size);
// The same decision over another feature query.
int checkCpuCompatibilityWith(CpuFeatureQuery query, char *buffer, int size);
