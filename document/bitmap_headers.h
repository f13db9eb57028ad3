// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

// The two headers at the start of a BMP file, kept as the bytes read; fields
// are decoded little-endian on demand.
namespace bmp_detail {
template <std::size_t N>
std::uint32_t Le(const std::array<std::uint8_t, N>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}
}  // namespace bmp_detail

struct BitmapFileHeader {
    static constexpr std::size_t kSize = 14;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint32_t bfOffBits() const { return bmp_detail::Le(bytes, 10, 4); }
};

struct BitmapInfoHeader {
    static constexpr std::size_t kSize = 40;
    std::array<std::uint8_t, kSize> bytes{};

    std::int32_t biWidth() const { return static_cast<std::int32_t>(bmp_detail::Le(bytes, 4, 4)); }
    std::int32_t biHeight() const { return static_cast<std::int32_t>(bmp_detail::Le(bytes, 8, 4)); }
    std::uint16_t biBitCount() const { return static_cast<std::uint16_t>(bmp_detail::Le(bytes, 14, 2)); }
};
