#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bitmap_headers.h"
#include "image_params.h"
#include "pixel_buffer.h"

class DocumentUi;

// An image read from a file, not yet anybody's: its dimensions (the `pixels`
// of `params` address `buffer`) and the buffer itself.
struct ReadImage {
    ImageParams params;
    PixelBuffer buffer;
    std::int64_t missingBytes = 0;  // pixel bytes the file ended before; they read as zero
};

// Reads 24-bit BMP files. It keeps what the last attempted read found in the
// file's headers, also when that read failed, and touches no shared state, so
// that several readers can work at once.
class BitmapReader {
public:
    explicit BitmapReader(DocumentUi& ui) : ui_(ui) {}

    // Says whether an image of these dimensions (`pixels` still null) may be
    // read; one that may not has been reported by whoever refused it.
    using Admit = std::function<bool(const ImageParams& dimensions)>;

    // 1 when the file has been read into `image`, with the wait cursor left on
    // for the caller to end; 0 when it has not, after showing why (nothing for
    // a file that cannot be opened). `admit` sees the headers' dimensions once
    // they are checked and before anything is allocated or read.
    std::int32_t Read(const std::string& path, ReadImage& image, const Admit& admit = {});

    DocumentUi& Ui() const { return ui_; }

    BitmapFileHeader m_fileHeader;
    BitmapInfoHeader m_infoHeader;
    std::int32_t m_dataOffset = 0;  // bfOffBits
    std::int32_t m_width = 0;       // biWidth
    std::int32_t m_stride = 0;      // file row length: biWidth * 3 raised to a multiple of 4
    std::int32_t m_height = 0;      // biHeight, with its sign
    std::int32_t m_rowPixels = 0;   // pixels copied from each row
    std::int32_t m_rowCount = 0;    // |biHeight|
    std::int32_t m_rowOffset = 0;   // file offset of the last row read

private:
    std::int32_t Reject(const char* message);

    DocumentUi& ui_;
};
