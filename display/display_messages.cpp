/*
 * Handles the display messages a session sends: each handler is registered with the router by
 * message type and reads its record through the layout constants. Image updates are drawn at once
 * by a decoder chosen from the header, the reader's decode class, the protocol version or the last
 * compform. JFIF drawing requests go to the drawing-request engine, which works on them after the
 * handler returns, while video frames wait for that engine to go idle. Image and drawing frames
 * are counted for the frame-rate title, and the compform last seen is kept in an atomic shared
 * with NextDecodeClass.
 */
#include "display/display_messages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "config/error_box.h"
#include "config/log.h"
#include "display/colour_table.h"
#include "display/compform_table.h"
#include "display/cursor_shape.h"
#include "display/display_records.h"
#include "display/jpeg_image_decoder.h"
#include "display/jpeg_rectangles.h"
#include "display/palette_chunks.h"
#include "display/pixels16.h"
#include "display/planar_rle.h"
#include "display/raw_rectangles.h"
#include "protocol/framing_limits.h"
#include "protocol/message_channel.h"
#include "protocol/records.h"

namespace corvane {

namespace {

// A millisecond tick that wraps at 32 bits, as the rate arithmetic expects.
uint32_t TickMilliseconds() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits of the millisecond count, so the tick restarts at 0 after
    // 2^32 ms (about 49.7 days) of steady clock.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool ImageDepth(uint32_t depth) {
    // Only these header depths replace the frame buffer's depth; any other value leaves the frame
    // buffer's own depth in use.
    return depth == 8 || depth == 16 || depth == 24 || depth == 124 || depth == 224;
}

constexpr int kRateTitleDebugLevel = 66;
constexpr int kBellMilliseconds = 1000;
// Below this protocol version, an image update with no valid format tag and no JPEG decode class
// is drawn raw.
constexpr int kOldImageProtocol = 200;
// Drawing requests: the frame formats, and what makes the bitmap top-down.
constexpr int kCompformJfif1 = 101;
constexpr int kCompformJfif2 = 102;
constexpr int kCompformVideo = 201;
// Either this format tag or a server version of at least kTopDownServerVersion asks for a top-down
// bitmap.
constexpr uint16_t kFormatTagTopDown = 260;
constexpr int kTopDownServerVersion = 940;

}  // namespace

// The drawing engine shares this object's frame buffer and events and gets the JFIF decode
// function to use on its frames.
DisplayMessages::DisplayMessages(FrameBuffer& frameBuffer, DisplayEvents& events, JfifDecodeFunction jfifDecode)
    : m_frameBuffer(frameBuffer), m_events(events), m_drawing(frameBuffer, events, jfifDecode) {}

void DisplayMessages::Register(MessageRouter& router) {
    // Each registered lambda captures `this`, so the router must not call a handler after this
    // object is gone.
    const auto route = [&router, this](uint16_t type, void (DisplayMessages::*handler)(const MessageFrame&)) {
        router.Register(type, MinimumRecordSize(type), [this, handler](const MessageFrame& m) { (this->*handler)(m); });
    };
    route(ZRPPROTOCOL_MH_MESSBELL, &DisplayMessages::Bell);
    route(ZRPPROTOCOL_MH_MESSCOLT, &DisplayMessages::ColourTable);
    route(ZRPPROTOCOL_MH_MESSCRSH, &DisplayMessages::CursorShape);
    route(ZRPPROTOCOL_MH_MESSIMFB, &DisplayMessages::ImageUpdate);
    route(ZRPPROTOCOL_MH_MESSSTAT, &DisplayMessages::StatusInformation);
    route(ZRPPROTOCOL_MH_MESSDRRQ, &DisplayMessages::DrawingRequest);
    route(ZRPPROTOCOL_MH_MESSDRFB, &DisplayMessages::DrawingCommands);
    route(ZRPPROTOCOL_MH_MESSIMCD, &DisplayMessages::ImageCacheData);
    route(ZRPPROTOCOL_MH_MESSIMCR, &DisplayMessages::ImageCacheRestore);
}

// Accepted and left alone; image cache data still counts toward the frame rate.
void DisplayMessages::DrawingCommands(const MessageFrame&) {
    DebugPrint(10, "Processing ZRPPROTOCOL_MH_MESSDRFB\n");
    DebugPrint(1, "Received Drawing Comds for FB request\n");
}

void DisplayMessages::ImageCacheData(const MessageFrame&) {
    DebugPrint(10, "Processing ZRPPROTOCOL_MH_MESSIMCD\n");
    DebugPrint(1, "Received Image Cache Data request\n");
    // Unlike DrawingCommands, image cache data counts toward the frame rate.
    CountImageFrame();
}

void DisplayMessages::ImageCacheRestore(const MessageFrame&) { DebugPrint(1, "Received Image Cache Restore request\n"); }

// Reads the compform last stored by ImageUpdate or DrawingRequest, so it follows whichever of them
// ran last.
int DisplayMessages::NextDecodeClass() const { return DecodeClassForCompform(m_compform.load()); }

