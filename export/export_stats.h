// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "image_params.h"

struct ImageHistograms;

// NAME.stats.json: the image's size and, for each of seven channels, the
// smallest and largest byte, the mean and the 256 bins. The channels: blue,
// green, red and brightness as the histogram dialog counts them; saturation
// and value as the bytes their planes show; hue as floor(H * 256 / 360), with
// H in degrees from the same conversion the hue plane uses.
// `counts` are the image's histograms.
std::string StatsJson(const std::string& input, const ImageParams& image, const ImageHistograms& counts);
