// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

// One row of `width` pixels, bytes blue, green, red, to 0xffRRGGBB words.
using RowKernel = void (*)(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width);

// The plain C++ kernel of a picture whose pixel is colour(r, g, b).
using PixelColour = std::uint32_t (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b);
template <PixelColour colour>
void PlainRow(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x, bgr += 3) out[x] = colour(bgr[2], bgr[1], bgr[0]);
}

// A kernel for each of the ten pane pictures.
struct RowKernels {
    RowKernel source, red, green, blue, hue, saturation, value, cyan, magenta, yellow;
};

// The vector units that kernels are written for.
enum class VectorUnit { None, Avx2, Avx512 };

struct RowKernelSet {
    const char* name;  // "portable", "AVX2", ...
    RowKernels kernels;
};

// Every set this processor can run, the plain C++ one first and the widest
// vector unit's last. All give the same bytes.
const std::vector<RowKernelSet>& SupportedRowKernels();
// The fastest of them, chosen once.
const RowKernels& ActiveRowKernels();
