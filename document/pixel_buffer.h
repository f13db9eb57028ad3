#pragma once

#include <cstdint>
#include <memory>

using PixelBuffer = std::unique_ptr<std::uint8_t[]>;

// Allocates `size` bytes, not cleared, into `buffer`. Returns -1 when granted;
// 0, with `buffer` empty, when refused (a negative size or no memory). A size
// of 0 is granted.
std::int32_t AllocatePixelBuffer(std::int32_t size, PixelBuffer& buffer);
