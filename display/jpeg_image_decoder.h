// The general JPEG decoder of image updates: the JPEG image of a COMPEXT image frame, decoded
// by the display's image-update handler.
//
// Huffman-coded frames: baseline and extended sequential (SOF0, SOF1) and progressive (SOF2)
// through libjpeg, lossless (SOF3) through our own decoder. Arithmetic-coded and hierarchical
// frames are refused before any decoding. The output is always 3 bytes per pixel, blue,
// green, red: a grey image is replicated into all three, a CMYK image (as libjpeg hands it
// out, Adobe-inverted) is converted with R = C K / 255 and so on; YCCK becomes CMYK inside
// libjpeg first.
//
// The pixels come a band of rows at a time while the image decodes (DecodedRows). A place that
// takes them gets a YCbCr image with 4:2:0 chroma as libjpeg's raw rows instead, one band
// behind the decoding (a band's last row needs the chroma below it), and turns them into
// pixels itself. An image that fails part way has handed out the bands before the failure
// (for raw rows, all but the last of those).
//
// A failure writes one line "JPEGIPP: decoder.<Step>() failed: <why>" to standard error and
// a log record; the handler then drops the rest of the update and the session goes on.
//
// One decoder per session, used on the receive thread only. Its libjpeg state is made on first
// use and kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/decode_band.h"
#include "display/decoded_rows.h"
#include "display/ycc_planes.h"
#include "platform/large_buffer.h"

namespace corvane {

class JpegImageDecoder {
public:
    JpegImageDecoder();
    ~JpegImageDecoder();
    JpegImageDecoder(const JpegImageDecoder&) = delete;
    JpegImageDecoder& operator=(const JpegImageDecoder&) = delete;

    // Decodes `jpeg` into `rows`; images of more than `limit` bytes of pixels are refused.
    // 0 with the size set, or -1.
    [[nodiscard]] int Decode(const uint8_t* jpeg, size_t size, size_t limit, DecodedRows& rows, int& width,
                             int& height);

    // Decodes `jpeg` into `out`: rows of width * 3 bytes, top row first; never more than
    // `capacity` bytes. 0 with the size set, or -1.
    [[nodiscard]] int Decode(const uint8_t* jpeg, size_t size, uint8_t* out, size_t capacity, int& width,
                             int& height);

private:
    struct Libjpeg;
    [[nodiscard]] int DecodeLossless(const uint8_t* jpeg, size_t size, int width, int height, DecodedRows& rows);
    [[nodiscard]] int DecodeWithLibjpeg(const uint8_t* jpeg, size_t size, int width, int height, bool cmyk,
                                        DecodedRows& rows);

    std::unique_ptr<Libjpeg> m_libjpeg;  // made on first use
    DecodeBand m_band;                   // a band of decoded rows; grows, never shrinks
    std::vector<uint8_t> m_cmykBand;     // the same band as libjpeg hands out four-channel images
    Ycc420Planes m_planes;               // libjpeg's raw rows of 4:2:0 images; grow, never shrink
    LargeBuffer m_lossless;              // a lossless image, decoded whole; grows, never shrinks
};

// The frame header of a JPEG stream: its start-of-frame marker (0xC0 to 0xCF, or 0xDE for a
// hierarchical stream; 0 when none comes before the first scan or the data ends) and, for a
// frame marker with a whole segment, the size and component count it gives.
struct JpegFrameHeader {
    uint8_t marker = 0;
    int width = 0;
    int height = 0;
    int components = 0;
};
[[nodiscard]] JpegFrameHeader ReadJpegFrameHeader(const uint8_t* data, size_t length);

}  // namespace corvane
