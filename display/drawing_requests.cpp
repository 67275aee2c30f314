#include "display/drawing_requests.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "config/log.h"
#include "display/bgr_rows.h"
#include "display/jfif_decoder.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

long long Frame(uint64_t frame) {
    return static_cast<long long>(frame);
}

constexpr int kInputBytesPerPixel = 3;
constexpr int kBitmapBytesPerPixel = 4;

}  // namespace

DrawingRequestEngine::DrawingRequestEngine(FrameBuffer& frameBuffer, DisplayEvents& events,
                                           JfifDecodeFunction decode, int cores)
    : m_frameBuffer(frameBuffer),
      m_events(events),
      m_decode(decode ? decode : static_cast<JfifDecodeFunction>(&DecodeJfif)),
      m_cores(cores > 0 ? cores
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) {}

DrawingRequestEngine::~DrawingRequestEngine() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto& worker : m_workers) {
            if (worker) worker->wake.notify_one();
        }
    }
    // A worker finishes the frame it holds before it ends: frames in flight still pass their
    // turns on, so none of them waits for ever.
    for (auto& worker : m_workers) {
        if (worker && worker->thread.joinable()) worker->thread.join();
    }
}

void DrawingRequestEngine::SetThreadLimit(int limit) {
    m_threadLimit.store(limit);
}

int DrawingRequestEngine::ThreadLimit() const {
    const int limit = m_threadLimit.load();
    return limit < 1 || limit > kMaxThreads ? kMaxThreads : limit;
}

int DrawingRequestEngine::DecodeLimit() const {
    return std::min(ThreadLimit(), m_cores);
}

int DrawingRequestEngine::BusyCount() const {
    std::lock_guard lock(m_mutex);
    return m_busy + m_queued;
}

uint64_t DrawingRequestEngine::LastDisplayedFrame() const {
    return m_lastDisplayed.load();
}

void DrawingRequestEngine::WaitForIdle() {
    std::unique_lock lock(m_mutex);
    m_workerFree.wait(lock, [this] { return m_busy == 0 && m_queued == 0; });
}

int DrawingRequestEngine::StartFrame(const uint8_t* data, size_t byteCount, int x, int y, int width,
                                     int height) {
    // The message buffer is overwritten by the next message: the frame is copied first, into
    // the staging buffer, which only this thread touches until the frame is handed on.
    const auto copyStart = Clock::now();
    try {
        if (m_staging.size() < byteCount) m_staging.resize(byteCount);
    } catch (const std::bad_alloc&) {
        DebugPrint(0, "ERROR: Could not get memory (%d bytes): %u\n", static_cast<int>(byteCount),
                   static_cast<unsigned>(ENOMEM));
        return kNoMemory;
    }
    if (byteCount != 0) std::memcpy(m_staging.data(), data, byteCount);
    DebugPrint(59, "New frame: %d bytes @ %p (allocated in %d ms)\n", static_cast<int>(byteCount),
               static_cast<void*>(m_staging.data()), MillisecondsSince(copyStart));

    std::unique_lock lock(m_mutex);
    DebugPrint(59, "Decompress frame: %d, %d  %d x %d (%d)   -- %u in use --\n", x, y, width,
               height, static_cast<int>(byteCount), static_cast<unsigned>(m_busy));
    if (!m_initialised) {
        m_initialised = true;
        DebugPrint(57, "First time ... init critical section\n");
    }
    DebugPrint(57, "Limiting threads to max of %d.  (Currently in use: %d)\n", ThreadLimit(),
               m_busy);

    // The frame waits as the pending one; the first worker to finish takes it, or queues it,
    // straight away (no wake-up of this thread on the way). One that cannot start within the
    // wait is dropped, so the receive thread does not fall behind the stream.
    m_pending =
        Job{0, byteCount, x, y, width, height, m_frameBuffer.Width(), m_frameBuffer.Height()};
    m_hasPending = true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    for (;;) {
        if (!Admit(nullptr)) {
            m_hasPending = false;
            return kNoMemory;
        }
        if (!m_hasPending) return kStarted;
        if (Clock::now() >= deadline) {
            m_hasPending = false;
            DebugPrint(0, "Error: No threads available!  (busy: %d   max: %d)\n", m_busy + m_queued,
                       ThreadLimit());
            return kNoThread;
        }
        m_workerFree.wait_until(lock, deadline);
    }
}

