#include "display/ycc_rows.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined lanes some of its AVX-512 intrinsics start from for unset
// variables, and says so where they are inlined; nothing reads those lanes.
// The warnings are placed in the header's lines, so only those are let off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

namespace corvane {
namespace {

std::atomic<bool> g_wideAllowed{true};

// libjpeg's fixed-point factors (16 fraction bits, rounded to nearest).
constexpr int Fix(double factor) { return static_cast<int>(factor * 65536 + 0.5); }
constexpr int kCbToBlue = Fix(1.77200);
constexpr int kCbToGreen = -Fix(0.34414);
constexpr int kCrToGreen = -Fix(0.71414);
constexpr int kCrToRed = Fix(1.40200);
constexpr int kHalf = 1 << 15;

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The chroma of pixel x: the sample it lies on weighted 3:1 with its neighbour in the row
// across, then 3:1 with the next such sum to its side.
int Upsampled(const uint8_t* near, const uint8_t* far, int x) {
    const int k = x >> 1;
    const int here = 3 * near[k] + far[k];
    if (x & 1) return (3 * here + 3 * near[k + 1] + far[k + 1] + 7) >> 4;
    return (3 * here + 3 * near[k - 1] + far[k - 1] + 8) >> 4;
}

void RowPixels(const Ycc420Row& row, int from, int to, uint8_t* out, FourthByte fourth) {
    for (int x = from; x < to; ++x, out += 4) {
        const int y = row.y[x];
        const int cb = Upsampled(row.cb, row.cbFar, x) - 128;
        const int cr = Upsampled(row.cr, row.crFar, x) - 128;
        out[0] = Clamp(y + ((kCbToBlue * cb + kHalf) >> 16));
        out[1] = Clamp(y + ((kCbToGreen * cb + kCrToGreen * cr + kHalf) >> 16));
        out[2] = Clamp(y + ((kCrToRed * cr + kHalf) >> 16));
        if (fourth == FourthByte::Zero) out[3] = 0;
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define CORVANE_AVX512 __attribute__((target("avx512f,avx512bw")))
// The pieces of a step, kept inside its loop.
#define CORVANE_AVX512_PIECE inline __attribute__((target("avx512f,avx512bw"), always_inline))

// The colour factors in 16 bits: each factor less the whole multiple of 65536 nearest to it,
// which is added back as a plain multiple of the chroma.
constexpr int kCbToBluePart = kCbToBlue - 2 * 65536;
constexpr int kCbToGreenPart = kCbToGreen;
constexpr int kCrToGreenPart = kCrToGreen + 65536;
constexpr int kCrToRedPart = kCrToRed - 65536;
static_assert(kCbToBluePart >= -32768 && kCrToGreenPart < 32768 && kCrToRedPart < 32768 && kCbToGreenPart >= -32768);

// (v * part + half) >> 16 in 16-bit lanes, as libjpeg's SIMD code has it: the high half of
// 2v * part is (v * part) >> 15, and halving that plus one rounds the same way.
CORVANE_AVX512_PIECE __m512i Scaled(__m512i v, short part) {
    const __m512i high = _mm512_mulhi_epi16(_mm512_add_epi16(v, v), _mm512_set1_epi16(part));
    return _mm512_srai_epi16(_mm512_add_epi16(high, _mm512_set1_epi16(1)), 1);
}

// Where pixel j of 32 finds its chroma sum and the sum on its side, among the sums of the
// samples from one before its own; and its rounding bias.
struct UpsampleLanes {
    uint16_t here[32], side[32], bias[32];
};
constexpr UpsampleLanes MakeUpsampleLanes() {
    UpsampleLanes lanes{};
    for (int j = 0; j < 32; ++j) {
        lanes.here[j] = static_cast<uint16_t>(j / 2 + 1);
        lanes.side[j] = static_cast<uint16_t>(j % 2 == 0 ? j / 2 : j / 2 + 2);
        lanes.bias[j] = j % 2 == 0 ? 8 : 7;
    }
    return lanes;
}
alignas(64) constexpr UpsampleLanes kUpsampleLanes = MakeUpsampleLanes();

// The chroma of the 32 pixels from 2 * k: the sums 3:1 of the samples on the row and across,
// then each pixel's sum 3:1 with the sum on its side.
CORVANE_AVX512_PIECE __m512i Upsampled32(const uint8_t* near, const uint8_t* far, int k) {
    const __m512i n = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(near + k - 1)));
    const __m512i f = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(far + k - 1)));
    const __m512i sums = _mm512_add_epi16(_mm512_add_epi16(n, _mm512_add_epi16(n, n)), f);
    const __m512i here = _mm512_permutexvar_epi16(_mm512_load_si512(kUpsampleLanes.here), sums);
    const __m512i side = _mm512_permutexvar_epi16(_mm512_load_si512(kUpsampleLanes.side), sums);
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(here, _mm512_add_epi16(here, here)), side);
    return _mm512_srli_epi16(_mm512_add_epi16(sum, _mm512_load_si512(kUpsampleLanes.bias)), 4);
}

