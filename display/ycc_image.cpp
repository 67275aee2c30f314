#include "display/ycc_image.h"

#include <cstring>

namespace corvane {
namespace {

size_t RoundUp(size_t bytes, size_t to) {
    return (bytes + to - 1) / to * to;
}

}  // namespace

size_t Ycc420Image::TableBytes(int rows) {
    return RoundUp(static_cast<size_t>(rows) * 2 * sizeof(int32_t), kLine);
}

size_t Ycc420Image::LumaPitch(int width) {
    return RoundUp(static_cast<size_t>(width) + kLine, kLine);
}

size_t Ycc420Image::ChromaPitch(int width) {
    // The room before the row, its samples with a copy of the last one after them, then the
    // bytes the conversion may read past it.
    return RoundUp(kLine + (static_cast<size_t>(width) + 1) / 2 + 1 + kLine, kLine);
}

size_t Ycc420Image::Bytes(int width, int rows) {
    if (width <= 0 || rows <= 0 || width > (1 << 20) || rows > (1 << 20)) return 0;
    return kLine + TableBytes(rows) + static_cast<size_t>(rows) * LumaPitch(width) +
           2 * static_cast<size_t>(ChromaSlots(rows)) * ChromaPitch(width);
}

void Ycc420Image::Layout(uint8_t* memory, int width, int rows) {
    m_width = width;
    m_rows = rows;
    m_kept = 0;
    m_chromaKept = 0;
    m_lumaPitch = LumaPitch(width);
    m_chromaPitch = ChromaPitch(width);
    const auto base = reinterpret_cast<uintptr_t>(memory);
    uint8_t* const first = memory + (kLine - base % kLine) % kLine;
    m_chromaOf = reinterpret_cast<int32_t*>(first);
    m_luma = first + TableBytes(rows);
    m_chroma = m_luma + static_cast<size_t>(rows) * m_lumaPitch;
}

void Ycc420Image::Keep(int first, int count, const Ycc420Row* rows) {
    if (first != m_kept || count < 0 || count > m_rows - first) return;
    const size_t chromaBytes = (static_cast<size_t>(m_width) + 1) / 2 + 2;  // with both edges
    for (int i = 0; i < count; ++i) {
        const Ycc420Row& row = rows[i];
        // Chroma rows come in order: a row reads the one it lies on and its neighbour across,
        // each either kept already or the next one.
        const auto keep = [&](int chroma, const uint8_t* cb, const uint8_t* cr) {
            if (chroma < 0 || chroma > m_chromaKept || chroma >= ChromaSlots(m_rows)) return false;
            if (chroma == m_chromaKept) {
                std::memcpy(Chroma(0, chroma) - 1, cb - 1, chromaBytes);
                std::memcpy(Chroma(1, chroma) - 1, cr - 1, chromaBytes);
                ++m_chromaKept;
            }
            return true;
        };
        if (!keep(row.chroma, row.cb, row.cr) || !keep(row.chromaFar, row.cbFar, row.crFar)) return;
        std::memcpy(Luma(m_kept), row.y, static_cast<size_t>(m_width));
        m_chromaOf[2 * m_kept] = row.chroma;
        m_chromaOf[2 * m_kept + 1] = row.chromaFar;
        ++m_kept;
    }
}

Ycc420Row Ycc420Image::Row(int row) const {
    const int chroma = m_chromaOf[2 * row];
    const int far = m_chromaOf[2 * row + 1];
    return {Luma(row), Chroma(0, chroma), Chroma(0, far), Chroma(1, chroma), Chroma(1, far), chroma,
            far};
}

}  // namespace corvane
