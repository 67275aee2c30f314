#include "display/drawing_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/log.h"
#include "display/jfif_decoder.h"
#include "jpeg_test_streams.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How a scripted decode goes.
enum Script : uint8_t {
    kWhole,            // every row in one band
    kFails,            // fails before any row
    kTwoBands,         // the second band only once the test releases the id + 100 (the
                       // first is out when id + 100 has finished)
    kFailsAfterABand,  // the first band, then a failure
};

// The decoder the tests drive. A frame is five bytes: its id, the blue, green and red it
// decodes to, and its Script. A decode starts handing out rows only once the test releases
// its id, so the test decides the order in which decodes finish.
struct DecodeScript {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> released;
    std::set<int> finished;
    int decoding = 0;      // decodes under way now
    int mostDecoding = 0;  // the most under way at once
    int decodedWidth = 0;  // not 0: the decoder reports this width instead of the one asked

    void Release(int id) {
        std::lock_guard lock(mutex);
        released.insert(id);
        changed.notify_all();
    }
    bool WaitFinished(int id) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return finished.count(id) != 0; });
    }
};
DecodeScript g_script;

int ScriptedDecode(const uint8_t* data, size_t length, DecodedRows& rows, int& width, int& height) {
    if (length < 5) return -1;
    const int id = data[0];
    const int asked = width;
    {
        std::unique_lock lock(g_script.mutex);
        g_script.mostDecoding = std::max(g_script.mostDecoding, ++g_script.decoding);
        g_script.changed.wait(lock, [&] { return g_script.released.count(id) != 0; });
        if (g_script.decodedWidth != 0) width = g_script.decodedWidth;
        --g_script.decoding;
    }
    // As many rows of the decoded width as hold the pixels asked for, but no more than the
    // tests' 32x32 bitmaps have room for; one band.
    const int64_t pixels = int64_t{asked} * height;
    const int count = static_cast<int>(std::min<int64_t>((pixels + width - 1) / width, 32 * 32 / width));
    std::vector<uint8_t> band(static_cast<size_t>(width) * static_cast<size_t>(count) * 3);
    for (size_t i = 0; i + 2 < band.size(); i += 3) std::memcpy(&band[i], data + 1, 3);
    const auto script = static_cast<Script>(data[4]);
    const bool begun = script != kFails && rows.Begin(width, count);
    const size_t stride = static_cast<size_t>(width) * 3;
    if (begun && script == kWhole) rows.Rows(0, count, band.data(), stride);
    if (begun && script != kWhole) {
        const int first = count / 2;
        rows.Rows(0, first, band.data(), stride);
        if (script == kTwoBands) {
            // The first half is out: the test sees it as id + 100 finished.
            std::unique_lock lock(g_script.mutex);
            g_script.finished.insert(id + 100);
            g_script.changed.notify_all();
            g_script.changed.wait(lock, [&] { return g_script.released.count(id + 100) != 0; });
        }
        if (script == kTwoBands) rows.Rows(first, count - first, band.data(), stride);
    }
    std::lock_guard lock(g_script.mutex);
    g_script.finished.insert(id);
    g_script.changed.notify_all();
    return script == kWhole || script == kTwoBands ? 0 : -1;
}

// The restricted decoder behind gates, so that a test decides when a real frame's turn comes:
// with `holdFirst`, a frame asked for at kHeldWidth pixels (the first of a test) waits for
// `firstGoes` before it decodes; with `pauseSecond`, any other frame stops after the first rows
// it hands out until `secondGoes`. (Which worker begins first is not known.)
struct RealGate {
    std::mutex mutex;
    std::condition_variable changed;
    static constexpr int kHeldWidth = 8;
    bool holdFirst = false;
    bool pauseSecond = false;
    bool firstGoes = false;
    bool secondPaused = false;
    bool secondGoes = false;

    void Reset(bool hold, bool pause) {
        std::lock_guard lock(mutex);
        holdFirst = hold;
        pauseSecond = pause;
        firstGoes = secondPaused = secondGoes = false;
    }
    void Set(bool RealGate::*flag) {
        std::lock_guard lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    bool WaitFor(bool RealGate::*flag) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return this->*flag; });
    }
};
RealGate g_gate;

