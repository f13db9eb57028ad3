// SPDX-License-Identifier: MIT
#include "outputs/png_filters.h"

#include <array>
#include <cstring>
#include <limits>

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

// The same arithmetic N bytes at a time, in GCC's generic vectors: compiled
// into each set's function below, so that each gets its own unit's
// instructions from one text.
// (Sizes spelled out: GCC takes no vector size that depends on a template.)
template <int N>
struct Lanes;
#define VEXLOR_LANES(n)                                                    \
    template <>                                                            \
    struct Lanes<n> {                                                      \
        typedef std::uint8_t U8 __attribute__((vector_size(n)));          \
        typedef std::int8_t I8 __attribute__((vector_size(n)));           \
        typedef std::int16_t I16 __attribute__((vector_size(2 * n)));     \
        typedef std::uint16_t U16 __attribute__((vector_size(2 * n)));    \
    }
VEXLOR_LANES(16);
VEXLOR_LANES(32);
VEXLOR_LANES(64);
#undef VEXLOR_LANES

template <int N>
[[gnu::always_inline]] inline std::uint64_t FilterRowIn(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                                                        int pixelBytes, std::uint8_t* out) {
    using U8 = typename Lanes<N>::U8;
    using I8 = typename Lanes<N>::I8;
    using I16 = typename Lanes<N>::I16;
    using U16 = typename Lanes<N>::U16;
    const std::size_t whole = bytes / N * N;
    // The bytes at `i`: this row's (x), left (a), above (b), above left (c).
#define VEXLOR_LOAD(i)                                                                                          \
    U8 x, a, b, c;                                                                                              \
    std::memcpy(&x, row + (i), N);                                                                              \
    std::memcpy(&a, row + (i) - pixelBytes, N);                                                                 \
    std::memcpy(&b, above + (i), N);                                                                            \
    std::memcpy(&c, above + (i) - pixelBytes, N)
    // Average without overflow: the bits both have, and half those one has.
#define VEXLOR_AVERAGE (a & b) + ((a ^ b) >> 1)
    // Paeth into `paeth`, in 16 bits: |p - a| = |b - c|, |p - b| = |a - c|,
    // |p - c| = |b - c + a - c|.
#define VEXLOR_PAETH(paeth)                                                                                     \
    U8 paeth;                                                                                                   \
    {                                                                                                           \
        const I16 wa = __builtin_convertvector(a, I16), wb = __builtin_convertvector(b, I16),                   \
                  wc = __builtin_convertvector(c, I16);                                                         \
        const I16 bc = wb - wc, ac = wa - wc, abc = bc + ac;                                                    \
        const I16 pa = bc < 0 ? -bc : bc, pb = ac < 0 ? -ac : ac, pc = abc < 0 ? -abc : abc;                    \
        paeth = __builtin_convertvector(((pa <= pb) & (pa <= pc)) ? wa : ((pb <= pc) ? wb : wc), U8);           \
    }
    // A filtered byte's cost, added: read as signed, made positive (-128 gives 128).
#define VEXLOR_ADD_COST(filter, filtered)                                                                       \
    {                                                                                                           \
        const U8 bytes = (filtered);                                                                            \
        I8 s;                                                                                                   \
        std::memcpy(&s, &bytes, N);                                                                             \
        const I8 positive = s < 0 ? -s : s;                                                                     \
        U8 sum;                                                                                                 \
        std::memcpy(&sum, &positive, N);                                                                        \
        sums[filter] += __builtin_convertvector(sum, U16);                                                      \
    }

    // Each lane's sums in 16 bits (at most 128 a step), emptied into the
    // costs before they can overflow.
    Costs costs{};
    U16 sums[kFilters] = {};
    int steps = 0;
    const auto empty = [&] {
        for (int f = 0; f < kFilters; ++f) {
            for (int k = 0; k < N; ++k) costs[f] += sums[f][k];
            sums[f] = U16{};
        }
        steps = 0;
    };
    for (std::size_t i = 0; i < whole; i += N) {
        VEXLOR_LOAD(i);
        const U8 average = VEXLOR_AVERAGE;
        VEXLOR_PAETH(paeth);
        VEXLOR_ADD_COST(kNone, x);
        VEXLOR_ADD_COST(kSub, x - a);
        VEXLOR_ADD_COST(kUp, x - b);
        VEXLOR_ADD_COST(kAverage, x - average);
        VEXLOR_ADD_COST(kPaeth, x - paeth);
        if (++steps == 511) empty();
    }
    empty();
    AddCosts(row, above, whole, bytes, pixelBytes, costs);
    int best = kNone;
    for (int f = 1; f < kFilters; ++f) {
        if (costs[f] < costs[best]) best = f;
    }

    out[0] = static_cast<std::uint8_t>(best);
    std::uint8_t* to = out + 1;
    // The chosen filter alone, its loop apart from the others'.
#define VEXLOR_APPLY(...)                                                                                       \
    for (std::size_t i = 0; i < whole; i += N) {                                                                \
        VEXLOR_LOAD(i);                                                                                         \
        __VA_ARGS__;                                                                                            \
        std::memcpy(to + i, &filtered, N);                                                                      \
    }
    switch (best) {
        case kNone: std::memcpy(to, row, whole); break;
        case kSub: VEXLOR_APPLY(const U8 filtered = x - a) break;
        case kUp: VEXLOR_APPLY(const U8 filtered = x - b) break;
        case kAverage: VEXLOR_APPLY(const U8 filtered = x - (VEXLOR_AVERAGE)) break;
        case kPaeth: VEXLOR_APPLY(VEXLOR_PAETH(paeth) const U8 filtered = x - paeth) break;
    }
#undef VEXLOR_LOAD
#undef VEXLOR_AVERAGE
#undef VEXLOR_PAETH
#undef VEXLOR_ADD_COST
#undef VEXLOR_APPLY
    ApplyBytes(row, above, whole, bytes, pixelBytes, best, to);
    return costs[best];
}

std::uint64_t PortableFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, int pixelBytes, std::uint8_t* out) {
    return FilterRowIn<16>(row, above, bytes, pixelBytes, out);
}
VEXLOR_AVX2 std::uint64_t Avx2Filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, int pixelBytes, std::uint8_t* out) {
    return FilterRowIn<32>(row, above, bytes, pixelBytes, out);
}
VEXLOR_AVX512 std::uint64_t Avx512Filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, int pixelBytes,
                                std::uint8_t* out) {
    return FilterRowIn<64>(row, above, bytes, pixelBytes, out);
}

}  // namespace

const std::vector<PngRowFilterSet>& SupportedPngRowFilters() {
    static const std::vector<PngRowFilterSet> sets = [] {
        std::vector<PngRowFilterSet> found{{"portable", PortableFilter}};
        if (__builtin_cpu_supports("avx2")) found.push_back({"AVX2", Avx2Filter});
        if (HasAvx512()) found.push_back({"AVX-512", Avx512Filter});
        return found;
    }();
    return sets;
}
