// SPDX-License-Identifier: MIT
#include "outputs/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The value at `rank` (0-based) in the order of values.
int ValueAtRank(BinSpan bins, std::int64_t rank) {
    for (std::size_t k = 0; k < bins.size(); ++k) {
        // `rank` counts the values still to be passed: with bins {2, 3}, rank 2 drops to 0 and
        // then to -3, so the answer is 1.
        rank -= bins[k];
        if (rank < 0) return static_cast<int>(k);
    }
    return static_cast<int>(bins.size()) - 1;
}

}  // namespace

ChannelFigures FiguresOf(BinSpan bins) {
    ChannelFigures f;
    double sum = 0, squares = 0;
    int peak = 0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const std::int64_t count = bins[k];
        // The strict comparison leaves the mode at the lowest of equal peaks.
        if (count > bins[static_cast<std::size_t>(peak)]) peak = static_cast<int>(k);
        if (count == 0) continue;
        if (f.low < 0) f.low = static_cast<int>(k);
        f.high = static_cast<int>(k);
        f.total += count;
        sum += static_cast<double>(k) * static_cast<double>(count);
        squares += static_cast<double>(k) * static_cast<double>(k) * static_cast<double>(count);
    }
    // With nothing counted, the -1 markers and zero figures stand, and the divisions by the total
    // are never reached.
    if (f.total == 0) return f;
    f.mode = peak;
    const double n = static_cast<double>(f.total);
    f.mean = sum / n;
    // Rounding can take the difference slightly below zero when the values are nearly all equal;
    // unclamped, its root would be NaN.
    f.spread = std::sqrt(std::max(0.0, squares / n - f.mean * f.mean));
    // The two ranks meet for an odd total and straddle the middle for an even one: 5 values give
    // ranks 2 and 2, 4 values give 1 and 2.
    f.median = (ValueAtRank(bins, (f.total - 1) / 2) + ValueAtRank(bins, f.total / 2)) / 2.0;
    return f;
}

// Bin k stands for the angle 2πk / steps and adds a unit vector for each of its values. The mean
// direction comes out in bins, not degrees, wrapped into one turn: with 256 bins, a sum pointing
// at -π/2 is -64, which becomes 192.
void AddDirections(ChannelFigures& f, BinSpan directions) {
    const double steps = static_cast<double>(directions.size());
    double sines = 0, cosines = 0;
    for (std::size_t k = 0; k < directions.size(); ++k) {
        const auto count = static_cast<double>(directions[k]);
        f.directed += directions[k];
        sines += std::sin(2 * M_PI * static_cast<double>(k) / steps) * count;
        cosines += std::cos(2 * M_PI * static_cast<double>(k) / steps) * count;
    }
    if (f.directed == 0) return;
    f.length = std::hypot(sines, cosines) / static_cast<double>(f.directed);
    // Directions that cancel have no mean.
    if (*f.length > 1e-9) f.direction = std::fmod(std::atan2(sines, cosines) * steps / (2 * M_PI) + steps, steps);
}

// Stored samples take a prefix of this table, so a row put in before "mode" changes which figures
// they get.
const std::array<FigureRow, 6> kChannelFigures = {{
    {"min", true, [](const ChannelFigures& f) -> std::optional<double> { return f.low; }},
    {"max", true, [](const ChannelFigures& f) -> std::optional<double> { return f.high; }},
    {"mean", false, [](const ChannelFigures& f) -> std::optional<double> { return f.mean; }},
    {"std", false, [](const ChannelFigures& f) -> std::optional<double> { return f.spread; }},
    {"median", false, [](const ChannelFigures& f) -> std::optional<double> { return f.median; }},
    {"mode", true, [](const ChannelFigures& f) -> std::optional<double> { return f.mode; }},
}};

// The "achromatic" row needs both FiguresOf and AddDirections to have run on the same figures, as
// it subtracts one's count from the other's.
const std::array<FigureRow, 3> kAngleFigures = {{
    {"circular_mean", false, [](const ChannelFigures& f) { return f.direction; }},
    {"mean_resultant_length", false, [](const ChannelFigures& f) { return f.length; }},
    {"achromatic", true, [](const ChannelFigures& f) -> std::optional<double> { return static_cast<double>(f.total - f.directed); }},
}};

std::string FigureText(const FigureRow& row, const ChannelFigures& figures) {
    const std::optional<double> value = row.of(figures);
    if (!value) return "null";
    if (row.whole) return std::to_string(static_cast<std::int64_t>(*value));
    char text[40];
    std::snprintf(text, sizeof text, "%.4f", *value);
    return text;
}
