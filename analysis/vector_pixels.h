#pragma once

// Pixels in vector registers, shared by the plane kernels. Only functions
// marked for a vector unit use these, and they run only when the processor
// has that unit.
#include <immintrin.h>

#include <cstdint>

#include "pixel_surface.h"

#define VEXLOR_AVX2 __attribute__((target("avx2")))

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

// A row kernel from an eight-pixel step; the tail of the row by `tail`.
template <class Op, void (*tail)(const std::uint8_t*, std::uint32_t*, std::int32_t)>
VEXLOR_AVX2 void Row(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width) {
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) Op::Eight(bgr + 3 * x, out + x);
    if (x < width) tail(bgr + 3 * x, out + x, width - x);
}

}  // namespace avx2
