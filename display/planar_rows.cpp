#include "display/planar_rows.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

namespace {

constexpr size_t kPixelSize = 4;
// Pixels decoded per plane before they are interleaved, in the rectangle's row order: a
// buffer on the stack that stays in the first-level cache with the other two planes'.
constexpr size_t kStretch = 4096;
// Room after a stretch for two whole 64-byte stores at its last pixel.
constexpr size_t kSlack = 128;

std::atomic<bool> g_blocksAllowed{true};

// One plane's place in its codes: the run it is in, if any.
struct PlaneReader {
    const uint8_t* code;
    const uint8_t* end;
    size_t runLeft = 0;
    uint8_t value = 0;

    // Whether the next code can be taken by Step: no run under way, and room for a run's
    // value byte.
    [[nodiscard]] bool Ready() const { return runLeft == 0 && end - code >= 2; }

    // As much of the run under way as fits below `count`.
    size_t TakeRun(uint8_t* out, size_t taken, size_t count) {
        const size_t span = std::min(runLeft, count - taken);
        // Most runs are short: a call costs more than the bytes.
        if (span <= 8) {
            for (size_t i = 0; i < span; ++i) out[taken + i] = value;
        } else {
            std::memset(out + taken, value, span);
        }
        runLeft -= span;
        return taken + span;
    }

    // Takes one code into `out` at `taken` (below `count`; `out` has kSlack bytes beyond
    // `count` for a whole eight-byte store). A single pixel and a run are taken alike,
    // without a branch on which it is, since photographs mix them at random. False, with
    // the run left in `value` and `runLeft`, when the code's run is longer than eight or than
    // the room left.
    bool Step(uint8_t* out, size_t& taken, size_t count) {
        // Masks rather than conditions: a compiler turns those into a branch that a
        // photograph's random mix of the two mispredicts every other code.
        const size_t c = code[0];
        const size_t run = c & 1u;
        const size_t isRun = 0 - run;
        const auto v = static_cast<uint8_t>((code[1] & isRun) | (c & ~isRun));
        const size_t n = ((c >> 1) & isRun) | (1 & ~isRun);
        code += 1 + run;
        if (n <= 8 && n <= count - taken) {
            const uint64_t eight = uint64_t{v} * 0x0101010101010101u;
            std::memcpy(out + taken, &eight, 8);
            taken += n;
            return true;
        }
        value = v;
        runLeft = n;
        return false;
    }

    // The plane's values from `taken` up to `count` into `out` (which has room for kSlack
    // more); returns how far it got: `count`, or less when its data ends first.
    size_t Take(uint8_t* out, size_t taken, size_t count) {
        while (taken < count) {
            if (runLeft != 0) {
                taken = TakeRun(out, taken, count);
                continue;
            }
            // Codes with room for a run's value byte and for eight pixels.
            while (end - code >= 2 && taken < count) {
                if (!Step(out, taken, count)) break;
            }
            if (runLeft != 0 || taken == count) continue;
            // At most one byte left: a last single pixel, or a run whose value never came.
            if (code != end && (*code & 1u) == 0) out[taken++] = *code++;
            break;
        }
        return taken;
    }
};

// Pixels [0, count) of a row from the three stretches, each pixel's fourth byte kept.
void Interleave(const uint8_t* blue, const uint8_t* green, const uint8_t* red, uint8_t* target,
                size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 16 <= count; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i));
        const __m128i bgLow = _mm_unpacklo_epi8(b, g);
        const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i rLow = _mm_unpacklo_epi8(r, zero);
        const __m128i rHigh = _mm_unpackhi_epi8(r, zero);
        auto* out = reinterpret_cast<__m128i*>(target + i * kPixelSize);
        const auto put = [&](int k, __m128i pixels) {
            const __m128i old = _mm_loadu_si128(out + k);
            _mm_storeu_si128(out + k, _mm_or_si128(_mm_and_si128(old, fourth), pixels));
        };
        put(0, _mm_unpacklo_epi16(bgLow, rLow));
        put(1, _mm_unpackhi_epi16(bgLow, rLow));
        put(2, _mm_unpacklo_epi16(bgHigh, rHigh));
        put(3, _mm_unpackhi_epi16(bgHigh, rHigh));
    }
#endif
    for (; i < count; ++i) {
        uint8_t* pixel = target + i * kPixelSize;
        pixel[0] = blue[i];
        pixel[1] = green[i];
        pixel[2] = red[i];
    }
}

#if defined(__x86_64__)

#define CORVANE_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

