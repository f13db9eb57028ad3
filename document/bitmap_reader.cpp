// SPDX-License-Identifier: MIT
#include "bitmap_reader.h"

#include <limits>

#include "pixel_rows.h"
#include "read_only_file.h"

namespace {
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kBytesPerPixel = 3;

// biWidth * 3 raised to a multiple of 4, truncating toward zero as the format's
// writers do; 64-bit so that no width overflows.
std::int64_t FileRowLength(std::int32_t width) {
    const std::int64_t bytes = std::int64_t{width} * kBytesPerPixel;
    return bytes % 4 == 0 ? bytes : bytes / 4 * 4 + 4;
}

ReadResult Refused(ReadError error) {
    ReadResult result;
    result.error = error;
    return result;
}
}  // namespace

ReadResult BitmapReader::Read(const std::string& path, const Admit& admit) {
    ReadOnlyFile file;
    if (const int error = file.Open(path); error != 0) {
        ReadResult unopened = Refused(ReadError::kCannotOpen);
        unopened.openError = error;
        return unopened;
    }

    const std::int64_t length = file.Length();
    if (length < static_cast<std::int64_t>(BitmapFileHeader::kSize)) return Refused(ReadError::kFileTooShort);
    m_fileHeader = {};
    const std::int64_t gotFile = file.ReadAt(0, m_fileHeader.bytes.data(), BitmapFileHeader::kSize);
    if (gotFile != static_cast<std::int64_t>(BitmapFileHeader::kSize)) return Refused(ReadError::kFileHeaderShortRead);
    const std::int64_t remaining = length - gotFile;
    if (m_fileHeader.bytes[0] != 0x42) return Refused(ReadError::kNotB);
    if (m_fileHeader.bytes[1] != 0x4D) return Refused(ReadError::kNotM);
    m_dataOffset = static_cast<std::int32_t>(m_fileHeader.bfOffBits());

    if (remaining < static_cast<std::int64_t>(BitmapInfoHeader::kSize)) return Refused(ReadError::kInfoTooShort);
    m_infoHeader = {};
    const std::int64_t gotInfo = file.ReadAt(gotFile, m_infoHeader.bytes.data(), BitmapInfoHeader::kSize);
    if (gotInfo != static_cast<std::int64_t>(BitmapInfoHeader::kSize)) return Refused(ReadError::kInfoHeaderShortRead);
    if (m_infoHeader.biBitCount() != 24) return Refused(ReadError::kBitCount);

    const std::int32_t width = m_infoHeader.biWidth();
    const std::int32_t signedHeight = m_infoHeader.biHeight();
    const std::int64_t stride = FileRowLength(width);
    const std::int64_t rowCount = signedHeight < 0 ? -std::int64_t{signedHeight} : signedHeight;
    // Near 2^31 rows of 2^31 pixels the product leaves 64 bits; it is then
    // only too large, or negative for a negative width.
    std::int64_t size = 0;
    if (__builtin_mul_overflow(rowCount, std::int64_t{width} * kBytesPerPixel, &size)) {
        size = width < 0 ? -1 : std::numeric_limits<std::int64_t>::max();
    }
    m_width = width;
    m_rowPixels = width;
    m_stride = static_cast<std::int32_t>(stride);
    m_height = signedHeight;
    m_rowCount = static_cast<std::int32_t>(rowCount);

    // Validate, then allocate: the buffer length and every row's file offset
    // must fit 32 bits. A negative length is left to the allocation to refuse.
    if (size > kInt32Max || rowCount > kInt32Max || std::int64_t{width} * kBytesPerPixel > kInt32Max) {
        return Refused(ReadError::kImageTooLarge);
    }
    // Only for a size that fits: then no product here leaves 64 bits.
    const bool hasRows = size >= 0 && rowCount > 0;
    const std::int64_t lastRowOffset = hasRows ? m_dataOffset + (rowCount - 1) * stride : 0;
    if (hasRows && (m_dataOffset < 0 || lastRowOffset > kInt32Max)) return Refused(ReadError::kRowOffset);

    DecodedImage image;
    ImageParams& read = image.params;
    read.bytesPerPixel = kBytesPerPixel;
    read.width = width;
    read.height = m_rowCount;
    read.rowBytes = static_cast<std::int32_t>(std::int64_t{width} * kBytesPerPixel);
    read.size = size < 0 ? -1 : static_cast<std::int32_t>(size);
    if (admit) {
        if (std::string why = admit(read); !why.empty()) {
            ReadResult refused = Refused(ReadError::kNotAdmitted);
            refused.notAdmitted = std::move(why);
            return refused;
        }
    }
    if (AllocatePixelBuffer(read.size, image.buffer) != -1) return Refused(ReadError::kOutOfMemory);

    PixelRowLayout layout;
    layout.dataOffset = m_dataOffset;
    layout.stride = stride;
    layout.rowCount = m_rowCount;
    layout.rowBytes = read.rowBytes;
    layout.bottomUp = signedHeight > 0;
    layout.zeroed = true;  // a fresh buffer reads as zero
    image.missingBytes = ReadPixelRows(file, layout, image.buffer.get());
    if (image.missingBytes < 0) return Refused(ReadError::kReadError);
    // The last row read: the file's first row for bottom-up files, its last for top-down ones.
    if (rowCount > 0) m_rowOffset = static_cast<std::int32_t>(layout.bottomUp ? m_dataOffset : lastRowOffset);
    read.pixels = image.buffer.get();
    // The rows beyond the file's end were never written: they stay out of
    // memory, and one of them serves as every such row's zeros.
    const std::int32_t fileRows = RowsInFile(layout, file.Length());
    if (fileRows < m_rowCount) {
        read.firstRow = layout.bottomUp ? m_rowCount - fileRows : 0;
        read.endRow = layout.bottomUp ? m_rowCount : fileRows;
        read.zeroRow = read.pixels + static_cast<std::int64_t>(layout.bottomUp ? 0 : m_rowCount - 1) * read.rowBytes;
    }
    ReadResult result;
    result.image = std::move(image);
    return result;
}
