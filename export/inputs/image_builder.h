// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "inputs/input_image.h"

// What every decoder shares: the dimensions admitted before anything is
// allocated, the image's rows as it fills them, and how a file ends: whole,
// damaged (strict: a failure; --lenient: what decoded, with a warning) or
// refused before anything was decoded.
class ImageBuilder {
public:
    explicit ImageBuilder(const InputRules& rules) : rules_(rules) {}
    // An image freed unfinished (refused, or damaged and strict) is
    // the watcher's to let go of first.
    ~ImageBuilder();
    ImageBuilder(const ImageBuilder&) = delete;
    ImageBuilder& operator=(const ImageBuilder&) = delete;

    // Admits a `width` x `height` image, reserves it and `decoderBytes` of
    // the decoder's working memory from the run's budget (waiting for room),
    // and allocates it, zero (black) until written; a failure says why not,
    // in plain words.
    Outcome<> Allocate(std::int64_t width, std::int64_t height, std::int64_t decoderBytes);
    std::uint8_t* Row(std::int64_t y) { return image_.buffer.get() + y * image_.params.rowBytes; }
    std::int32_t Width() const { return image_.params.width; }
    std::int32_t Height() const { return image_.params.height; }
    std::int64_t Bytes() const { return image_.params.size; }
    bool Lenient() const { return rules_.lenient; }
    // The top `rows` rows are written and stay as they are: decoders that
    // write rows top first say so as they go, for the rules' watcher.
    void RowsDecoded(std::int64_t rows);

    // The file has an alpha channel or a transparent colour: said once.
    void NoteAlpha() { alpha_ = true; }
    // The file stores `bits` bits a sample: deeper than 8, and when they are
    // colours (`samples`, not a palette's indices), its samples are counted
    // as stored (Store), `grey` in one channel.
    void StoresBits(int bits, bool grey, bool samples = true);
    bool CountsStored() const { return stored_.has_value(); }
    void Store(int channel, std::uint32_t value) { ++stored_->counts[channel][value]; }

    // The decoded image.
    InputImage Finished();
    // The library reported damaged data after the image was allocated:
    // `why` in its words, prefixed by the library's name; `rest` says what
    // the pixels past the damage are.
    InputImage Damaged(const std::string& why, const std::string& rest = "the rest is black");

private:
    const InputRules& rules_;
    DecodedImage image_;
    bool alpha_ = false;
    int bits_ = 8;
    std::int64_t told_ = 0;  // the rows the watcher was told of
    std::optional<StoredSamples> stored_;
};

// Decoder working memory that does not grow with the image: a library's
// own state, its tables and a few rows.
inline constexpr std::int64_t kDecoderBaseBytes = std::int64_t{16} << 20;

// A file refused before any pixel was decoded.
InputImage Refused(std::string why);

// Samples of other depths as 8 bits: 16-bit values rounded, 1-, 2- and 4-bit
// ones scaled to 0-255 (a step of 255, 85 or 17).
inline std::uint8_t From16Bits(std::uint32_t value) { return static_cast<std::uint8_t>((value * 255 + 32767) / 65535); }
inline std::uint8_t FromBits(std::uint32_t value, int bits) {
    return static_cast<std::uint8_t>(value * 255 / ((1u << bits) - 1));
}
