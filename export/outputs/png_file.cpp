// SPDX-License-Identifier: MIT
#include "outputs/png_file.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "analysis/piece_shape.h"
#include "outputs/png_filters.h"
#include "outputs/png_rows.h"
#include "analysis/work_pool.h"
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

// How the rows are compressed, chosen once from the --compression level:
// 1 to 3 are ISA-L's igzip, made for this (deflate at memory speed); 0
// (stored) and 4 to 9 are zlib's, for the smallest files. From 2 on each
// band is also given to zlib's run-length coding, and the smaller kept: its
// blocks' own codes, every few thousand symbols, can beat igzip's, in a few
// times igzip's time.
struct Compressor {
    bool igzip = false;
    int level = 1;
    bool runLengthToo = false;
    bool filters = true;            // each row's filter chosen (stored files: none)
    // The deflate buffer's room, in compressBound's of the band: a second
    // deflate of every band goes behind the first.
    int deflateRooms = 1;
    std::uint8_t zlibFlags = 0x01;  // the zlib header's second byte: the level's hint
    std::uint32_t igzipBytes = 0;   // igzip's working memory for the level
};

Compressor CompressorFor(int compression) {
    static constexpr std::uint32_t kIgzipBytes[] = {ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
    Compressor c;
    c.level = compression;
    c.igzip = compression >= 1 && compression <= 3;
    c.runLengthToo = compression >= 2;
    c.deflateRooms = c.runLengthToo ? 2 : 1;
    c.filters = compression > 0;
    c.zlibFlags = compression <= 1 ? 0x01 : compression < 6 ? 0x5e : 0x9c;
    if (c.igzip) c.igzipBytes = kIgzipBytes[compression - 1];
    return c;
}

// Memory that is not cleared first: every byte is written before it is read.
using Block = std::unique_ptr<std::uint8_t[]>;
Block NewBlock(std::size_t size) { return Block(new std::uint8_t[size]); }

// A band's filtered rows as raw deflate data into `out` (room for
// compressBound(size) bytes); `last` ends the stream, the others end on a
// full flush so that the bands join into one stream. The count written, or
// nothing when the compressor failed. `levelBuffer`: igzip's working memory;
// `historyBits`: how far back it looks for matches, 2^bits bytes.
std::optional<std::size_t> DeflateIgzip(const Compressor& c, const std::uint8_t* in, std::size_t size, bool last,
                                        std::uint8_t* out, std::uint8_t* levelBuffer, int historyBits) {
    const std::size_t room = compressBound(static_cast<uLong>(size));
    isal_zstream stream;
    isal_deflate_init(&stream);
    stream.level = static_cast<std::uint32_t>(c.level);
    stream.level_buf = levelBuffer;
    stream.level_buf_size = c.igzipBytes;
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.hist_bits = static_cast<std::uint16_t>(historyBits);
    stream.flush = FULL_FLUSH;
    stream.end_of_stream = last ? 1 : 0;
    stream.next_in = const_cast<std::uint8_t*>(in);
    stream.avail_in = static_cast<std::uint32_t>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<std::uint32_t>(room);
    // Debian's igzip (2.30) hashes a new stream's third byte, at levels 1
    // and 2, from a register that still holds the stream's address, so the
    // bytes depended on the thread and the run. The first bytes in a call of
    // their own, ended by a sync flush, keep every stream off that path.
    constexpr std::size_t kHead = 16;
    if (size > kHead) {
        stream.flush = SYNC_FLUSH;
        stream.end_of_stream = 0;
        stream.avail_in = kHead;
        if (isal_deflate(&stream) != COMP_OK || stream.avail_in != 0) return std::nullopt;
        stream.flush = FULL_FLUSH;
        stream.end_of_stream = last ? 1 : 0;
        stream.avail_in = static_cast<std::uint32_t>(size - kHead);
    }
    if (isal_deflate(&stream) != COMP_OK || stream.avail_in != 0 || (last && stream.internal_state.state != ZSTATE_END)) {
        return std::nullopt;
    }
    return room - stream.avail_out;
}

// Zlib's deflate into `out`, which has room for `room` bytes (nothing when
// the stream does not fit). Filtered rows take its strategy for them: a
// match must be longer than a few bytes to beat their literals' codes.
std::optional<std::size_t> DeflateZlib(int level, const std::uint8_t* in, std::size_t size, bool last, std::uint8_t* out,
                                       std::size_t room, int strategy = Z_FILTERED) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<std::uint8_t*>(in);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room);
    const int result = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    const bool whole = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0 && stream.avail_out > 0;
    const std::size_t written = room - stream.avail_out;
    deflateEnd(&stream);
    if (!whole) return std::nullopt;
    return written;
}