bool DrawingRequestEngine::Admit(Worker* finished) {
    // Frames are numbered as workers take them, queued ones first, so the numbers follow the
    // arrival order.
    while (m_busy < DecodeLimit() &&
           (m_queued > 0 || (m_hasPending && m_busy + m_queued < ThreadLimit()))) {
        Worker* worker = finished != nullptr ? finished : FreeWorker();
        if (worker == nullptr) return false;
        if (m_queued > 0) {
            Queued& head = m_queue[m_queueHead];
            worker->input.swap(head.input);
            Take(*worker, head.job);
            m_queueHead = (m_queueHead + 1) % m_queue.size();
            --m_queued;
        } else {
            worker->input.swap(m_staging);
            Take(*worker, m_pending);
            m_hasPending = false;
        }
        if (worker != finished) worker->wake.notify_one();
        finished = nullptr;
    }
    // No decode place is free: the pending frame waits in the queue while there is room.
    if (m_hasPending && m_busy + m_queued < ThreadLimit()) {
        Queued& tail = m_queue[(m_queueHead + static_cast<size_t>(m_queued)) % m_queue.size()];
        tail.input.swap(m_staging);
        tail.job = m_pending;
        ++m_queued;
        m_hasPending = false;
    }
    return true;
}

DrawingRequestEngine::Worker* DrawingRequestEngine::FreeWorker() {
    // Fewer than kMaxThreads are busy, so a free slot exists.
    auto slot = std::find_if(m_workers.begin(), m_workers.end(),
                             [](const std::unique_ptr<Worker>& w) { return !w || !w->busy; });
    if (*slot) return slot->get();
    auto worker = std::unique_ptr<Worker>(new (std::nothrow) Worker(*this));
    if (!worker) {
        DebugPrint(0, "Error: Cannot get memory: %d\n", ENOMEM);
        return nullptr;
    }
    try {
        Worker& w = *worker;
        worker->thread = std::thread([this, &w] { Run(w); });
    } catch (const std::system_error& error) {
        DebugPrint(0, "Error: Cannot get memory: %d\n", error.code().value());
        return nullptr;
    }
    *slot = std::move(worker);
    return slot->get();
}

void DrawingRequestEngine::Take(Worker& worker, const Job& job) {
    worker.job = job;
    worker.job.frame = ++m_nextFrame;
    worker.hasJob = true;
    worker.busy = true;
    ++m_busy;
    DebugPrint(59, "Begin: %d, %d  %d x %d (%d)\n", job.x, job.y, job.width, job.height,
               static_cast<int>(job.byteCount));
}

void DrawingRequestEngine::Run(Worker& worker) {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            worker.wake.wait(lock, [&] { return worker.hasJob || m_stopping; });
            if (!worker.hasJob) return;
        }
        Decode(worker);
        Finish(worker);
    }
}

