// SPDX-License-Identifier: MIT
#pragma once

// Writes PNG, JPEG, TIFF and WebP files for tests, benchmarks and fuzz
// seeds, each through its format's own library, from samples given as a
// function: the files hold exactly those samples (lossless formats) or the
// library's encoding of them. Make* give the file's bytes; Write* write it
// into an open file a row at a time, so that any size costs little memory.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"

namespace testpictures {

// Sample `channel` of the pixel at (x, y), y from the top, below 2^bits.
using SampleFn = std::function<std::uint32_t(int x, int y, int channel)>;

struct PngShape {
    int width = 8;
    int height = 4;
    int colourType = 2;  // PNG's: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bits = 8;
    bool interlaced = false;
    std::vector<testbmp::Rgb> palette;  // colour type 3
    bool transparency = false;          // a tRNS chunk
    int compression = -1;               // zlib's level; -1: libpng's default
};
// The channels a PNG pixel of `colourType` has.
int PngChannels(int colourType);
std::vector<std::uint8_t> MakePng(const PngShape& shape, const SampleFn& sample);
void WritePng(int fd, const PngShape& shape, const SampleFn& sample);

struct TiffShape {
    int width = 8;
    int height = 4;
    int photometric = 2;  // TIFF's: 0 white is zero, 1 grey, 2 RGB, 3 palette, 5 CMYK, 8 Lab
    int bits = 8;
    int samples = 3;      // per pixel, extra samples included
    bool alpha = false;   // the last sample is unassociated alpha
    bool tiled = false;   // square tiles, else strips
    int tile = 16;        // a tile's side
    int rowsPerStrip = 3;
    bool separate = false;
    int compression = 1;  // TIFF's: 1 none, 5 LZW, 8 Deflate, 32773 PackBits
    int sampleFormat = 1; // 1 unsigned, 3 floating point
    std::vector<std::uint16_t> colourMap;  // 3 * 2^bits values for a palette
};
std::vector<std::uint8_t> MakeTiff(const TiffShape& shape, const SampleFn& sample);
void WriteTiff(int fd, const TiffShape& shape, const SampleFn& sample);

struct JpegShape {
    int width = 16;
    int height = 16;
    bool grey = false;
    bool progressive = false;
    bool subsampled = true;  // 4:2:0, else 4:4:4
    bool cmyk = false;
    int quality = 90;
};
std::vector<std::uint8_t> MakeJpeg(const JpegShape& shape, const testbmp::PixelFn& pixel);
void WriteJpeg(int fd, const JpegShape& shape, const testbmp::PixelFn& pixel);

// Lossy or lossless; with `alpha`, each pixel's alpha is 128 + (x + y) % 128.
std::vector<std::uint8_t> MakeWebp(int width, int height, bool lossless, bool alpha, const testbmp::PixelFn& pixel);
// A lossless animation of two frames.
std::vector<std::uint8_t> MakeAnimatedWebp(int width, int height, const testbmp::PixelFn& first,
                                           const testbmp::PixelFn& second);

// A picture of `pixel` in the format `extension` names ("bmp", "png", "jpg",
// "tif" or "webp"): 8-bit RGB, the TIFF compressed by LZW, the JPEG and the
// WebP lossy at quality 90.
std::vector<std::uint8_t> MakePicture(const std::string& extension, int width, int height, const testbmp::PixelFn& pixel);
inline const std::vector<std::string> kPictureExtensions = {"bmp", "png", "jpg", "tif", "webp"};

}  // namespace testpictures
