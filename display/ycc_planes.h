// libjpeg's raw output of a 4:2:0 image, handed out as Ycc420Rows a band of 16 rows at a
// time, and the rows it is decoded into: two 16-row bands of luma and three 8-row bands of each
// chroma component, used in turn. While the newest band decodes, the band before it still has
// the chroma rows on both of its sides, which its pixels need; so the bands go out one behind
// the decoding.
//
// Every row has a sample's room before it and 64 bytes past the width libjpeg writes, so that
// the edges can be copied out and the conversion may read ahead (see ycc_rows.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/decoded_rows.h"

struct jpeg_decompress_struct;

namespace corvane {

// Whether libjpeg would turn this image (its header read) into pixels as Ycc420RowToPixels
// does: YCbCr with chroma halved both ways and smoothed ("fancy") upsampling, which libjpeg
// leaves for plain repetition when a chroma row has two samples or fewer.
[[nodiscard]] bool FancyUpsampled420(const jpeg_decompress_struct& info);

class Ycc420Planes {
public:
    static constexpr int kBandRows = 16;
    static constexpr int kLumaRows = 2 * kBandRows;
    static constexpr int kChromaRows = 3 * kBandRows / 2;

    // With raw output started: reads the image and hands rows [0, rows) to `out`, in bands
    // of 16; rows past the image's height (rows may be more) repeat its last row. libjpeg's
    // errors may jump out of it: it keeps only plain data. 0, or -1 when libjpeg handed out
    // no rows.
    [[nodiscard]] int Read(jpeg_decompress_struct& info, int rows, DecodedRows& out);

    // Room for the rows of an image `width` pixels wide, as libjpeg writes them (whole blocks);
    // keeps what it has when that is enough. Throws std::bad_alloc when the memory cannot be
    // had. Read makes room itself, but a caller that must not throw there makes it first.
    void Reserve(int width) {
        const size_t lumaWidth = (static_cast<size_t>(width) + 7) / 8 * 8;
        const size_t chromaWidth = (static_cast<size_t>(width) + 15) / 16 * 8;
        m_lumaPitch = Pitch(lumaWidth);
        m_chromaPitch = Pitch(chromaWidth);
        const size_t needed = m_lumaPitch * kLumaRows + 2 * m_chromaPitch * kChromaRows + 2 * kLine;
        if (m_bytes.size() < needed) m_bytes.resize(needed);
        const auto base = reinterpret_cast<uintptr_t>(m_bytes.data());
        m_first = m_bytes.data() + (kLine - base % kLine) % kLine + kLine;
    }

    // Image row `row`'s place: luma row `row`, chroma row `row` (counted in chroma rows).
    [[nodiscard]] uint8_t* Luma(int row) { return m_first + static_cast<size_t>(row % kLumaRows) * m_lumaPitch; }
    [[nodiscard]] uint8_t* Cb(int row) { return Chroma(0, row); }
    [[nodiscard]] uint8_t* Cr(int row) { return Chroma(1, row); }

private:
    void HandOut(int band, int height, int rows, DecodedRows& out);

    static constexpr size_t kLine = 64;
    // The row, 64 bytes past it, and the room before the next row's start.
    static size_t Pitch(size_t width) { return (width + 2 * kLine + kLine - 1) / kLine * kLine; }
    uint8_t* Chroma(int component, int row) {
        const size_t slot = static_cast<size_t>(component * kChromaRows + row % kChromaRows);
        return m_first + m_lumaPitch * kLumaRows + slot * m_chromaPitch;
    }

    std::vector<uint8_t> m_bytes;
    uint8_t* m_first = nullptr;
    size_t m_lumaPitch = 0;
    size_t m_chromaPitch = 0;
};

}  // namespace corvane