void DrawingRequestEngine::Decode(Worker& worker) {
    const Job& job = worker.job;
    DebugPrint(57, "Starting:  %d x %d   params @ %p   frame: %lld\n", job.width, job.height,
               static_cast<void*>(&worker), Frame(job.frame));
    DebugPrint(52, "Processing frame %lld (Last Frame %lld)  Size: %d x %d\n", Frame(job.frame),
               Frame(m_lastDisplayed.load()), job.width, job.height);
    const auto start = Clock::now();

    worker.decodedWidth = 0;
    worker.mayGoDirect = false;
    worker.direct = false;
    worker.rowsTaken = 0;
    worker.noRoom = false;
    worker.kept = Ycc420Image{};
    worker.announcedRows = 0;
    int decodedWidth = job.width;
    int decodedHeight = job.height;
    const bool bitmap = job.bitmapWidth > 0 && job.bitmapHeight > 0;
    const int result =
        bitmap ? m_decode(worker.input.data(), job.byteCount, worker, decodedWidth, decodedHeight) : -1;
    const int decodeMs = MillisecondsSince(start);
    if (result != 0) DebugPrint(0, "Error:  Decompression routine returned %d\n", result);
    DebugPrint(57, "Freeing input buffer: %p\n", static_cast<void*>(worker.input.data()));
    DebugPrint(57, "Input Size: %d x %d  (%d compressed)\n", decodedWidth, decodedHeight,
               static_cast<int>(job.byteCount));
    DebugPrint(57, "Output Size: %d x %d\n", job.width, job.height);
    DebugPrint(57, "Frame: %lld  Image: %dx%d  Bitmap: %dx%d  Decomp Time: %d ms\n",
               Frame(job.frame), decodedWidth, decodedHeight, job.bitmapWidth, job.bitmapHeight,
               decodeMs);
    // A failed decode leaves the buffer holding whatever an earlier frame put there: showing
    // that would paint another frame's pixels in this frame's place.
    const bool show = result == 0 && !worker.noRoom && decodedWidth > 0 && decodedHeight > 0;
    Display(worker, show ? decodedWidth : 0, decodeMs);
}

bool DrawingRequestEngine::BeginRows(Worker& worker, int width, int rows) {
    // Room for the whole bitmap in 3-byte pixels at most. The request's own size comes off
    // the wire and is not trusted with an allocation; a frame larger than the bitmap could
    // not be shown anyway.
    const Job& job = worker.job;
    const size_t capacity = static_cast<size_t>(job.bitmapWidth) * static_cast<size_t>(job.bitmapHeight) *
                            kInputBytesPerPixel;
    if (width <= 0 || rows <= 0 || static_cast<size_t>(rows) > capacity / kInputBytesPerPixel / static_cast<size_t>(width)) {
        return false;
    }
    worker.decodedWidth = width;
    worker.announcedRows = rows;
    worker.mayGoDirect = width == job.width && rows >= job.height;
    return true;
}

void DrawingRequestEngine::TakeRows(Worker& worker, int first, int count, const uint8_t* pixels, size_t stride) {
    const Job& job = worker.job;
    const size_t rowBytes = static_cast<size_t>(worker.decodedWidth) * kInputBytesPerPixel;
    if (worker.noRoom || first < 0 || count <= 0 || rowBytes == 0 || stride < rowBytes) return;
    // Only this frame's own display moves the last displayed frame past the one before it, so
    // once its turn has come it stays.
    if (worker.mayGoDirect && (worker.direct || m_lastDisplayed.load() + 1 == job.frame)) {
        std::lock_guard lock(m_frameBuffer.Mutex());
        if (!worker.direct && worker.rowsTaken > 0) {
            CopyRows(job, worker.pixels.data(), worker.pixels.size(), rowBytes, 0, worker.rowsTaken);
        }
        worker.direct = true;
        CopyRows(job, pixels, stride * static_cast<size_t>(count - 1) + rowBytes, stride, first, count);
        worker.rowsTaken = first + count;
        return;
    }
    if (!BufferReady(worker)) return;
    if (static_cast<size_t>(first + count) > worker.pixels.size() / rowBytes) return;
    uint8_t* const place = worker.pixels.data() + static_cast<size_t>(first) * rowBytes;
    if (pixels != place) {  // not decoded in place
        for (int row = 0; row < count; ++row) {
            std::memcpy(place + static_cast<size_t>(row) * rowBytes, pixels + static_cast<size_t>(row) * stride,
                        rowBytes);
        }
    }
    worker.rowsTaken = first + count;
}

