// The rows libjpeg's raw output of a 4:2:0 image is decoded into: two 16-row bands of luma and
// three 8-row bands of each chroma component, used in turn. While the newest band decodes, the
// band before it still has the chroma rows on both of its sides, which its pixels need.
//
// Every row has a sample's room before it and 64 bytes past the width libjpeg writes, so that
// the edges can be copied out and the conversion may read ahead (see ycc_rows.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

class Ycc420Planes {
public:
    static constexpr int kLumaRows = 32;
    static constexpr int kChromaRows = 24;

    // Room for rows of `lumaWidth` and `chromaWidth` samples as libjpeg writes them (whole
    // blocks); keeps what it has when that is enough. Throws std::bad_alloc when the memory
    // cannot be had.
    void Reserve(size_t lumaWidth, size_t chromaWidth) {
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
