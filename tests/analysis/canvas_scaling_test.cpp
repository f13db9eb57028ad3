// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "analysis/canvas_scaling.h"
#include "image_fixture.h"
#include "named_cases.h"

namespace {

using named_cases::PrintTo;

constexpr std::uint32_t kWhite = 0xffffffff, kBlack = 0xff000000, kBlue = 0xff0000ff, kGreen = 0xff00ff00;

struct StretchCase {
    const char* name;
    int width, height;  // destination size
};


class StretchAndTest : public ::testing::TestWithParam<StretchCase> {};

// A one-pixel grid of dark lines on a white 256 x 256 canvas keeps every line
// at any size: no row or column of the source is ever dropped.
TEST_P(StretchAndTest, KeepsEveryDarkPixel) {
    const auto [name, w, h] = GetParam();
    TestSurface canvas(256, 256);
    std::fill(canvas.words.begin(), canvas.words.end(), kWhite);
    for (int i = 0; i < 256; i += 17) {
        for (int j = 0; j < 256; ++j) {
            canvas.surface.Row(j)[i] = kBlack;  // column i
        }
    }
    TestSurface out(w, h);
    StretchAndCombine(canvas.surface, out.surface);
    // Every dark column of the result is dark all the way down, and the 16
    // source lines give 16 separate runs of dark columns.
    int runs = 0;
    for (int x = 0; x < w; ++x) {
        const bool dark = out.At(x, 0) == kBlack;
        if (dark && (x == 0 || out.At(x - 1, 0) != kBlack)) ++runs;
        for (int y = 0; y < h; ++y) EXPECT_EQ(out.At(x, y), dark ? kBlack : kWhite) << x << ", " << y;
    }
    EXPECT_EQ(runs, w >= 40 ? 16 : 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StretchAndTest,
                         ::testing::Values(StretchCase{"same_size", 256, 256}, StretchCase{"shrunk", 226, 208},
                                           StretchCase{"much_shrunk", 40, 30}, StretchCase{"enlarged", 700, 300},
                                           StretchCase{"one_pixel", 1, 1}),
                         named_cases::Name());

TEST(StretchAnd, CombinesColoursBitwise) {
    TestSurface from(2, 1);
    from.words = {kBlue, kGreen};
    TestSurface out(1, 1);
    StretchAndCombine(from.surface, out.surface);
    EXPECT_EQ(out.At(0, 0), kBlue & kGreen);
}

}  // namespace