// Hands the rows on, stopping after the first ones until the test lets the decode go on.
class PausingRows final : public DecodedRows {
  public:
    explicit PausingRows(DecodedRows& to) : m_to(to) {}
    bool Begin(int width, int rows) override { return m_to.Begin(width, rows); }
    void Rows(int first, int count, const uint8_t* pixels, size_t stride) override {
        m_to.Rows(first, count, pixels, stride);
        Pause();
    }
    uint8_t* Place(int first, int count) override { return m_to.Place(first, count); }
    bool TakesYcc420() const override { return m_to.TakesYcc420(); }
    void Ycc420Rows(int first, int count, const Ycc420Row* rows) override {
        m_to.Ycc420Rows(first, count, rows);
        Pause();
    }

  private:
    void Pause() {
        if (m_paused) return;
        m_paused = true;
        g_gate.Set(&RealGate::secondPaused);
        (void)g_gate.WaitFor(&RealGate::secondGoes);
    }
    DecodedRows& m_to;
    bool m_paused = false;
};

int GatedJfif(const uint8_t* data, size_t length, DecodedRows& rows, int& width, int& height) {
    const bool first = width == RealGate::kHeldWidth;
    bool pause = false;
    {
        std::unique_lock lock(g_gate.mutex);
        pause = !first && g_gate.pauseSecond;
        if (first && g_gate.holdFirst) g_gate.changed.wait(lock, [] { return g_gate.firstGoes; });
    }
    if (!pause) return DecodeJfif(data, length, rows, width, height);
    PausingRows pausing(rows);
    return DecodeJfif(data, length, pausing, width, height);
}

// Workers report from their own threads.
class ConcurrentEvents : public DisplayEvents {
  public:
    // Records the damage `frameBuffer` reports, one call per area.
    void Watch(FrameBuffer& frameBuffer) {
        frameBuffer.SetDamageListener([this, &frameBuffer] {
            std::vector<DamageRect> taken;
            frameBuffer.TakeDamage(taken);
            std::lock_guard lock(m_mutex);
            for (const DamageRect& r : taken) repaints.push_back({r.x, r.y, r.width, r.height});
        });
    }
    void FrameDrawn() override {
        std::lock_guard lock(m_mutex);
        ++framesDrawn;
    }
    void Beep(int, int) override {}
    void SetTitle(const std::string&) override {}
    [[nodiscard]] std::string BaseTitle() const override { return {}; }
    [[nodiscard]] bool LocalMode() const override { return false; }

    struct Rect {
        int x, y, width, height;
        bool operator==(const Rect&) const = default;
    };
    std::mutex m_mutex;
    std::vector<Rect> repaints;
    int framesDrawn = 0;
};

constexpr uint8_t kUntouched = 0x77;

class ConcurrentDrawingRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetLogForTesting();
        OpenLog(m_dir.file("log.txt"));
        {
            std::lock_guard lock(g_script.mutex);
            g_script.released.clear();
            g_script.finished.clear();
            g_script.mostDecoding = 0;
            g_script.decodedWidth = 0;
        }
        Create(32, 32, true);
    }
    void TearDown() override {
        // Nothing may stay blocked in the decoder when the engine waits for its workers.
        for (int id = 0; id < 256; ++id) g_script.Release(id);
        g_gate.Set(&RealGate::firstGoes);
        g_gate.Set(&RealGate::secondGoes);
        m_engine.reset();
        ResetLogForTesting();
    }
    void Create(int width, int height, bool topDown) {
        ASSERT_TRUE(m_fb.CreateWorkBitmap(width, height, 24, topDown));
        m_events.Watch(m_fb);
        std::memset(m_fb.Pixels(), kUntouched, m_fb.Stride() * static_cast<size_t>(m_fb.Height()));
    }
    int Start(int id, int x, int y, int width, int height, Script script = kWhole) {
        const uint8_t frame[5] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id),
                                  static_cast<uint8_t>(id + 1), static_cast<uint8_t>(id + 2),
                                  script};
        return m_engine->StartFrame(frame, sizeof frame, x, y, width, height);
    }
    // Bytes of the pixel in memory row `row` (not the screen line).
    std::vector<uint8_t> Pixel(int x, int row) {
        const uint8_t* p = m_fb.Pixels() + static_cast<size_t>(row) * m_fb.Stride() + x * 4;
        return {p, p + 4};
    }
    // A depth-24 buffer's byte 3 means nothing and is written as zero.
    static std::vector<uint8_t> Drawn(int id) {
        return {static_cast<uint8_t>(id), static_cast<uint8_t>(id + 1), static_cast<uint8_t>(id + 2), 0};
    }
    static std::vector<uint8_t> Untouched() { return std::vector<uint8_t>(4, kUntouched); }
    int FramesDrawn() {
        std::lock_guard lock(m_events.m_mutex);
        return m_events.framesDrawn;
    }
    [[nodiscard]] std::string Log() const { return test::ReadWholeFile(m_dir.file("log.txt")); }

    test::TempDir m_dir;
    FrameBuffer m_fb;
    ConcurrentEvents m_events;
    // As many cores as frames may be in flight, unless a test says otherwise.
    std::unique_ptr<DrawingRequestEngine> m_engine = std::make_unique<DrawingRequestEngine>(
        m_fb, m_events, &ScriptedDecode, DrawingRequestEngine::kMaxThreads);
};

// Eight frames in flight on two cores: all are taken at once, but only two decode at a time;
// the others wait in the queue and go in frame order, so the frame shown next never waits
// behind later ones.
TEST_F(ConcurrentDrawingRequestTest, FramesInFlightBeyondTheCoresWaitToDecodeInOrder) {
    m_engine = std::make_unique<DrawingRequestEngine>(m_fb, m_events, &ScriptedDecode, 2);
    m_engine->SetThreadLimit(8);
    for (int id = 1; id <= 4; ++id) ASSERT_EQ(Start(id, 0, 0, 8, 8), DrawingRequestEngine::kStarted);
    EXPECT_EQ(m_engine->BusyCount(), 4);
    EXPECT_EQ(m_engine->DecodeLimit(), 2);

    // Frames 3 and 4 may go, but have no place while 1 and 2 decode.
    g_script.Release(3);
    g_script.Release(4);
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(g_script.mutex);
        EXPECT_TRUE(g_script.finished.empty());
    }
    // Frame 1's worker takes frame 3, then frame 4; frame 2 still decodes.
    g_script.Release(1);
    ASSERT_TRUE(g_script.WaitFinished(3));
    ASSERT_TRUE(g_script.WaitFinished(4));
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 1u);
    g_script.Release(2);
    m_engine->WaitForIdle();
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 4u);
    EXPECT_EQ(Pixel(0, 0), Drawn(4));
    std::lock_guard lock(g_script.mutex);
    EXPECT_EQ(g_script.mostDecoding, 2);
}

TEST_F(ConcurrentDrawingRequestTest, FramesAreCopiedInArrivalOrderWhateverOrderTheyDecodeIn) {
    m_engine->SetThreadLimit(4);
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(Start(id, 0, 0, 8, 8), DrawingRequestEngine::kStarted);

    g_script.Release(3);
    ASSERT_TRUE(g_script.WaitFinished(3));
    g_script.Release(1);
    ASSERT_TRUE(g_script.WaitFinished(1));
    // Frame 3 has decoded but must wait for frame 2.
    for (auto until = Clock::now() + 5s;
         m_engine->LastDisplayedFrame() < 1 && Clock::now() < until;) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 1u);
    g_script.Release(2);
    m_engine->WaitForIdle();

    EXPECT_EQ(m_engine->LastDisplayedFrame(), 3u);
    EXPECT_EQ(Pixel(7, 7), Drawn(3));  // the last to arrive is the one shown
    EXPECT_EQ(Pixel(8, 8), Untouched());
    EXPECT_EQ(m_events.framesDrawn, 3);
    EXPECT_EQ(m_engine->BusyCount(), 0);
}

