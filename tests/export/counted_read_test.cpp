// SPDX-License-Identifier: MIT
// The numbers counted band by band while a file is decoded are those of the
// whole image counted once it is read, whatever order the decoder fills it
// in and however a damaged file ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/work_pool.h"
#include "export/file/counted_read.h"
#include "named_cases.h"
#include "picture_writers.h"
#include "shown_outcome.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;

// Wide enough that the rows make several bands of the counting.
constexpr int kWidth = 1200, kHeight = 600;

std::uint32_t Sample(int x, int y, int channel) {
    std::uint32_t n = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(channel) * 2246822519u;
    n = (n ^ (n >> 13)) * 1274126177u;
    return ((x / 7 + y / 5 + channel * 60) & 0xff) ^ (n >> 29);
}
testbmp::Rgb Pixel(int x, int y) {
    return {static_cast<std::uint8_t>(Sample(x, y, 0)), static_cast<std::uint8_t>(Sample(x, y, 1)), static_cast<std::uint8_t>(Sample(x, y, 2))};
}
testpictures::SampleFn Wide(int bits) {
    return [bits](int x, int y, int c) { return Sample(x, y, c) << (bits - 8); };
}

struct ReadCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    double kept = 1.0;  // the part of the file left, for a damaged one
};

std::vector<ReadCase> Cases() {
    const auto png = [](int bits, bool interlaced) {
        return [=] { return testpictures::MakePng({kWidth, kHeight, 2, bits, interlaced, {}, false, 1}, Wide(bits)); };
    };
    const auto tiff = [](bool tiled, bool separate) {
        testpictures::TiffShape shape;
        shape.width = kWidth;
        shape.height = kHeight;
        shape.tiled = tiled;
        shape.tile = 128;
        shape.rowsPerStrip = 16;
        shape.separate = separate;
        return [=] { return testpictures::MakeTiff(shape, Wide(8)); };
    };
    const auto jpeg = [](bool progressive) {
        testpictures::JpegShape shape;
        shape.width = kWidth;
        shape.height = kHeight;
        shape.progressive = progressive;
        return [=] { return testpictures::MakeJpeg(shape, Pixel); };
    };
    return {
        {"bmp", [] { return testpictures::MakePicture("bmp", kWidth, kHeight, Pixel); }},
        {"png_rgb8", png(8, false)},
        {"png_rgb16", png(16, false)},
        {"png_interlaced", png(8, true)},
        {"png_cut", png(8, false), 0.6},
        {"jpeg", jpeg(false)},
        {"jpeg_progressive", jpeg(true)},
        {"jpeg_cut", jpeg(false), 0.5},
        {"tiff_strips", tiff(false, false)},
        {"tiff_tiles", tiff(true, false)},
        {"tiff_separate", tiff(false, true)},
        {"webp_lossy", [] { return testpictures::MakeWebp(kWidth, kHeight, false, false, Pixel); }},
        {"webp_lossless", [] { return testpictures::MakeWebp(kWidth, kHeight, true, false, Pixel); }},
        {"webp_cut", [] { return testpictures::MakeWebp(kWidth, kHeight, false, false, Pixel); }, 0.7},
    };
}

bool SameNumbers(const ImageNumbers& a, const ImageNumbers& b) {
    return a.counts.blue == b.counts.blue && a.counts.green == b.counts.green && a.counts.red == b.counts.red &&
           a.counts.brightness == b.counts.brightness && a.hue.all == b.hue.all && a.hue.chromatic == b.hue.chromatic &&
           a.saturation == b.saturation;
}

class CountedWhileRead : public ::testing::TestWithParam<ReadCase> {};

// Counted beside the decode (two threads) or after it (one), a whole or a
// lenient damaged file gives the numbers of its whole image; a strict one
// fails, and the counting lets go of the image before it is freed.
TEST_P(CountedWhileRead, GivesTheNumbersOfTheWholeImage) {
    const ReadCase& c = GetParam();
    TempDir dir;
    std::vector<std::uint8_t> bytes = c.make();
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.kept));
    const std::string path = (dir / "input").string();
    testbmp::WriteFile(path, bytes);
    const bool damaged = c.kept < 1.0;
    WorkPool pool(2);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        for (const bool lenient : {false, true}) {
            InputRules rules;
            rules.lenient = lenient;
            const CountedRead counted = ReadAndCount(path, rules, {true, true}, pool, threads);
            const InputImage& read = *counted.read;
            if (damaged && !lenient) {
                EXPECT_NE(Shown(read.image), "");
                continue;
            }
            ASSERT_EQ(Shown(read.image), "");
            const ImageParams& image = read.image->params;
            EXPECT_TRUE(SameNumbers(counted.numbers, CountNumbers(image, 0, image.height, true)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CountedWhileRead, ::testing::ValuesIn(Cases()), named_cases::Name());

}  // namespace
