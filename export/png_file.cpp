// SPDX-License-Identifier: MIT
#include "png_file.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "write_all.h"

namespace {


// libpng's output, gathered into large writes.
struct Sink {
    int fd;
    std::vector<std::uint8_t> buffer;
    std::string error;

    bool Flush() {
        error = WriteAll(fd, buffer.data(), buffer.size());
        buffer.clear();
        return error.empty();
    }
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->buffer.insert(sink->buffer.end(), data, data + length);
    if (sink->buffer.size() >= (1u << 20) && !sink->Flush()) png_error(png, "write failed");
}

void FlushData(png_structp png) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (!sink->Flush()) png_error(png, "write failed");
}

void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error->empty()) *error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// One surface row as PNG row bytes; false if a pixel does not fit the layout.
bool PackRow(const std::uint32_t* pixels, std::int32_t width, const PngLayout& layout, std::uint8_t* row) {
    switch (layout.kind) {
        case PngLayout::Kind::Rgb:
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint32_t p = pixels[x];
                row[3 * x] = static_cast<std::uint8_t>(p >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(p);
            }
            return true;
        case PngLayout::Kind::Grey:
        case PngLayout::Kind::Palette: {
            // Every pixel must be the layout's entry for its byte.
            std::uint32_t mismatch = 0;
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint32_t p = pixels[x];
                const std::uint8_t k = static_cast<std::uint8_t>(p >> layout.shift);
                row[x] = k;
                mismatch |= p ^ layout.palette[k];
            }
            return mismatch == 0;
        }
    }
    return false;
}

}  // namespace

PieceShape PieceShapeFor(std::int32_t width) {
    constexpr std::int32_t kPixels = 1 << 16;
    const std::int32_t columns = std::clamp(width, 1, kPixels);
    return {columns, std::clamp(kPixels / columns, 1, 32)};
}

PngLayout PaletteLayout(std::uint32_t fixed, int shift) {
    PngLayout layout;
    layout.kind = PngLayout::Kind::Palette;
    layout.shift = shift;
    for (std::uint32_t k = 0; k < 256; ++k) layout.palette[k] = 0xff000000u | (fixed & ~(0xffu << shift)) | (k << shift);
    return layout;
}

PngLayout GreyLayout() {
    PngLayout layout;
    layout.kind = PngLayout::Kind::Grey;
    for (std::uint32_t k = 0; k < 256; ++k) layout.palette[k] = PackRgb(k, k, k);
    return layout;
}

std::string WritePngFile(int fd, std::int32_t width, std::int32_t height, const PngLayout& layout, int compression,
                         const PiecePainter& paint) {
    std::string error;
    Sink sink{fd, {}, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    if (!png) return "no memory for the PNG writer";
    png_infop info = png_create_info_struct(png);
    // Allocated before setjmp, so that a jump back never leaves them behind:
    // a piece's pixels and a band's rows as the file stores them.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (layout.kind == PngLayout::Kind::Rgb ? 3 : 1);
    std::vector<std::uint32_t> piece(static_cast<std::size_t>(PieceShapeFor(width).columns) * PieceShapeFor(width).rows);
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(PieceShapeFor(width).rows));
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (!sink.error.empty()) return sink.error;
        return error.empty() ? "the PNG writer failed" : error;
    }
    png_set_write_fn(png, &sink, WriteData, FlushData);
    // Fast by default: zlib's level 1 matching runs only (a third faster than
    // its usual matching on photographs, for files a tenth larger) and the
    // cheap Sub filter for the colour and grey rows; from level 6 on, zlib's
    // usual matching and libpng's choice of filter per row.
    png_set_compression_level(png, compression);
    const bool indexed = layout.kind == PngLayout::Kind::Palette;
    if (compression > 0 && compression < 6) png_set_compression_strategy(png, Z_RLE);
    if (compression == 0 || indexed) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    } else if (compression < 6) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    const int colourType = layout.kind == PngLayout::Kind::Rgb    ? PNG_COLOR_TYPE_RGB
                           : layout.kind == PngLayout::Kind::Grey ? PNG_COLOR_TYPE_GRAY
                                                                  : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (indexed) {
        png_color entries[256];
        for (int k = 0; k < 256; ++k) {
            const std::uint32_t c = layout.palette[static_cast<std::size_t>(k)];
            entries[k] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
        }
        png_set_PLTE(png, info, entries, 256);
    }
    png_write_info(png, info);
    const PieceShape shape = PieceShapeFor(width);
    const std::size_t pixelBytes = layout.kind == PngLayout::Kind::Rgb ? 3 : 1;
    for (std::int32_t y = 0; y < height; y += shape.rows) {
        const std::int32_t bandRows = std::min(shape.rows, height - y);
        for (std::int32_t x = 0; x < width; x += shape.columns) {
            const std::int32_t columns = std::min(shape.columns, width - x);
            const PixelSurface part{piece.data(), columns, bandRows, static_cast<std::ptrdiff_t>(columns) * 4};
            paint(x, y, part);
            for (std::int32_t r = 0; r < bandRows; ++r) {
                if (!PackRow(part.Row(r), columns, layout, rows.data() + r * rowBytes + static_cast<std::size_t>(x) * pixelBytes)) {
                    png_error(png, "a pixel does not fit the file's colour type");
                }
            }
        }
        for (std::int32_t r = 0; r < bandRows; ++r) png_write_row(png, rows.data() + r * rowBytes);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.Flush() ? std::string() : sink.error;
}
