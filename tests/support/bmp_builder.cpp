// SPDX-License-Identifier: MIT
#include "bmp_builder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testbmp {
namespace {
// Builds BMP files as byte vectors, with Put laying down each header field lowest byte first.
// MakeBmp starts from what MakeHeaders returns, appends the padded rows and then patches the file
// size in. ExpectedPixels asks the same kind of pixel function for the same picture without
// headers or padding, so that a reader's output can be compared with it.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}  // namespace

Rgb Pattern(int x, int y) {
    // The casts wrap modulo 256: x = 40, y = 0 gives a red of 280 - 256 = 24.
    return {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(x * 13 + y * 29 + 5),
            static_cast<std::uint8_t>(x * y + 101)};
}

PixelFn Solid(Rgb colour) {
    return [colour](int, int) { return colour; };
}

std::vector<std::uint8_t> MakeHeaders(const BmpOptions& o) {
    // An explicit offBits changes only the declared offset; the rows still follow gapBytes.
    const std::int64_t offBits = o.offBits >= 0 ? o.offBits : 54 + std::int64_t{o.gapBytes};
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put(out, 0, 4);  // bfSize: readers must not rely on it
    Put(out, 0, 4);
    Put(out, static_cast<std::uint64_t>(offBits), 4);
    Put(out, o.infoSize, 4);
    Put(out, static_cast<std::uint32_t>(o.width), 4);
    Put(out, static_cast<std::uint32_t>(o.height), 4);
    Put(out, o.planes, 2);
    Put(out, o.bitCount, 2);
    Put(out, o.compression, 4);
    for (int i = 0; i < 5; ++i) Put(out, 0, 4);  // size of the rows, resolution, palette: unused
    out.resize(out.size() + o.gapBytes, 0x5A);
    return out;
}

std::vector<std::uint8_t> MakeBmp(const BmpOptions& o, const PixelFn& pixel) {
    std::vector<std::uint8_t> out = MakeHeaders(o);
    const int rows = std::abs(o.height);
    // Rows are padded to a multiple of 4: width 5 gives (15 + 3) / 4 * 4 = 16, one filler byte. A
    // negative width would become a huge size here.
    const std::size_t stride = (static_cast<std::size_t>(o.width) * 3 + 3) / 4 * 4;
    for (int fileRow = 0; fileRow < rows; ++fileRow) {
        // With height 2, file row 0 holds y = 1; with height -4 it holds y = 0.
        const int y = o.height > 0 ? rows - 1 - fileRow : fileRow;
        const std::size_t start = out.size();
        for (int x = 0; x < o.width; ++x) {
            const Rgb c = pixel(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
        }
        out.resize(start + stride, o.filler);
    }
    // A whole file states its size, as other programs expect; this reader never looks.
    for (int i = 0; i < 4; ++i) out[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(out.size() >> (8 * i));
    return out;
}

std::vector<std::uint8_t> ExpectedPixels(int width, int height, const PixelFn& pixel) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = pixel(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
        }
    }
    return out;
}

BmpOptions Sized(std::int32_t width, std::int32_t height, void (*tweak)(BmpOptions&)) {
    BmpOptions options;
    options.width = width;
    options.height = height;
    if (tweak) tweak(options);
    return options;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, which the write keeps, so one check
    // covers both.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testbmp
