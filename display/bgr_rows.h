// Rows of decoded pixels (blue, green, red: 3 bytes) into the frame buffer's 4-byte pixels.
//
// Sixteen pixels a step on processors with AVX-512 VBMI (one byte permute spreads 48 bytes
// over 64), four with SSSE3, one otherwise. (AllowWideBgrRows, for tests, changes the choice
// everywhere.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/frame_buffer.h"

namespace corvane {

// Copies `pixels` pixels; `in` and `out` do not overlap. Writes nothing past the last pixel.
void CopyBgrRowToPixels(const uint8_t* in, uint8_t* out, size_t pixels, FourthByte fourth);

// Tests turn the sixteen-pixel path off to check the narrower one on processors with both.
void AllowWideBgrRows(bool allowed);

}  // namespace corvane
