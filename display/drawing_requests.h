// The JPEG frames of drawing requests (compforms 101 and 102): decoded several at once,
// copied into the frame buffer strictly in the order they arrived.
//
// The receive thread starts each frame (StartFrame). A fixed pool of up to eight workers,
// created as they are first needed, decodes them; at most DecodeLimit() are busy at once.
// Each frame takes the next frame number (1, 2, ...); a frame is copied only once the frame
// before it has been displayed, under the frame-buffer lock, which is also the only lock
// under which the last displayed frame changes. A frame decoded before its turn is set aside
// (at most DecodeLimit() of them, each keeping its buffer) and its worker is free for the
// next frame; whoever shows the frame before it shows it too. Frames set aside count neither
// toward the thread limit nor the decode limit. A frame that cannot be shown after it
// took its number (its decode buffer could not be had, or the decode failed) still takes its
// turn and passes it on at once: later frames wait for nothing but the frames before them.
//
// A frame whose turn has come while it decodes (the frame before it is displayed) goes
// straight into its rectangle, a band of rows at a time under the frame-buffer lock, instead
// of into its worker's buffer and then across: the decoded band is still in the processor's
// cache. That takes a frame the size its request names; any other keeps the buffer's copy,
// which reads the request's rectangle at the decoded image's row length. Bands that reached
// the frame buffer before a decode failed stay there and are repainted.
//
// A frame of the request's size with 4:2:0 chroma (as the server sends them) comes as libjpeg's
// raw rows. Until its turn comes its worker keeps them as they are, half the bytes of pixels;
// they become pixels once, straight in the rectangle, when the frame is drawn. With two or more
// decoding, most frames begin before the one ahead of them is shown, so this is the common case.
//
// Admission and decoding are separate: ThreadLimit() frames may be in flight, but no more of
// them decode at once than the machine has cores (DecodeLimit()). Frames beyond that wait in
// a queue, holding no thread; a worker that finishes a frame takes the next one, queued or
// pending, itself, so 4 or 8 in flight cost a two-core machine neither threads nor wake-ups.
//
// A frame that finds no room in flight waits as the pending frame; the first worker to finish
// takes it over at once. The workers, the queue and the staging buffer keep their buffers,
// swapping them as frames move on: in a steady stream of frames nothing is allocated. No lock
// is held across a decode.
//
// SetThreadLimit may be called from any thread at any time. Everything else is for the
// receive thread. The destructor waits for every started frame and joins the workers.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "display/decoded_rows.h"
#include "display/display_events.h"
#include "display/frame_buffer.h"
#include "display/ycc_image.h"
#include "platform/large_buffer.h"

namespace corvane {

// The restricted JFIF decoder's signature: 0 or -1; width and height in: the size asked
// for, out: the decoded size; the rows go to `rows` as they are decoded.
using JfifDecodeFunction = int (*)(const uint8_t* data, size_t length, DecodedRows& rows, int& width,
                                   int& height);

class DrawingRequestEngine {
  public:
    static constexpr int kMaxThreads = 8;
    static constexpr int kDefaultThreadLimit = 2;
    // How long StartFrame waits for a busy worker to finish before it drops the frame.
    static constexpr int kWaitMilliseconds = 500;

    enum : int { kStarted = 0, kNoMemory = 4, kNoThread = 5 };

    // `decode` defaults to the restricted JFIF decoder; tests pass their own, and the number
    // of cores (0: the machine's).
    DrawingRequestEngine(FrameBuffer& frameBuffer, DisplayEvents& events,
                         JfifDecodeFunction decode = nullptr, int cores = 0);
    ~DrawingRequestEngine();
    DrawingRequestEngine(const DrawingRequestEngine&) = delete;
    DrawingRequestEngine& operator=(const DrawingRequestEngine&) = delete;

    // How many frames may be in flight: the menu offers 2, 4 and 8; 0 (and anything outside
    // 1..8) is read as 8. Takes effect for the next frame that starts.
    void SetThreadLimit(int limit);
    [[nodiscard]] int ThreadLimit() const;
    // How many of them decode at once: the thread limit, but never more than the cores.
    [[nodiscard]] int DecodeLimit() const;

