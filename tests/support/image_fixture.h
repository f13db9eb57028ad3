// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "document/record/image_params.h"
#include "analysis/pixel_surface.h"

// A small image held as the document holds one, and surfaces to fill from it.
struct TestImage {
    std::vector<std::uint8_t> bytes;  // blue, green, red per pixel, rows top first
    ImageParams params;

    TestImage(int width, int height) : bytes(static_cast<std::size_t>(width) * height * 3) {
        params.width = width;
        params.height = height;
        params.bytesPerPixel = 3;
        params.rowBytes = width * 3;
        params.size = static_cast<std::int32_t>(bytes.size());
        params.pixels = bytes.data();
        params.loaded = -1;
    }

    void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * params.width + x) * 3;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
};

// A surface with a margin of sentinel pixels, to catch writes outside the image.
struct TestSurface {
    static constexpr std::uint32_t kSentinel = 0x12345678;
    std::vector<std::uint32_t> words;
    PixelSurface surface;

    TestSurface(int width, int height, int margin = 0)
        : words(static_cast<std::size_t>(width + margin) * (height + margin), kSentinel) {
        surface.bits = words.data();
        surface.width = width + margin;
        surface.height = height + margin;
        surface.bytesPerLine = static_cast<std::ptrdiff_t>(width + margin) * 4;
    }

    std::uint32_t At(int x, int y) const { return surface.Row(y)[x]; }
};
