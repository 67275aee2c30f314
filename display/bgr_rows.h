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

// Asks the processor to bring `bytes` of pixels from `at` into its cache for writing: a hint,
// for rows that will be copied in once the next band has decoded. A rectangle narrower than
// the screen writes a short piece of each long row, a pattern the processor does not foresee
// by itself; fetched while the decoder works, those rows no longer wait on memory when the
// copy comes.
void PrefetchPixelsForWriting(uint8_t* at, size_t bytes);

// Tests turn the sixteen-pixel path off to check the narrower one on processors with both.
void AllowWideBgrRows(bool allowed);

}  // namespace corvane
