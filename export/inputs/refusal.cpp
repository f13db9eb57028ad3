// SPDX-License-Identifier: MIT
#include "inputs/refusal.h"

#include <cerrno>
#include <cstring>

#include "document/messages.h"
#include "inputs/input_formats.h"

namespace {

// The plain words for each code, before the window's text is added.
std::string PlainWords(const ReadResult& result, const BitmapReader& reader) {
    switch (result.error) {
        case ReadError::kNone: return {};
        case ReadError::kCannotOpen:
            // The open reports EINVAL for what is not a regular file, and strerror's "Invalid
            // argument" would tell the user nothing.
            if (result.openError == EINVAL) return "cannot be opened: not a regular file (a pipe or a device)";
            return std::string("cannot be opened: ") + std::strerror(result.openError);
        case ReadError::kFileTooShort:
        case ReadError::kFileHeaderShortRead: return "too short for a BMP file: its 14-byte file header is not all there";
        case ReadError::kNotB:
        case ReadError::kNotM: return "not a BMP file";
        case ReadError::kInfoTooShort:
        case ReadError::kInfoHeaderShortRead:
            return "too short for a BMP file: its 40-byte information header is not all there";
        case ReadError::kBitCount:
            return std::to_string(reader.m_infoHeader.biBitCount()) + " bits per pixel; only 24-bit files are read";
        case ReadError::kOutOfMemory:
            // This code also arrives for a negative width, so the width is tested before memory is
            // blamed.
            if (reader.m_width < 0) return "the header gives a negative width, " + std::to_string(reader.m_width);
            return "not enough memory for its pixels";
        case ReadError::kImageTooLarge: {
            // Widened before the sign is dropped: a height of -2147483648 has no positive 32-bit
            // counterpart. A negative height marks a top-down BMP, so 100 x -50 is shown as 100 x
            // 50.
            const long long rows = reader.m_infoHeader.biHeight();
            return std::to_string(reader.m_width) + " x " + std::to_string(rows < 0 ? -rows : rows) +
                   " pixels is more than one image can hold (2 GB of pixels)";
        }
        case ReadError::kRowOffset: return "its pixel rows would lie beyond the first 2 GB of the file";
        case ReadError::kReadError: return "the system reported an error while reading it";
        // The admit callback's own words, from the size rules or the memory budget, passed on
        // unchanged.
        case ReadError::kNotAdmitted: return result.notAdmitted;
    }
    return {};
}

// Another format, or a BMP of another depth: what the user can do about it.
bool Convertible(ReadError error) {
    // Files whose signature FormatOf does not know are tried as BMP, so they end up here too.
    return error == ReadError::kNotB || error == ReadError::kNotM || error == ReadError::kBitCount;
}

}  // namespace

std::string RefusalReason(const ReadResult& result, const BitmapReader& reader) {
    std::string why = PlainWords(result, reader);
    // A null message leaves the brackets out.
    if (const char* window = ReadErrorMessage(result.error)) why += std::string(" (") + window + ")";
    if (Convertible(result.error)) why += "; " + ConvertHint();
    return why;
}

std::string ConvertHint() {
    // BMP is listed too, since decodedOnly stays false. TrueColor keeps ImageMagick from writing a
    // palette, and BMP3 asks for the 40-byte information header.
    return "vexlor-export reads " + FormatTitles("and") +
           "; to convert it to a 24-bit BMP: convert IN -type TrueColor BMP3:OUT.bmp (ImageMagick)";
}