// One block of 64 code bytes, starting at a code. Each stretch of odd bytes in it starts
// with a run's code and alternates code, value: one subtraction finds which bytes are codes.
struct CodeBlock {
    __m512i values;                 // at each code, its pixel value
    __m512i lengths;                // at each run's code, its length
    uint64_t drawing = 0;           // codes that draw: single pixels and runs of one or more
    uint64_t longRuns = 0;          // runs of two or more
    const uint8_t* next = nullptr;  // where the next block starts
};

CORVANE_VBMI2 inline CodeBlock ReadBlock(const uint8_t* codes) {
    constexpr uint64_t kOddPositions = 0xAAAAAAAAAAAAAAAAu;
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i bytes = _mm512_loadu_si512(codes);
    const uint64_t odd = _mm512_test_epi8_mask(bytes, one);
    const uint64_t alternation = (((odd << 1) | kOddPositions) - odd) ^ kOddPositions;
    // A run whose value is the next block's first byte waits for that block.
    const uint64_t lastRun = (alternation & odd) >> 63;
    const uint64_t runs = alternation & odd & ~(lastRun << 63);
    CodeBlock block;
    block.values = _mm512_mask_mov_epi8(bytes, runs, _mm512_loadu_si512(codes + 1));
    block.lengths = _mm512_and_si512(_mm512_srli_epi16(bytes, 1), _mm512_set1_epi8(0x7F));
    // Runs of 0 draw nothing and are left out; runs of one are single pixels.
    block.drawing =
        ~(alternation ^ odd) & ~(lastRun << 63) & ~(runs & _mm512_cmpeq_epi8_mask(bytes, one));
    block.longRuns = runs & _mm512_cmpgt_epu8_mask(bytes, _mm512_set1_epi8(4));
    block.next = codes + 64 - lastRun;
    return block;
}

CORVANE_VBMI2 inline __m512i Positions() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Scratch for the whole blocks of one stretch: their single pixels in order (with room for a
// whole store at the end), and for each longer run how many single pixels come before it,
// its value and its length (a run draws two pixels or more, so a stretch has at most half
// as many runs as pixels; each array has room for a whole store past that).
static_assert(kStretch <= UINT16_MAX, "single pixels are counted in 16 bits");
struct WholeBlocks {
    alignas(64) uint8_t singles[kStretch + 64];
    alignas(64) uint16_t singlesBefore[kStretch / 2 + 64];
    alignas(64) uint8_t runValues[kStretch / 2 + 64];
    alignas(64) uint8_t runLengths[kStretch / 2 + 64];
};

// Single pixels [from, to) to `out` at `taken`, in 64-byte copies; returns where they end.
// Each block stored 64 bytes from its first single pixel, so a copy reads only bytes stored.
CORVANE_VBMI2 inline size_t CopySingles(const WholeBlocks& blocks, size_t from, size_t to,
                                        uint8_t* out, size_t taken) {
    size_t done = 0;
    do {
        _mm512_storeu_si512(out + taken + done, _mm512_loadu_si512(blocks.singles + from + done));
        done += 64;
    } while (from + done < to);
    return taken + (to - from);
}

// The whole blocks whose pixels fit below `count`, in two passes: the first packs their
// single pixels in order and notes each longer run (how many single pixels come before it,
// its value, its length); the second lays them out, a copy of the single pixels between two
// runs and a fill of each run. One loop over all the runs of a stretch, where a loop per
// block would mispredict its end at every block. Returns how far the pixels reach.
CORVANE_VBMI2 size_t TakeWholeBlocks(PlaneReader& reader, uint8_t* out, size_t taken, size_t count,
                                     WholeBlocks& blocks) {
    const __m512i positions = Positions();
    // Byte 2j of a register takes byte j: the low half's bytes as 16-bit words.
    const __m512i halves = _mm512_srli_epi16(_mm512_slli_epi16(positions, 8), 9);
    constexpr uint64_t kLowBytes = 0x5555555555555555u;
    const __m512i zero = _mm512_setzero_si512();
    size_t singles = 0;
    size_t runs = 0;
    size_t pixels = taken;
    while (reader.end - reader.code > 64) {
        const CodeBlock block = ReadBlock(reader.code);
        const uint64_t singleCodes = block.drawing & ~block.longRuns;
        __m512i sums = _mm512_sad_epu8(_mm512_maskz_mov_epi8(block.longRuns, block.lengths), zero);
        sums = _mm512_add_epi64(sums, _mm512_maskz_shuffle_i64x2(0xFF, sums, sums, 0x4E));
        sums = _mm512_add_epi64(sums, _mm512_maskz_shuffle_i64x2(0xFF, sums, sums, 0xB1));
        sums = _mm512_add_epi64(sums, _mm512_maskz_unpackhi_epi64(0xFF, sums, sums));
        const size_t blockPixels = static_cast<size_t>(__builtin_popcountll(singleCodes)) +
                                   static_cast<size_t>(_mm512_cvtsi512_si32(sums));
        if (blockPixels > count - pixels) break;
        _mm512_storeu_si512(blocks.singles + singles,
                            _mm512_maskz_compress_epi8(singleCodes, block.values));
        // For the j-th run, its place among the drawing codes less j: the single pixels before it.
        const __m512i before =
            _mm512_sub_epi8(_mm512_maskz_compress_epi8(
                                block.longRuns, _mm512_maskz_expand_epi8(block.drawing, positions)),
                            positions);
        _mm512_storeu_si512(
            blocks.singlesBefore + runs,
            _mm512_add_epi16(_mm512_maskz_permutexvar_epi8(kLowBytes, halves, before),
                             _mm512_set1_epi16(static_cast<int16_t>(singles))));
        _mm512_storeu_si512(blocks.runValues + runs,
                            _mm512_maskz_compress_epi8(block.longRuns, block.values));
        _mm512_storeu_si512(blocks.runLengths + runs,
                            _mm512_maskz_compress_epi8(block.longRuns, block.lengths));
        singles += static_cast<size_t>(__builtin_popcountll(singleCodes));
        runs += static_cast<size_t>(__builtin_popcountll(block.longRuns));
        pixels += blockPixels;
        reader.code = block.next;
    }
    if (pixels == taken) return taken;
    size_t copied = 0;
    for (size_t r = 0; r < runs; ++r) {
        taken = CopySingles(blocks, copied, blocks.singlesBefore[r], out, taken);
        copied = blocks.singlesBefore[r];
        // Most runs fit one 32-byte store; two more cover the longest.
        const auto value = static_cast<char>(blocks.runValues[r]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + taken), _mm256_set1_epi8(value));
        if (blocks.runLengths[r] > 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + taken + 32),
                                _mm256_set1_epi8(value));
            _mm512_storeu_si512(out + taken + 64, _mm512_set1_epi8(value));
        }
        taken += blocks.runLengths[r];
    }
    return CopySingles(blocks, copied, singles, out, taken);
}