// Two cores, limit 2: a frame decoded before its turn is set aside, and its worker takes the
// next frame at once instead of holding it back until the frame before is shown; that frame
// then shows both, in order.
TEST_F(ConcurrentDrawingRequestTest, FrameDecodedBeforeItsTurnFreesItsWorker) {
    m_engine = std::make_unique<DrawingRequestEngine>(m_fb, m_events, &ScriptedDecode, 2);
    m_engine->SetThreadLimit(2);
    ASSERT_EQ(Start(1, 0, 0, 8, 8), DrawingRequestEngine::kStarted);
    ASSERT_EQ(Start(2, 8, 8, 8, 8), DrawingRequestEngine::kStarted);
    g_script.Release(2);
    ASSERT_TRUE(g_script.WaitFinished(2));
    for (auto until = Clock::now() + 5s; m_engine->BusyCount() > 1 && Clock::now() < until;) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(m_engine->BusyCount(), 1);
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 0u);
    EXPECT_EQ(Pixel(8, 8), Untouched());

    const auto before = Clock::now();
    ASSERT_EQ(Start(3, 16, 16, 8, 8), DrawingRequestEngine::kStarted);
    EXPECT_LT(Clock::now() - before, 400ms);
    g_script.Release(1);
    g_script.Release(3);
    m_engine->WaitForIdle();
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 3u);
    EXPECT_EQ(Pixel(0, 0), Drawn(1));
    EXPECT_EQ(Pixel(8, 8), Drawn(2));
    EXPECT_EQ(Pixel(16, 16), Drawn(3));
    EXPECT_EQ(m_events.framesDrawn, 3);

    // Round after round of the later frame finishing first: the room set aside is given back.
    for (int id = 4; id < 40; id += 2) {
        ASSERT_EQ(Start(id, 0, 0, 8, 8), DrawingRequestEngine::kStarted);
        ASSERT_EQ(Start(id + 1, 0, 0, 8, 8), DrawingRequestEngine::kStarted);
        g_script.Release(id + 1);
        ASSERT_TRUE(g_script.WaitFinished(id + 1));
        g_script.Release(id);
        m_engine->WaitForIdle();
        ASSERT_EQ(Pixel(0, 0), Drawn(id + 1));
    }
    EXPECT_EQ(m_events.framesDrawn, 39);
}

TEST_F(ConcurrentDrawingRequestTest, FrameIsDroppedWhenNoWorkerFreesUpWithinTheWait) {
    m_engine->SetThreadLimit(2);
    ASSERT_EQ(Start(1, 0, 0, 4, 4), DrawingRequestEngine::kStarted);
    ASSERT_EQ(Start(2, 0, 0, 4, 4), DrawingRequestEngine::kStarted);

    const auto before = Clock::now();
    EXPECT_EQ(Start(3, 0, 0, 4, 4), DrawingRequestEngine::kNoThread);
    const auto waited = Clock::now() - before;
    EXPECT_GE(waited, 490ms);
    EXPECT_LT(waited, 3s);
    EXPECT_NE(Log().find("Error: No threads available!  (busy: 2   max: 2)\n"), std::string::npos);

    // The dropped frame took no number: the next one follows frame 2 without a gap.
    g_script.Release(1);
    g_script.Release(2);
    g_script.Release(4);
    ASSERT_EQ(Start(4, 4, 4, 4, 4), DrawingRequestEngine::kStarted);
    m_engine->WaitForIdle();
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 3u);
    EXPECT_EQ(Pixel(4, 4), Drawn(4));
}

TEST_F(ConcurrentDrawingRequestTest, WaitingFrameStartsAsSoonAsAWorkerFinishes) {
    m_engine->SetThreadLimit(2);
    ASSERT_EQ(Start(1, 0, 0, 4, 4), DrawingRequestEngine::kStarted);
    ASSERT_EQ(Start(2, 0, 0, 4, 4), DrawingRequestEngine::kStarted);
    std::future<int> third =
        std::async(std::launch::async, [this] { return Start(3, 0, 0, 4, 4); });
    g_script.Release(1);
    EXPECT_EQ(third.wait_for(450ms), std::future_status::ready);
    EXPECT_EQ(third.get(), DrawingRequestEngine::kStarted);
}

