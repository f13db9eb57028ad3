// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "outputs/png_layout.h"

// Writes `width` surface pixels as the bytes of a PNG row of `layout` at
// `out`, unfiltered. False if a pixel does not fit the layout.
using PngRowPacker = bool (*)(const std::uint32_t* pixels, std::int32_t width, const PngLayout& layout, std::uint8_t* out);

struct PngRowPackerSet {
    const char* name;  // "portable", "AVX2"
    PngRowPacker pack;
};

// Every packer this processor can run, the plain C++ one first and the
// fastest last. All give the same bytes.
const std::vector<PngRowPackerSet>& SupportedPngRowPackers();
