#include "display/jfif_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "config/error_box.h"
#include "config/log.h"
#include "display/decode_band.h"
#include "display/libjpeg_trap.h"
#include "display/ycc_planes.h"

namespace corvane {

namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kCom = 0xFE;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kSos = 0xDA;

constexpr int kUnitSize = 16;
// Where the marker check names the routine that refused the stream.
constexpr const char* kCheckRoutine = "jpgmisc";
constexpr const char* kDecodeRoutine = "jpgdec";

// Status codes of our own, next to libjpeg's message codes.
constexpr int kStatusNoRoom = -2;
constexpr int kStatusMismatch = -3;

// The marker check: walks the segments in front of the entropy-coded data.
class MarkerCheck {
public:
    MarkerCheck(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}

    // True when the stream has the layout; otherwise `m_text` holds what to show.
    bool Run() {
        if (m_length < 2 || m_data[0] != 0xFF || m_data[1] != kSoi) {
            unsigned found = m_length >= 2 ? (m_data[0] << 8 | m_data[1]) : m_length == 1 ? m_data[0] : 0;
            return Fail(Format("marker: 0x%x   expected: 0x%x", found, kSoi));
        }
        m_offset = 2;
        if (!Segment(kApp0)) return Fail("JPEG APP0 not found");
        static constexpr uint8_t kJfifId[5] = {'J', 'F', 'I', 'F', 0};
        if (m_segmentLength < 5 || std::memcmp(m_segment, kJfifId, sizeof kJfifId) != 0) return Fail("");

        for (int table = 0; table < 2; ++table) {
            if (Marker() == kCom && !Segment(kCom)) return Fail(DqtNotFound());
            if (!Segment(kDqt)) return Fail(DqtNotFound());
            // One table of 8-bit values: precision 0 in the top nibble.
            if (m_segmentLength != 65 || (m_segment[0] >> 4) != 0) return Fail("");
        }

        // SOF0 is taken here when it is here; otherwise the Huffman tables must follow, and
        // SOF0 after them. So whatever else stands here is reported as a missing DHT.
        const bool frameFirst = Marker() == kSof0;
        if (frameFirst && !Frame()) return false;
        if (!HuffmanTables()) return false;
        if (!frameFirst && !Frame()) return false;

        if (!Segment(kSos)) return Fail("JPEG SOS not found");
        // One interleaved scan of the three components, sequential: anything else is not the
        // layout of these frames.
        if (m_segmentLength != 10 || m_segment[0] != 3 || m_segment[7] != 0 || m_segment[8] != 63 ||
            m_segment[9] != 0) {
            return Fail("");
        }
        return true;
    }

    [[nodiscard]] const std::string& Text() const { return m_text; }
    [[nodiscard]] int Width() const { return m_width; }
    [[nodiscard]] int Height() const { return m_height; }

private:
    // The marker byte at the current position, or 0 when there is none.
    [[nodiscard]] uint8_t Marker() const {
        if (m_length - m_offset < 2 || m_data[m_offset] != 0xFF) return 0;
        return m_data[m_offset + 1];
    }

    // Takes the segment of `marker` at the current position, its length inside the stream.
    bool Segment(uint8_t marker) {
        if (Marker() != marker || m_length - m_offset < 4) return false;
        const size_t length = static_cast<size_t>(m_data[m_offset + 2]) << 8 | m_data[m_offset + 3];
        if (length < 2 || length > m_length - m_offset - 2) return false;
        m_segment = m_data + m_offset + 4;
        m_segmentLength = length - 2;
        m_offset += 2 + length;
        return true;
    }

    bool Frame() {
        if (!Segment(kSof0)) return Fail("JPEG SOF0 not found");
        const uint8_t* s = m_segment;
        if (m_segmentLength < 6) return Fail("");
        m_height = s[1] << 8 | s[2];
        m_width = s[3] << 8 | s[4];
        // 8-bit samples, three components, luminance sampled 2 x 2 and chrominance 1 x 1:
        // the 16 x 16 units the decoder and its callers count with.
        if (s[0] != 8 || m_width == 0 || m_height == 0 || s[5] != 3 || m_segmentLength != 6 + 9 ||
            s[7] != 0x22 || s[10] != 0x11 || s[13] != 0x11) {
            return Fail("");
        }
        return true;
    }

    bool HuffmanTables() {
        for (int table = 0; table < 4; ++table) {
            if (!Segment(kDht)) return Fail("JPEG DHT not found");
            // One table: class and number, 16 counts, then as many symbols as they add up to.
            if (m_segmentLength < 17) return Fail("");
            size_t symbols = 0;
            for (int i = 1; i <= 16; ++i) symbols += m_segment[i];
            if (symbols != m_segmentLength - 17) return Fail("");
        }
        return true;
    }

    std::string DqtNotFound() const {
        return Format("JPEG DQT not found... marker: 0x%x   expected: 0x%x", Marker(), kDqt);
    }

    static std::string Format(const char* format, unsigned a, unsigned b) {
        char text[96];
        std::snprintf(text, sizeof text, format, a, b);
        return text;
    }

    bool Fail(const std::string& message) {
        char where[96];
        std::snprintf(where, sizeof where, "Error in file %s at line %zu.", kCheckRoutine, m_offset);
        m_text = message.empty() ? where : message + "\n" + where;
        return false;
    }