// A block whose pixels go past `count`: its codes up to `count`, the last one perhaps a run
// that carries on into the next stretch. Returns `count`.
CORVANE_VBMI2 size_t TakeLastBlock(PlaneReader& reader, uint8_t* out, size_t taken, size_t count) {
    const CodeBlock block = ReadBlock(reader.code);
    const __m512i packed = _mm512_maskz_compress_epi8(block.drawing, block.values);
    const __m512i positions = Positions();
    const uint8_t* const codes = reader.code;
    uint64_t longRuns = block.longRuns;
    size_t next = 0;  // the next code's place in `packed`
    for (;;) {
        const bool run = longRuns != 0;
        const auto at = static_cast<unsigned>(run ? __builtin_ctzll(longRuns) : 64);
        const size_t drawingBefore =
            static_cast<size_t>(__builtin_popcountll(_bzhi_u64(block.drawing, at)));
        const __m512i from = _mm512_add_epi8(positions, _mm512_set1_epi8(static_cast<char>(next)));
        _mm512_storeu_si512(out + taken, _mm512_maskz_permutexvar_epi8(~uint64_t{0}, from, packed));
        if (drawingBefore - next >= count - taken) {
            // The stretch is full at one of these single pixels: the code after it is next.
            const size_t stop = next + (count - taken);
            reader.code =
                stop == static_cast<size_t>(__builtin_popcountll(block.drawing))
                    ? block.next
                    : codes + __builtin_ctzll(_pdep_u64(uint64_t{1} << stop, block.drawing));
            return count;
        }
        taken += drawingBefore - next;
        if (!run) break;
        longRuns &= longRuns - 1;
        const size_t length = codes[at] >> 1;
        const __m512i fill = _mm512_set1_epi8(static_cast<char>(codes[at + 1]));
        _mm512_storeu_si512(out + taken, fill);
        _mm512_storeu_si512(out + taken + 64, fill);
        if (length >= count - taken) {
            reader.code = codes + at + 2;
            reader.value = codes[at + 1];
            reader.runLeft = length - (count - taken);
            return count;
        }
        taken += length;
        next = drawingBefore + 1;
    }
    // Not reached: the block's pixels go past `count`.
    reader.code = block.next;
    return taken;
}

