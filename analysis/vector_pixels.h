// SPDX-License-Identifier: MIT
#pragma once

// Pixels in vector registers, shared by the plane kernels. Only functions
// marked for a vector unit use these, and they run only when the processor
// has that unit.
#include <immintrin.h>

#include <cstdint>

#include "pixel_surface.h"
#include "row_kernels.h"

#define VEXLOR_AVX2 __attribute__((target("avx2")))
#define VEXLOR_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// Whether the processor runs the AVX-512 kernels (foundation and byte-word).
inline bool HasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"); }

namespace avx2 {

// Eight pixels of blue, green, red bytes as words 0x00RRGGBB. Both loads stay
// inside the 24 bytes of the eight pixels.
VEXLOR_AVX2 inline __m256i LoadEight(const std::uint8_t* bgr) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));      // pixels 0-3 at bytes 0-11
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 8));  // pixels 4-7 at bytes 4-15
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m256i toWords = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                             4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(both, toWords);
}

VEXLOR_AVX2 inline __m256i Splat(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
VEXLOR_AVX2 inline __m256i Blue(__m256i rgb) { return _mm256_and_si256(rgb, Splat(0xff)); }
VEXLOR_AVX2 inline __m256i Green(__m256i rgb) { return _mm256_and_si256(_mm256_srli_epi32(rgb, 8), Splat(0xff)); }
VEXLOR_AVX2 inline __m256i Red(__m256i rgb) { return _mm256_srli_epi32(rgb, 16); }
VEXLOR_AVX2 inline __m256i Max(__m256i rgb) { return _mm256_max_epi32(Red(rgb), _mm256_max_epi32(Green(rgb), Blue(rgb))); }
VEXLOR_AVX2 inline __m256i Min(__m256i rgb) { return _mm256_min_epi32(Red(rgb), _mm256_min_epi32(Green(rgb), Blue(rgb))); }
VEXLOR_AVX2 inline __m256i Pack(__m256i r, __m256i g, __m256i b) {
    return _mm256_or_si256(_mm256_or_si256(Splat(0xff000000), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}
VEXLOR_AVX2 inline void Store(std::uint32_t* out, __m256i words) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
}

// A row kernel from an op's eight-pixel step; the tail of the row by `tail`.
template <class Op, RowKernel tail>
VEXLOR_AVX2 void Row(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width) {
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) Op::Eight(bgr + 3 * x, out + x);
    if (x < width) tail(bgr + 3 * x, out + x, width - x);
}

template <class Op, RowKernel tail>
struct Kernel {
    static constexpr RowKernel kernel = Row<Op, tail>;
};

}  // namespace avx2

namespace avx512 {

// Sixteen pixels of blue, green, red bytes as words 0x00RRGGBB. The four loads
// (at bytes 0, 8, 24 and 32) stay inside the 48 bytes of the sixteen pixels;
// each 128-bit lane then holds four pixels, as the AVX2 load's lanes do.
VEXLOR_AVX512 inline __m512i LoadSixteen(const std::uint8_t* bgr) {
    const auto at = [bgr](int offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + offset)); };
    __m512i all = _mm512_castsi128_si512(at(0));
    all = _mm512_inserti32x4(all, at(8), 1);
    all = _mm512_inserti32x4(all, at(24), 2);
    all = _mm512_inserti32x4(all, at(32), 3);
    // Per lane, bytes 0-11 or 4-15 to four words; byte index 0xFF gives 0.
    const int a0 = static_cast<int>(0xFF020100), a1 = static_cast<int>(0xFF050403), a2 = static_cast<int>(0xFF080706),
              a3 = static_cast<int>(0xFF0B0A09), b0 = static_cast<int>(0xFF060504), b1 = static_cast<int>(0xFF090807),
              b2 = static_cast<int>(0xFF0C0B0A), b3 = static_cast<int>(0xFF0F0E0D);
    const __m512i toWords = _mm512_setr_epi32(a0, a1, a2, a3, b0, b1, b2, b3, a0, a1, a2, a3, b0, b1, b2, b3);
    return _mm512_shuffle_epi8(all, toWords);
}

VEXLOR_AVX512 inline __m512i Splat(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
VEXLOR_AVX512 inline __m512i Blue(__m512i rgb) { return _mm512_and_si512(rgb, Splat(0xff)); }
VEXLOR_AVX512 inline __m512i Green(__m512i rgb) { return _mm512_and_si512(_mm512_srli_epi32(rgb, 8), Splat(0xff)); }
VEXLOR_AVX512 inline __m512i Red(__m512i rgb) { return _mm512_srli_epi32(rgb, 16); }
VEXLOR_AVX512 inline __m512i Max(__m512i rgb) { return _mm512_max_epi32(Red(rgb), _mm512_max_epi32(Green(rgb), Blue(rgb))); }
VEXLOR_AVX512 inline __m512i Min(__m512i rgb) { return _mm512_min_epi32(Red(rgb), _mm512_min_epi32(Green(rgb), Blue(rgb))); }
VEXLOR_AVX512 inline __m512i Pack(__m512i r, __m512i g, __m512i b) {
    return _mm512_or_si512(_mm512_or_si512(Splat(0xff000000), _mm512_slli_epi32(r, 16)),
                           _mm512_or_si512(_mm512_slli_epi32(g, 8), b));
}
VEXLOR_AVX512 inline void Store(std::uint32_t* out, __m512i words) { _mm512_storeu_si512(out, words); }

// A row kernel from an op's sixteen-pixel step; the tail of the row by `tail`.
template <class Op, RowKernel tail>
VEXLOR_AVX512 void Row(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width) {
    std::int32_t x = 0;
    for (; x + 16 <= width; x += 16) Op::Sixteen(bgr + 3 * x, out + x);
    if (x < width) tail(bgr + 3 * x, out + x, width - x);
}

template <class Op, RowKernel tail>
struct Kernel {
    static constexpr RowKernel kernel = Row<Op, tail>;
};

}  // namespace avx512