void DrawingRequestEngine::TakeYcc420Rows(Worker& worker, int first, int count,
                                          const Ycc420Row* rows) {
    const Job& job = worker.job;
    if (worker.noRoom || first < 0 || count <= 0) return;
    // Only this frame's own display moves the last displayed frame past the one before it, so
    // once its turn has come it stays.
    if (worker.direct || m_lastDisplayed.load() + 1 == job.frame) {
        std::lock_guard lock(m_frameBuffer.Mutex());
        if (!worker.direct) DrawKept(job, worker.kept);
        worker.direct = true;
        DrawYcc420Rows(job, first, count, rows);
        worker.rowsTaken = first + count;
        return;
    }
    if (!worker.kept.LaidOut()) {
        const size_t bytes = Ycc420Image::Bytes(worker.decodedWidth, worker.announcedRows);
        if (bytes == 0) worker.noRoom = true;  // only for sizes Begin has refused already
        if (worker.noRoom || !BufferReady(worker, bytes)) return;
        worker.kept.Layout(worker.pixels.data(), worker.decodedWidth, worker.announcedRows);
    }
    worker.kept.Keep(first, count, rows);
    worker.rowsTaken = worker.kept.Kept();
}

void DrawingRequestEngine::DrawKept(const Job& job, const Ycc420Image& kept) {
    constexpr int kChunk = 16;
    Ycc420Row rows[kChunk];
    for (int first = 0; first < kept.Kept(); first += kChunk) {
        const int count = std::min(kChunk, kept.Kept() - first);
        for (int i = 0; i < count; ++i) rows[i] = kept.Row(first + i);
        DrawYcc420Rows(job, first, count, rows);
    }
}

void DrawingRequestEngine::DrawYcc420Rows(const Job& job, int first, int count,
                                          const Ycc420Row* rows) {
    RowCut cut;
    if (!CutRows(job, first, count, cut)) return;
    const FourthByte fourth = m_frameBuffer.FourthByteOfWrites();
    // The frame is the request's size: its columns start at the rectangle's left edge.
    const int from = static_cast<int>(cut.left - job.x);
    const int to = static_cast<int>(cut.right - job.x);
    for (int64_t row = cut.top; row < cut.bottom; ++row) {
        Ycc420RowToPixels(rows[row - job.y - first], from, to,
                          m_frameBuffer.Pixels() + static_cast<size_t>(row) * m_frameBuffer.Stride() +
                              static_cast<size_t>(cut.left) * kBitmapBytesPerPixel,
                          fourth);
    }
}

uint8_t* DrawingRequestEngine::PlaceRows(Worker& worker, int first, int count) {
    const size_t rowBytes = static_cast<size_t>(worker.decodedWidth) * kInputBytesPerPixel;
    if (worker.noRoom || first < 0 || count <= 0 || rowBytes == 0) return nullptr;
    // Rows that go across are decoded into the decoder's own band, which stays in the cache.
    if (worker.mayGoDirect && (worker.direct || m_lastDisplayed.load() + 1 == worker.job.frame)) return nullptr;
    if (!BufferReady(worker) || static_cast<size_t>(first + count) > worker.pixels.size() / rowBytes) {
        return nullptr;
    }
    return worker.pixels.data() + static_cast<size_t>(first) * rowBytes;
}

bool DrawingRequestEngine::BufferReady(Worker& worker, size_t bytes) {
    const Job& job = worker.job;
    const size_t capacity =
        std::max(bytes, static_cast<size_t>(job.bitmapWidth) *
                            static_cast<size_t>(job.bitmapHeight) * kInputBytesPerPixel);
    if (worker.pixels.size() >= capacity) return true;
    worker.pixels = LargeBuffer::Allocate(capacity);
    if (worker.pixels.size() >= capacity) {
        DebugPrint(57, "Alloc temp buffer: %p\n", static_cast<void*>(worker.pixels.data()));
        return true;
    }
    DebugPrint(0, "ERROR: Cannot alloc memory: %d\n", ENOMEM);
    worker.noRoom = true;
    return false;
}

