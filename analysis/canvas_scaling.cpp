// SPDX-License-Identifier: MIT
#include "canvas_scaling.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
// The source span [first, last) that falls on destination index i of n.
std::pair<int, int> Span(int i, int n, int source) {
    // Each span ends where the next begins, so shrinking skips no source index: 10 onto 4 gives
    // [0, 2), [2, 5), [5, 7), [7, 10). The product is 64-bit because two int sizes can overflow
    // int.
    const int first = static_cast<int>(std::int64_t{i} * source / n);
    const int last = static_cast<int>(std::int64_t{i + 1} * source / n);
    // When enlarging, first and last can be equal; one index is still taken, and it is in range
    // because i < n keeps first below source.
    return {first, std::max(last, first + 1)};
}
}  // namespace

void StretchAndCombine(const PixelSurface& from, const PixelSurface& to) {
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) return;
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(from.width));
    for (int y = 0; y < to.height; ++y) {
        const auto [top, bottom] = Span(y, to.height, from.height);
        // All ones is the neutral start for AND, set again for each destination row.
        std::fill(rows.begin(), rows.end(), 0xffffffffu);
        for (int sy = top; sy < bottom; ++sy) {
            const std::uint32_t* source = from.Row(sy);
            for (int x = 0; x < from.width; ++x) rows[static_cast<std::size_t>(x)] &= source[x];
        }
        std::uint32_t* out = to.Row(y);
        for (int x = 0; x < to.width; ++x) {
            const auto [left, right] = Span(x, to.width, from.width);
            std::uint32_t word = 0xffffffffu;
            for (int sx = left; sx < right; ++sx) word &= rows[static_cast<std::size_t>(sx)];
            out[x] = word;
        }
    }
}
