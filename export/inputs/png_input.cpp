// SPDX-License-Identifier: MIT
// PNG through libspng, a row at a time into the image: every colour type and
// depth, interlaced or not, with no copy of the image beside it.
#include <spng.h>

#include <cerrno>
#include <memory>
#include <unistd.h>
#include <vector>

#include "inputs/channel_order.h"
#include "inputs/decoders.h"
#include "inputs/image_builder.h"

namespace {

// Where each of Adam7's passes puts its pixels in a row: the first column
// and the step. A plain image's rows are all pass 0 with a step of 1.
constexpr int kPassStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Ancillary chunks (text, profiles, unknown ones) are never used here: one
// may be at most kLargestChunk, and all kept in memory (text inflated) at
// most kChunkCache, so that a file of a few megabytes of compressed text
// cannot take gigabytes. The pixel data is streamed.
constexpr std::size_t kLargestChunk = std::size_t{8} << 20;
constexpr std::size_t kChunkCache = std::size_t{16} << 20;

int ReadFromFile(spng_ctx*, void* user, void* into, std::size_t length) {
    const int fd = *static_cast<int*>(user);
    auto* out = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t got = ::read(fd, out, length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SPNG_IO_ERROR;
        if (got == 0) return SPNG_IO_EOF;
        out += got;
        length -= static_cast<std::size_t>(got);
    }
    return 0;
}

std::string Words(int error) { return std::string("libspng: ") + spng_strerror(error); }

}  // namespace

InputImage DecodePng(int fd, const InputRules& rules) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> owner(spng_ctx_new(0), spng_ctx_free);
    spng_ctx* ctx = owner.get();
    if (ctx == nullptr) return Refused("not enough memory to read it");
    spng_set_chunk_limits(ctx, kLargestChunk, kChunkCache);
    spng_set_png_stream(ctx, ReadFromFile, &fd);
    spng_ihdr ihdr{};
    if (const int error = spng_get_ihdr(ctx, &ihdr); error != 0) return Refused("not a PNG file it can read (" + Words(error) + ")");

    ImageBuilder image(rules);
    // Beside the chunks, the library's rows and ours: up to 8 bytes a pixel each.
    const std::int64_t working = kDecoderBaseBytes + std::int64_t{kLargestChunk} + std::int64_t{kChunkCache} +
                                 std::int64_t{ihdr.width} * 8 * 3;
    if (Outcome<> room = image.Allocate(ihdr.width, ihdr.height, working); !room) return InputImage{room.Why(), {}};
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    image.StoresBits(ihdr.bit_depth, grey, ihdr.color_type != SPNG_COLOR_TYPE_INDEXED);
    // Reads the chunks before the pixels, which is where the limits bite.
    spng_trns trns{};
    const int chunks = spng_get_trns(ctx, &trns);
    if (chunks == SPNG_ECHUNK_LIMITS) {
        return Refused("more than " + std::to_string(kChunkCache >> 20) + " MB of text and other chunks that no output uses (" +
                       Words(chunks) + ")");
    }
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || chunks == 0) {
        image.NoteAlpha();
    }
    // Up to 8 bits the library gives RGB as the format defines it (grey
    // scaled, palette expanded); 16-bit samples are rounded here.
    const bool wide = ihdr.bit_depth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGB8;
    if (const int error = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE); error != 0) {
        return image.Damaged(Words(error));
    }
    const std::size_t pixelBytes = wide ? 8 : 3;
    const std::int32_t width = image.Width();
    // A plain 8-bit image's rows go straight into the image; the others
    // through a row of the library's own, a pass's pixels at a time.
    const bool direct = !wide && ihdr.interlace_method == 0;
    std::vector<std::uint8_t> scanline(direct ? 0 : static_cast<std::size_t>(width) * pixelBytes);
    for (;;) {
        spng_row_info row{};
        if (const int error = spng_get_row_info(ctx, &row); error != 0) return image.Damaged(Words(error));
        std::uint8_t* out = image.Row(row.row_num);
        if (direct) {
            const int decoded = spng_decode_row(ctx, out, static_cast<std::size_t>(width) * 3);
            if (decoded != 0 && decoded != SPNG_EOI) return image.Damaged(Words(decoded));
            SwapRedAndBlue(out, static_cast<std::size_t>(width));
            image.RowsDecoded(std::int64_t{row.row_num} + 1);
            if (decoded == SPNG_EOI) break;
            continue;
        }
        const int decoded = spng_decode_row(ctx, scanline.data(), scanline.size());
        if (decoded != 0 && decoded != SPNG_EOI) return image.Damaged(Words(decoded));
        const int pass = ihdr.interlace_method != 0 ? row.pass : 6;
        if (wide) {
            const auto* in = reinterpret_cast<const std::uint16_t*>(scanline.data());
            for (std::int32_t x = kPassStart[pass]; x < width; x += kPassStep[pass]) {
                out[3 * x + 0] = From16Bits(in[4 * x + 2]);
                out[3 * x + 1] = From16Bits(in[4 * x + 1]);
                out[3 * x + 2] = From16Bits(in[4 * x + 0]);
                for (int c = 0; c < (grey ? 1 : 3); ++c) image.Store(c, in[4 * x + c]);
            }
        } else {
            const std::uint8_t* in = scanline.data();
            for (std::int32_t x = kPassStart[pass]; x < width; x += kPassStep[pass]) {
                out[3 * x + 0] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x + 0];
            }
        }
        // An interlaced image's rows are whole only after the last pass.
        if (ihdr.interlace_method == 0) image.RowsDecoded(std::int64_t{row.row_num} + 1);
        if (decoded == SPNG_EOI) break;
    }
    return image.Finished();
}
