// SPDX-License-Identifier: MIT
#include "png_file.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "work_pool.h"
#include "write_all.h"

namespace {

// A band of rows is filtered and deflated as one piece of work; a picture
// smaller than two bands is one band.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

using Bytes = std::vector<std::uint8_t>;

void PutBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: length, type, data, CRC-32 of type and data.
void PutChunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t size) {
    PutBigEndian(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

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

// The Sub filter, in place from the row's end: each byte less the one a
// pixel before it. Cheap and as good as any on smooth pictures; palette
// rows and stored files are left unfiltered.
void SubFilter(std::uint8_t* row, std::size_t size, std::size_t pixelBytes) {
    for (std::size_t i = size; i-- > pixelBytes;) row[i] = static_cast<std::uint8_t>(row[i] - row[i - pixelBytes]);
}

// A band's filtered rows as raw deflate data; `last` ends the stream, the
// others end on a full flush so that the bands join into one stream.
// Levels 1 to 3 are ISA-L's igzip, made for this: deflate at memory speed;
// 0 (stored) and 4 to 9 are zlib's, for the smallest files.
bool Deflate(const Bytes& in, int level, bool last, Bytes& out) {
    out.resize(compressBound(static_cast<uLong>(in.size())) + 64);
    if (level >= 1 && level <= 3) {
        static constexpr std::uint32_t kLevelBuffers[] = {ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
        const std::uint32_t levelBytes = kLevelBuffers[level - 1];
        const auto levelBuffer = std::make_unique<std::uint8_t[]>(levelBytes);
        isal_zstream stream;
        isal_deflate_init(&stream);
        stream.level = static_cast<std::uint32_t>(level);
        stream.level_buf = levelBuffer.get();
        stream.level_buf_size = levelBytes;
        stream.gzip_flag = IGZIP_DEFLATE;
        stream.flush = FULL_FLUSH;
        stream.end_of_stream = last ? 1 : 0;
        stream.next_in = const_cast<std::uint8_t*>(in.data());
        stream.avail_in = static_cast<std::uint32_t>(in.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_deflate(&stream) != COMP_OK || stream.avail_in != 0 ||
            (last && stream.internal_state.state != ZSTATE_END)) {
            return false;
        }
        out.resize(out.size() - stream.avail_out);
        return true;
    }
    z_stream stream{};
    // Zlib's matching of runs only up to level 5: a third faster on
    // photographs, for files a tenth larger; its usual matching from 6 on.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, level > 0 && level < 6 ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) return false;
    stream.next_in = const_cast<std::uint8_t*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    const bool whole = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return whole;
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
                         const PiecePainter& paint, WorkPool* pool, int threads) {
    try {
        const std::size_t pixelBytes = layout.kind == PngLayout::Kind::Rgb ? 3 : 1;
        const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * pixelBytes;  // the filter byte first
        const bool filtered = compression > 0 && layout.kind != PngLayout::Kind::Palette;
        const PieceShape shape = PieceShapeFor(width);
        // Bands of whole pieces' rows, about kBandBytes of filtered rows each.
        const std::int32_t bandRows = static_cast<std::int32_t>(
            std::max<std::size_t>(1, kBandBytes / rowBytes / static_cast<std::size_t>(shape.rows)) * static_cast<std::size_t>(shape.rows));
        const std::int32_t bands = (height + bandRows - 1) / bandRows;

        Bytes head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        Bytes header;
        PutBigEndian(header, static_cast<std::uint32_t>(width));
        PutBigEndian(header, static_cast<std::uint32_t>(height));
        const std::uint8_t colourType = layout.kind == PngLayout::Kind::Rgb ? 2 : layout.kind == PngLayout::Kind::Grey ? 0 : 3;
        header.insert(header.end(), {8, colourType, 0, 0, 0});  // 8 bits, deflate, adaptive filters, no interlace
        PutChunk(head, "IHDR", header.data(), header.size());
        if (layout.kind == PngLayout::Kind::Palette) {
            Bytes entries;
            for (const std::uint32_t c : layout.palette) {
                entries.insert(entries.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
            }
            PutChunk(head, "PLTE", entries.data(), entries.size());
        }
        // The zlib stream's header: deflate, 32 KB window, the level's hint.
        const std::uint8_t zlibHeader[2] = {0x78, static_cast<std::uint8_t>(compression <= 1 ? 0x01 : compression < 6 ? 0x5e : 0x9c)};
        Bytes idat(zlibHeader, zlibHeader + 2);
        PutChunk(head, "IDAT", idat.data(), idat.size());
        if (std::string error = WriteAll(fd, head.data(), head.size()); !error.empty()) return error;

        // Each band: painted a piece at a time, packed and filtered, deflated,
        // its Adler-32 taken; bands run on the pool a group at a time and are
        // written in order, so memory stays a few bands whatever the size.
        struct Band {
            Bytes deflated;
            uLong adler = 1;
            bool fits = true, deflatedWhole = true;
        };
        const int group = std::max(1, pool ? std::min(threads, pool->Threads()) : 1);
        uLong adler = adler32(0, nullptr, 0);
        for (std::int32_t first = 0; first < bands; first += group) {
            const std::int32_t count = std::min(group, bands - first);
            std::vector<Band> done(static_cast<std::size_t>(count));
            const auto work = [&](std::size_t i) {
                Band& band = done[i];
                const std::int32_t top = (first + static_cast<std::int32_t>(i)) * bandRows;
                const std::int32_t rows = std::min(bandRows, height - top);
                Bytes filteredRows(rowBytes * static_cast<std::size_t>(rows));
                std::vector<std::uint32_t> piece(static_cast<std::size_t>(shape.columns) * static_cast<std::size_t>(shape.rows));
                for (std::int32_t y = 0; y < rows; y += shape.rows) {
                    const std::int32_t pieceRows = std::min(shape.rows, rows - y);
                    for (std::int32_t x = 0; x < width; x += shape.columns) {
                        const std::int32_t columns = std::min(shape.columns, width - x);
                        const PixelSurface part{piece.data(), columns, pieceRows, static_cast<std::ptrdiff_t>(columns) * 4};
                        paint(x, top + y, part);
                        for (std::int32_t r = 0; r < pieceRows; ++r) {
                            std::uint8_t* row = filteredRows.data() + static_cast<std::size_t>(y + r) * rowBytes;
                            band.fits &= PackRow(part.Row(r), columns, layout, row + 1 + static_cast<std::size_t>(x) * pixelBytes);
                        }
                    }
                }
                for (std::int32_t r = 0; r < rows; ++r) {
                    std::uint8_t* row = filteredRows.data() + static_cast<std::size_t>(r) * rowBytes;
                    row[0] = filtered ? 1 : 0;  // Sub, or None
                    if (filtered) SubFilter(row + 1, rowBytes - 1, pixelBytes);
                }
                band.adler = isal_adler32(1, filteredRows.data(), filteredRows.size());
                band.deflatedWhole = Deflate(filteredRows, compression, first + static_cast<std::int32_t>(i) == bands - 1, band.deflated);
            };
            if (pool) {
                pool->Run(static_cast<std::size_t>(count), work, group);
            } else {
                for (std::size_t i = 0; i < done.size(); ++i) work(i);
            }
            Bytes chunks;
            for (std::size_t i = 0; i < done.size(); ++i) {
                if (!done[i].fits) return "a pixel does not fit the file's colour type";
                if (!done[i].deflatedWhole) return "the compressor failed";
                const std::int32_t top = (first + static_cast<std::int32_t>(i)) * bandRows;
                adler = adler32_combine(adler, done[i].adler, static_cast<z_off_t>(rowBytes * static_cast<std::size_t>(std::min(bandRows, height - top))));
                PutChunk(chunks, "IDAT", done[i].deflated.data(), done[i].deflated.size());
            }
            if (std::string error = WriteAll(fd, chunks.data(), chunks.size()); !error.empty()) return error;
        }
        Bytes tail, check;
        PutBigEndian(check, static_cast<std::uint32_t>(adler));
        PutChunk(tail, "IDAT", check.data(), check.size());
        PutChunk(tail, "IEND", nullptr, 0);
        return WriteAll(fd, tail.data(), tail.size());
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}
