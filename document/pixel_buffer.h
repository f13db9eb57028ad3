// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Gives a pixel buffer's memory back to the system.
struct PixelBufferRelease {
    std::size_t size = 0;
    void operator()(std::uint8_t* pixels) const;
};

// A block of its own, mapped from the system: it reads as zero until written,
// so bytes a short file does not supply need no clearing and cost nothing.
using PixelBuffer = std::unique_ptr<std::uint8_t[], PixelBufferRelease>;

// Allocates `size` bytes, zero until written, into `buffer`. Returns -1 when
// granted; 0, with `buffer` empty, when refused (a negative size or no
// memory). A size of 0 is granted.
[[nodiscard]] std::int32_t AllocatePixelBuffer(std::int32_t size, PixelBuffer& buffer);
