#include "display/jpeg_image_decoder.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <jpeglib.h>

#include "config/log.h"
#include "display/libjpeg_trap.h"
#include "display/lossless_jpeg.h"

namespace corvane {

namespace {

int Failed(const char* step, const char* why) {
    std::fprintf(stderr, "JPEGIPP: decoder.%s() failed: %s\n", step, why);
    DebugPrint(0, "JPEGIPP: decoder.%s() failed: %s\n", step, why);
    return -1;
}

// Rows decoded at a time: a band of a wide screen stays well inside the processor's cache
// between its decoding and its copy.
constexpr int kBandRows = 16;

// A progressive image may have any number of scans, each of which makes libjpeg go over the
// whole image again; real encoders write about ten.
constexpr int kMaxScans = 500;

bool ArithmeticOrHierarchical(uint8_t marker) {
    return (marker >= 0xC5 && marker <= 0xC7) || (marker >= 0xC9 && marker <= 0xCB) ||
           (marker >= 0xCD && marker <= 0xCF) || marker == 0xDE;
}

}  // namespace

JpegFrameHeader ReadJpegFrameHeader(const uint8_t* data, size_t length) {
    JpegFrameHeader header;
    if (data == nullptr || length < 2 || data[0] != 0xFF || data[1] != 0xD8) return header;
    size_t at = 2;
    while (length - at >= 2) {
        if (data[at] != 0xFF) return header;
        while (at < length && data[at] == 0xFF) ++at;
        if (at >= length) return header;
        const uint8_t marker = data[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return header;
        if (length - at < 2) return header;
        const size_t segment = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        if (segment < 2 || segment > length - at) return header;
        if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
            marker == 0xDE) {
            header.marker = marker;
            // Precision, height, width, component count.
            if (marker != 0xDE && segment >= 8) {
                const uint8_t* s = data + at + 2;
                header.height = s[1] << 8 | s[2];
                header.width = s[3] << 8 | s[4];
                header.components = s[5];
            }
            return header;
        }
        at += segment;
    }
    return header;
}

// The libjpeg state, kept from image to image, and its error trap (first, so that libjpeg's
// error pointer leads back to the whole).
struct JpegImageDecoder::Libjpeg {
    LibjpegTrap trap;
    jpeg_progress_mgr progress;
    bool tooManyScans = false;
    bool created = false;
    jpeg_decompress_struct info;

    Libjpeg() {
        std::memset(&info, 0, sizeof info);
        TrapLibjpegErrors(info, trap);
        progress.progress_monitor = CountScans;
    }
    ~Libjpeg() {
        if (created) jpeg_destroy_decompress(&info);
    }

    static void CountScans(j_common_ptr common) {
        static_assert(std::is_standard_layout_v<Libjpeg> && offsetof(Libjpeg, trap) == 0);
        if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number <= kMaxScans) return;
        auto* self = reinterpret_cast<Libjpeg*>(common->err);
        self->tooManyScans = true;
        std::longjmp(self->trap.jump, 1);
    }
};

namespace {

void CmykToBgr(const uint8_t* in, uint8_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        const unsigned k = in[3];
        out[0] = static_cast<uint8_t>((in[2] * k + 127) / 255);
        out[1] = static_cast<uint8_t>((in[1] * k + 127) / 255);
        out[2] = static_cast<uint8_t>((in[0] * k + 127) / 255);
    }
}

}  // namespace

JpegImageDecoder::JpegImageDecoder() = default;
JpegImageDecoder::~JpegImageDecoder() = default;

int JpegImageDecoder::Decode(const uint8_t* jpeg, size_t size, uint8_t* out, size_t capacity, int& width,
                             int& height) {
    RowsIntoBuffer rows(out, capacity);
    return Decode(jpeg, size, capacity, rows, width, height);
}

int JpegImageDecoder::Decode(const uint8_t* jpeg, size_t size, size_t limit, DecodedRows& rows, int& width,
                             int& height) {
    if (jpeg == nullptr || size < 2 || size > ULONG_MAX) return Failed("SetSource", "no data");
    const JpegFrameHeader frame = ReadJpegFrameHeader(jpeg, size);
    if (frame.marker == 0) return Failed("ReadHeader", "no frame header before the scan");
    if (ArithmeticOrHierarchical(frame.marker)) {
        return Failed("ReadHeader", "arithmetic-coded and hierarchical frames are not supported");
    }
    const int w = frame.width;
    const int h = frame.height;
    // Sized from the header within the caller's limit, so a hostile size cannot make a buffer
    // grow without bound.
    const auto fits = [&] {
        return uint64_t(w) * uint64_t(h) * 3 <= limit && rows.Begin(w, h);
    };
    if (frame.marker == 0xC3) {
        // The lossless decoder finds a bad header itself and says what is wrong with it.
        if (w > 0 && h > 0) {
            if (!fits()) return Failed("SetDestination", "the image does not fit in the buffer");
            const size_t needed = size_t(w) * size_t(h) * 3;
            // Memory that cannot be had leaves the buffer empty: the image then does not fit.
            if (m_lossless.size() < needed) m_lossless = LargeBuffer::Allocate(needed);
        }
        if (DecodeLossless(jpeg, size, w, h, rows) != 0) return -1;
    } else {
        if (w <= 0 || h <= 0) return Failed("ReadHeader", "no image size");
        if (frame.components != 1 && frame.components != 3 && frame.components != 4) {
            return Failed("ReadHeader", "unsupported component count");
        }
        if (!fits()) return Failed("SetDestination", "the image does not fit in the buffer");
        if (DecodeWithLibjpeg(jpeg, size, w, h, frame.components == 4, rows) != 0) return -1;
    }
    width = w;
    height = h;
    return 0;
}

