// The JPEG rectangle handler: draws the decoded JPEG image of an image update (3 bytes per
// pixel, blue, green, red) at its first rectangle, band by band as the decoder hands out its
// rows.
//
// Depth 24 only; any other depth draws nothing. The rectangle is cut at the right and bottom
// edges of the bitmap and at the decoded image's size, so nothing is read past the decoded
// pixels; byte 3 of each pixel is written as the frame buffer's writes treat it. The JPEG
// stream takes the place of the first rectangle's data, so there are no further rectangle
// headers to read: only the first is drawn (further ones are logged).
//
// Receive thread only. The frame-buffer lock is taken around each band's copy, never across
// the decoding; the repaint is asked for once, after the last band.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/frame_buffer.h"
#include "display/jpeg_image_decoder.h"

namespace corvane {

class JpegRectangleRows final : public DecodedRows {
public:
    // `record`: the image-update record (first two words in host order), `size` record bytes
    // in the message.
    JpegRectangleRows(FrameBuffer& frameBuffer, const uint8_t* record, size_t size, int depth);

    // Always true: what does not fit is cut off.
    bool Begin(int width, int height) override;
    void Rows(int first, int count, const uint8_t* pixels, size_t stride) override;
    bool TakesYcc420() const override { return true; }
    void Ycc420Rows(int first, int count, const Ycc420Row* rows) override;
    // Asks for the repaint of what was drawn. The number of rectangles drawn (0 or 1).
    int Finish();

private:
    // The part of rows [first, first + count) on the bitmap, in screen coordinates.
    struct Cut {
        int64_t left, right, top, bottom;
    };
    // Under the frame buffer's lock: false when nothing of the rows is drawn.
    bool CutRows(int first, int count, Cut& cut) const;
    // Under the lock, once the rows are drawn: fetches the next band's rows and notes the
    // drawn area for the repaint.
    void Drawn(const Cut& cut, int count);

    FrameBuffer& m_frameBuffer;
    bool m_wanted = false;  // depth 24, a whole rectangle header, at least one rectangle
    int64_t m_x = 0;
    int64_t m_y = 0;
    int64_t m_width = 0;   // cut to the decoded image at Begin
    int64_t m_height = 0;
    // What the bands have drawn so far, in screen coordinates; empty while top >= bottom.
    int64_t m_left = 0;
    int64_t m_right = 0;
    int64_t m_top = 0;
    int64_t m_bottom = 0;
};

// A whole decoded image (rows of decodedWidth * 3 bytes) through the handler. Returns the
// number of rectangles drawn (0 or 1).
int DrawJpegRectangles(FrameBuffer& frameBuffer, const uint8_t* record, size_t size, int depth,
                       const uint8_t* pixels, int decodedWidth, int decodedHeight);

}  // namespace corvane
