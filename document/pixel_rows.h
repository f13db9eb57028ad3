// SPDX-License-Identifier: MIT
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

// The file rows that a file `fileLength` bytes long holds at least a byte of:
// rows 0 to the result - 1; the rest lie wholly beyond its end.
std::int32_t RowsInFile(const PixelRowLayout& layout, std::int64_t fileLength);

// Copies the rows the file holds into `into`, top image row first,
// `rowBytes` apart. Bytes of those rows that lie beyond the end of the file
// are zero (written as such unless `zeroed`); the rows wholly beyond it are
// not touched. Reads in large spans rather than row by row. The count of
// pixel bytes the file lacked, or -1 when the system reports a read error.
[[nodiscard]] std::int64_t ReadPixelRows(const ReadOnlyFile& file, const PixelRowLayout& layout, std::uint8_t* into);
