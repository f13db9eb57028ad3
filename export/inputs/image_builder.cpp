// SPDX-License-Identifier: MIT
#include "inputs/image_builder.h"

#include <algorithm>
#include <cerrno>
#include <limits>

// Carries one image from its dimensions to its result. Allocate must succeed before rows are
// written or reported; the decoder then reports finished rows through RowsDecoded and ends with
// Finished, or with Damaged when its library finds bad data. Finished moves the image and the
// sample counts out, so it is called once. An image still held at destruction is taken back from
// the watcher if it was told of any rows.
Outcome<> ImageBuilder::Allocate(std::int64_t width, std::int64_t height, std::int64_t decoderBytes) {
    ImageParams& params = image_.params;
    params.bytesPerPixel = 3;
    // Clamped, not cut: a width of 5000000000 reaches the admit rule as 2147483647 and not as some
    // small wrapped number. The exact values are tested below.
    params.width = static_cast<std::int32_t>(std::min<std::int64_t>(width, std::numeric_limits<std::int32_t>::max()));
    params.height = static_cast<std::int32_t>(std::min<std::int64_t>(height, std::numeric_limits<std::int32_t>::max()));
    if (rules_.admit) {
        if (std::string why = rules_.admit(params); !why.empty()) return Said(std::move(why));
    }
    // The window's limit: one buffer of at most 2 GB.
    constexpr std::int64_t kMostBytes = std::numeric_limits<std::int32_t>::max();
    // Dividing keeps the test itself from overflowing. At a width of 30000 the bound is 23860
    // rows, 2147400000 bytes; one more row would pass the limit.
    if (width > kMostBytes || height > kMostBytes || (width > 0 && height > kMostBytes / 3 / width)) {
        return Said(std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is more than one image can hold (2 GB of pixels)");
    }
    params.rowBytes = static_cast<std::int32_t>(width * 3);
    params.size = static_cast<std::int32_t>(width * height * 3);
    if (rules_.reserve) {
        // Reserving may wait for other files, so it comes after every check that can refuse and
        // before the pixels take any memory.
        if (Outcome<> room = rules_.reserve(params, decoderBytes); !room) return room;
    }
    // Here -1 is the allocator's success; any other value is reported as out of memory.
    if (AllocatePixelBuffer(params.size, image_.buffer) != -1) {
        return Failure{{}, ENOMEM, "not enough memory for its pixels"};
    }
    params.pixels = image_.buffer.get();
    params.loaded = -1;
    return {};
}

ImageBuilder::~ImageBuilder() {
    // This body runs before the members are destroyed, so the watcher lets go while the pixels
    // still exist.
    if (rules_.watcher && told_ > 0 && image_.buffer) rules_.watcher->Dropped();
}

void ImageBuilder::RowsDecoded(std::int64_t rows) {
    // A band at a time: the watcher's lock for each row would cost more
    // than the rows' own work.
    constexpr std::int64_t kRowsATime = 16;
    // The last row is reported even when its band is not full: an image of 40 rows, reported row
    // by row, is passed on at 16, 32 and 40.
    if (!rules_.watcher || rows <= told_ || (rows - told_ < kRowsATime && rows < image_.params.height)) return;
    told_ = rows;
    rules_.watcher->Decoded(image_.params, static_cast<std::int32_t>(rows));
}

void ImageBuilder::StoresBits(int bits, bool grey, bool samples) {
    bits_ = bits;
    // Other depths only have their number of bits recorded. A 12-bit file gets 4096 counters a
    // channel, and Store indexes them unchecked, so its values must stay below that and grey
    // samples must use channel 0.
    if (!samples || bits <= 8 || bits > 16) return;
    stored_.emplace();
    stored_->bits = bits;
    stored_->grey = grey;
    for (int c = 0; c < (grey ? 1 : 3); ++c) stored_->counts[c].assign(std::size_t{1} << bits, 0);
}

InputImage ImageBuilder::Finished() {
    InputImage result{std::move(image_), {}};
    result.bits = bits_;
    result.stored = std::move(stored_);
    if (alpha_) result.warning = "its alpha channel is ignored: the planes are of the colours as stored";
    return result;
}

InputImage ImageBuilder::Damaged(const std::string& why, const std::string& rest) {
    if (!rules_.lenient) return Refused("damaged data (" + why + "); --lenient exports what can be decoded");
    const bool alpha = alpha_;
    alpha_ = false;
    InputImage result = Finished();
    // Replaces whatever Finished put there, so the alpha note is joined on below as a clause.
    result.warning = "damaged data (" + why + "); what could be decoded is kept, " + rest;
    if (alpha) result.warning += "; its alpha channel is ignored";
    return result;
}

InputImage Refused(std::string why) { return {Said(std::move(why)), {}}; }
