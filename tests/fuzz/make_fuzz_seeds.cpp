// SPDX-License-Identifier: MIT
// Writes the fuzzers' seed corpus: small BMP files of the kinds the tests
// build, and small PNG, JPEG, TIFF and WebP files of each layout.
#include <cstdio>
#include <filesystem>

#include "bmp_builder.h"
#include "picture_writers.h"

// Takes one argument, the folder to fill, and creates it if needed. Tables of options drive the
// BMP seeds through MakeBmp or MakeHeaders, nested loops drive the PNG, JPEG and TIFF ones, and
// each result goes straight to WriteFile under a name built from its options. Pixels come from
// fixed formulas, so no random input is involved. A writer that fails throws and nothing here
// catches it, so the run stops with the seeds written so far left in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    using testbmp::Sized;
    // In long_header the gap matches the larger infoSize: 54 + 84 = 138 = 14 + 124, so the rows
    // start right behind the long header.
    const std::pair<const char*, testbmp::BmpOptions> seeds[] = {
        {"five_by_two", Sized(5, 2)},
        {"top_down", Sized(3, -4)},
        {"long_header", Sized(4, 3, [](testbmp::BmpOptions& o) { o.infoSize = 124; o.gapBytes = 84; })},
        {"colour_table", Sized(2, 2, [](testbmp::BmpOptions& o) { o.gapBytes = 64; })},
        {"eight_bit", Sized(4, 4, [](testbmp::BmpOptions& o) { o.bitCount = 8; })},
        {"empty", Sized(0, 3)},
    };
    for (const auto& [name, options] : seeds) testbmp::WriteFile(dir / name, testbmp::MakeBmp(options));
    // Headers alone for sizes near 2^31, where the size products leave 64 bits.
    const std::pair<const char*, testbmp::BmpOptions> huge[] = {
        {"huge_both", Sized(0x7FFFFFFF, -0x7FFFFFFF - 1)},
        {"huge_top_down", Sized(0x7FFFFFFF, -0x7FFFFFFF)},
        {"huge_negative_width", Sized(-0x7FFFFFFF - 1, 0x7FFFFFFF)},
        {"wider_than_an_image", Sized(67108864, 1)},
    };
    // MakeBmp would build the rows in memory, 201326592 bytes for 67108864 x 1 alone, and std::abs
    // has no result for the lowest int.
    for (const auto& [name, options] : huge) testbmp::WriteFile(dir / name, testbmp::MakeHeaders(options));
    auto truncated = testbmp::MakeBmp(Sized(6, 6));
    // A 6 x 6 file is 54 + 6 * 20 = 174 bytes, so 70 leaves the headers and 16 bytes of the first
    // row.
    truncated.resize(70);
    testbmp::WriteFile(dir / "short_file", truncated);

    const testpictures::SampleFn samples = [](int x, int y, int c) { return static_cast<std::uint32_t>(x * 31 + y * 17 + c * 5); };
    const auto bits = [&](int depth) {
        // The mask keeps a sample within its depth, since PackSample would let higher bits spill
        // into neighbouring samples.
        return testpictures::SampleFn([&samples, depth](int x, int y, int c) { return samples(x, y, c) & ((1u << depth) - 1); });
    };
    for (const int type : {0, 2, 3, 4, 6}) {
        for (const int depth : {1, 8, 16}) {
            // PNG allows palettes up to 8 bits, and depths below 8 only for types 0 and 3.
            if ((type == 3 && depth == 16) || (type != 0 && type != 3 && depth < 8)) continue;
            for (const bool interlaced : {false, true}) {
                testpictures::PngShape shape{9, 9, type, depth, interlaced, {}, type == 3};
                // With 2^depth entries, each masked sample is a valid index.
                if (type == 3) shape.palette.assign(std::size_t{1} << depth, testbmp::Rgb{10, 20, 30});
                testbmp::WriteFile(dir / ("png_" + std::to_string(type) + "_" + std::to_string(depth) + (interlaced ? "_i" : "")),
                                   testpictures::MakePng(shape, bits(depth)));
            }
        }
    }
    for (const bool progressive : {false, true}) {
        for (const bool grey : {false, true}) {
            testbmp::WriteFile(dir / (std::string("jpeg") + (progressive ? "_progressive" : "") + (grey ? "_grey" : "")),
                               testpictures::MakeJpeg({17, 9, grey, progressive, true, false, 75}, testbmp::Pattern));
        }
    }
    for (const bool tiled : {false, true}) {
        for (const bool separate : {false, true}) {
            for (const int compression : {1, 5, 8, 32773}) {
                testpictures::TiffShape shape;
                shape.width = 18;
                shape.height = 7;
                shape.tiled = tiled;
                shape.separate = separate;
                shape.compression = compression;
                testbmp::WriteFile(dir / ("tiff_" + std::to_string(tiled) + std::to_string(separate) + "_" + std::to_string(compression)),
                                   testpictures::MakeTiff(shape, bits(8)));
            }
        }
    }
    testbmp::WriteFile(dir / "webp_lossy", testpictures::MakeWebp(11, 7, false, true, testbmp::Pattern));
    testbmp::WriteFile(dir / "webp_lossless", testpictures::MakeWebp(11, 7, true, true, testbmp::Pattern));
    testbmp::WriteFile(dir / "webp_animation", testpictures::MakeAnimatedWebp(11, 7, testbmp::Pattern, testbmp::Pattern));
    return 0;
}
