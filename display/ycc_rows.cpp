#include "display/ycc_rows.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// All sixteen lanes: the zero-masking forms, whose unmasked lanes GCC 12 takes for unset.
constexpr __mmask16 kAll = 0xFFFF;

// Where each of 16 pixels from x finds its chroma sum and its neighbour's among 16 sums that
// start one sample left of x's (index 0), for an even and an odd x; and the rounding bias.
struct Lanes {
    __m512i here, side, bias;
};

CORVANE_AVX512 Lanes MakeLanes(int parity) {
    alignas(64) int here[16], side[16], bias[16];
    for (int i = 0; i < 16; ++i) {
        const int pixel = parity + i;
        here[i] = pixel / 2 + 1;
        side[i] = (pixel & 1) ? here[i] + 1 : here[i] - 1;
        bias[i] = (pixel & 1) ? 7 : 8;
    }
    return {_mm512_load_si512(here), _mm512_load_si512(side), _mm512_load_si512(bias)};
}

CORVANE_AVX512 __m512i Upsampled16(const uint8_t* near, const uint8_t* far, int x, const Lanes& lanes) {
    const int first = (x >> 1) - 1;
    const __m512i n = _mm512_maskz_cvtepu8_epi32(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + first)));
    const __m512i f = _mm512_maskz_cvtepu8_epi32(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + first)));
    const __m512i sums = _mm512_add_epi32(_mm512_add_epi32(n, _mm512_add_epi32(n, n)), f);
    const __m512i here = _mm512_maskz_permutexvar_epi32(kAll, lanes.here, sums);
    const __m512i side = _mm512_maskz_permutexvar_epi32(kAll, lanes.side, sums);
    const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(here, _mm512_add_epi32(here, here)), side);
    return _mm512_maskz_srli_epi32(kAll, _mm512_add_epi32(sum, lanes.bias), 4);
}

CORVANE_AVX512 __m512i Offset(__m512i product, __m512i half) {
    return _mm512_maskz_srai_epi32(kAll, _mm512_add_epi32(product, half), 16);
}

// Sixteen pixels a step, in 32-bit lanes with libjpeg's arithmetic; the clamping to 0..255
// comes from the saturating packs that gather blue, green and red into bytes.
CORVANE_AVX512 void RowPixelsAvx512(const Ycc420Row& row, int from, int to, uint8_t* out, FourthByte fourth) {
    static const Lanes kLanes[2] = {MakeLanes(0), MakeLanes(1)};
    const __m512i centre = _mm512_set1_epi32(128);
    const __m512i half = _mm512_set1_epi32(kHalf);
    const __m512i cbToBlue = _mm512_set1_epi32(kCbToBlue);
    const __m512i cbToGreen = _mm512_set1_epi32(kCbToGreen);
    const __m512i crToGreen = _mm512_set1_epi32(kCrToGreen);
    const __m512i crToRed = _mm512_set1_epi32(kCrToRed);
    // After the packs each 16-byte lane holds 4 blues, 4 greens, 4 reds, 4 zeros.
    alignas(64) static constexpr uint8_t kOrder[64] = {
        0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
        0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const __m512i order = _mm512_load_si512(kOrder);
    constexpr __mmask64 kColours = 0x7777777777777777;
    const __mmask64 kept = fourth == FourthByte::Zero ? ~__mmask64{0} : kColours;
    const Lanes& lanes = kLanes[from & 1];  // x keeps its parity step to step
    for (int x = from; x < to; x += 16, out += 64) {
        const __m512i y = _mm512_maskz_cvtepu8_epi32(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.y + x)));
        const __m512i cb = _mm512_sub_epi32(Upsampled16(row.cb, row.cbFar, x, lanes), centre);
        const __m512i cr = _mm512_sub_epi32(Upsampled16(row.cr, row.crFar, x, lanes), centre);
        const __m512i blue = _mm512_add_epi32(y, Offset(_mm512_mullo_epi32(cb, cbToBlue), half));
        const __m512i green = _mm512_add_epi32(
            y, Offset(_mm512_add_epi32(_mm512_mullo_epi32(cb, cbToGreen), _mm512_mullo_epi32(cr, crToGreen)), half));
        const __m512i red = _mm512_add_epi32(y, Offset(_mm512_mullo_epi32(cr, crToRed), half));
        const __m512i blueGreen = _mm512_packus_epi32(blue, green);
        const __m512i redZero = _mm512_packus_epi32(red, _mm512_setzero_si512());
        const __m512i pixels = _mm512_shuffle_epi8(_mm512_packus_epi16(blueGreen, redZero), order);
        const int left = to - x;
        const __mmask64 bytes = left >= 16 ? ~__mmask64{0} : (__mmask64{1} << (left * 4)) - 1;
        _mm512_mask_storeu_epi8(out, kept & bytes, pixels);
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
