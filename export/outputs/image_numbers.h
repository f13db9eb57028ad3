// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "analysis/histograms.h"
#include "analysis/hue_bins.h"
#include "document/record/image_params.h"

// What the number outputs (the histogram plot and table, the statistics) are
// made from, counted a band of rows at a time and added up: the four
// histograms, and for the statistics the hue's bins and the saturation
// plane's.
struct ImageNumbers {
    ImageHistograms counts;
    HueCounts hue;
    std::array<std::int64_t, 256> saturation{};

    void Add(const ImageNumbers& band);
};

// Which of them an output needs.
struct NumbersNeeded {
    bool counts = false;  // the four histograms
    bool planes = false;  // and the hue's and the saturation's bins
};

// The numbers of rows [first, last) of `image`; the hue's and the
// saturation's bins only when `planes`.
ImageNumbers CountNumbers(const ImageParams& image, std::int32_t first, std::int32_t last, bool planes);
