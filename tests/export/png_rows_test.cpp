// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "analysis/pixel_surface.h"
#include "export/outputs/png_rows.h"

namespace {

struct Layout {
    const char* name;
    PngLayout layout;
};

// The second argument is the bit position of the channel that varies, so the palettes cover red,
// green and blue in turn, with the other two channels fixed at 0 or at 255.
const Layout kLayouts[] = {{"rgb", PngLayout{}},
                           {"grey", GreyLayout()},
                           {"palette_red", PaletteLayout(0x000000, 16)},
                           {"palette_green", PaletteLayout(0xff00ff, 8)},
                           {"palette_blue", PaletteLayout(0xffff00, 0)}};

// A row the layout holds, its bytes changing from pixel to pixel.
std::vector<std::uint32_t> RowFor(const PngLayout& layout, std::int32_t width) {
    std::vector<std::uint32_t> row;
    for (std::int32_t x = 0; x < width; ++x) {
        // Neighbours differ by 97 or 110 modulo 256, so a shifted or repeated pixel shows. For x =
        // 5 this is 485 + 13 = 498, which masks to 242.
        const std::uint32_t k = static_cast<std::uint32_t>(x * 97 + (x >> 2) * 13) & 0xff;
        // Red and green can't be equal, as they add up to 255, so swapping them is noticed.
        row.push_back(layout.kind == PngLayout::Kind::Rgb ? PackRgb(k, 255 - k, (k * 7) & 0xff) : layout.Entry(k));
    }
    return row;
}

// Every packer gives the portable one's bytes, at widths around each vector
// step.
TEST(PngRowPackers, AllGiveThePortableBytes) {
    const auto& packers = SupportedPngRowPackers();
    for (const Layout& l : kLayouts) {
        const std::size_t pixelBytes = l.layout.kind == PngLayout::Kind::Rgb ? 3 : 1;
        for (std::int32_t width = 0; width <= 100; ++width) {
            const std::vector<std::uint32_t> pixels = RowFor(l.layout, width);
            // The extra byte past the row holds the same fill in both buffers, so a packer that
            // alone overwrites it fails the comparison.
            std::vector<std::uint8_t> expected(pixelBytes * static_cast<std::size_t>(width) + 1, 0xaa);
            ASSERT_TRUE(packers.front().pack(pixels.data(), width, l.layout, expected.data()));
            for (const PngRowPackerSet& packer : packers) {
                std::vector<std::uint8_t> bytes(expected.size(), 0xaa);
                EXPECT_TRUE(packer.pack(pixels.data(), width, l.layout, bytes.data()));
                EXPECT_EQ(bytes, expected) << packer.name << ' ' << l.name << " width " << width;
            }
        }
    }
}

// A pixel the layout cannot hold is found wherever it is in the row.
TEST(PngRowPackers, PixelOutsideTheLayoutIsFoundAnywhere) {
    // 75 is odd, so the bad pixel also lands in the leftover pixels after the last whole vector.
    constexpr std::int32_t kWidth = 75;
    for (const PngRowPackerSet& packer : SupportedPngRowPackers()) {
        for (const Layout& l : kLayouts) {
            if (l.layout.kind == PngLayout::Kind::Rgb) continue;  // RGB holds every colour
            for (std::int32_t at = 0; at < kWidth; ++at) {
                std::vector<std::uint32_t> pixels = RowFor(l.layout, kWidth);
                // Flips the lowest bit of blue when red varies, otherwise of red: 0xf20000 in
                // palette_red becomes 0xf20001. In grey it makes one channel differ from the
                // others.
                pixels[static_cast<std::size_t>(at)] ^= l.layout.shift == 16 ? 0x000001u : 0x010000u;  // a byte the layout fixes
                std::vector<std::uint8_t> bytes(kWidth);
                EXPECT_FALSE(packer.pack(pixels.data(), kWidth, l.layout, bytes.data()))
                    << packer.name << ' ' << l.name << " at " << at;
            }
        }
    }
}

}  // namespace
