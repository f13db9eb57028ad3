// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The hue's bin of a pixel as the statistics count it: floor(H * 256 / 360)
// (at most 255), H in degrees from RgbToHsv's double arithmetic, and whether
// the pixel has a hue at all (saturation above 0). Each set below adds a
// row's pixels (blue, green, red bytes) to the bins, in the same IEEE
// doubles one at a time or several to a vector: the same bins from all.
struct HueCounts {
    std::array<std::int64_t, 256> all{};        // every pixel
    std::array<std::int64_t, 256> chromatic{};  // the pixels with a saturation above 0
};

using HueRowCounter = void (*)(const std::uint8_t* bgr, std::int32_t width, HueCounts& counts);

struct HueRowCounterSet {
    const char* name;  // "portable", "AVX2"
    HueRowCounter count;
};

// Every set this processor runs, the plain one first and the fastest last.
const std::vector<HueRowCounterSet>& SupportedHueRowCounters();
