// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// PNG's five row filters (None, Sub, Up, Average, Paeth), each row's chosen
// as libpng chooses by default: the one whose filtered bytes, read as signed,
// add up to the least in absolute value (the first of equals). Every set
// below gives the same choice and bytes; they differ in speed alone. (On a
// processor with AVX-512 the AVX2 set runs: the filters are a few per cent
// of an export's time, the deflate most of it.)
//
// Rows are given unfiltered, `bytes` long, with at least kRowPad zero bytes
// before each (the pixels left of the first, which PNG takes as 0) and
// kRowTail bytes of room after it that may hold anything. `above` is the
// row above, laid out the same (all zero for a picture's first row).
inline constexpr std::size_t kRowPad = 64, kRowTail = 64;

// Writes the chosen filter's type byte, then the filtered row, to `out`
// (bytes + 1 long), and gives the filtered row's cost, the sum above.
// `pixelBytes`: 3 for RGB, 1 for grey and palette rows.
using PngRowFilter = std::uint64_t (*)(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, int pixelBytes,
                              std::uint8_t* out);

struct PngRowFilterSet {
    const char* name;  // "portable", "AVX2"
    PngRowFilter filter;
};

// Every set this processor can run, the plain one first and the fastest last.
const std::vector<PngRowFilterSet>& SupportedPngRowFilters();
