// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// The loaded image's parameters. The pixel buffer holds `height` rows, top row
// first, of `rowBytes` = `width` * 3 bytes each with no filler; a pixel's bytes
// are blue, green, red.
struct ImageParams {
    std::int32_t size = 0;           // buffer length: height * width * 3
    std::int32_t rowBytes = 0;       // width * 3
    std::int32_t bytesPerPixel = 0;  // 3 once a file has been read
    std::int32_t width = 0;
    std::int32_t height = 0;         // rows, always the absolute file height
    std::uint8_t* pixels = nullptr;  // whoever made the record owns the buffer
    std::int32_t loaded = 0;         // 0, or -1 once an image has been loaded

    // Rows [firstRow, endRow) are the file's. The others are rows a short
    // file lacks: they read as black from `zeroRow`, one row of zeros that
    // they all share, so that a tiny file declaring a huge image never costs
    // memory for the rows it does not have. Read rows through Row().
    std::int32_t firstRow = 0;
    std::int32_t endRow = std::numeric_limits<std::int32_t>::max();
    const std::uint8_t* zeroRow = nullptr;

    bool IsFileRow(std::int32_t y) const { return y >= firstRow && y < endRow; }
    const std::uint8_t* Row(std::int32_t y) const {
        return IsFileRow(y) ? pixels + static_cast<long long>(y) * rowBytes : zeroRow;
    }
};

// The record of the `width` x `height` part of `image` whose top-left pixel
// is (x, y); it addresses the same buffer.
inline ImageParams SubImage(const ImageParams& image, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height) {
    ImageParams part = image;
    part.pixels += static_cast<long long>(y) * image.rowBytes + static_cast<long long>(x) * 3;
    part.width = width;
    part.height = height;
    const auto shifted = [y](std::int32_t row) {
        return static_cast<std::int32_t>(std::clamp<long long>(static_cast<long long>(row) - y, 0, std::numeric_limits<std::int32_t>::max()));
    };
    part.firstRow = shifted(image.firstRow);
    part.endRow = image.endRow == std::numeric_limits<std::int32_t>::max() ? image.endRow : shifted(image.endRow);
    return part;
}
