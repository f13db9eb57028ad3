// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// A pane's picture: rows of 32-bit words 0xffRRGGBB, as the window layer's
// images hold them, so the fills write the displayed memory directly.
struct PixelSurface {
    std::uint32_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t bytesPerLine = 0;

    std::uint32_t* Row(std::int32_t y) const {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(bits) + y * bytesPerLine);
    }
};

constexpr std::uint32_t PackRgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xff000000u | (r << 16) | (g << 8) | b;
}
