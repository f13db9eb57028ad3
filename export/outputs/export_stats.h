// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "document/record/image_params.h"

struct ImageNumbers;
struct InputImage;

// NAME.stats.json: the image's size and, for each of seven channels, the
// smallest and largest byte, the linear mean, the standard deviation, the
// median, the mode and the 256 bins; for the hue, an angle, also the circular
// mean and the mean resultant length. The channels: blue,
// green, red and brightness as the histogram dialog counts them; saturation
// and value as the bytes their planes show; hue as floor(H * 256 / 360), with
// H in degrees from the same conversion the hue plane uses.
// `numbers` are the image's, with the hue's and saturation's bins. Then what the figures rest on, from
// `read`: the input's "format", its "bits" per sample as stored, its
// "warning" (null when none) and, for samples deeper than 8 bits, "stored":
// min, max, mean, std and median of red, green and blue (or grey) as the
// file stores them, in its own units (0-65535 for 16 bits); the figures
// above are of the 8-bit samples, rounded.
std::string StatsJson(const std::string& input, const ImageParams& image, const ImageNumbers& numbers, const InputImage& read);
