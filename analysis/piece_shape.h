// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>

// How a picture `width` pixels wide is worked through: bands of `rows` rows,
// each in pieces `columns` wide, so that a piece stays small (64 K pixels)
// and the cost of a picture is its pixels', not its width's. The PNG writer
// paints its bands this way and the statistics count them this way.
struct PieceShape {
    std::int32_t columns;
    std::int32_t rows;
};

inline PieceShape PieceShapeFor(std::int32_t width) {
    constexpr std::int32_t kPixels = 1 << 16;
    const std::int32_t columns = std::clamp(width, 1, kPixels);
    return {columns, std::clamp(kPixels / columns, 1, 32)};
}
