// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The one table of figures: what NAME.stats.json gives for each channel, in
// its order, and so the run table's columns. A new figure is a row here and
// its arithmetic in FiguresOf; the JSON (outputs/export_stats.cpp) and the
// table (run/run_table.cpp) read the rows.

// A channel's bins, one a value: 256 of them, or 2^bits for samples as stored.
using BinSpan = std::span<const std::int64_t>;

// Everything the rows read of one channel.
struct ChannelFigures {
    std::int64_t total = 0;       // values counted
    int low = -1, high = -1;      // -1 when none
    int mode = -1;                // the lowest of equal peaks; -1 when none
    double mean = 0, spread = 0, median = 0;
    // An angle's, over the values with a direction: how many, their mean
    // direction (none when they cancel) and their mean resultant length.
    std::int64_t directed = 0;
    std::optional<double> direction, length;
};
ChannelFigures FiguresOf(BinSpan bins);
// Adds an angle's figures from `directions`, the bins of the values that
// have a direction.
void AddDirections(ChannelFigures& figures, BinSpan directions);

struct FigureRow {
    std::string_view name;
    bool whole;  // a whole number; else four decimals
    std::optional<double> (*of)(const ChannelFigures& figures);  // none: null
};

// Every channel's figures; the samples as stored have the first five.
extern const std::array<FigureRow, 6> kChannelFigures;
inline constexpr std::size_t kStoredFigureCount = 5;
// An angle's (the hue's) besides.
extern const std::array<FigureRow, 3> kAngleFigures;

// The channels, in the JSON's and the table's order, and the one that is an angle.
inline constexpr std::string_view kChannels[] = {"blue", "green", "red", "brightness", "hue", "saturation", "value"};
inline constexpr std::string_view kAngleChannel = "hue";
// The samples as stored, for inputs deeper than 8 bits.
inline constexpr std::string_view kStoredChannels[] = {"red", "green", "blue", "grey"};

// A figure as the JSON writes it: "null", a whole number, or four decimals.
std::string FigureText(const FigureRow& row, const ChannelFigures& figures);
