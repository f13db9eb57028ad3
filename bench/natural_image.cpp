// SPDX-License-Identifier: MIT
#include "natural_image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/bmp_builder.h"

// Computes the picture pixel by pixel from relative positions, so its shapes scale with the size
// asked for, and writes BMP files through one row writer. That writer asks a callback for each
// row, last image row first, and reuses a single row buffer. Files of the picture copy rows from
// one cached tile instead of computing them again, and a caller's own pixels go through the same
// writer.
TestImage MakeNaturalImage(int width, int height) {
    TestImage image(width, height);
    std::uint32_t noise = 12345;
    // Converting a double outside 0 to 255 to a byte is undefined, so values are limited first.
    const auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
    for (int y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            // The unsigned product wraps at 32 bits. The sequence runs on from row to row, so a
            // pixel's grain depends on the width too.
            noise = noise * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain lies between -7.5 and 7.5 and is the
            // same for all three channels.
            const double grain = static_cast<double>(noise >> 28) - 7.5;
            // Sky above, ground below, a warm disc in between.
            const double sky = v < 0.45 ? 1.0 : 0.0;
            const double dx = u - 0.6, dy = v - 0.5;
            // The disc is 1 at its centre and fades smoothly: at a distance of 0.25 it is
            // exp(-2.5), about 0.08.
            const double disc = std::exp(-(dx * dx + dy * dy) * 40.0);
            const double r = sky * (90 + 80 * v) + (1 - sky) * (70 + 60 * std::sin(u * 9 + v * 3)) + 150 * disc;
            const double g = sky * (140 + 70 * v) + (1 - sky) * (90 + 40 * std::sin(u * 5)) + 80 * disc;
            const double b = sky * (200 + 40 * u) + (1 - sky) * (40 + 30 * v) + 20 * disc;
            image.Set(x, y, clamp(r + grain), clamp(g + grain), clamp(b + grain));
        }
    }
    return image;
}

namespace {

// Writes the headers, then each file row (bottom row first) as `fill` makes it.
template <typename Fill>
void WriteRows(const std::filesystem::path& path, int width, int height, Fill fill) {
    std::vector<std::uint8_t> headers = testbmp::MakeHeaders(testbmp::Sized(width, height));
    // Rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes, stored as 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::uint64_t fileSize = headers.size() + stride * static_cast<std::uint64_t>(height);
    // Stores the file size in header bytes 2 to 5, lowest byte first.
    for (int i = 0; i < 4; ++i) headers[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fileSize >> (8 * i));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(headers.data()), static_cast<std::streamsize>(headers.size()));
    // Starts zeroed; the fills write only width * 3 bytes, so the padding stays zero.
    std::vector<std::uint8_t> row(stride, 0);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        fill(height - 1 - fileRow, row.data());
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(stride));
    }
    // A stream's failure state sticks, so one check here also covers a failed open.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void WriteNaturalBmp(const std::filesystem::path& path, int width, int height) {
    constexpr int kTileWidth = 3840, kTileHeight = 2160;
    // Built at the first call and kept for the later ones, whatever size they ask for.
    static const TestImage tile = MakeNaturalImage(kTileWidth, kTileHeight);
    WriteRows(path, width, height, [&](int y, std::uint8_t* row) {
        // Row 2160 starts again at tile row 0. A smaller file gets the tile's top left part, not a
        // scaled picture.
        const std::uint8_t* source = tile.bytes.data() + static_cast<std::size_t>(y % kTileHeight) * kTileWidth * 3;
        for (int x = 0; x < width; x += kTileWidth) {
            // The last copy is cut to fit: a width of 5000 takes 3840 pixels, then 1160.
            const int n = std::min(kTileWidth, width - x);
            std::copy_n(source, static_cast<std::size_t>(n) * 3, row + static_cast<std::size_t>(x) * 3);
        }
    });
}

void WriteBmpOf(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& pixels) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // An exact match is required, so the row copies below stay inside the vector.
    if (pixels.size() != rowBytes * static_cast<std::size_t>(height)) throw std::invalid_argument("pixels of another size");
    WriteRows(path, width, height, [&](int y, std::uint8_t* row) {
        std::copy_n(pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes, row);
    });
}
