// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bitmap_headers.h"
#include "image_params.h"
#include "pixel_buffer.h"
#include "read_error.h"

// An image read from a file, not yet anybody's: its dimensions (the `pixels`
// of `params` address `buffer`) and the buffer itself.
struct DecodedImage {
    ImageParams params;
    PixelBuffer buffer;
    std::int64_t missingBytes = 0;  // pixel bytes the file ended before; they read as zero
};

// What a read gives: the image, or why there is none.
struct ReadResult {
    std::optional<DecodedImage> image;
    ReadError error = ReadError::kNone;
    // For kCannotOpen, the errno value (EISDIR for a folder, EINVAL for a pipe
    // or a device); 0 otherwise.
    int openError = 0;
    std::string notAdmitted;  // for kNotAdmitted, the caller's reason
};

// Reads 24-bit BMP files. Its members hold what the last attempted read found
// in the file's headers, also when that read failed (as the document's header
// members, which tests look at); it shows nothing and touches no shared
// state, so that several readers can work at once.
class BitmapReader {
public:
    // Says, once the headers' dimensions are checked and before anything is
    // allocated or read, why an image of this size cannot be taken (`pixels`
    // is still null); empty when it can.
    using Admit = std::function<std::string(const ImageParams& dimensions)>;

    [[nodiscard]] ReadResult Read(const std::string& path, const Admit& admit = {});

    BitmapFileHeader m_fileHeader;
    BitmapInfoHeader m_infoHeader;
    std::int32_t m_dataOffset = 0;  // bfOffBits
    std::int32_t m_width = 0;       // biWidth
    std::int32_t m_stride = 0;      // file row length: biWidth * 3 raised to a multiple of 4
    std::int32_t m_height = 0;      // biHeight, with its sign
    std::int32_t m_rowPixels = 0;   // pixels copied from each row
    std::int32_t m_rowCount = 0;    // |biHeight|
    std::int32_t m_rowOffset = 0;   // file offset of the last row read
};