// Takes the plane's codes sixty-four bytes at a time into `out` from `taken` up to `count`
// (`out` has kSlack bytes beyond `count`); returns how far it got, short of `count` only when
// fewer than 65 bytes of codes are left. Starts with no run under way; may end in one.
CORVANE_VBMI2 size_t TakeBlocks(PlaneReader& reader, uint8_t* out, size_t taken, size_t count) {
    if (taken == count) return taken;
    WholeBlocks blocks;
    taken = TakeWholeBlocks(reader, out, taken, count, blocks);
    // A block reads its 64 bytes and the one after them (a run's value, read shifted by one).
    if (taken < count && reader.end - reader.code > 64)
        taken = TakeLastBlock(reader, out, taken, count);
    return taken;
}

// Interleave sixty-four pixels at a time; the fourth bytes are never read, as the stores
// leave them out.
CORVANE_VBMI2 void InterleaveWide(const uint8_t* blue, const uint8_t* green, const uint8_t* red,
                                  uint8_t* target, size_t count) {
    // For the sixteen pixels of one register: byte 4j takes blue j and byte 4j + 1 green j
    // (the second table of the two-table permute), byte 4j + 2 red j.
    const __m512i blueGreen =
        _mm512_set_epi32(0x00004F0F, 0x00004E0E, 0x00004D0D, 0x00004C0C, 0x00004B0B, 0x00004A0A,
                         0x00004909, 0x00004808, 0x00004707, 0x00004606, 0x00004505, 0x00004404,
                         0x00004303, 0x00004202, 0x00004101, 0x00004000);
    const __m512i reds =
        _mm512_set_epi32(0x000F0000, 0x000E0000, 0x000D0000, 0x000C0000, 0x000B0000, 0x000A0000,
                         0x00090000, 0x00080000, 0x00070000, 0x00060000, 0x00050000, 0x00040000,
                         0x00030000, 0x00020000, 0x00010000, 0x00000000);
    const __m512i nextBlueGreen = _mm512_set1_epi32(0x00001010);
    const __m512i nextRed = _mm512_set1_epi32(0x00100000);
    constexpr uint64_t kRedBytes = 0x4444444444444444u;
    constexpr uint64_t kColourBytes = 0x7777777777777777u;
    for (size_t i = 0; i < count; i += 64) {
        const size_t n = std::min<size_t>(64, count - i);
        const uint64_t taken = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
        const __m512i b = _mm512_maskz_loadu_epi8(taken, blue + i);
        const __m512i g = _mm512_maskz_loadu_epi8(taken, green + i);
        const __m512i r = _mm512_maskz_loadu_epi8(taken, red + i);
        __m512i bg = blueGreen;
        __m512i rr = reds;
        for (size_t k = 0; k < 4;
             ++k, bg = _mm512_add_epi8(bg, nextBlueGreen), rr = _mm512_add_epi8(rr, nextRed)) {
            if (k * 16 >= n) break;
            const __m512i pixels =
                _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, bg, g), kRedBytes, rr, r);
            // Pixels of this register below the count, the three colour bytes of each.
            const uint64_t pixelsHere = std::min<size_t>(16, n - k * 16);
            const uint64_t bytes =
                pixelsHere == 16 ? ~uint64_t{0} : (uint64_t{1} << (pixelsHere * 4)) - 1;
            _mm512_mask_storeu_epi8(target + (i + k * 16) * kPixelSize, bytes & kColourBytes,
                                    pixels);
        }
    }
}

bool BlocksSupported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi2");
    }();
    return supported;
}

#else

size_t TakeBlocks(PlaneReader&, uint8_t*, size_t taken, size_t) {
    return taken;
}
void InterleaveWide(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, size_t) {}
bool BlocksSupported() {
    return false;
}

#endif

// Stretch pixels [0, count), pixel `at` of the rectangle onward, into their rows: each
// plane's byte of the pixels that plane reached (`got`), every pixel's fourth byte kept.
void WriteStretch(const uint8_t (&stretch)[3][kStretch + kSlack], const size_t (&got)[3],
                  size_t count, size_t at, uint8_t* firstRow, ptrdiff_t rowStep, size_t width,
                  bool wide) {
    const bool whole = got[0] == count && got[1] == count && got[2] == count;
    size_t column = at % width;
    auto y = static_cast<ptrdiff_t>(at / width);
    for (size_t done = 0; done < count; column = 0, ++y) {
        const size_t length = std::min(count - done, width - column);
        uint8_t* target = firstRow + y * rowStep + column * kPixelSize;
        if (whole) {
            (wide ? InterleaveWide : Interleave)(stretch[0] + done, stretch[1] + done,
                                                 stretch[2] + done, target, length);
        } else {
            // A plane ended in this stretch: each writes the pixels it reached.
            for (int p = 0; p < 3; ++p) {
                for (size_t i = done; i < std::min(got[p], done + length); ++i) {
                    target[(i - done) * kPixelSize + static_cast<size_t>(p)] = stretch[p][i];
                }
            }
        }
        done += length;
    }
}

}  // namespace

