// Rows of a JPEG image with 4:2:0 chroma, as libjpeg's raw output hands them out, turned into
// the frame buffer's pixels exactly as libjpeg would have turned them into its own output:
// its "fancy" upsampling (each chroma sample weighted 3:1 with its neighbour across, then
// 3:1 along the row, the bias 8 for even and 7 for odd pixels) and its fixed-point YCbCr to
// RGB conversion. Doing both straight into the frame buffer saves libjpeg writing a band that
// is then copied.
//
// Sixteen pixels a step with AVX-512 (BW), one otherwise; the one-pixel code is the reference
// the tests compare the wide one with. (AllowWideYccRows, for tests, changes the choice.)
#pragma once

#include <cstdint>

#include "display/frame_buffer.h"

namespace corvane {

// One image row. Chroma rows hold (width + 1) / 2 samples, with a copy of the first sample
// just before them and a copy of the last just after (libjpeg's edges); every row may be read
// up to 64 bytes past its end.
struct Ycc420Row {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;     // the chroma row this image row lies on
    const uint8_t* cbFar = nullptr;  // the next chroma row across: above for an even image row,
                                     // below for an odd one; the same row at the image's edge
    const uint8_t* cr = nullptr;
    const uint8_t* crFar = nullptr;
    // Which chroma rows of the image cb and cbFar are (for keeping the rows, ycc_image.h).
    int chroma = 0;
    int chromaFar = 0;
};

// Pixels [from, to) of an image row into `out`, 4 bytes a pixel (blue, green, red, then byte
// 3 as `fourth` says); `to` is at most the image's width. Writes nothing past pixel `to`.
void Ycc420RowToPixels(const Ycc420Row& row, int from, int to, uint8_t* out, FourthByte fourth);

// Tests turn the wide path off to check the one-pixel code on processors with both.
void AllowWideYccRows(bool allowed);

}  // namespace corvane
