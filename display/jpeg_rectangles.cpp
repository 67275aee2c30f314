/*
 * Draws a decoded JPEG image into the frame buffer at the image update's first rectangle. The
 * constructor reads that rectangle, Begin cuts its size to the decoded image, and each band that
 * arrives through Rows (BGR, 3 bytes a pixel) or Ycc420Rows (raw 4:2:0 rows) is clipped by CutRows
 * and copied under the frame-buffer lock. Drawn then widens the box of what has been drawn. Finish
 * reports that box once as damage. DrawJpegRectangles runs a whole decoded image through the same
 * sequence as one band.
 */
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

// Rectangle header words are in network byte order and are read as signed, so a negative x or y
// stays negative and is clipped later.
int32_t WireWord(const uint8_t* header, size_t offset) {
    return static_cast<int32_t>(ntohl(LoadField<uint32_t>(header, offset)));
}

constexpr size_t kImageInRecord = ImageUpdateLayout::kFirstRectangle + RectangleHeaderLayout::kSize;

}  // namespace

JpegRectangleRows::JpegRectangleRows(FrameBuffer& frameBuffer, const uint8_t* record, size_t size, int depth)
    : m_frameBuffer(frameBuffer) {
    // The record must hold the whole first rectangle header; otherwise m_wanted stays false and
    // every later call draws nothing.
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
    // For example, a rectangle 800 wide with a decoded image 640 wide is drawn 640 wide, so no
    // read goes past the decoded pixels.
    m_width = std::min<int64_t>(m_width, width);
    m_height = std::min<int64_t>(m_height, height);
    return true;
}

bool JpegRectangleRows::CutRows(int first, int count, Cut& cut) const {
    if (!m_wanted || !m_frameBuffer.Valid() || m_frameBuffer.BytesPerPixel() != 4) return false;
    // Cut at the bitmap's edges and at the decoded image; nothing left of or above the bitmap
    // is written either.
    cut.left = std::max<int64_t>(m_x, 0);
    cut.right = std::min(m_x + m_width, int64_t{m_frameBuffer.Width()});
    // For example, with m_y = -10, a band first = 16 and count = 16: top = max(-10, 6, 0) = 6 and
    // bottom = min(m_y + m_height, 22, bitmap height). Screen row 6 is then row 0 of the band.
    cut.top = std::max({m_y, m_y + first, int64_t{0}});
    cut.bottom = std::min({m_y + m_height, m_y + first + count, int64_t{m_frameBuffer.Height()}});
    return cut.left < cut.right && cut.top < cut.bottom;
}

void JpegRectangleRows::Drawn(const Cut& cut, int count) {
    // The rows the next band will go to.
    const int64_t next = std::min({m_y + m_height, cut.bottom + count, int64_t{m_frameBuffer.Height()}});
    for (int64_t row = cut.bottom; row < next; ++row) {
        PrefetchPixelsForWriting(m_frameBuffer.ScreenRow(static_cast<int>(row)) + static_cast<size_t>(cut.left) * 4,
                                 static_cast<size_t>(cut.right - cut.left) * 4);
    }
    // An empty box takes the cut as it is; a non-empty box grows to enclose it.
    if (m_bottom <= m_top) {
        m_left = cut.left;
        m_right = cut.right;
        m_top = cut.top;
        m_bottom = cut.bottom;
    } else {
        m_left = std::min(m_left, cut.left);
        m_right = std::max(m_right, cut.right);
        m_top = std::min(m_top, cut.top);
        m_bottom = std::max(m_bottom, cut.bottom);
    }
}

void JpegRectangleRows::Rows(int first, int count, const uint8_t* pixels, size_t stride) {
    if (!m_wanted) return;
    std::lock_guard lock(m_frameBuffer.Mutex());
    Cut cut{};
    if (!CutRows(first, count, cut)) return;
    const size_t columns = static_cast<size_t>(cut.right - cut.left);
    const FourthByte fourth = m_frameBuffer.FourthByteOfWrites();
    for (int64_t row = cut.top; row < cut.bottom; ++row) {
        // row - m_y - first is the row within this band. cut.left - m_x skips image columns that
        // lie left of the bitmap.
        CopyBgrRowToPixels(pixels + static_cast<size_t>(row - m_y - first) * stride +
                               static_cast<size_t>(cut.left - m_x) * 3,
                           m_frameBuffer.ScreenRow(static_cast<int>(row)) + static_cast<size_t>(cut.left) * 4,
                           columns, fourth);
    }
    Drawn(cut, count);
}

void JpegRectangleRows::Ycc420Rows(int first, int count, const Ycc420Row* rows) {
    if (!m_wanted) return;
    std::lock_guard lock(m_frameBuffer.Mutex());
    Cut cut{};
    if (!CutRows(first, count, cut)) return;
    const FourthByte fourth = m_frameBuffer.FourthByteOfWrites();
    // Columns of the image: the rectangle starts at the image's left edge.
    const int from = static_cast<int>(cut.left - m_x);
    const int to = static_cast<int>(cut.right - m_x);
    for (int64_t row = cut.top; row < cut.bottom; ++row) {
        Ycc420RowToPixels(rows[row - m_y - first], from, to,
                          m_frameBuffer.ScreenRow(static_cast<int>(row)) + static_cast<size_t>(cut.left) * 4, fourth);
    }
    Drawn(cut, count);
}

int JpegRectangleRows::Finish() {
    // Nothing was drawn, so no repaint is asked for.
    if (m_bottom <= m_top) return 0;
    m_frameBuffer.AddDamage(static_cast<int>(m_left), static_cast<int>(m_top), static_cast<int>(m_right - m_left),
                            static_cast<int>(m_bottom - m_top));
    // Emptying the box makes a second Finish return 0.
    m_top = m_bottom = 0;
    return 1;
}

int DrawJpegRectangles(FrameBuffer& frameBuffer, const uint8_t* record, size_t size, int depth,
                       const uint8_t* pixels, int decodedWidth, int decodedHeight) {
    if (pixels == nullptr || decodedWidth <= 0 || decodedHeight <= 0) return 0;
    JpegRectangleRows rows(frameBuffer, record, size, depth);
    (void)rows.Begin(decodedWidth, decodedHeight);
    // The whole image goes in as one band, starting at row 0.
    rows.Rows(0, decodedHeight, pixels, static_cast<size_t>(decodedWidth) * 3);
    return rows.Finish();
}

}  // namespace corvane
