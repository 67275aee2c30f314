#include "display/bgr_rows.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvane {
namespace {

std::atomic<bool> g_wideAllowed{true};

void CopyRowBytes(const uint8_t* __restrict in, uint8_t* __restrict out, size_t columns, FourthByte fourth) {
    for (size_t i = 0; i < columns; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        if (fourth == FourthByte::Zero) out[3] = 0;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per step: one 16-byte load (of which 12 bytes are used, so it stops two pixels
// before the row's end), a byte shuffle into the frame-buffer layout (byte 3 zero), and byte
// 3 taken from the frame buffer where it is kept.
__attribute__((target("ssse3"))) void CopyRowSsse3(const uint8_t* in, uint8_t* out, size_t columns,
                                                   FourthByte fourth) {
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    if (fourth == FourthByte::Zero) {
        for (; i + 6 <= columns; i += 4, in += 12, out += 16) {
            const __m128i pixels = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), shuffle);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
        }
    } else {
        for (; i + 6 <= columns; i += 4, in += 12, out += 16) {
            const __m128i pixels = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), shuffle);
            const __m128i kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)), keep);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(pixels, kept));
        }
    }
    CopyRowBytes(in, out, columns - i, fourth);
}

#define CORVANE_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Sixteen pixels per step: 48 bytes loaded, one permute spreading them over 64 (byte 3 of
// each pixel zero), and one store; where byte 3 is kept, the store leaves it out instead. The
// last step's load and store are cut short by masks.
CORVANE_VBMI void CopyRowVbmi(const uint8_t* in, uint8_t* out, size_t columns, FourthByte fourth) {
    alignas(64) static constexpr uint8_t kSpread[64] = {
        0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0, 12, 13, 14, 0, 15, 16,
        17, 0, 18, 19, 20, 0, 21, 22, 23, 0, 24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0,
        33, 34, 35, 0, 36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
    constexpr __mmask64 kColours = 0x7777777777777777;
    constexpr __mmask64 kStepBytes = (__mmask64{1} << 48) - 1;
    const __m512i spread = _mm512_load_si512(kSpread);
    const __mmask64 kept = fourth == FourthByte::Zero ? ~__mmask64{0} : kColours;
    size_t i = 0;
    for (; i + 16 <= columns; i += 16, in += 48, out += 64) {
        const __m512i bgr = _mm512_maskz_loadu_epi8(kStepBytes, in);
        _mm512_mask_storeu_epi8(out, kept, _mm512_maskz_permutexvar_epi8(kColours, spread, bgr));
    }
    if (i == columns) return;
    const size_t left = columns - i;  // 1 to 15
    const __m512i bgr = _mm512_maskz_loadu_epi8((__mmask64{1} << (left * 3)) - 1, in);
    _mm512_mask_storeu_epi8(out, kept & ((__mmask64{1} << (left * 4)) - 1),
                            _mm512_maskz_permutexvar_epi8(kColours, spread, bgr));
}

bool HasVbmi() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return has;
}

}  // namespace

void CopyBgrRowToPixels(const uint8_t* in, uint8_t* out, size_t columns, FourthByte fourth) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (HasVbmi() && g_wideAllowed.load(std::memory_order_relaxed)) {
        CopyRowVbmi(in, out, columns, fourth);
    } else if (ssse3) {
        CopyRowSsse3(in, out, columns, fourth);
    } else {
        CopyRowBytes(in, out, columns, fourth);
    }
}
#else
}  // namespace

void CopyBgrRowToPixels(const uint8_t* in, uint8_t* out, size_t columns, FourthByte fourth) {
    CopyRowBytes(in, out, columns, fourth);
}
#endif

void PrefetchPixelsForWriting(uint8_t* at, size_t bytes) {
    constexpr size_t kLine = 64;
    const auto first = reinterpret_cast<uintptr_t>(at) & ~uintptr_t{kLine - 1};
    const auto end = reinterpret_cast<uintptr_t>(at) + bytes;
    for (uintptr_t line = first; line < end; line += kLine) __builtin_prefetch(reinterpret_cast<void*>(line), 1, 3);
}

void AllowWideBgrRows(bool allowed) { g_wideAllowed.store(allowed); }

}  // namespace corvane
