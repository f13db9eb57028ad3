// SPDX-License-Identifier: MIT
#include "refusal.h"

#include <cerrno>
#include <cstring>

#include "messages.h"

std::string RefusalReason(const ReadResult& result, const BitmapReader& reader) {
    if (result.rejection.empty()) {
        if (result.openError == EINVAL) return "cannot be opened: not a regular file (a pipe or a device)";
        return std::string("cannot be opened: ") + std::strerror(result.openError);
    }
    const std::string& text = result.rejection;
    const auto with = [&](const std::string& why) { return why + " (" + text + ")"; };
    if (text == messages::kFileTooShort || text == messages::kFileHeaderShortRead) {
        return with("too short for a BMP file: its 14-byte file header is not all there");
    }
    if (text == messages::kNotB || text == messages::kNotM) return with("not a BMP file");
    if (text == messages::kInfoTooShort || text == messages::kInfoHeaderShortRead) {
        return with("too short for a BMP file: its 40-byte information header is not all there");
    }
    if (text == messages::kBitCount) {
        return with(std::to_string(reader.m_infoHeader.biBitCount()) + " bits per pixel; only 24-bit files are read");
    }
    if (text == messages::kOutOfMemory) {
        if (reader.m_width < 0) return with("the header gives a negative width, " + std::to_string(reader.m_width));
        return with("not enough memory for its pixels");
    }
    if (text == messages::kImageTooLarge) {
        const long long rows = reader.m_infoHeader.biHeight();
        return with(std::to_string(reader.m_width) + " x " + std::to_string(rows < 0 ? -rows : rows) +
                    " pixels is more than one image can hold (2 GB of pixels)");
    }
    if (text == messages::kRowOffset) return with("its pixel rows would lie beyond the first 2 GB of the file");
    if (text == messages::kReadError) return with("the system reported an error while reading it");
    return text;  // the exporter's own reasons are plain words already
}
