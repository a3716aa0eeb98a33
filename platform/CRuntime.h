#pragma once
// Shapes of the original C runtime that results depend on.
#include <cstdint>

namespace platform {

constexpr int kRandMax = 0x7FFF;

// The classic runtime generator, one state per thread (seed 1 until srand):
// state = state * 214013 + 2531011, result = (state >> 16) & 0x7FFF.
// srand(1) then gives 41, 18467, 6334, 26500, 19169.
void crtSrand(uint32_t seed);
int crtRand();  // 0..kRandMax

// The x87 FPU control word of the calling thread (precision, rounding,
// exception masks). Only x87 instructions see it; SSE math does not.
uint16_t x87ControlWord();
void setX87ControlWord(uint16_t controlWord);

}  // namespace platform