    // Copies `byteCount` bytes of frame data and hands the frame to a worker, waiting up to
    // kWaitMilliseconds for one to become free. The rectangle is in frame-buffer memory rows
    // (as the bitmap's orientation lays them out) and is clipped to the buffer at copy time.
    // kStarted, or kNoThread / kNoMemory with the frame dropped (and a log record).
    // Once a frame has started, its worker calls DisplayEvents::FrameDrawn when it is done
    // with it, drawn or not.
    [[nodiscard]] int StartFrame(const uint8_t* data, size_t byteCount, int x, int y, int width,
                                 int height);

    // Blocks until every started frame is done (drawn or given up).
    void WaitForIdle();

    [[nodiscard]] int BusyCount() const;
    [[nodiscard]] uint64_t LastDisplayedFrame() const;

  private:
    struct Job {
        uint64_t frame = 0;
        size_t byteCount = 0;
        int x = 0, y = 0, width = 0, height = 0;
        int bitmapWidth = 0, bitmapHeight = 0;
    };
    // Takes the rows of its frame as the decoder hands them out.
    struct Worker final : DecodedRows {
        explicit Worker(DrawingRequestEngine& engine) : engine(engine) {}
        bool Begin(int width, int rows) override { return engine.BeginRows(*this, width, rows); }
        void Rows(int first, int count, const uint8_t* pixels, size_t stride) override {
            engine.TakeRows(*this, first, count, pixels, stride);
        }
        uint8_t* Place(int first, int count) override { return engine.PlaceRows(*this, first, count); }
        bool TakesYcc420() const override { return mayGoDirect; }
        void Ycc420Rows(int first, int count, const Ycc420Row* rows) override {
            engine.TakeYcc420Rows(*this, first, count, rows);
        }

        DrawingRequestEngine& engine;
        std::thread thread;
        std::condition_variable wake;  // a job, or stopping
        bool hasJob = false;           // under m_mutex
        bool busy = false;             // under m_mutex: reserved for a frame or working on one
        Job job;
        std::vector<uint8_t> input;  // the frame data (swapped in from the staging buffer)
        LargeBuffer pixels;          // the decoder's output, unless it went straight across
        // The frame being decoded: the decoded row length, whether it may go straight into
        // its rectangle (its size is the request's) and does, and how many rows came.
        int decodedWidth = 0;
        bool mayGoDirect = false;
        bool direct = false;
        Ycc420Image kept;  // laid out in `pixels` when the frame's raw rows are kept there
        int announcedRows = 0;  // the rows the decoder said would come
        int rowsTaken = 0;
        bool noRoom = false;  // the buffer could not be had
    };