void DrawingRequestEngine::Display(Worker& worker, int decodedWidth, int decodeMs) {
    const Job& job = worker.job;
    const auto waitStart = Clock::now();
    std::unique_lock fbLock(m_frameBuffer.Mutex());
    // Frames reach the screen in the order they arrived, whichever finished decoding first. A
    // frame whose turn has not come is set aside while there is room, and its worker takes
    // the next frame; the frame before it shows it when its own turn is done. A frame that
    // went straight across had its turn already.
    if (!worker.direct && m_lastDisplayed.load() + 1 < job.frame && m_setAsideCount < DecodeLimit()) {
        auto slot = std::find_if(m_setAside.begin(), m_setAside.end(),
                                 [](const SetAside& s) { return !s.used; });
        slot->used = true;
        slot->job = job;
        slot->decodedWidth = decodedWidth;
        slot->kept = worker.kept;
        slot->decodeMs = decodeMs;
        slot->since = waitStart;
        std::swap(slot->pixels, worker.pixels);
        ++m_setAsideCount;
        return;
    }
    m_turn.wait(fbLock, [&] { return m_lastDisplayed.load() + 1 >= job.frame; });

    std::array<Damage, kMaxThreads + 1> shown;
    size_t count = 0;
    shown[count++] =
        worker.direct
            ? Displayed(job, DrawnArea(job, std::min(worker.rowsTaken, job.height)), decodeMs, 0)
            : Copy(job, worker.pixels, worker.kept, decodedWidth,
                   decodeMs, MillisecondsSince(waitStart));
    // The frames set aside that follow on from this one.
    for (;;) {
        auto next = std::find_if(m_setAside.begin(), m_setAside.end(), [this](const SetAside& s) {
            return s.used && s.job.frame == m_lastDisplayed.load() + 1;
        });
        if (next == m_setAside.end()) break;
        shown[count++] = Copy(next->job, next->pixels, next->kept,
                              next->decodedWidth, next->decodeMs, MillisecondsSince(next->since));
        next->used = false;
        --m_setAsideCount;
    }
    fbLock.unlock();
    m_turn.notify_all();

    for (size_t i = 0; i < count; ++i) {
        const Damage& damage = shown[i];
        if (damage.width > 0) {
            m_frameBuffer.AddDamage(damage.x, damage.y, damage.width, damage.height);
            DebugPrint(1, "Displaying frame: %lld\n", Frame(damage.frame));
        }
        std::lock_guard report(m_reportMutex);
        m_events.FrameDrawn();
    }
}

bool DrawingRequestEngine::CutRows(const Job& job, int first, int count, RowCut& cut) const {
    if (!m_frameBuffer.Valid() || m_frameBuffer.BytesPerPixel() != kBitmapBytesPerPixel) return false;
    // The geometry is read now, under the lock: the bitmap may have been re-created (a new
    // orientation) while the frame decoded. The rectangle comes off the wire: only the part
    // inside the bitmap is written.
    cut.left = std::max<int64_t>(job.x, 0);
    cut.right = std::min<int64_t>(int64_t{job.x} + job.width, m_frameBuffer.Width());
    cut.top = std::max({int64_t{job.y}, int64_t{job.y} + first, int64_t{0}});
    cut.bottom = std::min({int64_t{job.y} + job.height, int64_t{job.y} + first + count,
                           int64_t{m_frameBuffer.Height()}});
    return cut.left < cut.right && cut.top < cut.bottom;
}

