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

// RgbToHsv's hue, four doubles at a time (GCC's generic vectors, compiled
// for AVX2), each operation IEEE's correctly rounded one, so each lane
// gives the scalar's double. Of the three quotients RgbToHsv divides out,
// each case of the largest channel reads two (the largest's own is 0):
// only those two are divided, picked per lane. Adding the case's offset to
// the first is exact where the offset is 0. (Eight to an AVX-512 vector
// were slower: the pixels go into the lanes and their bins out one at a
// time, and 512-bit work can lower the clock.)
typedef double Doubles __attribute__((vector_size(32)));
typedef std::int64_t Longs __attribute__((vector_size(32)));
constexpr int kLanes = 4;

VEXLOR_AVX2 void Avx2Row(const std::uint8_t* p, std::int32_t width, HueCounts& counts) {
    std::int32_t x = 0;
    for (; x + kLanes <= width; x += kLanes, p += 3 * kLanes) {
        Doubles r, g, b;
        for (int k = 0; k < kLanes; ++k) {
            r[k] = kOver255[p[3 * k + 2]];
            g[k] = kOver255[p[3 * k + 1]];
            b[k] = kOver255[p[3 * k]];
        }
        const Doubles max = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const Doubles min = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const Doubles d = max - min;
        const Longs some = d != 0;
        const Doubles zero{};
        // Red largest: bd - gd; green: (rd + 2) - bd; blue: (gd + 4) - rd.
        const Longs redMax = r == max, greenMax = g == max;
        const Doubles first = redMax ? b : (greenMax ? r : g);
        const Doubles second = redMax ? g : (greenMax ? b : r);
        const Doubles offset = redMax ? zero : (greenMax ? zero + 2 : zero + 4);
        const Doubles firstShare = some ? (max - first) / d : zero, secondShare = some ? (max - second) / d : zero;
        const Doubles hue = (firstShare + offset) - secondShare;
        Doubles h = hue * 60;
        h = h < 0 ? h + 360 : h;
        Doubles scaled = h * 256.0 / 360.0;
        scaled = scaled < 255.0 ? scaled : 255.0;
        const Longs bins = __builtin_convertvector(scaled, Longs);
        for (int k = 0; k < kLanes; ++k) {
            ++counts.all[static_cast<std::size_t>(bins[k])];
            // Saturation above 0: the largest above 0 and the smallest below it.
            if (some[k]) ++counts.chromatic[static_cast<std::size_t>(bins[k])];
        }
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
