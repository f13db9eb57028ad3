// SPDX-License-Identifier: MIT
#pragma once

#include <array>

// How a static splitter shares one axis (its width, or its height) between two
// columns (rows). Every column but the last gets its ideal size, or is hidden
// when that is below its minimum; the last takes what remains. A column other
// than the first left with less than its minimum is hidden and its room goes to
// the one before. A split bar sits between two shown columns.
struct SplitterTrack {
    int ideal = 0;
    int minimum = 0;
};

struct SplitterAxis {
    std::array<int, 2> offset{};
    std::array<int, 2> size{};  // 0: hidden
    bool barShown = false;
    int barOffset = 0;
};

SplitterAxis LayoutSplitterAxis(int room, const std::array<SplitterTrack, 2>& tracks, int barWidth);