int JpegImageDecoder::DecodeLossless(const uint8_t* jpeg, size_t size, int width, int height, DecodedRows& rows) {
    const LosslessResult result = DecodeLosslessJpeg(jpeg, size, m_lossless.data(), m_lossless.size());
    switch (result.failed) {
        case LosslessStep::None:
            // The rows were promised at the frame header's size, and hold no more.
            if (result.width != width || result.height != height) {
                return Failed("ReadData", "the image differs from its frame header");
            }
            rows.Rows(0, height, m_lossless.data(), static_cast<size_t>(width) * 3);
            return 0;
        case LosslessStep::Header:
            return Failed("ReadHeader", result.text.c_str());
        case LosslessStep::Destination:
            return Failed("SetDestination", result.text.c_str());
        case LosslessStep::Data:
            return Failed("ReadData", result.text.c_str());
    }
    return -1;
}

int JpegImageDecoder::DecodeWithLibjpeg(const uint8_t* jpeg, size_t size, int width, int height, bool cmyk,
                                        DecodedRows& rows) {
    const size_t stride = static_cast<size_t>(width) * 3;
    const size_t decodedStride = static_cast<size_t>(width) * (cmyk ? 4 : 3);
    m_band.Reserve(stride, kBandRows);
    if (!cmyk && rows.TakesYcc420()) m_planes.Reserve(width);
    if (cmyk && m_cmykBand.size() < decodedStride * kBandRows) m_cmykBand.resize(decodedStride * kBandRows);
    if (!m_libjpeg) m_libjpeg = std::make_unique<Libjpeg>();
    Libjpeg& libjpeg = *m_libjpeg;
    jpeg_decompress_struct& info = libjpeg.info;
    uint8_t* const decoded = cmyk ? m_cmykBand.data() : m_band.Row(0);
    const size_t decodedPitch = cmyk ? decodedStride : m_band.Pitch();

    // Nothing with a destructor lives from here to the end: a failure jumps back here.
    if (setjmp(libjpeg.trap.jump) != 0) {
        char text[JMSG_LENGTH_MAX];
        if (libjpeg.tooManyScans) {
            std::snprintf(text, sizeof text, "Progressive JPEG image has more than %d scans", kMaxScans);
        } else {
            LibjpegMessage(info, text);
        }
        jpeg_abort_decompress(&info);
        return Failed("ReadData", text);
    }
    libjpeg.trap.warning = false;
    libjpeg.tooManyScans = false;
    if (!libjpeg.created) {
        jpeg_create_decompress(&info);  // clears all but the error pointer
        info.progress = &libjpeg.progress;
        libjpeg.created = true;
    }
    jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
    (void)jpeg_read_header(&info, TRUE);
    const bool ycc420 = !cmyk && rows.TakesYcc420() && FancyUpsampled420(info);
    if (ycc420) {
        info.raw_data_out = TRUE;
    } else {
        info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    }
    (void)jpeg_start_decompress(&info);
    // The frame header read before is the one libjpeg reads; the bands hold no more.
    if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height ||
        info.output_components != (cmyk ? 4 : 3)) {
        jpeg_abort_decompress(&info);
        return Failed("ReadData", "the image differs from its frame header");
    }
    if (ycc420) {
        if (m_planes.Read(info, height, rows) != 0) {
            jpeg_abort_decompress(&info);
            return Failed("ReadData", "libjpeg handed out no rows");
        }
        (void)jpeg_finish_decompress(&info);
        return 0;
    }
    JSAMPROW pointers[kBandRows];
    while (info.output_scanline < info.output_height) {
        const int first = static_cast<int>(info.output_scanline);
        const int count = std::min(kBandRows, height - first);
        for (int i = 0; i < count; ++i) pointers[i] = decoded + static_cast<size_t>(i) * decodedPitch;
        for (int got = 0; got < count;) {
            got += static_cast<int>(jpeg_read_scanlines(&info, pointers + got, static_cast<JDIMENSION>(count - got)));
        }
        if (cmyk) {
            for (int i = 0; i < count; ++i) {
                CmykToBgr(decoded + static_cast<size_t>(i) * decodedStride, m_band.Row(i), static_cast<size_t>(width));
            }
        }
        rows.Rows(first, count, m_band.Row(0), m_band.Pitch());
    }
    // Read on to the end of the image, where a stream cut short or corrupt is still noticed.
    (void)jpeg_finish_decompress(&info);
    return 0;
}

}  // namespace corvane
