// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "pixel_surface.h"
#include "row_kernels.h"

// The source image and the RGB and CMY planes: each pane pixel is the
// image's own word with channels kept, cleared or set to 255.
namespace channel_planes {

constexpr std::uint32_t Source(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return PackRgb(r, g, b); }
constexpr std::uint32_t Red(std::uint8_t r, std::uint8_t, std::uint8_t) { return PackRgb(r, 0, 0); }
constexpr std::uint32_t Green(std::uint8_t, std::uint8_t g, std::uint8_t) { return PackRgb(0, g, 0); }
constexpr std::uint32_t Blue(std::uint8_t, std::uint8_t, std::uint8_t b) { return PackRgb(0, 0, b); }
constexpr std::uint32_t Cyan(std::uint8_t r, std::uint8_t, std::uint8_t) { return PackRgb(r, 255, 255); }
constexpr std::uint32_t Magenta(std::uint8_t, std::uint8_t g, std::uint8_t) { return PackRgb(255, g, 255); }
constexpr std::uint32_t Yellow(std::uint8_t, std::uint8_t, std::uint8_t b) { return PackRgb(255, 255, b); }

// Sets the seven kernels of these pictures in `kernels`: plain C++, or those
// of a vector unit, which the processor must have.
void SetKernels(RowKernels& kernels, VectorUnit unit);

}  // namespace channel_planes
