/*
 * Reads libjpeg's raw 4:2:0 output band by band into the rings of rows Ycc420Planes lays out,
 * fills in each chroma row's edge samples, and passes each band to `out` only once the band after
 * it is decoded. HandOut pairs every image row with the chroma row it lies on and the neighbouring
 * one.
 */
#include "display/ycc_planes.h"

#include <algorithm>
#include <cstdio>

#include <jpeglib.h>

namespace corvane {

bool FancyUpsampled420(const jpeg_decompress_struct& info) {
    if (info.jpeg_color_space != JCS_YCbCr || info.num_components != 3 || !info.do_fancy_upsampling ||
        info.CCIR601_sampling || (info.image_width + 1) / 2 <= 2) {
        return false;
    }
    const jpeg_component_info* c = info.comp_info;
    return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
           c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

int Ycc420Planes::Read(jpeg_decompress_struct& info, int rows, DecodedRows& out) {
    Reserve(static_cast<int>(info.output_width));
    const int height = static_cast<int>(info.output_height);
    const int chromaWidth = (static_cast<int>(info.output_width) + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    JSAMPROW luma[kBandRows];
    JSAMPROW cb[kBandRows / 2];
    JSAMPROW cr[kBandRows / 2];
    JSAMPARRAY planes[3] = {luma, cb, cr};
    int band = 0;
    for (; info.output_scanline < info.output_height; ++band) {
        for (int i = 0; i < kBandRows; ++i) luma[i] = Luma(band * kBandRows + i);
        for (int i = 0; i < kBandRows / 2; ++i) {
            cb[i] = Cb(band * kBandRows / 2 + i);
            cr[i] = Cr(band * kBandRows / 2 + i);
        }
        // A short read ends Read at once; bands already handed out stay with `out`.
        if (jpeg_read_raw_data(&info, planes, kBandRows) != kBandRows) return -1;
        // libjpeg repeats the edge samples past a row's ends.
        for (int i = 0; i < kBandRows / 2 && band * kBandRows / 2 + i < chromaRows; ++i) {
            for (uint8_t* row : {cb[i], cr[i]}) {
                row[-1] = row[0];
                row[chromaWidth] = row[chromaWidth - 1];
            }
        }
        // The previous band's last odd row reads the chroma row below it, which belongs to this
        // band and has only now been decoded.
        if (band > 0) HandOut(band - 1, height, rows, out);
    }
    if (band == 0) return -1;
    // The last band, and any bands of rows past the image.
    for (--band; band * kBandRows < rows; ++band) HandOut(band, height, rows, out);
    return 0;
}

void Ycc420Planes::HandOut(int band, int height, int rows, DecodedRows& out) {
    const int chromaRows = (height + 1) / 2;
    const int first = band * kBandRows;
    const int count = std::min(kBandRows, rows - first);
    Ycc420Row taken[kBandRows];
    for (int i = 0; i < count; ++i) {
        const int row = std::min(first + i, height - 1);
        const int chroma = row / 2;
        // libjpeg repeats the first and last chroma rows past the image's top and bottom.
        const int far = row % 2 == 0 ? std::max(chroma - 1, 0) : std::min(chroma + 1, chromaRows - 1);
        taken[i] = {Luma(row), Cb(chroma), Cb(far), Cr(chroma), Cr(far), chroma, far};
    }
    out.Ycc420Rows(first, count, taken);
}

}  // namespace corvane