TEST_F(ConcurrentDrawingRequestTest, ThreadLimitZeroMeansEight) {
    const struct { int set, read; } limits[] = {{0, 8}, {2, 2}, {4, 4}, {8, 8}, {-1, 8}, {9, 8}};
    for (const auto& l : limits) {
        m_engine->SetThreadLimit(l.set);
        EXPECT_EQ(m_engine->ThreadLimit(), l.read) << l.set;
    }

    m_engine->SetThreadLimit(0);
    for (int id = 1; id <= 8; ++id)
        ASSERT_EQ(Start(id, 0, 0, 2, 2), DrawingRequestEngine::kStarted);
    EXPECT_EQ(m_engine->BusyCount(), 8);
    EXPECT_EQ(Start(9, 0, 0, 2, 2), DrawingRequestEngine::kNoThread);
}

TEST_F(ConcurrentDrawingRequestTest, FrameThatFailsToDecodeDrawsNothingAndHoldsNoOneUp) {
    ASSERT_EQ(Start(1, 0, 0, 4, 4, kFails), DrawingRequestEngine::kStarted);
    ASSERT_EQ(Start(2, 8, 8, 4, 4), DrawingRequestEngine::kStarted);
    g_script.Release(2);
    ASSERT_TRUE(g_script.WaitFinished(2));
    g_script.Release(1);
    m_engine->WaitForIdle();

    EXPECT_EQ(m_engine->LastDisplayedFrame(), 2u);
    EXPECT_EQ(Pixel(0, 0), Untouched());
    EXPECT_EQ(Pixel(8, 8), Drawn(2));
    EXPECT_EQ(m_events.framesDrawn, 2);
    EXPECT_EQ(m_events.repaints, (std::vector<ConcurrentEvents::Rect>{{8, 8, 4, 4}}));
    EXPECT_NE(Log().find("Error:  Decompression routine returned -1\n"), std::string::npos);
}

// Frame 2 decodes its top half before frame 1 is shown, and its bottom half after: the top
// half waits in its buffer and goes across with the bottom half, straight into the frame
// buffer.
TEST_F(ConcurrentDrawingRequestTest, FrameWhoseTurnComesWhileItDecodesIsDrawnWhole) {
    ASSERT_EQ(Start(1, 0, 0, 8, 8), DrawingRequestEngine::kStarted);
    ASSERT_EQ(Start(2, 8, 0, 8, 8, kTwoBands), DrawingRequestEngine::kStarted);
    g_script.Release(2);
    ASSERT_TRUE(g_script.WaitFinished(102));
    g_script.Release(1);
    ASSERT_TRUE(g_script.WaitFinished(1));
    // Frame 1 reports itself drawn after its repaint, so frame 2's cannot come first.
    const auto deadline = Clock::now() + 5s;
    while (FramesDrawn() < 1 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(Pixel(8, 0), Untouched()) << "frame 2 waited for its turn";
    g_script.Release(102);
    m_engine->WaitForIdle();

    for (int row = 0; row < 8; ++row) {
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Pixel(x, row), Drawn(x < 8 ? 1 : 2)) << x << "," << row;
    }
    EXPECT_EQ(m_events.repaints, (std::vector<ConcurrentEvents::Rect>{{0, 0, 8, 8}, {8, 0, 8, 8}}));
    EXPECT_EQ(m_events.framesDrawn, 2);
}

