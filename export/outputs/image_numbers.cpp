// SPDX-License-Identifier: MIT
#include "outputs/image_numbers.h"

#include <algorithm>
#include <vector>

#include "analysis/piece_shape.h"
#include "analysis/plane_fills.h"

namespace {

// The bins of one byte of a plane, filled a piece at a time.
void AddPlaneBins(const ImageParams& image, PlaneFill fill, int shift, std::array<std::int64_t, 256>& bins) {
    const PieceShape shape = PieceShapeFor(image.width);
    std::vector<std::uint32_t> piece(static_cast<std::size_t>(shape.columns) * static_cast<std::size_t>(shape.rows));
    for (std::int32_t y = 0; y < image.height; y += shape.rows) {
        for (std::int32_t x = 0; x < image.width; x += shape.columns) {
            const ImageParams part = SubImage(image, x, y, std::min(shape.columns, image.width - x), std::min(shape.rows, image.height - y));
            fill(part, {piece.data(), part.width, part.height, static_cast<std::ptrdiff_t>(part.width) * 4});
            for (std::size_t i = 0; i < static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height); ++i) {
                ++bins[(piece[i] >> shift) & 0xff];
            }
        }
    }
}

// The hue's bins, of every pixel as the plane shows it, and of the pixels
// that have a hue at all (saturation above 0): a grey, black or white
// pixel's hue of 0 is no direction.
void AddHueBins(const ImageParams& image, HueCounts& counts) {
    const HueRowCounter count = SupportedHueRowCounters().back().count;
    // A row the file lacks reads as the image's shared black row.
    for (std::int32_t y = 0; y < image.height; ++y) count(image.Row(y), image.width, counts);
}

template <class T, std::size_t N>
void AddBins(std::array<T, N>& to, const std::array<T, N>& from) {
    for (std::size_t k = 0; k < N; ++k) to[k] += from[k];
}

}  // namespace

void ImageNumbers::Add(const ImageNumbers& band) {
    AddBins(counts.blue, band.counts.blue);
    AddBins(counts.green, band.counts.green);
    AddBins(counts.red, band.counts.red);
    AddBins(counts.brightness, band.counts.brightness);
    AddBins(hue.all, band.hue.all);
    AddBins(hue.chromatic, band.hue.chromatic);
    AddBins(saturation, band.saturation);
}

ImageNumbers CountNumbers(const ImageParams& image, std::int32_t first, std::int32_t last, bool planes) {
    ImageNumbers numbers;
    const ImageParams rows = SubImage(image, 0, first, image.width, last - first);
    numbers.counts = CountHistograms(rows);
    if (planes) {
        AddHueBins(rows, numbers.hue);
        AddPlaneBins(rows, FillSaturationPlane, 16, numbers.saturation);
    }
    return numbers;
}
