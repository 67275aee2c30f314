// Where a decoder hands out its image while it decodes: a band of rows at a time, so that
// each band can reach its place while it is still in the processor's cache. A whole image
// decoded first and copied after would go through memory twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/ycc_rows.h"

namespace corvane {

// Rows of 3 bytes per pixel (blue, green, red), top row first.
class DecodedRows {
public:
    // Before any decoding: the width and the number of rows that will come. False: they have
    // no room there, and the image is refused.
    virtual bool Begin(int width, int rows) = 0;
    // Rows [first, first + count), `stride` bytes apart, valid during the call. They come in
    // order, each once.
    virtual void Rows(int first, int count, const uint8_t* pixels, size_t stride) = 0;
    // Where rows [first, first + count) may be decoded in place, width * 3 bytes apart, so that
    // Rows need not copy them; null (the default) when they have no such place.
    virtual uint8_t* Place(int first, int count) {
        (void)first;
        (void)count;
        return nullptr;
    }
    // True where the rows may come as libjpeg's raw 4:2:0 rows (Ycc420Rows) instead: a
    // place that turns them into its own pixels. Rows [first, first + count), one Ycc420Row
    // each, valid during the call, in the same order as Rows.
    virtual bool TakesYcc420() const { return false; }
    virtual void Ycc420Rows(int first, int count, const Ycc420Row* rows) {
        (void)first;
        (void)count;
        (void)rows;
    }

protected:
    ~DecodedRows() = default;
};

// Rows into one buffer, width * 3 bytes each, never more than `capacity` bytes.
class RowsIntoBuffer final : public DecodedRows {
public:
    RowsIntoBuffer(uint8_t* out, size_t capacity) : m_out(out), m_capacity(capacity) {}
    bool Begin(int width, int rows) override {
        m_stride = static_cast<size_t>(width) * 3;
        return m_out != nullptr && width > 0 && rows >= 0 && static_cast<size_t>(rows) <= m_capacity / m_stride;
    }
    void Rows(int first, int count, const uint8_t* pixels, size_t stride) override {
        if (pixels == Place(first, count)) return;  // decoded in place
        for (int row = 0; row < count; ++row) {
            std::memcpy(m_out + static_cast<size_t>(first + row) * m_stride, pixels + static_cast<size_t>(row) * stride,
                        m_stride);
        }
    }

    uint8_t* Place(int first, int count) override {
        (void)count;  // Begin saw that every row fits
        return m_out + static_cast<size_t>(first) * m_stride;
    }

private:
    uint8_t* m_out;
    size_t m_capacity;
    size_t m_stride = 0;
};

}  // namespace corvane
