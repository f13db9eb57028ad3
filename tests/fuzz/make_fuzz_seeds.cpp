// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed corpus: small BMP files of the kinds the tests build.
#include <cstdio>
#include <filesystem>

#include "bmp_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    using testbmp::Sized;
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
    for (const auto& [name, options] : huge) testbmp::WriteFile(dir / name, testbmp::MakeHeaders(options));
    auto truncated = testbmp::MakeBmp(Sized(6, 6));
    truncated.resize(70);
    testbmp::WriteFile(dir / "short_file", truncated);
    return 0;
}
