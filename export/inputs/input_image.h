// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/bitmap_reader.h"
#include "failure.h"

// The picture formats the exporter reads, told by a file's first bytes and
// never by its name; each is a row of inputs/input_formats.cpp.
enum class InputFormat { kBmp, kPng, kJpeg, kTiff, kWebp };

// The format whose signature `head` (the file's first bytes, up to 12)
// begins with. Anything else is taken as BMP, so that it gets the BMP
// reader's verdict and words.
InputFormat FormatOf(const std::uint8_t* head, std::size_t size);

// Waits until the memory a file needs fits the run's budget, or says why it
// never will: `dimensions` give its pixels, `decoderBytes` what its decoder
// holds beside them, found from its header before anything large is
// allocated.
using ReserveMemory = std::function<Outcome<>(const ImageParams& dimensions, std::int64_t decoderBytes)>;

// Told of an image's rows as its decoder finishes them, top first, so that
// work on them can begin before the whole image is read.
class RowWatcher {
public:
    // The top `rows` rows of `image` are final: nothing writes them again.
    virtual void Decoded(const ImageParams& image, std::int32_t rows) = 0;
    // The image is about to be freed unfinished: returns once nothing reads it.
    virtual void Dropped() = 0;

protected:
    ~RowWatcher() = default;
};

// How strictly a file is taken, and what size of image may be allocated.
struct InputRules {
    BitmapReader::Admit admit;  // checked once the dimensions are known, before any allocation
    bool strict = false;        // --strict: a BMP that ends before its last row fails
    bool lenient = false;       // --lenient: damaged data keeps what the library could decode
    ReserveMemory reserve;      // called with the file's need once admitted (none: no budget)
    RowWatcher* watcher = nullptr;  // told of the rows as they are decoded (none: nobody asks)
};

// The name of a format as the statistics give it: "bmp", "png" ...
const char* FormatName(InputFormat format);

// The samples of an image deeper than 8 bits, counted as the file stores
// them (0-65535 for 16 bits) before they are rounded to bytes: red, green
// and blue, or one grey channel; 2^bits bins each.
struct StoredSamples {
    int bits = 16;
    bool grey = false;
    std::vector<std::int64_t> counts[3];
};

// An input as the exporter's planes see it: 8-bit blue, green, red, top row
// first, whatever the file held; and what it was.
struct InputImage {
    InputImage(Outcome<DecodedImage> read, std::string warned = {}) : image(std::move(read)), warning(std::move(warned)) {}

    Outcome<DecodedImage> image;  // or why there is none, in plain words
    std::string warning;          // what the user should know about the image even so
    InputFormat format = InputFormat::kBmp;
    int bits = 8;                          // bits per sample as stored
    std::optional<StoredSamples> stored;   // for samples deeper than 8 bits
};

// Reads the picture at `path`: 24-bit BMP through the window's reader,
// the other formats through their libraries.
InputImage ReadInputImage(const std::string& path, const InputRules& rules);