// A chunk written straight from its data: length and type, the data, the CRC.
Outcome<> WriteChunk(int fd, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8], crc[4];
    PutBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // ISA-L's CRC-32 is zlib's (and PNG's), several times faster.
    std::uint32_t check = crc32_gzip_refl(0, head + 4, 4);
    if (size > 0) check = crc32_gzip_refl(check, data, size);
    PutBigEndian(crc, check);
    for (const auto& [part, length] : {std::pair<const std::uint8_t*, std::size_t>{head, 8}, {data, size}, {crc, 4}}) {
        if (Outcome<> done = WriteAll(fd, part, length); !done) return done;
    }
    return {};
}

}  // namespace

PngLayout PaletteLayout(std::uint32_t fixed, int shift) {
    return {PngLayout::Kind::Palette, shift, 0xff000000u | (fixed & 0xffffffu & ~(0xffu << shift)), 1u << shift};
}

PngLayout GreyLayout() { return {PngLayout::Kind::Grey, 0, PackRgb(0, 0, 0), 0x010101u}; }

PngLayout LayoutOf(const PlaneColours& colours) {
    switch (colours.kind) {
        case PlaneColours::Kind::Any: return PngLayout{};
        case PlaneColours::Kind::Grey: return GreyLayout();
        case PlaneColours::Kind::OneChannel: return PaletteLayout(colours.fixed, colours.shift);
    }
    return PngLayout{};
}

namespace {

// What every band of one picture shares: its row layout and how it is compressed.
struct PngPlan {
    std::int32_t width = 0, height = 0;
    const PngLayout* layout = nullptr;
    Compressor compressor;
    std::size_t pixelBytes = 0, rowBytes = 0;  // a row: the filter byte, then the pixels
    bool filtered = false;
    PieceShape shape{};
    PngRowPacker pack = nullptr;
    PngRowFilter filter = nullptr;
    std::size_t rawStride = 0;  // an unfiltered row with its pads (png_filters.h)
    std::int32_t bandRows = 0, bands = 0;