    // Under m_mutex: a worker that is not busy (started on first use); null when none can be had.
    Worker* FreeWorker();
    // Under m_mutex: starts queued frames, then the pending one, while fewer than DecodeLimit()
    // workers are busy (`finished`, when given, takes the first itself), and queues the
    // pending frame when there is room in flight but no place to decode. False when a worker
    // was needed and could not be had.
    bool Admit(Worker* finished);
    // Under m_mutex: `worker` takes `job` (its input swapped in already) and the next number.
    void Take(Worker& worker, const Job& job);
    void Run(Worker& worker);
    void Decode(Worker& worker);
    // A frame decoded before its turn came, kept until the frame before it is shown.
    struct SetAside {
        bool used = false;
        Job job;
        int decodedWidth = 0;
        Ycc420Image kept;
        int decodeMs = 0;
        std::chrono::steady_clock::time_point since;
        LargeBuffer pixels;
    };
    // The area a frame drew (none: width 0), in window rows.
    struct Damage {
        uint64_t frame = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Sets the frame aside when its turn has not come and there is room, or waits for its
    // turn; then copies it (when it decoded: decodedWidth > 0) and the frames set aside that
    // follow it, and passes the turn on.
    void Display(Worker& worker, int decodedWidth, int decodeMs);
    // The decoder's rows: sized, then taken into the worker's buffer or, once the frame's turn
    // has come, straight into the frame buffer.
    bool BeginRows(Worker& worker, int width, int rows);
    void TakeRows(Worker& worker, int first, int count, const uint8_t* pixels, size_t stride);
    // Rows as libjpeg's raw rows: kept until the frame's turn has come, then turned into pixels
    // straight in its rectangle.
    void TakeYcc420Rows(Worker& worker, int first, int count, const Ycc420Row* rows);
    // Under the frame-buffer lock: raw rows [first, first + count) of the frame into its
    // rectangle, or all its kept rows.
    void DrawYcc420Rows(const Job& job, int first, int count, const Ycc420Row* rows);
    void DrawKept(const Job& job, const Ycc420Image& kept);
    // Where rows that will not go straight across are decoded: in the worker's buffer, so
    // that they need no copy there; null for rows that go straight across (or no buffer).
    uint8_t* PlaceRows(Worker& worker, int first, int count);
    // The worker's buffer, grown to the whole bitmap in 3-byte pixels, and to `bytes` at
    // least; false (once logged) when it cannot be had.
    bool BufferReady(Worker& worker, size_t bytes = 0);
    // The part of rows [first, first + count) of a frame's image inside the bitmap, in memory
    // rows and columns.
    struct RowCut {
        int64_t left = 0, right = 0, top = 0, bottom = 0;
    };
    // Under the frame-buffer lock: false when none of the rows is inside.
    bool CutRows(const Job& job, int first, int count, RowCut& cut) const;
    // Under the frame-buffer lock: copies rows [first, first + count) of the frame's image,
    // `stride` bytes apart in `pixels` (`bytes` long), into its rectangle within the bitmap.
    void CopyRows(const Job& job, const uint8_t* pixels, size_t bytes, size_t stride, int first, int count);
    // Under the frame-buffer lock: the frame's first `rows` rows as drawn within the bitmap.
    Damage DrawnArea(const Job& job, int rows) const;
    // Under the frame-buffer lock: copies the frame (when `decodedWidth` > 0) from its buffer,
    // or draws its kept raw rows (when `kept` is laid out there), and makes it the last
    // displayed.
    Damage Copy(const Job& job, const LargeBuffer& decoded, const Ycc420Image& kept,
                int decodedWidth, int decodeMs, int lockWaitMs);
    // Under the frame-buffer lock: makes the frame, which drew `drawn`, the last displayed.
    Damage Displayed(const Job& job, Damage drawn, int decodeMs, int lockWaitMs);
    void Finish(Worker& worker);

    FrameBuffer& m_frameBuffer;
    DisplayEvents& m_events;
    const JfifDecodeFunction m_decode;
    std::atomic<int> m_threadLimit{kDefaultThreadLimit};

    // Workers report to DisplayEvents one at a time (outside the frame-buffer lock).
    std::mutex m_reportMutex;
    mutable std::mutex m_mutex;  // the busy count, the workers' states, stopping
    std::condition_variable m_workerFree;
    std::array<std::unique_ptr<Worker>, kMaxThreads> m_workers;
    int m_busy = 0;
    const int m_cores;
    // Under m_mutex: frames in flight that wait for a place to decode, oldest at m_queueHead.
    struct Queued {
        Job job;
        std::vector<uint8_t> input;
    };
    std::array<Queued, kMaxThreads> m_queue;
    size_t m_queueHead = 0;
    int m_queued = 0;
    bool m_stopping = false;
    bool m_initialised = false;
    uint64_t m_nextFrame = 0;
    // The frame StartFrame is waiting to hand on. m_staging holds its data; the receive thread
    // fills it while nothing is pending, workers swap it for their own input under m_mutex.
    bool m_hasPending = false;
    Job m_pending;
    std::vector<uint8_t> m_staging;

    // Written only under the frame-buffer lock; atomic so the log may read it anywhere.
    std::atomic<uint64_t> m_lastDisplayed{0};
    // Under the frame-buffer lock: at most as many as may decode at once.
    std::array<SetAside, kMaxThreads> m_setAside;
    int m_setAsideCount = 0;
    std::condition_variable m_turn;
};

}  // namespace corvane
