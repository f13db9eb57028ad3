// SPDX-License-Identifier: MIT
#include "inputs/input_formats.h"

#include <cstring>

#include "inputs/decoders.h"

namespace {

// Compares bytes by length, since some signatures contain NUL, and is false when the head is too
// short to hold them.
bool At(const std::uint8_t* head, std::size_t size, const char* signature, std::size_t length, std::size_t at = 0) {
    return size >= at + length && std::memcmp(head + at, signature, length) == 0;
}

// BMP first: anything no other row claims is read as BMP, so that it gets
// the BMP reader's verdict and words.
constexpr InputFormatRow kFormats[] = {
    {InputFormat::kBmp, "bmp", "BMP", [](const std::uint8_t*, std::size_t) { return true; }, nullptr},
    {InputFormat::kPng, "png", "PNG", [](const std::uint8_t* h, std::size_t n) { return At(h, n, "\x89PNG\r\n\x1a\n", 8); },
     DecodePng},
    {InputFormat::kJpeg, "jpeg", "JPEG", [](const std::uint8_t* h, std::size_t n) { return At(h, n, "\xFF\xD8\xFF", 3); },
     DecodeJpeg},
    // Classic TIFF and BigTIFF, either byte order.
    {InputFormat::kTiff, "tiff", "TIFF",
     [](const std::uint8_t* h, std::size_t n) {
         return At(h, n, "II*\0", 4) || At(h, n, "MM\0*", 4) || At(h, n, "II+\0", 4) || At(h, n, "MM\0+", 4);
     },
     DecodeTiff},
    {InputFormat::kWebp, "webp", "WebP", [](const std::uint8_t* h, std::size_t n) { return At(h, n, "RIFF", 4) && At(h, n, "WEBP", 4, 8); },
     DecodeWebp},
};

}  // namespace

std::span<const InputFormatRow> InputFormats() { return kFormats; }

const InputFormatRow& RowOf(InputFormat format) {
    for (const InputFormatRow& row : kFormats) {
        if (row.format == format) return row;
    }
    // A format without a row gets the BMP row, so callers always have a valid reference into the
    // static table.
    return kFormats[0];
}

InputFormat FormatOf(const std::uint8_t* head, std::size_t size) {
    // Runs from the last row down to row 1. Row 0 is left out because its test accepts everything;
    // BMP is the answer once the others have declined.
    for (std::size_t i = std::size(kFormats); i-- > 1;) {
        if (kFormats[i].begins(head, size)) return kFormats[i].format;
    }
    return InputFormat::kBmp;
}

// The names are string literals, so data() is NUL-terminated and stays valid for the whole run.
const char* FormatName(InputFormat format) { return RowOf(format).name.data(); }

// Joins the titles in table order, with `last` as the word before the final one: "or" with
// decodedOnly gives "PNG, JPEG, TIFF or WebP". decodedOnly skips row 0, BMP, the one row without a
// decoder function. A new row in the table appears here by itself.
std::string FormatTitles(std::string_view last, bool decodedOnly) {
    std::string titles;
    const std::size_t first = decodedOnly ? 1 : 0, count = std::size(kFormats);
    for (std::size_t i = first; i < count; ++i) {
        if (i + 1 == count) {
            titles.append(" ").append(last).append(" ");
        } else if (i > first) {
            titles.append(", ");
        }
        titles.append(kFormats[i].title);
    }
    return titles;
}