    std::int32_t RowsOf(std::int32_t band) const { return std::min(bandRows, height - band * bandRows); }
};

PngPlan PlanFor(std::int32_t width, std::int32_t height, const PngLayout& layout, int compression) {
    PngPlan plan;
    plan.width = width;
    plan.height = height;
    plan.layout = &layout;
    plan.compressor = CompressorFor(compression);
    plan.pixelBytes = layout.kind == PngLayout::Kind::Rgb ? 3 : 1;
    plan.rowBytes = 1 + static_cast<std::size_t>(width) * plan.pixelBytes;
    // Each row's filter chosen as libpng chooses, palette rows too: a
    // plane's palette is ordered by intensity, so its indices filter as well
    // as grey. Stored files are left unfiltered.
    plan.filtered = plan.compressor.filters;
    plan.shape = PieceShapeFor(width);
    plan.pack = SupportedPngRowPackers().back().pack;
    plan.filter = SupportedPngRowFilters().back().filter;
    plan.rawStride = kRowPad + (plan.rowBytes - 1) + kRowTail;
    // Bands of whole pieces' rows, about kBandBytes of filtered rows each.
    const auto pieceRows = static_cast<std::size_t>(plan.shape.rows);
    plan.bandRows = static_cast<std::int32_t>(std::max<std::size_t>(1, kBandBytes / plan.rowBytes / pieceRows) * pieceRows);
    plan.bands = (height + plan.bandRows - 1) / plan.bandRows;
    return plan;
}

// The signature, IHDR, PLTE for a palette (`layout`'s: the plan's, or one
// alike but for its colours), and the zlib stream's header.
Outcome<> WriteHeaderChunks(int fd, const PngPlan& plan, const PngLayout& layout) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::uint8_t header[13];
    PutBigEndian(header, static_cast<std::uint32_t>(plan.width));
    PutBigEndian(header + 4, static_cast<std::uint32_t>(plan.height));
    const std::uint8_t colourType = layout.kind == PngLayout::Kind::Rgb ? 2 : layout.kind == PngLayout::Kind::Grey ? 0 : 3;
    const std::uint8_t rest[] = {8, colourType, 0, 0, 0};  // 8 bits, deflate, adaptive filters, no interlace
    std::memcpy(header + 8, rest, sizeof rest);
    if (Outcome<> done = WriteAll(fd, kSignature, sizeof kSignature); !done) return done;
    if (Outcome<> done = WriteChunk(fd, "IHDR", header, sizeof header); !done) return done;
    if (layout.kind == PngLayout::Kind::Palette) {
        Bytes entries;
        for (std::uint32_t k = 0; k < 256; ++k) {
            const std::uint32_t c = layout.Entry(k);
            entries.insert(entries.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        }
        if (Outcome<> done = WriteChunk(fd, "PLTE", entries.data(), entries.size()); !done) return done;
    }
    // Deflate with a 32 KB window, and the level's hint.
    const std::uint8_t zlibHeader[2] = {0x78, plan.compressor.zlibFlags};
    return WriteChunk(fd, "IDAT", zlibHeader, 2);
}

// One band's working memory, kept from one band to the next.
struct BandSlot {
    Block rows, deflated, level;
    std::size_t deflatedRoom = 0;
    // The band's rows unfiltered, after the row above its first: each with
    // its zero pad before (cleared once, never written) and room after.
    std::vector<std::uint8_t> raw;
    std::vector<std::uint32_t> piece;
    std::size_t deflatedSize = 0;
    std::uint64_t cost = 0;  // the filtered rows' cost (png_filters.h)
    std::uint32_t adler = 1;
    bool fits = true, deflatedWhole = true;

