// SPDX-License-Identifier: MIT
#include "hue_bins.h"

#include <array>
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

// A byte's share of 255 as RgbToHsv divides it: IEEE division is correctly
// rounded, so the table holds the very doubles the division gives.
constexpr std::array<double, 256> kOver255 = [] {
    std::array<double, 256> shares{};
    for (int v = 0; v < 256; ++v) shares[static_cast<std::size_t>(v)] = v / 255.0;
    return shares;
}();

// RgbToHsv's hue, N doubles at a time (GCC's generic vectors, compiled into
// each set's function), each operation IEEE's correctly rounded one, so each
// lane gives the scalar's double. Of the three quotients RgbToHsv divides
// out, each case of the largest channel reads two (the largest's own is
// 0): only those two are divided, picked per lane. Adding the case's
// offset to the first is exact where the offset is 0.
template <int N>
struct Doubles;
#define VEXLOR_DOUBLES(n)                                                  \
    template <>                                                            \
    struct Doubles<n> {                                                    \
        typedef double D __attribute__((vector_size(8 * n)));             \
        typedef std::int64_t L __attribute__((vector_size(8 * n)));       \
    }
VEXLOR_DOUBLES(4);
VEXLOR_DOUBLES(8);
#undef VEXLOR_DOUBLES

template <int N>
[[gnu::always_inline]] inline void VectorRow(const std::uint8_t* p, std::int32_t width, HueCounts& counts) {
    using D = typename Doubles<N>::D;
    using L = typename Doubles<N>::L;
    std::int32_t x = 0;
    for (; x + N <= width; x += N, p += 3 * N) {
        D r, g, b;
        for (int k = 0; k < N; ++k) {
            r[k] = kOver255[p[3 * k + 2]];
            g[k] = kOver255[p[3 * k + 1]];
            b[k] = kOver255[p[3 * k]];
        }
        const D max = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const D min = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const D d = max - min;
        const L some = d != 0;
        const D zero{};
        // Red largest: bd - gd; green: (rd + 2) - bd; blue: (gd + 4) - rd.
        const L redMax = r == max, greenMax = g == max;
        const D first = redMax ? b : (greenMax ? r : g);
        const D second = redMax ? g : (greenMax ? b : r);
        const D offset = redMax ? zero : (greenMax ? zero + 2 : zero + 4);
        const D firstShare = some ? (max - first) / d : zero, secondShare = some ? (max - second) / d : zero;
        const D hue = (firstShare + offset) - secondShare;
        D h = hue * 60;
        h = h < 0 ? h + 360 : h;
        D scaled = h * 256.0 / 360.0;
        scaled = scaled < 255.0 ? scaled : 255.0;
        const L bins = __builtin_convertvector(scaled, L);
        for (int k = 0; k < N; ++k) {
            ++counts.all[static_cast<std::size_t>(bins[k])];
            // Saturation above 0: the largest above 0 and the smallest below it.
            if (some[k]) ++counts.chromatic[static_cast<std::size_t>(bins[k])];
        }
    }
    PortableRow(p, width - x, counts);
}

VEXLOR_AVX2 void Avx2Row(const std::uint8_t* p, std::int32_t width, HueCounts& counts) { VectorRow<4>(p, width, counts); }
VEXLOR_AVX512 void Avx512Row(const std::uint8_t* p, std::int32_t width, HueCounts& counts) { VectorRow<8>(p, width, counts); }

}  // namespace

const std::vector<HueRowCounterSet>& SupportedHueRowCounters() {
    static const std::vector<HueRowCounterSet> sets = [] {
        std::vector<HueRowCounterSet> found{{"portable", PortableRow}};
        if (__builtin_cpu_supports("avx2")) found.push_back({"AVX2", Avx2Row});
        if (HasAvx512()) found.push_back({"AVX-512", Avx512Row});
        return found;
    }();
    return sets;
}
