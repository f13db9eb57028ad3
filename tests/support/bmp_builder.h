// SPDX-License-Identifier: MIT
#pragma once

// Builds BMP files in memory for tests, benchmarks and fuzz seeds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testbmp {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

using PixelFn = std::function<Rgb(int x, int y)>;  // y counts from the top

struct BmpOptions {
    std::int32_t width = 5;
    std::int32_t height = 2;  // negative: rows stored top row first
    std::uint16_t bitCount = 24;
    std::uint16_t planes = 1;
    std::uint32_t compression = 0;
    std::uint32_t infoSize = 40;
    std::uint32_t gapBytes = 0;    // bytes between the 54 header bytes and the rows
    std::int64_t offBits = -1;     // -1: 54 + gapBytes
    std::uint8_t filler = 0xEE;    // row padding, which a reader must never copy
};

// Options for a width x height file, the rest as above; `tweak` may change more.
BmpOptions Sized(std::int32_t width, std::int32_t height, void (*tweak)(BmpOptions&) = nullptr);

// A varied, deterministic colour for each position.
Rgb Pattern(int x, int y);
// One colour everywhere.
PixelFn Solid(Rgb colour);

// The 54 header bytes and the gap, without rows.
std::vector<std::uint8_t> MakeHeaders(const BmpOptions& options);
// A whole file: headers, gap and rows of `pixel`.
std::vector<std::uint8_t> MakeBmp(const BmpOptions& options, const PixelFn& pixel = Pattern);
// What the reader's buffer should hold: rows top first, blue, green, red, no filler.
std::vector<std::uint8_t> ExpectedPixels(int width, int height, const PixelFn& pixel = Pattern);

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace testbmp
