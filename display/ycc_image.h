// A whole 4:2:0 image kept as libjpeg's raw rows, for a frame that is decoded before it may
// be drawn: half the bytes of its pixels, and turned into pixels once, straight into its
// place, when it is drawn, instead of into pixels that are then copied.
//
// The rows are kept in memory the caller owns; each keeps the layout Ycc420RowToPixels reads
// (a chroma sample's room before every chroma row, 64 bytes after every row).
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/ycc_rows.h"

namespace corvane {

class Ycc420Image {
  public:
    // The bytes an image of `width` x `rows` takes; 0 when it is too large to be kept.
    [[nodiscard]] static size_t Bytes(int width, int rows);

    // Lays the image out in `memory`, at least Bytes(width, rows) long; no rows kept yet.
    // (A default-made image is laid out nowhere and keeps nothing.)
    void Layout(uint8_t* memory, int width, int rows);
    [[nodiscard]] bool LaidOut() const { return m_rows > 0; }

    // Keeps rows [first, first + count), which follow on from the rows kept so far. Rows that
    // do not (or name chroma rows the image has no room for) are not kept.
    void Keep(int first, int count, const Ycc420Row* rows);

    // How many rows are kept, and one of them (row < Kept()).
    [[nodiscard]] int Kept() const { return m_kept; }
    [[nodiscard]] Ycc420Row Row(int row) const;

  private:
    static constexpr size_t kLine = 64;
    static size_t TableBytes(int rows);
    static size_t LumaPitch(int width);
    static size_t ChromaPitch(int width);
    static int ChromaSlots(int rows) { return rows / 2 + 2; }
    [[nodiscard]] uint8_t* Luma(int row) const {
        return m_luma + static_cast<size_t>(row) * m_lumaPitch;
    }
    [[nodiscard]] uint8_t* Chroma(int component, int slot) const {
        return m_chroma +
               (static_cast<size_t>(component) * static_cast<size_t>(ChromaSlots(m_rows)) +
                static_cast<size_t>(slot)) *
                   m_chromaPitch +
               kLine;
    }

    int m_width = 0;
    int m_rows = 0;
    int m_kept = 0;
    int m_chromaKept = 0;  // chroma rows [0, m_chromaKept) hold their samples
    size_t m_lumaPitch = 0;
    size_t m_chromaPitch = 0;
    // For each row, the chroma rows it reads: the one it lies on, and the one across.
    int32_t* m_chromaOf = nullptr;
    uint8_t* m_luma = nullptr;
    uint8_t* m_chroma = nullptr;
};

}  // namespace corvane
