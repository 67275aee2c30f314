#include "display/jpeg_rectangles.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <arpa/inet.h>

#include "config/log.h"
#include "display/bgr_rows.h"
#include "display/display_records.h"
#include "protocol/records.h"

namespace corvane {

namespace {

int32_t WireWord(const uint8_t* header, size_t offset) {
    return static_cast<int32_t>(ntohl(LoadField<uint32_t>(header, offset)));
}

constexpr size_t kImageInRecord = ImageUpdateLayout::kFirstRectangle + RectangleHeaderLayout::kSize;

}  // namespace

JpegRectangleRows::JpegRectangleRows(FrameBuffer& frameBuffer, const uint8_t* record, size_t size, int depth)
    : m_frameBuffer(frameBuffer) {
    if (depth != 24 || size < kImageInRecord) return;
    const uint32_t count = LoadField<uint32_t>(record, ImageUpdateLayout::kRectangleCount);
    if (count == 0) return;
    if (count > 1) {
        DebugPrint(10, "JPEG image update names %u rectangles; only the first has its pixels\n", count);
    }
    const uint8_t* header = record + ImageUpdateLayout::kFirstRectangle;
    m_x = WireWord(header, RectangleHeaderLayout::kX);
    m_y = WireWord(header, RectangleHeaderLayout::kY);
    m_width = WireWord(header, RectangleHeaderLayout::kWidth);
    m_height = WireWord(header, RectangleHeaderLayout::kHeight);
    m_wanted = true;
}

bool JpegRectangleRows::Begin(int width, int height) {
    DebugPrint(66, "x=%d y=%d w=%d h=%d  actual w=%d h=%d\n", static_cast<int>(m_x), static_cast<int>(m_y),
               static_cast<int>(m_width), static_cast<int>(m_height), width, height);
    m_width = std::min<int64_t>(m_width, width);
    m_height = std::min<int64_t>(m_height, height);
    return true;
}

void JpegRectangleRows::Rows(int first, int count, const uint8_t* pixels, size_t stride) {
    if (!m_wanted) return;
    std::lock_guard lock(m_frameBuffer.Mutex());
    if (!m_frameBuffer.Valid() || m_frameBuffer.BytesPerPixel() != 4) return;
    // Cut at the bitmap's edges and at the decoded image; nothing left of or above the bitmap
    // is written either.
    const int64_t left = std::max<int64_t>(m_x, 0);
    const int64_t right = std::min(m_x + m_width, int64_t{m_frameBuffer.Width()});
    const int64_t top = std::max({m_y, m_y + first, int64_t{0}});
    const int64_t bottom = std::min({m_y + m_height, m_y + first + count, int64_t{m_frameBuffer.Height()}});
    if (right <= left || bottom <= top) return;
    const size_t columns = static_cast<size_t>(right - left);
    const FourthByte fourth = m_frameBuffer.FourthByteOfWrites();
    for (int64_t row = top; row < bottom; ++row) {
        CopyBgrRowToPixels(pixels + static_cast<size_t>(row - m_y - first) * stride + static_cast<size_t>(left - m_x) * 3,
                           m_frameBuffer.ScreenRow(static_cast<int>(row)) + static_cast<size_t>(left) * 4, columns,
                           fourth);
    }
    // The rows the next band will go to.
    const int64_t next = std::min({m_y + m_height, bottom + count, int64_t{m_frameBuffer.Height()}});
    for (int64_t row = bottom; row < next; ++row) {
        PrefetchPixelsForWriting(m_frameBuffer.ScreenRow(static_cast<int>(row)) + static_cast<size_t>(left) * 4,
                                 columns * 4);
    }
    if (m_bottom <= m_top) {
        m_left = left;
        m_right = right;
        m_top = top;
        m_bottom = bottom;
    } else {
        m_left = std::min(m_left, left);
        m_right = std::max(m_right, right);
        m_top = std::min(m_top, top);
        m_bottom = std::max(m_bottom, bottom);
    }
}

int JpegRectangleRows::Finish() {
    if (m_bottom <= m_top) return 0;
    m_frameBuffer.AddDamage(static_cast<int>(m_left), static_cast<int>(m_top), static_cast<int>(m_right - m_left),
                            static_cast<int>(m_bottom - m_top));
    m_top = m_bottom = 0;
    return 1;
}

int DrawJpegRectangles(FrameBuffer& frameBuffer, const uint8_t* record, size_t size, int depth,
                       const uint8_t* pixels, int decodedWidth, int decodedHeight) {
    if (pixels == nullptr || decodedWidth <= 0 || decodedHeight <= 0) return 0;
    JpegRectangleRows rows(frameBuffer, record, size, depth);
    (void)rows.Begin(decodedWidth, decodedHeight);
    rows.Rows(0, decodedHeight, pixels, static_cast<size_t>(decodedWidth) * 3);
    return rows.Finish();
}

}  // namespace corvane
