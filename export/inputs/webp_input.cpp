// SPDX-License-Identifier: MIT
// WebP through libwebp: lossy and lossless straight into the image, and an
// animation's first frame as the library composes it.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inputs/decoders.h"
#include "inputs/image_builder.h"

namespace {

// Enough of the file's start for its dimensions and flags.
constexpr std::size_t kHeaderBytes = 64;

std::string StatusWords(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "ok";
        case VP8_STATUS_OUT_OF_MEMORY: return "libwebp: out of memory";
        case VP8_STATUS_INVALID_PARAM: return "libwebp: invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "libwebp: bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "libwebp: unsupported feature";
        case VP8_STATUS_SUSPENDED:
        case VP8_STATUS_NOT_ENOUGH_DATA: return "libwebp: the file ends before its image data does";
        case VP8_STATUS_USER_ABORT: return "libwebp: stopped";
    }
    return "libwebp: status " + std::to_string(static_cast<int>(status));
}

// Up to `size` bytes of the file from its start into `data` (fewer where
// it ends sooner); false when the system reports an error.
bool ReadUpTo(int fd, std::size_t size, std::vector<std::uint8_t>& data) {
    data.resize(size);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = ::pread(fd, data.data() + have, size - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    data.resize(have);
    return true;
}

// The bytes of the file that are its RIFF chunk ("RIFF", its size, then
// that many): what follows is no part of the image, and is never read.
std::int64_t RiffBytes(const std::vector<std::uint8_t>& head, std::int64_t fileBytes) {
    if (head.size() < 8) return fileBytes;
    const std::int64_t declared = std::int64_t{head[4]} | std::int64_t{head[5]} << 8 | std::int64_t{head[6]} << 16 |
                                  std::int64_t{head[7]} << 24;
    return std::min(fileBytes, declared + 8 + (declared & 1));
}

InputImage FirstFrame(const std::vector<std::uint8_t>& data, ImageBuilder& image) {
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData whole{data.data(), data.size()};
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&whole, &options),
                                                                               WebPAnimDecoderDelete);
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        return image.Damaged("libwebp: the animation's first frame cannot be decoded");
    }
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        const std::uint8_t* in = canvas + std::int64_t{y} * image.Width() * 4;
        std::uint8_t* out = image.Row(y);
        for (std::int32_t x = 0; x < image.Width(); ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return image.Finished();
}

}  // namespace

InputImage DecodeWebp(int fd, const InputRules& rules) {
    std::vector<std::uint8_t> data;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !ReadUpTo(fd, kHeaderBytes, data)) return Refused("the system reported an error while reading it");
    WebPBitstreamFeatures features{};
    if (const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features); status != VP8_STATUS_OK) {
        return Refused("not a WebP file it can read (" + StatusWords(status) + ")");
    }
    // libwebp decodes from memory: the RIFF chunk is read whole. Beside it a
    // lossless or alpha image takes 4 or 5 bytes a pixel of the library's
    // own, and an animation its canvas and the previous frame's, 4 bytes a
    // pixel each, and a frame's.
    const std::int64_t riff = RiffBytes(data, st.st_size);
    const std::int64_t pixels = std::int64_t{features.width} * features.height;
    const std::int64_t library = features.has_animation ? 3 * 4 * pixels : features.format == 1 && !features.has_alpha ? 0 : 5 * pixels;
    ImageBuilder image(rules);
    if (Outcome<> room = image.Allocate(features.width, features.height, kDecoderBaseBytes + riff + library); !room) {
        return InputImage{room.Why(), {}};
    }
    if (!ReadUpTo(fd, static_cast<std::size_t>(riff), data)) return Refused("the system reported an error while reading it");
    if (features.has_alpha) image.NoteAlpha();
    if (features.has_animation) return FirstFrame(data, image);

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Refused("libwebp: a version this program was not built for");
    config.options.no_fancy_upsampling = 0;
    config.options.bypass_filtering = 0;
    config.options.use_threads = 0;
    config.output.colorspace = MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.Row(0);
    config.output.u.RGBA.stride = image.Width() * 3;
    config.output.u.RGBA.size = static_cast<std::size_t>(image.Bytes());
    std::unique_ptr<WebPIDecoder, decltype(&WebPIDelete)> decoder(WebPIDecode(nullptr, 0, &config), WebPIDelete);
    if (!decoder) return Refused("not enough memory to read it");
    // Given a slice more at a time, so that the rows decoded so far can be
    // told of as they come.
    constexpr std::size_t kSlice = std::size_t{1} << 18;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < data.size();) {
        given = std::min(data.size(), given + kSlice);
        status = WebPIUpdate(decoder.get(), data.data(), given);
        int decodedRows = 0;
        if (status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED) {
            if (WebPIDecGetRGB(decoder.get(), &decodedRows, nullptr, nullptr, nullptr)) image.RowsDecoded(decodedRows);
        }
    }
    if (status == VP8_STATUS_OUT_OF_MEMORY) return InputImage{OutOfMemory(), {}};
    if (status != VP8_STATUS_OK) return image.Damaged(StatusWords(status));
    return image.Finished();
}