void DrawingRequestEngine::CopyRows(const Job& job, const uint8_t* pixels, size_t bytes, size_t stride, int first,
                                    int count) {
    RowCut cut;
    if (!CutRows(job, first, count, cut)) return;
    const size_t columns = static_cast<size_t>(cut.right - cut.left);
    const size_t sourceColumn = static_cast<size_t>(cut.left - job.x) * kInputBytesPerPixel;
    const FourthByte fourth = m_frameBuffer.FourthByteOfWrites();
    for (int64_t row = cut.top; row < cut.bottom; ++row) {
        // A request larger than the decoded image reads on in the buffer, but never past its
        // end.
        const size_t from = static_cast<size_t>(row - job.y - first) * stride + sourceColumn;
        if (from + columns * kInputBytesPerPixel > bytes) break;
        CopyBgrRowToPixels(pixels + from,
                           m_frameBuffer.Pixels() + static_cast<size_t>(row) * m_frameBuffer.Stride() +
                               static_cast<size_t>(cut.left) * kBitmapBytesPerPixel,
                           columns, fourth);
    }
}

DrawingRequestEngine::Damage DrawingRequestEngine::DrawnArea(const Job& job, int rows) const {
    Damage damage;
    damage.frame = job.frame;
    const int bitmapHeight = m_frameBuffer.Height();
    const int64_t left = std::max<int64_t>(job.x, 0);
    const int64_t top = std::max<int64_t>(job.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{job.x} + job.width, m_frameBuffer.Width());
    const int64_t bottom = std::min<int64_t>(int64_t{job.y} + std::min(job.height, rows), bitmapHeight);
    if (!m_frameBuffer.Valid() || m_frameBuffer.BytesPerPixel() != kBitmapBytesPerPixel || left >= right ||
        top >= bottom) {
        return damage;
    }
    // Memory rows run bottom to top in a bottom-up bitmap; the window counts from the top.
    damage.x = static_cast<int>(left);
    damage.y = m_frameBuffer.TopDown() ? static_cast<int>(top) : bitmapHeight - static_cast<int>(bottom);
    damage.width = static_cast<int>(right - left);
    damage.height = static_cast<int>(bottom - top);
    return damage;
}

DrawingRequestEngine::Damage DrawingRequestEngine::Copy(const Job& job, const LargeBuffer& decoded,
                                                        const Ycc420Image& kept, int decodedWidth,
                                                        int decodeMs, int lockWaitMs) {
    if (decodedWidth <= 0) return Displayed(job, Damage{job.frame}, decodeMs, lockWaitMs);
    DebugPrint(57, "offset: %d, %d  (%d bytes)\n", job.x, job.y,
               static_cast<int>(int64_t{job.y} * m_frameBuffer.Width() * kBitmapBytesPerPixel +
                                int64_t{job.x} * kBitmapBytesPerPixel));
    if (kept.LaidOut()) {
        DrawKept(job, kept);
        return Displayed(job, DrawnArea(job, kept.Kept()), decodeMs, lockWaitMs);
    }
    CopyRows(job, decoded.data(), decoded.size(), static_cast<size_t>(decodedWidth) * kInputBytesPerPixel, 0,
             job.height);
    return Displayed(job, DrawnArea(job, job.height), decodeMs, lockWaitMs);
}

DrawingRequestEngine::Damage DrawingRequestEngine::Displayed(const Job& job, Damage drawn, int decodeMs,
                                                             int lockWaitMs) {
    m_lastDisplayed.store(job.frame);
    DebugPrint(59,
               "------------ Update Req Frame: %lld  %d, %d  %d x %d   cw:%d  bw:%d ------------\n",
               Frame(job.frame), job.x, job.y, job.width, job.height, decodeMs, lockWaitMs);
    return drawn;
}

void DrawingRequestEngine::Finish(Worker& worker) {
    DebugPrint(57, "Freeing temp memory: %p\n", static_cast<void*>(worker.pixels.data()));
    DebugPrint(57, "Freeing parameter memory: %p\n", static_cast<void*>(&worker));
    DebugPrint(57, "Ending thread...  frame: %lld.\n", Frame(worker.job.frame));
    std::lock_guard lock(m_mutex);
    worker.hasJob = false;
    worker.busy = false;
    --m_busy;
    // The next frame, queued or pending, goes on on this thread. (Short of memory for a new
    // worker, which this one does not need, there is nothing to report.)
    (void)Admit(&worker);
    m_workerFree.notify_all();
}

}  // namespace corvane