    explicit BandSlot(const PngPlan& plan) {
        const auto bandRows = static_cast<std::size_t>(std::min(plan.bandRows, plan.height));
        const std::size_t bandBytes = plan.rowBytes * bandRows;
        rows = NewBlock(bandBytes);
        deflatedRoom = compressBound(static_cast<uLong>(bandBytes)) * static_cast<std::size_t>(plan.compressor.deflateRooms);
        deflated = NewBlock(deflatedRoom);
        if (plan.compressor.igzip) level = NewBlock(plan.compressor.igzipBytes);
        rawStride = plan.rawStride;
        raw.resize(rawStride * (bandRows + 1));
        piece.resize(static_cast<std::size_t>(plan.shape.columns) * static_cast<std::size_t>(plan.shape.rows));
    }
    std::uint8_t* Raw(std::int32_t r) { return raw.data() + static_cast<std::size_t>(r) * rawStride + kRowPad; }
    std::size_t rawStride;
};

// Rows [top, top + rows) of the picture, painted a piece at a time and
// packed unfiltered: row r at `rowAt(r)`.
template <class RowAt>
void PaintRows(const PngPlan& plan, const PiecePainter& paint, std::int32_t top, std::int32_t rows, const RowAt& rowAt, BandSlot& slot) {
    for (std::int32_t y = 0; y < rows; y += plan.shape.rows) {
        const std::int32_t pieceRows = std::min(plan.shape.rows, rows - y);
        for (std::int32_t x = 0; x < plan.width; x += plan.shape.columns) {
            const std::int32_t columns = std::min(plan.shape.columns, plan.width - x);
            const PixelSurface part{slot.piece.data(), columns, pieceRows, static_cast<std::ptrdiff_t>(columns) * 4};
            paint(x, top + y, part);
            for (std::int32_t r = 0; r < pieceRows; ++r) {
                slot.fits &= plan.pack(part.Row(r), columns, *plan.layout, rowAt(y + r) + static_cast<std::size_t>(x) * plan.pixelBytes);
            }
        }
    }
}

// A band's rows, painted, packed and filtered. The row above the band's
// first is painted again, so that bands stay independent of each other.
void PaintBand(const PngPlan& plan, const PiecePainter& paint, std::int32_t band, BandSlot& slot) {
    const std::int32_t top = band * plan.bandRows, rows = plan.RowsOf(band);
    const auto outRow = [&](std::int32_t r) { return slot.rows.get() + static_cast<std::size_t>(r) * plan.rowBytes; };
    if (!plan.filtered) {
        // Stored rows are packed where they go, behind their filter byte.
        PaintRows(plan, paint, top, rows, [&](std::int32_t r) { return outRow(r) + 1; }, slot);
        for (std::int32_t r = 0; r < rows; ++r) outRow(r)[0] = 0;
        return;
    }
    const std::size_t bytes = plan.rowBytes - 1;
    if (top > 0) {
        PaintRows(plan, paint, top - 1, 1, [&](std::int32_t) { return slot.Raw(0); }, slot);
    } else {
        std::memset(slot.Raw(0), 0, bytes);
    }
    PaintRows(plan, paint, top, rows, [&](std::int32_t r) { return slot.Raw(r + 1); }, slot);
    slot.cost = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
        slot.cost += plan.filter(slot.Raw(r + 1), slot.Raw(r), bytes, static_cast<int>(plan.pixelBytes), outRow(r));
    }
}

// A band whose filtered rows cost less than a byte in this many is flat (a
// blank page, a plot's background, a plane of one value): long runs of the
// same bytes. igzip codes those several times larger than zlib does: at its
// levels they go to zlib's run matching, as fast; at zlib's, to its usual
// matching, whose longer reach a flat band rewards.
constexpr std::uint64_t kFlatBytesPerCost = 4;

// The band's rows with one filter for all, as this program filtered them
// before it chose each row's: Sub, or none for palette rows. On flat bands
// zlib's long matches can do better with them than with the chosen mix.
void FilterPlainly(const PngPlan& plan, std::int32_t rows, BandSlot& slot) {
    const bool sub = plan.layout->kind != PngLayout::Kind::Palette;
    const std::size_t bytes = plan.rowBytes - 1;
    const auto step = static_cast<std::ptrdiff_t>(plan.pixelBytes);
    for (std::int32_t r = 0; r < rows; ++r) {
        std::uint8_t* out = slot.rows.get() + static_cast<std::size_t>(r) * plan.rowBytes;
        const std::uint8_t* raw = slot.Raw(r + 1);
        out[0] = sub ? 1 : 0;
        for (std::size_t i = 0; i < bytes; ++i) out[1 + i] = static_cast<std::uint8_t>(raw[i] - (sub ? (raw + i)[-step] : 0));
    }
}

// How far back igzip looks for matches in a band: 4 KB, or 4 bytes. A
// photograph's filtered rows repeat little beyond runs of one byte, and far
// matches of four or five bytes cost more than the bytes' own codes: there
// the short look, matches of runs alone, is a tenth smaller than igzip's
// 32 KB (and faster). A drawing or a synthetic picture repeats its patterns
// from afar. The band's first bytes are deflated both ways and the smaller
// decides (as good as trying the whole band on every picture measured).
constexpr int kFarHistoryBits = 12, kNearHistoryBits = 2;
constexpr std::size_t kTrialBytes = std::size_t{16} << 10;