// The green offsets of pairs of chroma (blue, red) in 32-bit lanes.
CORVANE_AVX512_PIECE __m512i GreenOffsets(__m512i pairs, __m512i toGreen, __m512i half) {
    return _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(pairs, toGreen), half), 16);
}

// Bytes [4 * first, 4 * end) of 16 pixels.
__mmask64 PixelBytes(int first, int end) {
    const __mmask64 below = end >= 16 ? ~__mmask64{0} : (__mmask64{1} << (4 * end)) - 1;
    return first <= 0 ? below : below & ~((__mmask64{1} << (4 * first)) - 1);
}

// Thirty-two pixels a step from an even pixel, in 16-bit lanes, with libjpeg's arithmetic
// (see Scaled); the saturating packs clamp to 0..255 on the way to bytes. The first step of
// an odd `from` leaves out the pixel before it, the last step what lies past `to`.
CORVANE_AVX512 void RowPixelsAvx512(const Ycc420Row& row, int from, int to, uint8_t* out, FourthByte fourth) {
    const __m512i centre = _mm512_set1_epi16(128);
    const __m512i half = _mm512_set1_epi32(kHalf);
    const __m512i toGreen = _mm512_set1_epi32(static_cast<int>(static_cast<uint16_t>(kCbToGreenPart)) |
                                              (kCrToGreenPart << 16));
    alignas(64) static constexpr uint64_t kLow[8] = {0, 1, 8, 9, 2, 3, 10, 11};
    alignas(64) static constexpr uint64_t kHigh[8] = {4, 5, 12, 13, 6, 7, 14, 15};
    const __m512i low = _mm512_load_si512(kLow);
    const __m512i high = _mm512_load_si512(kHigh);
    constexpr __mmask64 kColours = 0x7777777777777777;
    const __mmask64 kept = fourth == FourthByte::Zero ? ~__mmask64{0} : kColours;
    for (int x = from & ~1; x < to; x += 32) {
        const __m512i y = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.y + x)));
        const __m512i cb = _mm512_sub_epi16(Upsampled32(row.cb, row.cbFar, x / 2), centre);
        const __m512i cr = _mm512_sub_epi16(Upsampled32(row.cr, row.crFar, x / 2), centre);
        const __m512i red = _mm512_add_epi16(_mm512_add_epi16(y, cr), Scaled(cr, kCrToRedPart));
        const __m512i blue =
            _mm512_add_epi16(_mm512_add_epi16(y, _mm512_add_epi16(cb, cb)), Scaled(cb, kCbToBluePart));
        const __m512i green = _mm512_sub_epi16(
            _mm512_add_epi16(y, _mm512_packs_epi32(GreenOffsets(_mm512_unpacklo_epi16(cb, cr), toGreen, half),
                                                   GreenOffsets(_mm512_unpackhi_epi16(cb, cr), toGreen, half))),
            cr);
        // Each 16-byte lane: 8 blues and 8 reds; 8 greens and 8 zeros; then pixels 4 at a time.
        const __m512i blueRed = _mm512_packus_epi16(blue, red);
        const __m512i greenZero = _mm512_packus_epi16(green, _mm512_setzero_si512());
        const __m512i blueGreen = _mm512_unpacklo_epi8(blueRed, greenZero);
        const __m512i redZero = _mm512_unpackhi_epi8(blueRed, greenZero);
        const __m512i first4 = _mm512_unpacklo_epi16(blueGreen, redZero);
        const __m512i next4 = _mm512_unpackhi_epi16(blueGreen, redZero);
        uint8_t* at = out + static_cast<ptrdiff_t>(x - from) * 4;
        const int skip = from - x;  // 1 on an odd start's first step, else 0 or less
        const int left = to - x;
        _mm512_mask_storeu_epi8(at, kept & PixelBytes(skip, left), _mm512_permutex2var_epi64(first4, low, next4));
        if (left > 16) {
            _mm512_mask_storeu_epi8(at + 64, kept & PixelBytes(0, left - 16),
                                    _mm512_permutex2var_epi64(first4, high, next4));
        }
    }
}

bool HasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }();
    return has;
}
#endif

}  // namespace

void Ycc420RowToPixels(const Ycc420Row& row, int from, int to, uint8_t* out, FourthByte fourth) {
    if (to <= from) return;
#if defined(__x86_64__) || defined(__i386__)
    if (HasAvx512() && g_wideAllowed.load(std::memory_order_relaxed)) {
        RowPixelsAvx512(row, from, to, out, fourth);
        return;
    }
#endif
    RowPixels(row, from, to, out, fourth);
}

void AllowWideYccRows(bool allowed) { g_wideAllowed.store(allowed); }

}  // namespace corvane
