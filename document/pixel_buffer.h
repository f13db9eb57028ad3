#pragma once

#include <cstdint>
#include <memory>

class DocumentUi;
struct ImageParams;

using PixelBuffer = std::unique_ptr<std::uint8_t[]>;

// Allocates `size` bytes, not cleared, into `buffer`. Returns -1 when granted;
// when refused (a negative size or no memory) shows "空きメモリ不足1", leaves
// `buffer` empty and returns 0. A size of 0 is granted.
std::int32_t AllocatePixelBuffer(std::int32_t size, PixelBuffer& buffer, DocumentUi& ui);

// Makes `buffer` the master record's pixels, with the dimensions it was read at,
// and releases the buffer held before. `loaded` is left alone.
void PublishPixelBuffer(PixelBuffer buffer, const ImageParams& dimensions);

// Releases the master record's buffer and sets `pixels` to null.
void ReleasePixelBuffer();