int HistoryBitsFor(const PngPlan& plan, std::size_t size, BandSlot& slot) {
    const std::size_t trial = std::min(size, kTrialBytes);
    const auto deflated = [&](int bits) {
        return DeflateIgzip(plan.compressor, slot.rows.get(), trial, true, slot.deflated.get(), slot.level.get(), bits);
    };
    const std::optional<std::size_t> far = deflated(kFarHistoryBits), near = deflated(kNearHistoryBits);
    return far && near && *near < *far ? kNearHistoryBits : kFarHistoryBits;
}

// The band's rows as they now are, deflated by zlib at `level` with
// `strategy` into the free end of the buffer, behind the `written` bytes
// there, and put in their place when fewer. Whether they were.
bool TakeIfSmaller(const PngPlan& plan, std::int32_t band, BandSlot& slot, std::size_t& written, int level, int strategy) {
    const std::size_t size = plan.rowBytes * static_cast<std::size_t>(plan.RowsOf(band));
    if (2 * written > slot.deflatedRoom) return false;
    std::uint8_t* other = slot.deflated.get() + written;
    const std::optional<std::size_t> instead =
        DeflateZlib(level, slot.rows.get(), size, band == plan.bands - 1, other, written, strategy);
    if (!instead || *instead >= written) return false;
    std::memmove(slot.deflated.get(), other, *instead);
    written = *instead;
    return true;
}

// The band's rows, their Adler-32 taken, deflated.
void CompressBand(const PngPlan& plan, std::int32_t band, BandSlot& slot) {
    const std::size_t size = plan.rowBytes * static_cast<std::size_t>(plan.RowsOf(band));
    const std::size_t room = compressBound(static_cast<uLong>(size));
    slot.adler = isal_adler32(1, slot.rows.get(), size);
    const bool last = band == plan.bands - 1;
    const bool flat = plan.filtered && slot.cost * kFlatBytesPerCost < size;
    std::optional<std::size_t> written;
    const bool runLength = plan.compressor.igzip && flat;
    if (plan.compressor.igzip && !flat) {
        const int historyBits = HistoryBitsFor(plan, size, slot);
        written = DeflateIgzip(plan.compressor, slot.rows.get(), size, last, slot.deflated.get(), slot.level.get(), historyBits);
    } else if (runLength) {
        written = DeflateZlib(9, slot.rows.get(), size, last, slot.deflated.get(), room, Z_RLE);
    } else {
        written = DeflateZlib(plan.compressor.level, slot.rows.get(), size, last, slot.deflated.get(), room,
                              flat ? Z_DEFAULT_STRATEGY : Z_FILTERED);
    }
    if (written && plan.compressor.runLengthToo && !runLength) TakeIfSmaller(plan, band, slot, *written, 9, Z_RLE);
    if (!plan.compressor.igzip && flat && written) {
        // zlib's levels are asked for the smallest files: the plain rows are
        // tried too, and kept when smaller.
        FilterPlainly(plan, plan.RowsOf(band), slot);
        if (TakeIfSmaller(plan, band, slot, *written, plan.compressor.level, Z_DEFAULT_STRATEGY)) {
            slot.adler = isal_adler32(1, slot.rows.get(), size);
        }
    }
    slot.deflatedWhole = written.has_value();
    slot.deflatedSize = written.value_or(0);
}

}  // namespace