bool HasPlanarBlocks() {
    return BlocksSupported() && g_blocksAllowed.load(std::memory_order_relaxed);
}

void AllowPlanarBlocks(bool allowed) {
    g_blocksAllowed.store(allowed);
}

bool DecodePlanarRows(const PlanarPlane (&planes)[3], uint8_t* firstRow, ptrdiff_t rowStep,
                      int width, int height) {
    PlaneReader readers[3] = {{planes[0].data, planes[0].data + planes[0].size},
                              {planes[1].data, planes[1].data + planes[1].size},
                              {planes[2].data, planes[2].data + planes[2].size}};
    const bool blocks = HasPlanarBlocks();
    bool ended[3] = {false, false, false};
    alignas(64) uint8_t stretch[3][kStretch + kSlack];
    const auto columns = static_cast<size_t>(width);
    const size_t pixels = columns * static_cast<size_t>(height);
    for (size_t at = 0; at < pixels; at += kStretch) {
        const size_t count = std::min(kStretch, pixels - at);
        size_t got[3] = {0, 0, 0};
        if (blocks) {
            for (int p = 0; p < 3; ++p) {
                if (ended[p]) continue;
                got[p] = readers[p].TakeRun(stretch[p], 0, count);
                if (readers[p].runLeft == 0)
                    got[p] = TakeBlocks(readers[p], stretch[p], got[p], count);
            }
        } else if (!ended[0] && !ended[1] && !ended[2]) {
            // One code of each plane in turn: the three chains of dependent loads overlap,
            // where one plane after the other waits on each of its codes.
            while (got[0] < count && got[1] < count && got[2] < count && readers[0].Ready() &&
                   readers[1].Ready() && readers[2].Ready()) {
                if (!readers[0].Step(stretch[0], got[0], count)) break;
                if (!readers[1].Step(stretch[1], got[1], count)) break;
                if (!readers[2].Step(stretch[2], got[2], count)) break;
            }
        }
        for (int p = 0; p < 3; ++p) {
            if (!ended[p]) got[p] = readers[p].Take(stretch[p], got[p], count);
            if (got[p] < count) ended[p] = true;
        }
        WriteStretch(stretch, got, count, at, firstRow, rowStep, columns, blocks);
        if (ended[0] && ended[1] && ended[2]) return false;
    }
    return !ended[0] && !ended[1] && !ended[2];
}

bool DecodePlanarRowsScalar(const PlanarPlane (&planes)[3], uint8_t* firstRow, ptrdiff_t rowStep,
                            int width, int height) {
    bool whole = true;
    for (int p = 0; p < 3; ++p) {
        const uint8_t* code = planes[p].data;
        const uint8_t* const end = planes[p].data + planes[p].size;
        size_t runLeft = 0;
        uint8_t value = 0;
        bool reached = true;
        for (int y = 0; y < height && reached; ++y) {
            uint8_t* target = firstRow + static_cast<ptrdiff_t>(y) * rowStep + p;
            size_t columnsLeft = static_cast<size_t>(width);
            while (columnsLeft > 0) {
                if (runLeft == 0) {
                    if (code == end) {
                        reached = false;
                        break;
                    }
                    // A single pixel is taken as a run of 1 whose value is the code itself.
                    const uint8_t c = *code;
                    const size_t isRun = c & 1u;
                    if (isRun != 0 && end - code < 2) {
                        reached = false;
                        break;
                    }
                    value = isRun != 0 ? code[1] : c;
                    runLeft = isRun != 0 ? size_t{c} >> 1 : 1;
                    code += 1 + isRun;
                    continue;
                }
                // As much of the run as this row takes; the rest goes on in the next row.
                const size_t span = std::min(runLeft, columnsLeft);
                for (size_t i = 0; i < span; ++i) target[i * kPixelSize] = value;
                target += span * kPixelSize;
                columnsLeft -= span;
                runLeft -= span;
            }
        }
        whole = whole && reached;
    }
    return whole;
}

}  // namespace corvane