    const uint8_t* m_data;
    size_t m_length;
    size_t m_offset = 0;
    const uint8_t* m_segment = nullptr;
    size_t m_segmentLength = 0;
    int m_width = 0;
    int m_height = 0;
    std::string m_text;
};

// Where libjpeg left the decoder, kept as plain data beside its trap.
enum class Phase { Setup, Decode };

struct ErrorManager {
    LibjpegTrap trap;
    Phase phase;
    int status;
};

// The libjpeg part: only plain data in this frame, so that a longjmp skips no destructor.
// Hands out `unitRows` rows of `width` pixels a unit at a time, decoded in their place where
// `out` has one, else into `band` (room for one unit), or as libjpeg's raw rows through
// `planes` where `out` takes them; the rows below the image's `rows`, as an encoder pads them,
// repeat its bottom row. 0, or -1 with `errors` filled in.
int Decompress(const uint8_t* data, size_t length, DecodedRows& out, DecodeBand& band, Ycc420Planes& planes,
               int width, int rows, int unitRows, ErrorManager& errors) {
    jpeg_decompress_struct info;
    errors.phase = Phase::Setup;
    errors.status = 0;
    if (setjmp(errors.trap.jump) != 0) {
        errors.status = errors.trap.manager.msg_code;
        jpeg_destroy_decompress(&info);
        return -1;
    }
    TrapLibjpegErrors(info, errors.trap);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    (void)jpeg_read_header(&info, TRUE);
    const bool ycc420 = out.TakesYcc420() && FancyUpsampled420(info);
    if (ycc420) {
        info.raw_data_out = TRUE;
    } else {
        info.out_color_space = JCS_EXT_BGR;
    }
    (void)jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != rows ||
        info.output_components != 3) {
        errors.status = kStatusMismatch;
        jpeg_destroy_decompress(&info);
        return -1;
    }
    errors.phase = Phase::Decode;
    if (ycc420) {
        const int read = planes.Read(info, unitRows, out);
        jpeg_abort_decompress(&info);
        jpeg_destroy_decompress(&info);
        if (read != 0) errors.status = kStatusMismatch;
        return read;
    }
    const size_t stride = static_cast<size_t>(width) * 3;
    JSAMPROW rowPointers[kUnitSize];
    for (int first = 0; first < rows; first += kUnitSize) {
        const int count = std::min(kUnitSize, rows - first);
        const int unit = std::min(kUnitSize, unitRows - first);
        uint8_t* const place = out.Place(first, unit);
        uint8_t* const target = place != nullptr ? place : band.Row(0);
        const size_t pitch = place != nullptr ? stride : band.Pitch();
        for (int i = 0; i < count; ++i) rowPointers[i] = target + static_cast<size_t>(i) * pitch;
        for (int got = 0; got < count;) {
            got += static_cast<int>(jpeg_read_scanlines(&info, rowPointers + got, static_cast<JDIMENSION>(count - got)));
        }
        for (int i = count; i < unit; ++i) {
            std::memcpy(target + static_cast<size_t>(i) * pitch, target + static_cast<size_t>(count - 1) * pitch,
                        stride);
        }
        out.Rows(first, unit, target, pitch);
    }
    // The rest of the stream (EOI) is not needed: the pixels are all there.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 0;
}

int Refuse(const std::string& text) {
    PostErrorBox("Error", text);
    return -1;
}

std::string StatusText(const char* format, int status) {
    char text[96];
    std::snprintf(text, sizeof text, format, status);
    return text;
}

}  // namespace

int DecodeJfif(const uint8_t* data, size_t length, DecodedRows& rows, int& width, int& height) {
    if (data == nullptr) length = 0;
    MarkerCheck check(data, length);
    if (!check.Run()) return Refuse(check.Text());

    const int requestedWidth = width;
    const int requestedHeight = height;
    width = check.Width();
    height = check.Height();
    if (requestedWidth > 0 && requestedHeight > 0 && (requestedWidth != width || requestedHeight != height)) {
        DebugPrint(10, "JFIF frame is %dx%d; the request names %dx%d\n", width, height, requestedWidth,
                   requestedHeight);
    }

    // Whole units of 16 rows: the caller must take them all.
    const int unitRows = (height + kUnitSize - 1) / kUnitSize * kUnitSize;
    if (!rows.Begin(width, unitRows)) {
        DebugPrint(0, "JFIF frame %dx%d (%d rows in whole units) has no room where it is going\n", width, height,
                   unitRows);
        return Refuse(StatusText("Initialization failed... Status: %d", kStatusNoRoom));
    }
    // One unit's rows, kept by each decoding thread from frame to frame.
    thread_local DecodeBand band;
    band.Reserve(static_cast<size_t>(width) * 3, kUnitSize);
    // Or libjpeg's raw rows, for a place that turns them into pixels itself.
    thread_local Ycc420Planes planes;
    if (rows.TakesYcc420()) planes.Reserve(width);

    ErrorManager errors{};
    if (Decompress(data, length, rows, band, planes, width, height, unitRows, errors) != 0) {
        if (errors.phase == Phase::Setup) {
            return Refuse(StatusText("Initialization failed... Status: %d", errors.status));
        }
        if (errors.trap.warning) return Refuse(StatusText("decode error status: %d\n", errors.status));
        char where[64];
        std::snprintf(where, sizeof where, "\nError in file %s at line %d.", kDecodeRoutine, 0);
        return Refuse(StatusText("Decoding failed... Status: %d", errors.status) + where);
    }
    return 0;
}

int DecodeJfif(const uint8_t* data, size_t length, uint8_t* destination, size_t capacity, int& width,
               int& height) {
    RowsIntoBuffer rows(destination, capacity);
    return DecodeJfif(data, length, rows, width, height);
}

}  // namespace corvane
