// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "analysis/color_convert.h"
#include "named_cases.h"

namespace {

using named_cases::PrintTo;

// The inputs are bytes, which the test divides by 255; `h` is in degrees, `s` and `v` run from 0
// to 1.
struct ToHsvCase {
    const char* name;
    int r, g, b;
    double h, s, v;
};


class RgbToHsvTest : public ::testing::TestWithParam<ToHsvCase> {};

TEST_P(RgbToHsvTest, GivesTheHexconeValues) {
    const ToHsvCase& c = GetParam();
    // No right result is -1, so an output that the function leaves unwritten fails.
    double h = -1, s = -1, v = -1;
    RgbToHsv(c.r / 255.0, c.g / 255.0, c.b / 255.0, h, s, v);
    // Equal up to the last bits; the exhaustive plane tests hold the exact bytes.
    EXPECT_NEAR(h, c.h, 1e-12);
    EXPECT_NEAR(s, c.s, 1e-12);
    EXPECT_NEAR(v, c.v, 1e-12);
}

// The ties and wraps pin which branch is taken. For blue_branch, 10, 20, 30 has maximum 30 and
// range 20, so s = 20 / 30 and h = 240 + 60 * (10 - 20) / 20 = 210. For negative_hue_wraps, 60 *
// (0 - 255) / 255 = -60 becomes 300.
INSTANTIATE_TEST_SUITE_P(
    Bytes, RgbToHsvTest,
    ::testing::Values(ToHsvCase{"red", 255, 0, 0, 0, 1, 1}, ToHsvCase{"green", 0, 255, 0, 120, 1, 1},
                      ToHsvCase{"blue", 0, 0, 255, 240, 1, 1},
                      ToHsvCase{"red_green_tie_takes_red_branch", 255, 255, 0, 60, 1, 1},
                      ToHsvCase{"green_blue_tie_takes_green_branch", 0, 255, 255, 180, 1, 1},
                      ToHsvCase{"negative_hue_wraps", 255, 0, 255, 300, 1, 1},
                      ToHsvCase{"largest_hue", 255, 0, 1, 360 - 60 / 255.0, 1, 1},
                      ToHsvCase{"smallest_nonzero_hue", 255, 1, 0, 60 / 255.0, 1, 1},
                      ToHsvCase{"black", 0, 0, 0, 0, 0, 0}, ToHsvCase{"grey", 128, 128, 128, 0, 0, 128 / 255.0},
                      ToHsvCase{"white", 255, 255, 255, 0, 0, 1},
                      ToHsvCase{"blue_branch", 10, 20, 30, 210, 2 / 3.0, 30 / 255.0}),
    named_cases::Name());

TEST(RgbToHsv, ExactBitsWhereTheyMatter) {
    double h, s, v;
    RgbToHsv(255 / 255.0, 0, 1 / 255.0, h, s, v);
    // This is the hue nearest to a full turn, and it must stay below 360, where HsvToRgb writes
    // nothing.
    EXPECT_LT(h, 360.0);
    // Exactly, (45 - 9) / 45 = 0.8 and 0.8 * 255 = 204. Cutting the double result down to a byte
    // would give 203, so a kernel that computes this more exactly would differ from it.
    RgbToHsv(45 / 255.0, 9 / 255.0, 9 / 255.0, h, s, v);
    EXPECT_LT(s * 255.0, 204.0) << "the double arithmetic lands just below the exact 204";
}

struct ToRgbCase {
    const char* name;
    double h, s, v;
    double r, g, b;
};


class HsvToRgbTest : public ::testing::TestWithParam<ToRgbCase> {};

TEST_P(HsvToRgbTest, GivesTheSextantsComponents) {
    const ToRgbCase& c = GetParam();
    double r = -1, g = -1, b = -1;
    HsvToRgb(c.h, c.s, c.v, r, g, b);
    // EXPECT_DOUBLE_EQ allows four units in the last place, so the order of the multiplications
    // may differ slightly from the expected values.
    EXPECT_DOUBLE_EQ(r, c.r);
    EXPECT_DOUBLE_EQ(g, c.g);
    EXPECT_DOUBLE_EQ(b, c.b);
}

// At hue 30 with s = v = 0.9, the position in the sextant is 0.5: the low component is 0.9 * (1 -
// 0.9) = 0.09 and the middle one 0.9 * (1 - 0.9 * 0.5) = 0.495. Hue 90 has the same three values
// with red and green exchanged.
INSTANTIATE_TEST_SUITE_P(
    Hues, HsvToRgbTest,
    ::testing::Values(ToRgbCase{"sextant_0_start", 0, 0.9, 0.9, 0.9, (1 - 0.9) * 0.9, (1 - 0.9) * 0.9},
                      ToRgbCase{"sextant_0_middle", 30, 0.9, 0.9, 0.9, 0.495, 0.09},
                      ToRgbCase{"sextant_1_middle", 90, 0.9, 0.9, 0.495, 0.9, 0.09},
                      ToRgbCase{"sextant_2", 150, 1, 1, 0, 1, 0.5}, ToRgbCase{"sextant_3", 210, 1, 1, 0, 0.5, 1},
                      ToRgbCase{"sextant_4", 270, 1, 1, 0.5, 0, 1}, ToRgbCase{"sextant_5", 330, 1, 1, 1, 0, 0.5},
                      ToRgbCase{"no_saturation_is_grey", 200, 0, 0.4, 0.4, 0.4, 0.4}),
    named_cases::Name());

TEST(HsvToRgb, OutOfRangeHueWritesNothing) {
    for (const double h : {360.0, -1.0, 1e9}) {
        // Three different marks, so that a write to one output or a swap of two shows.
        double r = 7, g = 8, b = 9;
        HsvToRgb(h, 0.5, 0.5, r, g, b);
        EXPECT_EQ(r, 7);
        EXPECT_EQ(g, 8);
        EXPECT_EQ(b, 9);
    }
}

}  // namespace
