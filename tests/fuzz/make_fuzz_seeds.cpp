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
    const auto make = [](int w, int h, void (*tweak)(testbmp::BmpOptions&) = nullptr) {
        testbmp::BmpOptions o;
        o.width = w;
        o.height = h;
        if (tweak) tweak(o);
        return o;
    };
    const std::pair<const char*, testbmp::BmpOptions> seeds[] = {
        {"five_by_two", make(5, 2)},
        {"top_down", make(3, -4)},
        {"long_header", make(4, 3, [](testbmp::BmpOptions& o) { o.infoSize = 124; o.gapBytes = 84; })},
        {"colour_table", make(2, 2, [](testbmp::BmpOptions& o) { o.gapBytes = 64; })},
        {"eight_bit", make(4, 4, [](testbmp::BmpOptions& o) { o.bitCount = 8; })},
        {"empty", make(0, 3)},
    };
    for (const auto& [name, options] : seeds) testbmp::WriteFile(dir / name, testbmp::MakeBmp(options));
    // Headers alone for sizes near 2^31, where the size products leave 64 bits.
    const std::pair<const char*, testbmp::BmpOptions> huge[] = {
        {"huge_both", make(0x7FFFFFFF, -0x7FFFFFFF - 1)},
        {"huge_top_down", make(0x7FFFFFFF, -0x7FFFFFFF)},
        {"huge_negative_width", make(-0x7FFFFFFF - 1, 0x7FFFFFFF)},
        {"wider_than_an_image", make(67108864, 1)},
    };
    for (const auto& [name, options] : huge) testbmp::WriteFile(dir / name, testbmp::MakeHeaders(options));
    auto truncated = testbmp::MakeBmp(make(6, 6));
    truncated.resize(70);
    testbmp::WriteFile(dir / "short_file", truncated);
    return 0;
}
