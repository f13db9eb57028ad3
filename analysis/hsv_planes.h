// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "pixel_surface.h"
#include "row_kernels.h"

// The hue, saturation and value planes, three ways side by side: the plain
// double arithmetic that defines them, integer shortcuts equal to it for every
// byte triple, and the vector kernels built on the shortcuts. An exhaustive
// test holds each kernel set to the definitions.
namespace hsv_planes {

// The definitions, straight from RgbToHsv and HsvToRgb in double precision.
// Inputs are channel bytes; results are 0xffRRGGBB words.
std::uint32_t Hue(std::uint8_t r, std::uint8_t g, std::uint8_t b);         // HsvToRgb(H, 0.9, 0.9) as bytes
std::uint32_t Saturation(std::uint8_t r, std::uint8_t g, std::uint8_t b);  // (S, 0, 0)
std::uint32_t Value(std::uint8_t r, std::uint8_t g, std::uint8_t b);       // (V, V, V)
// The brightness histogram's bin of a pixel: its value byte.
std::uint8_t BrightnessByte(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Saturation byte indexed by max * 256 + min: it depends on nothing else.
// Three bytes of padding let vector code load a 32-bit word at any index.
const std::uint8_t* SaturationTable();

// The hue plane draws every pixel at saturation and value 0.9: its largest
// component is 229, its smallest 22, and a channel a below the maximum over a
// spread d gets floor(229.5 - 206.55 a / d) = floor(N / D) with these N, D.
constexpr std::int32_t kHueMax = 229;
constexpr std::int32_t kHueMin = 22;
constexpr std::int32_t HueNumerator(std::int32_t spread, std::int32_t below) { return 22950 * spread - 20655 * below; }
constexpr std::int32_t HueDenominator(std::int32_t spread) { return 100 * spread; }
// Where N / D is a whole number the double arithmetic may land just below it
// and so one byte lower: true for those triples.
bool HueRoundsDown(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The hue plane's word from the integer shortcut.
std::uint32_t HuePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Sets the hue, saturation and value kernels in `kernels`: plain C++, or
// those of a vector unit, which the processor must have.
void SetKernels(RowKernels& kernels, VectorUnit unit);

}  // namespace hsv_planes