void DisplayMessages::Bell(const MessageFrame& message) {
    DebugPrint(10, "Processing ZRPPROTOCOL_MH_MESSBELL\n");
    DebugPrint(1, "Received bell request\n");
    // A bell the reader made up for an undecodable frame has frequency 0: no sound.
    if (message.record[BellRecordLayout::kSilent] == 0) {
        // The frequency comes from the record; the length is always kBellMilliseconds.
        m_events.Beep(message.record[BellRecordLayout::kFrequency], kBellMilliseconds);
    }
}

void DisplayMessages::ColourTable(const MessageFrame& message) {
    DebugPrint(1, "Received Color Table -- %d colors\n",
               static_cast<int>(LoadField<uint32_t>(message.record, ColourTableLayout::kCount)));
    (void)UpdateColourTable(m_frameBuffer, m_events.BaseTitle(), message.record, message.recordBytes);
}

void DisplayMessages::CursorShape(const MessageFrame& message) {
    DebugPrint(1, "Received Cursor Shape request\n");
    if (const std::optional<CursorImage> image = DecodeCursorShape(message.record, message.recordBytes)) {
        m_events.CursorShape(*image);
    }
}

void DisplayMessages::StatusInformation(const MessageFrame& message) {
    DebugPrint(2, "Received Status Information request\n");
    const uint8_t* record = message.record;
    // Only server-time records change the two stored values; any other kind just logs the time
    // already held.
    if (LoadField<uint32_t>(record, StatusRecordLayout::kKind) == StatusRecordLayout::kServerTimeKind) {
        m_serverTime.store(static_cast<int32_t>(LoadField<uint32_t>(record, StatusRecordLayout::kServerTime)));
        m_serverSecondValue.store(
            static_cast<int32_t>(LoadField<uint32_t>(record, StatusRecordLayout::kSecondValue)));
    }
    DebugPrint(2, "Server Time %d\n", m_serverTime.load());
}

void DisplayMessages::ImageUpdate(const MessageFrame& message) {
    CountImageFrame();
    DebugPrint(10, "Updating FB  compform = %d\n", m_compform.load());

    const uint8_t* header = message.header;
    int depth = m_frameBuffer.Depth();
    ImageDecoder decoder;
    // A valid format tag makes the header's compform the current one for later messages, and its
    // depth is used when it is an accepted one.
    if (LoadField<uint16_t>(header, RecordHeaderLayout::kFormatTag) == kFormatTagValid) {
        const int compform = static_cast<int>(LoadField<uint32_t>(header, RecordHeaderLayout::kCompform));
        m_compform.store(compform);
        const uint32_t headerDepth = LoadField<uint32_t>(header, RecordHeaderLayout::kDepth);
        if (ImageDepth(headerDepth)) depth = static_cast<int>(headerDepth);
        decoder = ImageDecoderForCompform(compform);
    } else if (message.decodeClass == kDecoderJpeg) {
        decoder = ImageDecoder::Jpeg;
    } else if (m_protocolVersion < kOldImageProtocol) {
        // Servers before 2.00 send every update raw, whatever compform is current.
        decoder = ImageDecoder::Raw;
    } else {
        // Protocol 2.00 and later without a tag reuse the compform from the last tagged message.
        decoder = ImageDecoderForCompform(m_compform.load());
    }

    switch (decoder) {
        case ImageDecoder::Raw:
            (void)DrawRawRectangles(m_frameBuffer, message.record, message.recordBytes, depth);
            break;
        case ImageDecoder::Planar:
            // The offset counts from the message start; the decoder counts from the record.
            (void)DrawPlanarRectangles(m_frameBuffer, message.record, message.recordBytes, depth,
                                       ImageUpdateLayout::kImageDataOffset - kRecordHeaderSize);
            break;
        case ImageDecoder::Pixels16:
            (void)DrawPixel16Rectangles(m_frameBuffer, message.record, message.recordBytes, depth);
            break;
        case ImageDecoder::Jpeg:
            // An update that did not come as a JPEG image has nothing to draw here.
            if (message.jpegImage) JpegImage(message, depth);
            break;
        case ImageDecoder::PaletteChunks:
            (void)DrawPaletteChunkRectangles(m_frameBuffer, message.record, message.recordBytes, depth);
            break;
    }
    DebugPrint(58, "Got screen update request\n");
    // Sent whatever the decoder returned, since its results are discarded.
    m_events.FrameDrawn();
}

void DisplayMessages::JpegImage(const MessageFrame& message, int depth) {
    constexpr size_t kImageInRecord = ImageUpdateLayout::kFirstRectangle + RectangleHeaderLayout::kSize;
    // Too short to hold the rectangle header: nothing is decoded and Finish is not called.
    if (message.recordBytes < kImageInRecord) return;
    const uint8_t* jpeg = message.record + kImageInRecord;
    const size_t jpegBytes = message.recordBytes - kImageInRecord;
    int width = 0;
    int height = 0;
    // The rows object writes each decoded band into the frame buffer as it arrives, so Finish must
    // run even after a failed decode.
    JpegRectangleRows rows(m_frameBuffer, message.record, message.recordBytes, depth);
    // No image is larger than the largest message there can be.
    if (m_jpeg.Decode(jpeg, jpegBytes, kMaxFrameSize, rows, width, height) != 0) {
        DebugPrint(0, "ZRPGEN:  JPEG image frame did not decode ... skipping frame...\n");
    }
    // Bands drawn before a failure are shown: the frame buffer holds them now.
    (void)rows.Finish();
}

