#pragma once

#include <cstdint>

class ReadOnlyFile;

// Where a file keeps its pixel rows. File row r starts at
// dataOffset + r * stride; bottom-up files store the image's last row first.
struct PixelRowLayout {
    std::int64_t dataOffset = 0;
    std::int64_t stride = 0;
    std::int32_t rowCount = 0;
    std::int32_t rowBytes = 0;  // bytes copied from each row; the filler is never read
    bool bottomUp = true;
    bool zeroed = false;  // `into` reads as zero already: bytes the file lacks are not written
};

// Copies every row into `into`, top image row first, `rowBytes` apart. Bytes
// that lie beyond the end of the file are zero (written as such unless
// `zeroed`). Reads in large spans rather
// than row by row. The count of pixel bytes the file lacked, or -1 when the
// system reports a read error.
std::int64_t ReadPixelRows(const ReadOnlyFile& file, const PixelRowLayout& layout, std::uint8_t* into);
