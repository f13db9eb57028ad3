// SPDX-License-Identifier: MIT
#include "hue_bins.h"

#include <cstring>

#include "color_convert.h"
#include "vector_pixels.h"

namespace {

void PortableRow(const std::uint8_t* p, std::int32_t width, HueCounts& counts) {
    for (std::int32_t x = 0; x < width; ++x, p += 3) {
        double h, s, v;
        RgbToHsv(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, h, s, v);
        const double scaled = h * 256.0 / 360.0;
        const auto bin = static_cast<std::size_t>(scaled < 255.0 ? scaled : 255.0);
        ++counts.all[bin];
        if (s > 0) ++counts.chromatic[bin];
    }
}

// The hue's bin in whole numbers, eight pixels to an AVX2 vector. With d
// the largest byte less the smallest, and, by RgbToHsv's cases (red largest
// first of ties, then green, then blue), n = g - b, b - r or r - g and an
// offset of 0, 2 or 4 sixths of a turn, the bin is the whole part of
// 256 (offset d + n) / (6 d), a turn added below 0. The doubles' rounding
// moves their quotient by far less than the 1 / 1530 that keeps a fraction
// from a whole number, so it lands in the same bin, but where the quotient
// is whole it may land below: those pixels take the doubles' steps.
// Numerator and denominator are whole floats (below 2^24), so the float
// quotient is as sure. Grey (d = 0) is bin 0, with no hue.
VEXLOR_AVX2 void Avx2Row(const std::uint8_t* p, std::int32_t width, HueCounts& counts) {
    using namespace avx2;
    // The row's bins counted apart, in two halves taken in turn (a pixel's
    // count need not wait for its neighbour's in the same bin), and the grey
    // pixels, which all fall in bin 0 and have no hue: every other pixel
    // counted here has one.
    std::uint32_t rowBins[2][256] = {};
    std::uint32_t greys = 0;
    alignas(32) std::int32_t bins[8];
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8, p += 24) {
        const __m256i rgb = LoadEight(p);
        const __m256i r = Red(rgb), g = Green(rgb), b = Blue(rgb), max = Max(rgb);
        const __m256i d = _mm256_sub_epi32(max, Min(rgb));
        const __m256i redMax = _mm256_cmpeq_epi32(r, max);
        const __m256i greenMax = _mm256_andnot_si256(redMax, _mm256_cmpeq_epi32(g, max));
        const __m256i n = _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_sub_epi32(r, g), _mm256_sub_epi32(b, r), greenMax),
                                             _mm256_sub_epi32(g, b), redMax);
        const __m256i offset = _mm256_blendv_epi8(_mm256_blendv_epi8(Splat(4), Splat(2), greenMax), _mm256_setzero_si256(), redMax);
        const __m256i den = _mm256_mullo_epi32(d, Splat(6));
        __m256i num = _mm256_slli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(offset, d), n), 8);
        num = _mm256_add_epi32(num, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), num), _mm256_slli_epi32(den, 8)));
        const __m256 numF = _mm256_cvtepi32_ps(num), denF = _mm256_cvtepi32_ps(den);
        const __m256 whole = _mm256_round_ps(_mm256_div_ps(numF, denF), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // Grey gives 0 / 0, whose NaN never compares equal, so it is never
        // taken for whole. Red largest with green and blue equal is whole
        // too, but the doubles subtract two equal quotients there: exactly 0.
        const __m256i zeroHue = _mm256_and_si256(redMax, _mm256_cmpeq_epi32(g, b));
        const unsigned exact = static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_andnot_ps(_mm256_castsi256_ps(zeroHue), _mm256_cmp_ps(_mm256_mul_ps(whole, denF), numF, _CMP_EQ_OQ))));
        const __m256i greyLanes = _mm256_cmpeq_epi32(d, _mm256_setzero_si256());
        const unsigned grey = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(greyLanes)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bins), _mm256_andnot_si256(greyLanes, _mm256_cvttps_epi32(whole)));
        greys += static_cast<std::uint32_t>(__builtin_popcount(grey));
        if (exact == 0) {
            for (unsigned k = 0; k < 8; ++k) ++rowBins[k & 1][bins[k]];
            continue;
        }
        for (unsigned k = 0; k < 8; ++k) {
            if (exact >> k & 1) {
                PortableRow(p + 3 * k, 1, counts);
            } else {
                ++rowBins[k & 1][bins[k]];
            }
        }
    }
    for (std::size_t k = 0; k < 256; ++k) {
        const std::uint32_t counted = rowBins[0][k] + rowBins[1][k];
        counts.all[k] += counted;
        counts.chromatic[k] += k == 0 ? counted - greys : counted;
    }
    PortableRow(p, width - x, counts);
}

}  // namespace

const std::vector<HueRowCounterSet>& SupportedHueRowCounters() {
    static const std::vector<HueRowCounterSet> sets = [] {
        std::vector<HueRowCounterSet> found{{"portable", PortableRow}};
        if (__builtin_cpu_supports("avx2")) found.push_back({"AVX2", Avx2Row});
        return found;
    }();
    return sets;
}