void DisplayMessages::DrawingRequest(const MessageFrame& message) {
    const uint8_t* record = message.record;
    const uint32_t dataSize = LoadField<uint32_t>(record, DrawingRequestLayout::kDataSize);
    DebugPrint(1, "Received Drawing Request: %dx%d @ %d,%d : %d bytes\n",
               static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kWidth)),
               static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kHeight)),
               static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kX)),
               static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kY)),
               static_cast<int>(dataSize));
    CountDrawingFrame();
    // Set only when the engine accepted the frame; the engine, not this handler, then goes on with
    // it.
    bool handedOn = false;
    // A zero data size draws nothing but is still counted and reported as drawn.
    if (dataSize != 0) {
        const uint16_t tag = LoadField<uint16_t>(message.header, RecordHeaderLayout::kFormatTag);
        // The decision is remade on every request with data, so a bitmap flips back when a later
        // message asks for the other order.
        const bool topDown = tag == kFormatTagTopDown || m_serverVersion >= kTopDownServerVersion;
        // The new bitmap keeps the width, session height and depth of the old one; only the row
        // order changes.
        if (topDown != m_frameBuffer.TopDown()) {
            // Frames still decoding were clipped to the bitmap they started on: let them land
            // before the bitmap goes.
            m_drawing.WaitForIdle();
            (void)m_frameBuffer.CreateWorkBitmap(m_frameBuffer.Width(), m_frameBuffer.SessionHeight(),
                                                 m_frameBuffer.Depth(), topDown);
        }
        // Without a valid format tag, the compform is not updated and nothing is drawn.
        if (tag == kFormatTagValid) {
            const int compform =
                static_cast<int>(LoadField<uint32_t>(message.header, RecordHeaderLayout::kCompform));
            m_compform.store(compform);
            handedOn = DrawingRequestFrame(message, compform);
        }
    }
    // Every request not handed on reports a drawn frame here, including dropped, empty, video and
    // unknown-compform ones.
    if (!handedOn) m_events.FrameDrawn();
}

void DisplayMessages::CountImageFrame() {
    // The period restarts whatever the debug level; only the title waits for level 66.
    if (m_rate.Count(TickMilliseconds()) && DebugLevel() == kRateTitleDebugLevel) ShowRate();
}

void DisplayMessages::CountDrawingFrame() {
    const bool periodEnded = m_rate.Count(TickMilliseconds());
    // Drawing frames redraw the title at the end of each period and whenever the compform differs
    // from the one last shown, with no debug-level check.
    if (periodEnded || m_compform.load() != m_shownCompform) {
        ShowRate();
        m_shownCompform = m_compform.load();
    }
}

void DisplayMessages::ShowRate() {
    // The title joins the base title, the frames per second, the current compform's name and the
    // local mode.
    m_events.SetTitle(RateTitle(m_events.BaseTitle(), m_rate.FramesPerSecond(),
                                CompformName(m_compform.load()), m_events.LocalMode()));
}

bool DisplayMessages::DrawingRequestFrame(const MessageFrame& message, int compform) {
    const uint8_t* record = message.record;
    const uint32_t dataSize = LoadField<uint32_t>(record, DrawingRequestLayout::kDataSize);
    const size_t inMessage = message.recordBytes - DrawingRequestLayout::kData;
    // The declared size must fit in the record after the data offset: for example, 1200 bytes
    // declared with 1000 present drops the frame.
    if (dataSize > inMessage) {
        DebugPrint(0, "Drawing request: frame of %u bytes, the message holds %zu: dropped\n",
                   dataSize, inMessage);
        return false;
    }
    const uint8_t* frame = record + DrawingRequestLayout::kData;
    switch (compform) {
        case kCompformJfif1:
        case kCompformJfif2:
            // True only for kStarted; any other result leaves handedOn false, so DrawingRequest
            // reports the frame as drawn.
            return m_drawing.StartFrame(
                       frame, dataSize, static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kX)),
                       static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kY)),
                       static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kWidth)),
                       static_cast<int>(LoadField<uint32_t>(record, DrawingRequestLayout::kHeight))) ==
                   DrawingRequestEngine::kStarted;
        // Video frames are decoded on this thread, and the whole frame buffer is marked damaged,
        // since the decoder reports no region.
        case kCompformVideo:
            // Frames are drawn in the order they came: a JPEG frame still decoding must not
            // land on top of this newer one.
            m_drawing.WaitForIdle();
            (void)m_video.DecodeFrame(frame, dataSize, m_frameBuffer);
            m_frameBuffer.AddDamageAll();
            return false;
        // Other compforms draw nothing; the caller still reports a drawn frame.
        default:
            return false;
    }
}

}  // namespace corvane
