// SPDX-License-Identifier: MIT
#include "outputs/png_filters.h"

#include <array>
#include <cstring>

#include "analysis/vector_pixels.h"

namespace {

enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilters };

// One byte's prediction by `filter` from the bytes left (a), above (b) and
// above left (c), as PNG defines it: the reference every set keeps to.
std::uint8_t Predicted(int filter, int a, int b, int c) {
    switch (filter) {
        case kSub: return static_cast<std::uint8_t>(a);
        case kUp: return static_cast<std::uint8_t>(b);
        case kAverage: return static_cast<std::uint8_t>((a + b) >> 1);
        case kPaeth: {
            const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a, pc = (b - c + a - c) < 0 ? c - b + c - a : b - c + a - c;
            return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
        }
        default: return 0;
    }
}

// A filtered byte's cost: its value read as signed, made positive.
int Cost(std::uint8_t filtered) { return filtered < 128 ? filtered : 256 - filtered; }

using Costs = std::array<std::uint64_t, kFilters>;

// Bytes [from, bytes) one at a time: a row's last few bytes, after the vectors.
void AddCosts(const std::uint8_t* row, const std::uint8_t* above, std::size_t from, std::size_t bytes, int pixelBytes,
              Costs& costs) {
    for (std::size_t i = from; i < bytes; ++i) {
        // The bytes one pixel back lie in the pad before the first pixel.
        const int a = (row + i)[-pixelBytes], b = above[i], c = (above + i)[-pixelBytes];
        for (int f = 0; f < kFilters; ++f) costs[f] += Cost(static_cast<std::uint8_t>(row[i] - Predicted(f, a, b, c)));
    }
}

void ApplyBytes(const std::uint8_t* row, const std::uint8_t* above, std::size_t from, std::size_t bytes, int pixelBytes,
                int filter, std::uint8_t* out) {
    for (std::size_t i = from; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - Predicted(filter, (row + i)[-pixelBytes], above[i], (above + i)[-pixelBytes]));
    }
}

// The first of the filters of least cost.
int Cheapest(const Costs& costs) {
    int best = kNone;
    for (int f = 1; f < kFilters; ++f) {
        if (costs[f] < costs[best]) best = f;
    }
    return best;
}

std::uint64_t PortableFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, int pixelBytes, std::uint8_t* out) {
    Costs costs{};
    AddCosts(row, above, 0, bytes, pixelBytes, costs);
    const int best = Cheapest(costs);
    out[0] = static_cast<std::uint8_t>(best);
    ApplyBytes(row, above, 0, bytes, pixelBytes, best, out + 1);
    return costs[best];
}

// Thirty-two bytes at a time, in bytes throughout. Average without
// overflow: the rounded-up mean less the bit it rounded. Paeth from
// |p - a| = |b - c| and |p - b| = |a - c|; |p - c| is their sum when b - c
// and a - c have the same sign (saturated at 255, which keeps every
// comparison with the other two), else their difference.
VEXLOR_AVX2 inline __m256i Average(__m256i a, __m256i b) {
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}
VEXLOR_AVX2 inline __m256i AbsDiff(__m256i x, __m256i y) { return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x)); }
VEXLOR_AVX2 inline __m256i AtMost(__m256i x, __m256i y) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x); }
VEXLOR_AVX2 inline __m256i Paeth(__m256i a, __m256i b, __m256i c) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pa = AbsDiff(b, c), pb = AbsDiff(a, c);
    const __m256i same = _mm256_cmpeq_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(c, b), zero), _mm256_cmpeq_epi8(_mm256_subs_epu8(c, a), zero));
    const __m256i pc = _mm256_blendv_epi8(AbsDiff(pa, pb), _mm256_adds_epu8(pa, pb), same);
    const __m256i takeA = _mm256_and_si256(AtMost(pa, pb), AtMost(pa, pc)), takeB = AtMost(pb, pc);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, takeB), a, takeA);
}
VEXLOR_AVX2 inline __m256i Load(const std::uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
VEXLOR_AVX2 inline void Store(std::uint8_t* at, __m256i bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes); }
// The bytes read as signed, made positive, summed into four 64-bit lanes.
VEXLOR_AVX2 inline __m256i CostOf(__m256i filtered) { return _mm256_sad_epu8(_mm256_abs_epi8(filtered), _mm256_setzero_si256()); }

VEXLOR_AVX2 std::uint64_t Avx2Filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, int pixelBytes,
                                     std::uint8_t* out) {
    const std::size_t whole = bytes / 32 * 32;
    __m256i sums[kFilters];
    for (__m256i& sum : sums) sum = _mm256_setzero_si256();
    for (std::size_t i = 0; i < whole; i += 32) {
        const __m256i x = Load(row + i), a = Load(row + i - pixelBytes), b = Load(above + i), c = Load(above + i - pixelBytes);
        sums[kNone] = _mm256_add_epi64(sums[kNone], CostOf(x));
        sums[kSub] = _mm256_add_epi64(sums[kSub], CostOf(_mm256_sub_epi8(x, a)));
        sums[kUp] = _mm256_add_epi64(sums[kUp], CostOf(_mm256_sub_epi8(x, b)));
        sums[kAverage] = _mm256_add_epi64(sums[kAverage], CostOf(_mm256_sub_epi8(x, Average(a, b))));
        sums[kPaeth] = _mm256_add_epi64(sums[kPaeth], CostOf(_mm256_sub_epi8(x, Paeth(a, b, c))));
    }
    Costs costs{};
    for (int f = 0; f < kFilters; ++f) {
        alignas(32) std::uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums[f]);
        costs[f] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    AddCosts(row, above, whole, bytes, pixelBytes, costs);
    const int best = Cheapest(costs);
    out[0] = static_cast<std::uint8_t>(best);
    std::uint8_t* to = out + 1;
    // The chosen filter alone, each in a loop of its own.
    switch (best) {
        case kNone: std::memcpy(to, row, whole); break;
        case kSub:
            for (std::size_t i = 0; i < whole; i += 32) Store(to + i, _mm256_sub_epi8(Load(row + i), Load(row + i - pixelBytes)));
            break;
        case kUp:
            for (std::size_t i = 0; i < whole; i += 32) Store(to + i, _mm256_sub_epi8(Load(row + i), Load(above + i)));
            break;
        case kAverage:
            for (std::size_t i = 0; i < whole; i += 32) {
                Store(to + i, _mm256_sub_epi8(Load(row + i), Average(Load(row + i - pixelBytes), Load(above + i))));
            }
            break;
        case kPaeth:
            for (std::size_t i = 0; i < whole; i += 32) {
                Store(to + i, _mm256_sub_epi8(Load(row + i), Paeth(Load(row + i - pixelBytes), Load(above + i), Load(above + i - pixelBytes))));
            }
            break;
    }
    ApplyBytes(row, above, whole, bytes, pixelBytes, best, to);
    return costs[best];
}

}  // namespace

const std::vector<PngRowFilterSet>& SupportedPngRowFilters() {
    static const std::vector<PngRowFilterSet> sets = [] {
        std::vector<PngRowFilterSet> found{{"portable", PortableFilter}};
        if (__builtin_cpu_supports("avx2")) found.push_back({"AVX2", Avx2Filter});
        return found;
    }();
    return sets;
}
