#pragma once

#include <cstdint>

// The colour of one pixel on each pane, straight from the double arithmetic of
// the conversions. This is the definition the fast row kernels must match.
// Inputs are channel bytes; results are 0xffRRGGBB words.
namespace plane_pixel {

std::uint32_t Hue(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint32_t Saturation(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint32_t Value(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The brightness histogram's bin of a pixel: its HSV value as a byte.
std::uint8_t BrightnessBin(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace plane_pixel