std::int64_t PngWorkingBytes(std::int32_t width, int compression, int threads) {
    // RGB rows, the widest, a whole band of them whatever the height.
    const PngLayout rgb{};
    const PngPlan plan = PlanFor(width, 1, rgb, compression);
    const std::int64_t bandBytes = static_cast<std::int64_t>(plan.rowBytes) * plan.bandRows;
    const std::int64_t slot = bandBytes + static_cast<std::int64_t>(compressBound(static_cast<uLong>(bandBytes))) * plan.compressor.deflateRooms +
                              static_cast<std::int64_t>(plan.compressor.igzip ? plan.compressor.igzipBytes : 0) +
                              static_cast<std::int64_t>(plan.rawStride) * (plan.bandRows + 1) +
                              std::int64_t{plan.shape.columns} * plan.shape.rows * 4;
    return slot * std::max(1, threads);
}

std::vector<Outcome<>> WritePngFiles(std::span<const PngTarget> targets, std::int32_t width, std::int32_t height,
                                     int compression, const PiecePainter& paint, WorkPool* pool, int threads) {
    std::vector<Outcome<>> outcomes(targets.size());
    if (targets.empty()) return outcomes;
    // What fails them all, given to each file still being written.
    const auto failAll = [&](const Failure& why) {
        for (Outcome<>& outcome : outcomes) {
            if (outcome) outcome = why;
        }
        return outcomes;
    };
    // A chunk into each file still being written; false once none is.
    const auto writeEach = [&](const auto& write) {
        bool any = false;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            if (!outcomes[t]) continue;
            outcomes[t] = write(targets[t]);
            any |= static_cast<bool>(outcomes[t]);
        }
        return any;
    };
    try {
        const PngPlan plan = PlanFor(width, height, *targets.front().layout, compression);
        if (!writeEach([&](const PngTarget& target) { return WriteHeaderChunks(target.fd, plan, *target.layout); })) return outcomes;
        // The bands run on the pool a group at a time and are written in
        // order, each slot of a group keeping its memory from one band to the
        // next, so memory stays a few bands whatever the size.
        const int group = std::max(1, std::min(pool ? std::min(threads, pool->Threads()) : 1, plan.bands));
        std::vector<BandSlot> slots;
        for (int i = 0; i < group; ++i) slots.emplace_back(plan);
        uLong adler = adler32(0, nullptr, 0);
        for (std::int32_t first = 0; first < plan.bands; first += group) {
            const std::int32_t count = std::min(group, plan.bands - first);
            RunTasks(pool, static_cast<std::size_t>(count), [&](std::size_t i) {
                PaintBand(plan, paint, first + static_cast<std::int32_t>(i), slots[i]);
                CompressBand(plan, first + static_cast<std::int32_t>(i), slots[i]);
            }, group);
            for (std::int32_t i = 0; i < count; ++i) {
                const BandSlot& slot = slots[static_cast<std::size_t>(i)];
                if (!slot.fits) return failAll(Said("a pixel does not fit the file's colour type"));
                if (!slot.deflatedWhole) return failAll(Said("the compressor failed"));
                adler = adler32_combine(adler, slot.adler, static_cast<z_off_t>(plan.rowBytes * static_cast<std::size_t>(plan.RowsOf(first + i))));
                if (!writeEach([&](const PngTarget& target) { return WriteChunk(target.fd, "IDAT", slot.deflated.get(), slot.deflatedSize); })) {
                    return outcomes;
                }
            }
        }
        std::uint8_t check[4];
        PutBigEndian(check, static_cast<std::uint32_t>(adler));
        writeEach([&](const PngTarget& target) {
            if (Outcome<> done = WriteChunk(target.fd, "IDAT", check, 4); !done) return done;
            return WriteChunk(target.fd, "IEND", nullptr, 0);
        });
        return outcomes;
    } catch (const std::bad_alloc&) {
        return failAll(OutOfMemory());
    }
}

Outcome<> WritePngFile(int fd, std::int32_t width, std::int32_t height, const PngLayout& layout, int compression,
                       const PiecePainter& paint, WorkPool* pool, int threads) {
    const PngTarget target{fd, &layout};
    return WritePngFiles({&target, 1}, width, height, compression, paint, pool, threads).front();
}