// A frame drawn band by band as its turn has come keeps the bands it drew before its decode
// failed, and has them repainted; the frame after it is not held up.
TEST_F(ConcurrentDrawingRequestTest, BandsDrawnBeforeADecodeFailsAreShown) {
    ASSERT_EQ(Start(1, 0, 0, 8, 8, kFailsAfterABand), DrawingRequestEngine::kStarted);
    g_script.Release(1);
    m_engine->WaitForIdle();
    ASSERT_EQ(Start(2, 8, 8, 4, 4), DrawingRequestEngine::kStarted);
    g_script.Release(2);
    m_engine->WaitForIdle();

    EXPECT_EQ(Pixel(0, 3), Drawn(1));
    EXPECT_EQ(Pixel(0, 4), Untouched());
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 2u);
    EXPECT_EQ(m_events.repaints, (std::vector<ConcurrentEvents::Rect>{{0, 0, 8, 4}, {8, 8, 4, 4}}));
    EXPECT_NE(Log().find("Error:  Decompression routine returned -1\n"), std::string::npos);
}

TEST_F(ConcurrentDrawingRequestTest, RectanglesAreClippedToTheBitmap) {
    struct Case {
        const char* name;
        bool topDown;
        int x, y, width, height;
        int decodedWidth;  // 0: as asked
        // Expected: the drawn area in memory rows, and the repaint in window rows.
        ConcurrentEvents::Rect drawn;
        ConcurrentEvents::Rect repaint;
    };
    const Case cases[] = {
        {"inside", true, 2, 3, 4, 5, 0, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"past the bottom right corner",
         true,
         28,
         30,
         8,
         8,
         0,
         {28, 30, 4, 2},
         {28, 30, 4, 2}},
        {"negative origin", true, -2, -3, 6, 6, 0, {0, 0, 4, 3}, {0, 0, 4, 3}},
        {"huge width overflowing int", true, 4, 4, 0x7FFFFFFF, 2, 32, {4, 4, 28, 2}, {4, 4, 28, 2}},
        {"decoded narrower than asked", true, 0, 0, 8, 2, 4, {0, 0, 8, 2}, {0, 0, 8, 2}},
        {"bottom-up rows count from the bottom", false, 1, 0, 2, 4, 0, {1, 0, 2, 4}, {1, 28, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.reset();
        Create(32, 32, c.topDown);
        m_events.repaints.clear();
        {
            std::lock_guard lock(g_script.mutex);
            g_script.decodedWidth = c.decodedWidth;
        }
        m_engine = std::make_unique<DrawingRequestEngine>(m_fb, m_events, &ScriptedDecode);
        g_script.Release(5);
        ASSERT_EQ(Start(5, c.x, c.y, c.width, c.height), DrawingRequestEngine::kStarted);
        m_engine->WaitForIdle();
        for (int row = 0; row < 32; ++row) {
            for (int x = 0; x < 32; ++x) {
                const bool inside = x >= c.drawn.x && x < c.drawn.x + c.drawn.width &&
                                    row >= c.drawn.y && row < c.drawn.y + c.drawn.height;
                ASSERT_EQ(Pixel(x, row), inside ? Drawn(5) : Untouched()) << x << "," << row;
            }
        }
        EXPECT_EQ(m_events.repaints, (std::vector<ConcurrentEvents::Rect>{c.repaint}));
    }
}

TEST_F(ConcurrentDrawingRequestTest, RectangleEntirelyOutsideDrawsNothingButPassesItsTurn) {
    ASSERT_EQ(Start(1, 40, 0, 4, 4), DrawingRequestEngine::kStarted);
    ASSERT_EQ(Start(2, 0, 0, 4, 4), DrawingRequestEngine::kStarted);
    g_script.Release(1);
    g_script.Release(2);
    m_engine->WaitForIdle();
    EXPECT_EQ(m_engine->LastDisplayedFrame(), 2u);
    EXPECT_EQ(m_events.repaints, (std::vector<ConcurrentEvents::Rect>{{0, 0, 4, 4}}));
}

TEST_F(ConcurrentDrawingRequestTest, EngineWaitsForFramesInFlightWhenDestroyed) {
    m_engine->SetThreadLimit(4);
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(Start(id, 0, 0, 4, 4), DrawingRequestEngine::kStarted);
    std::thread releaser([] {
        std::this_thread::sleep_for(20ms);
        for (int id = 3; id >= 1; --id) g_script.Release(id);
    });
    m_engine.reset();
    releaser.join();
    EXPECT_EQ(m_events.framesDrawn, 3);
    EXPECT_EQ(Pixel(0, 0), Drawn(3));
}

// Real JFIF frames through the restricted decoder, whenever their turn comes: when they begin
// (straight across), only after they are decoded (kept aside as raw rows), or half-way through
// (the rows so far kept, the rest straight across). What lands is TurboJPEG's decode of each,
// cut at the bitmap's edges (from an odd column too), and nothing around it.
TEST_F(ConcurrentDrawingRequestTest, RealFramesLandAsTurboJpegDecodesThem) {
    enum Turn { kWhenItBegins, kAfterItDecodes, kHalfWay };
    struct Case {
        const char* name;
        Turn turn;
        int x, y, width, height;
    };
    const Case cases[] = {
        {"inside", kWhenItBegins, 3, 4, 17, 9},
        {"past the right and bottom edges", kWhenItBegins, 20, 14, 24, 21},
        {"above and left of the bitmap", kWhenItBegins, -3, -5, 20, 18},
        {"kept until its turn", kAfterItDecodes, 5, 3, 19, 26},
        {"kept, past the left and bottom edges", kAfterItDecodes, -1, 9, 30, 30},
        {"half kept", kHalfWay, 7, -2, 22, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.reset();
        g_gate.Reset(c.turn != kWhenItBegins, c.turn == kHalfWay);
        m_engine = std::make_unique<DrawingRequestEngine>(m_fb, m_events, &GatedJfif, 2);
        std::memset(m_fb.Pixels(), kUntouched, m_fb.Stride() * static_cast<size_t>(m_fb.Height()));
        const std::vector<uint8_t> stream =
            test::TurboEncode(test::TestPictureRgb(c.width, c.height, c.x), c.width, c.height, TJSAMP_420, 90);
        int width = 0;
        int height = 0;
        const std::vector<uint8_t> reference = test::TurboDecodeBgr(stream, width, height);
        if (c.turn != kWhenItBegins) {
            // A frame ahead of it, drawn outside the bitmap, holds its turn back.
            const int side = RealGate::kHeldWidth;
            const std::vector<uint8_t> ahead =
                test::TurboEncode(test::TestPictureRgb(side, side, 0), side, side, TJSAMP_420, 90);
            ASSERT_EQ(m_engine->StartFrame(ahead.data(), ahead.size(), 1000, 0, side, side),
                      DrawingRequestEngine::kStarted);
        }
        ASSERT_EQ(m_engine->StartFrame(stream.data(), stream.size(), c.x, c.y, c.width, c.height),
                  DrawingRequestEngine::kStarted);
        if (c.turn == kAfterItDecodes) {
            const auto deadline = Clock::now() + 5s;
            while (m_engine->BusyCount() > 1 && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            ASSERT_EQ(m_engine->BusyCount(), 1) << "set aside";
            g_gate.Set(&RealGate::firstGoes);
        }
        if (c.turn == kHalfWay) {
            ASSERT_TRUE(g_gate.WaitFor(&RealGate::secondPaused));
            g_gate.Set(&RealGate::firstGoes);
            const auto deadline = Clock::now() + 5s;
            while (m_engine->LastDisplayedFrame() < 1 && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            ASSERT_EQ(m_engine->LastDisplayedFrame(), 1u);
            EXPECT_EQ(Pixel(std::max(c.x, 0), std::max(c.y, 0)), Untouched())
                << "drawn before its turn";
            g_gate.Set(&RealGate::secondGoes);
        }
        m_engine->WaitForIdle();
        for (int row = 0; row < 32; ++row) {
            for (int x = 0; x < 32; ++x) {
                const int u = x - c.x;
                const int v = row - c.y;
                std::vector<uint8_t> expected = Untouched();
                if (u >= 0 && u < c.width && v >= 0 && v < c.height) {
                    const uint8_t* p = &reference[(static_cast<size_t>(v) * c.width + u) * 3];
                    expected = {p[0], p[1], p[2], 0};
                }
                ASSERT_EQ(Pixel(x, row), expected) << x << "," << row;
            }
        }
    }
}

}  // namespace
}  // namespace corvane
