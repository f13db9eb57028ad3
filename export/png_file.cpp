// SPDX-License-Identifier: MIT
#include "png_file.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "png_rows.h"
#include "work_pool.h"
#include "write_all.h"

namespace {

// A band of rows is packed, filtered and deflated as one piece of work, small
// enough that its rows are still in the core's cache when they are deflated:
// of 4 MB down to 128 KB, 256 KB was the fastest, for files 0.2 % larger than
// with 4 MB (each band starts the deflate window afresh).
constexpr std::size_t kBandBytes = std::size_t{256} << 10;

using Bytes = std::vector<std::uint8_t>;

// PNG's numbers: four bytes, the most significant first.
void PutBigEndian(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// igzip's working memory for a level.
std::uint32_t IgzipLevelBytes(int level) {
    static constexpr std::uint32_t kBytes[] = {ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
    return kBytes[level - 1];
}

// Memory that is not cleared first: every byte is written before it is read.
using Block = std::unique_ptr<std::uint8_t[]>;
Block NewBlock(std::size_t size) { return Block(new std::uint8_t[size]); }

// A band's filtered rows as raw deflate data into `out` (room for
// compressBound(size) bytes); `last` ends the stream, the others end on a
// full flush so that the bands join into one stream. The count written, or
// nothing when the compressor failed. Levels 1 to 3 are ISA-L's igzip, made
// for this: deflate at memory speed; 0 (stored) and 4 to 9 are zlib's, for
// the smallest files. `levelBuffer` is igzip's working memory for `level`.
std::optional<std::size_t> Deflate(const std::uint8_t* in, std::size_t size, int level, bool last, std::uint8_t* out,
                                   std::uint8_t* levelBuffer) {
    const std::size_t room = compressBound(static_cast<uLong>(size));
    if (level >= 1 && level <= 3) {
        isal_zstream stream;
        isal_deflate_init(&stream);
        stream.level = static_cast<std::uint32_t>(level);
        stream.level_buf = levelBuffer;
        stream.level_buf_size = IgzipLevelBytes(level);
        stream.gzip_flag = IGZIP_DEFLATE;
        stream.flush = FULL_FLUSH;
        stream.end_of_stream = last ? 1 : 0;
        stream.next_in = const_cast<std::uint8_t*>(in);
        stream.avail_in = static_cast<std::uint32_t>(size);
        stream.next_out = out;
        stream.avail_out = static_cast<std::uint32_t>(room);
        if (isal_deflate(&stream) != COMP_OK || stream.avail_in != 0 || (last && stream.internal_state.state != ZSTATE_END)) {
            return std::nullopt;
        }
        return room - stream.avail_out;
    }
    z_stream stream{};
    // Zlib's own matching at every level: its runs-only strategy made
    // photographs' planes larger than igzip's fastest level does.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = const_cast<std::uint8_t*>(in);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room);
    const int result = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    const bool whole = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
    const std::size_t written = room - stream.avail_out;
    deflateEnd(&stream);
    if (!whole) return std::nullopt;
    return written;
}

// A chunk written straight from its data: length and type, the data, the CRC.
std::string WriteChunk(int fd, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8], crc[4];
    PutBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // ISA-L's CRC-32 is zlib's (and PNG's), several times faster.
    std::uint32_t check = crc32_gzip_refl(0, head + 4, 4);
    if (size > 0) check = crc32_gzip_refl(check, data, size);
    PutBigEndian(crc, check);
    for (const auto& [part, length] : {std::pair<const std::uint8_t*, std::size_t>{head, 8}, {data, size}, {crc, 4}}) {
        if (std::string error = WriteAll(fd, part, length); !error.empty()) return error;
    }
    return {};
}

}  // namespace

PieceShape PieceShapeFor(std::int32_t width) {
    constexpr std::int32_t kPixels = 1 << 16;
    const std::int32_t columns = std::clamp(width, 1, kPixels);
    return {columns, std::clamp(kPixels / columns, 1, 32)};
}

PngLayout PaletteLayout(std::uint32_t fixed, int shift) {
    return {PngLayout::Kind::Palette, shift, 0xff000000u | (fixed & 0xffffffu & ~(0xffu << shift)), 1u << shift};
}

PngLayout GreyLayout() { return {PngLayout::Kind::Grey, 0, PackRgb(0, 0, 0), 0x010101u}; }

std::string WritePngFile(int fd, std::int32_t width, std::int32_t height, const PngLayout& layout, int compression,
                         const PiecePainter& paint, WorkPool* pool, int threads) {
    try {
        const std::size_t pixelBytes = layout.kind == PngLayout::Kind::Rgb ? 3 : 1;
        const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * pixelBytes;  // the filter byte first
        // The Sub filter: cheap, and as good as any on smooth pictures; palette
        // rows and stored files are left unfiltered.
        const bool filtered = compression > 0 && layout.kind != PngLayout::Kind::Palette;
        const PieceShape shape = PieceShapeFor(width);
        const PngRowPacker pack = SupportedPngRowPackers().back().pack;
        // Bands of whole pieces' rows, about kBandBytes of filtered rows each.
        const std::int32_t bandRows = static_cast<std::int32_t>(
            std::max<std::size_t>(1, kBandBytes / rowBytes / static_cast<std::size_t>(shape.rows)) * static_cast<std::size_t>(shape.rows));
        const std::int32_t bands = (height + bandRows - 1) / bandRows;

        static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::uint8_t header[13];
        PutBigEndian(header, static_cast<std::uint32_t>(width));
        PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
        const std::uint8_t colourType = layout.kind == PngLayout::Kind::Rgb ? 2 : layout.kind == PngLayout::Kind::Grey ? 0 : 3;
        const std::uint8_t rest[] = {8, colourType, 0, 0, 0};  // 8 bits, deflate, adaptive filters, no interlace
        std::memcpy(header + 8, rest, sizeof rest);
        // The zlib stream's header: deflate, 32 KB window, the level's hint.
        const std::uint8_t zlibHeader[2] = {0x78, static_cast<std::uint8_t>(compression <= 1 ? 0x01 : compression < 6 ? 0x5e : 0x9c)};
        if (std::string error = WriteAll(fd, kSignature, sizeof kSignature); !error.empty()) return error;
        if (std::string error = WriteChunk(fd, "IHDR", header, sizeof header); !error.empty()) return error;
        if (layout.kind == PngLayout::Kind::Palette) {
            Bytes entries;
            for (std::uint32_t k = 0; k < 256; ++k) {
                const std::uint32_t c = layout.Entry(k);
                entries.insert(entries.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
            }
            if (std::string error = WriteChunk(fd, "PLTE", entries.data(), entries.size()); !error.empty()) return error;
        }
        if (std::string error = WriteChunk(fd, "IDAT", zlibHeader, 2); !error.empty()) return error;

        // Each band: painted a piece at a time, packed and filtered, deflated,
        // its Adler-32 taken; bands run on the pool a group at a time and are
        // written in order, each slot of a group keeping its memory from one
        // band to the next, so memory stays a few bands whatever the size.
        struct Slot {
            Block rows, deflated, level;
            std::vector<std::uint32_t> piece;
            std::vector<std::uint32_t> lastOfRow;  // each piece row's last pixel, the next piece's left
            std::size_t deflatedSize = 0;
            std::uint32_t adler = 1;
            bool fits = true, deflatedWhole = true;
        };
        const std::size_t bandBytes = rowBytes * static_cast<std::size_t>(std::min(bandRows, height));
        const int group = std::max(1, std::min(pool ? std::min(threads, pool->Threads()) : 1, bands));
        std::vector<Slot> slots(static_cast<std::size_t>(group));
        for (Slot& slot : slots) {
            slot.rows = NewBlock(bandBytes);
            slot.deflated = NewBlock(compressBound(static_cast<uLong>(bandBytes)));
            if (compression >= 1 && compression <= 3) slot.level = NewBlock(IgzipLevelBytes(compression));
            slot.piece.resize(static_cast<std::size_t>(shape.columns) * static_cast<std::size_t>(shape.rows));
            slot.lastOfRow.resize(static_cast<std::size_t>(shape.rows));
        }
        uLong adler = adler32(0, nullptr, 0);
        for (std::int32_t first = 0; first < bands; first += group) {
            const std::int32_t count = std::min(group, bands - first);
            const auto work = [&](std::size_t i) {
                Slot& slot = slots[i];
                const std::int32_t top = (first + static_cast<std::int32_t>(i)) * bandRows;
                const std::int32_t rows = std::min(bandRows, height - top);
                for (std::int32_t y = 0; y < rows; y += shape.rows) {
                    const std::int32_t pieceRows = std::min(shape.rows, rows - y);
                    for (std::int32_t x = 0; x < width; x += shape.columns) {
                        const std::int32_t columns = std::min(shape.columns, width - x);
                        const PixelSurface part{slot.piece.data(), columns, pieceRows, static_cast<std::ptrdiff_t>(columns) * 4};
                        paint(x, top + y, part);
                        for (std::int32_t r = 0; r < pieceRows; ++r) {
                            std::uint8_t* row = slot.rows.get() + static_cast<std::size_t>(y + r) * rowBytes;
                            std::uint32_t& last = slot.lastOfRow[static_cast<std::size_t>(r)];
                            if (x == 0) row[0] = filtered ? 1 : 0;  // Sub, or None
                            slot.fits &= pack(part.Row(r), columns, layout, x == 0 ? 0 : last, filtered,
                                              row + 1 + static_cast<std::size_t>(x) * pixelBytes);
                            last = part.Row(r)[columns - 1];
                        }
                    }
                }
                const std::size_t size = rowBytes * static_cast<std::size_t>(rows);
                slot.adler = isal_adler32(1, slot.rows.get(), size);
                const std::optional<std::size_t> written = Deflate(slot.rows.get(), size, compression,
                                                                  first + static_cast<std::int32_t>(i) == bands - 1,
                                                                  slot.deflated.get(), slot.level.get());
                slot.deflatedWhole = written.has_value();
                slot.deflatedSize = written.value_or(0);
            };
            RunTasks(pool, static_cast<std::size_t>(count), work, group);
            for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
                const Slot& slot = slots[i];
                if (!slot.fits) return "a pixel does not fit the file's colour type";
                if (!slot.deflatedWhole) return "the compressor failed";
                const std::int32_t top = (first + static_cast<std::int32_t>(i)) * bandRows;
                adler = adler32_combine(adler, slot.adler, static_cast<z_off_t>(rowBytes * static_cast<std::size_t>(std::min(bandRows, height - top))));
                if (std::string error = WriteChunk(fd, "IDAT", slot.deflated.get(), slot.deflatedSize); !error.empty()) return error;
            }
        }
        std::uint8_t check[4];
        PutBigEndian(check, static_cast<std::uint32_t>(adler));
        if (std::string error = WriteChunk(fd, "IDAT", check, 4); !error.empty()) return error;
        return WriteChunk(fd, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}
