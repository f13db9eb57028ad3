// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analysis/color_models.h"
#include "analysis/row_kernels.h"
#include "image_fixture.h"
#include "named_cases.h"

namespace {

using named_cases::PrintTo;

using Fill = PlaneFill;

// Expected colours are listed as red, green, blue. They reach a comparison only through Word, so
// the tables do not depend on how a surface word orders its channels.
struct Rgb {
    std::uint8_t r, g, b;
};

// Packing the expected colour with PackRgb lets it be compared with a whole word from a surface,
// including the bits outside the three channels.
std::uint32_t Word(Rgb c) { return PackRgb(c.r, c.g, c.b); }

// One pixel through every HSV and CMY plane.
struct PixelCase {
    const char* name;
    // The pixel is the input, and the other six are the colours its planes must show, not bare
    // component values. Saturation 191, for instance, is written as {191, 0, 0}, and a cyan
    // plane's byte 200 as {200, 255, 255}.
    Rgb pixel, hue, saturation, value, cyan, magenta, yellow;
};


class PlanePixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PlanePixels, EveryPlaneShowsItsColour) {
    const PixelCase& c = GetParam();
    // Wider than one vector step, so both the vector and the tail code see the pixel.
    TestImage image(11, 1);
    // Every column holds the same pixel, so one expected colour serves the whole row and a wrong
    // column points at the code that handled it.
    for (int x = 0; x < 11; ++x) image.Set(x, 0, c.pixel.r, c.pixel.g, c.pixel.b);
    const std::pair<Fill, Rgb> planes[] = {{FillSourceImage, c.pixel},   {FillHuePlane, c.hue},
                                           {FillSaturationPlane, c.saturation}, {FillValuePlane, c.value},
                                           {FillCyanPlane, c.cyan},       {FillMagentaPlane, c.magenta},
                                           {FillYellowPlane, c.yellow}};
    for (const auto& [fill, expected] : planes) {
        // A new surface for each fill keeps the previous plane's colours from passing for this
        // one's.
        TestSurface out(11, 1);
        fill(image.params, out.surface);
        for (int x = 0; x < 11; ++x) EXPECT_EQ(out.At(x, 0), Word(expected)) << "x " << x;
    }
}

// Brown (200, 100, 50) shows the arithmetic: saturation is (200 - 50) / 200 * 255 = 191.25, cut to
// 191, and value is the largest channel, 200. Its hue colour has green 91, about a third of the
// way from 22 to 229, as (100 - 50) / (200 - 50) is a third. Black, grey and white have no hue and
// take red's. The last three cases are whole numbers in exact arithmetic, such as 36 / 45 * 255 =
// 204, yet must give one less, so a kernel that rounds fails here.
INSTANTIATE_TEST_SUITE_P(
    Colours, PlanePixels,
    ::testing::Values(
        PixelCase{"red", {255, 0, 0}, {229, 22, 22}, {255, 0, 0}, {255, 255, 255}, {255, 255, 255}, {255, 0, 255}, {255, 255, 0}},
        PixelCase{"green", {0, 255, 0}, {22, 229, 22}, {255, 0, 0}, {255, 255, 255}, {0, 255, 255}, {255, 255, 255}, {255, 255, 0}},
        PixelCase{"blue", {0, 0, 255}, {22, 22, 229}, {255, 0, 0}, {255, 255, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}},
        PixelCase{"yellow", {255, 255, 0}, {229, 229, 22}, {255, 0, 0}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 0}},
        PixelCase{"black", {0, 0, 0}, {229, 22, 22}, {0, 0, 0}, {0, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}},
        PixelCase{"grey", {128, 128, 128}, {229, 22, 22}, {0, 0, 0}, {128, 128, 128}, {128, 255, 255}, {255, 128, 255}, {255, 255, 128}},
        PixelCase{"white", {255, 255, 255}, {229, 22, 22}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
        PixelCase{"brown", {200, 100, 50}, {229, 91, 22}, {191, 0, 0}, {200, 200, 200}, {200, 255, 255}, {255, 100, 255}, {255, 255, 50}},
        PixelCase{"saturation_204_truncates_to_203", {45, 9, 9}, {229, 22, 22}, {203, 0, 0}, {45, 45, 45}, {45, 255, 255}, {255, 9, 255}, {255, 255, 9}},
        PixelCase{"saturation_180_truncates_to_179", {51, 15, 15}, {229, 22, 22}, {179, 0, 0}, {51, 51, 51}, {51, 255, 255}, {255, 15, 255}, {255, 255, 15}},
        PixelCase{"saturation_249_truncates_to_248", {85, 2, 2}, {229, 22, 22}, {248, 0, 0}, {85, 85, 85}, {85, 255, 255}, {255, 2, 255}, {255, 255, 2}}),
    named_cases::Name());

TEST(RgbPlanes, KeepOneChannelEach) {
    TestImage image(1, 1);
    // Three different values, none of them 0, so that swapped channels or an empty plane cannot
    // match.
    image.Set(0, 0, 200, 100, 50);
    const std::pair<Fill, Rgb> planes[] = {
        {FillRedPlane, {200, 0, 0}}, {FillGreenPlane, {0, 100, 0}}, {FillBluePlane, {0, 0, 50}}};
    for (const auto& [fill, expected] : planes) {
        TestSurface out(1, 1);
        fill(image.params, out.surface);
        EXPECT_EQ(out.At(0, 0), Word(expected));
    }
}

// Every fill writes exactly the image's rectangle, whatever the width's
// remainder against the vector step, and reads rows at their stride; the
// portable kernels define the picture.
TEST(PlaneFills, WriteTheImageRectangleAndNothingElse) {
    // Each fill is paired with a pointer to the RowKernels member that draws the same plane, so
    // the loop below can run that kernel directly and use its rows as the expected picture.
    const std::pair<Fill, RowKernel RowKernels::*> fills[] = {
        {FillSourceImage, &RowKernels::source}, {FillRedPlane, &RowKernels::red},
        {FillGreenPlane, &RowKernels::green},   {FillBluePlane, &RowKernels::blue},
        {FillHuePlane, &RowKernels::hue},       {FillSaturationPlane, &RowKernels::saturation},
        {FillValuePlane, &RowKernels::value},   {FillCyanPlane, &RowKernels::cyan},
        {FillMagentaPlane, &RowKernels::magenta}, {FillYellowPlane, &RowKernels::yellow}};
    // The widths lie below, on and just past 8, and at 16 and 23, which is two eights and 7 over,
    // so a row may have no tail, only a tail, or both.
    for (const int width : {1, 7, 8, 9, 16, 23}) {
        TestImage image(width, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                // The casts wrap modulo 256: at x = 7, y = 0 red is 259 - 256 = 3. Red and green
                // also change with y, so a fill that reads the wrong row gives another picture.
                image.Set(x, y, static_cast<std::uint8_t>(x * 37 + y), static_cast<std::uint8_t>(x * 11 + 90 * y),
                          static_cast<std::uint8_t>(255 - x * 5));
            }
        }
        for (const auto& [fill, kernel] : fills) {
            TestSurface out(width, 3, 2);
            fill(image.params, out.surface);
            TestSurface expected(width, 3, 2);
            // The expected rows bypass the fill: the image is packed, so row y starts at byte y *
            // width * 3, which is 42 for row 2 at width 7.
            for (int y = 0; y < 3; ++y) {
                (SupportedRowKernels().front().kernels.*kernel)(image.bytes.data() + y * width * 3, expected.surface.Row(y), width);
            }
            // The whole word buffers are compared, not just the pixels of the rectangle, so a
            // stray write past a row's end shows as well.
            EXPECT_EQ(out.words, expected.words) << "width " << width;
        }
    }
}

// The surface is 4 by 4 although the image has no pixels, so a fill that went by only one of the
// two dimensions would overwrite some of the 16 sentinel words.
TEST(PlaneFills, EmptyImageWritesNothing) {
    for (const auto& [w, h] : {std::pair{0, 4}, std::pair{4, 0}}) {
        TestImage image(w, h);
        TestSurface out(4, 4);
        FillHuePlane(image.params, out.surface);
        FillSourceImage(image.params, out.surface);
        EXPECT_EQ(out.words, std::vector<std::uint32_t>(16, TestSurface::kSentinel));
    }
}

// The colour-model table: what it declares of each plane's colours holds for
// every pixel its fill writes (a file stores the plane by that declaration),
// and no two models or planes share a name.
TEST(ColorModelTable, EachPlaneWritesOnlyTheColoursItDeclares) {
    // At 256 columns red takes every byte value once a row, and the 64 rows pair each with varying
    // green and blue.
    TestImage image(256, 64);
    std::uint32_t noise = 1;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Unsigned arithmetic wraps by definition, and the fixed start value makes the same
            // picture on every run, so a failing position can be reproduced.
            noise = noise * 1664525u + 1013904223u;
            image.Set(x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(noise >> 24), static_cast<std::uint8_t>(noise >> 16));
        }
    }
    TestSurface source(256, 64);
    FillSourceImage(image.params, source.surface);
    // These two sets span all models, so a stem may not recur even in another model. The spoken
    // names are collected anew for each model and need to differ only within it.
    std::set<std::string> options, stems;
    for (const ColorModel& model : ColorModels()) {
        EXPECT_TRUE(options.insert(model.option).second) << model.option;
        // The addresses are compared, so the lookup must return the table's own entry and not an
        // equal copy.
        EXPECT_EQ(FindColorModel(model.mode), &model);
        std::set<std::string> spoken;
        for (std::size_t p = 0; p < model.planes.size(); ++p) {
            const ColorPlane& plane = model.planes[p];
            SCOPED_TRACE(plane.stem);
            EXPECT_TRUE(stems.insert(plane.stem).second);
            EXPECT_TRUE(spoken.insert(plane.spoken).second);
            // A plane's index in the model decides its pane through kPlanePanes, so reordering a
            // model's planes moves them on screen.
            EXPECT_EQ(PlaneFillFor(model.mode, kPlanePanes[p]), plane.fill);
            TestSurface out(256, 64);
            plane.fill(image.params, out.surface);
            const PlaneColours& colours = plane.colours;
            // Masks the two channels that must stay constant. With a shift of 8, 0xff00 is removed
            // from 0xffffff and 0xff00ff remains.
            const std::uint32_t others = ~(0xffu << colours.shift) & 0xffffffu;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 256; ++x) {
                    const std::uint32_t pixel = out.At(x, y) & 0xffffffu;
                    if (colours.kind == PlaneColours::Kind::Grey) {
                        // Multiplying the low byte by 0x010101 repeats it in all three channels:
                        // 0x37 gives 0x373737. ASSERT ends the test at the first bad pixel instead
                        // of reporting thousands.
                        ASSERT_EQ(pixel, (pixel & 0xff) * 0x010101u) << x << "," << y;
                    } else if (colours.kind == PlaneColours::Kind::OneChannel) {
                        ASSERT_EQ(pixel & others, colours.fixed & others) << x << "," << y;
                        // What lets the exporter compress such planes once.
                        if (colours.imageByte) {
                            // The varying byte must be the source's own byte at that pixel. A cyan
                            // plane meets this, as brown's 200 stays 200, but a saturation plane
                            // does not, as its 191 is computed.
                            ASSERT_EQ((pixel >> colours.shift) & 0xff, (source.At(x, y) >> colours.shift) & 0xff) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
    // Values with no model, including numbers cast from outside the table, must give null from
    // both lookups rather than index past its end.
    for (const ColorMode none : {ColorMode::None, static_cast<ColorMode>(4), static_cast<ColorMode>(-1)}) {
        EXPECT_EQ(FindColorModel(none), nullptr);
        EXPECT_EQ(PlaneFillFor(none, PlanePane::TopRight), nullptr);
    }
}

}  // namespace

namespace {

// A record whose rows 0 and 4 are a short file's missing ones (black, from
// the shared zero row; their own bytes are never read) gives what the
// whole image with those rows black gives, for every fill and any part.
TEST(PlaneFills, RowsAFileLacksReadAsBlack) {
    // Rows 0 and 4 of the second image are never set, so the expected picture relies on a new
    // TestImage being black.
    TestImage image(5, 5), whole(5, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            image.Set(x, y, 7, 7, 7);  // what the missing rows must never show
            if (y >= 1 && y < 4) {
                image.Set(x, y, 40 * x, 50 * y, 90);
                whole.Set(x, y, 40 * x, 50 * y, 90);
            }
        }
    }
    // One full row, 5 pixels of 3 bytes. The record holds only a pointer to it, so it must live as
    // long as the fills run.
    const std::vector<std::uint8_t> zeros(15, 0);
    image.params.firstRow = 1;
    // The end is exclusive: rows 1, 2 and 3 are present.
    image.params.endRow = 4;
    image.params.zeroRow = zeros.data();
    for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Hsv, ColorMode::Cmy}) {
        for (const PlanePane pane : {PlanePane::TopRight, PlanePane::BottomLeft, PlanePane::BottomRight}) {
            // Two-row parts: from 0 a missing row comes first, from 2 both rows are present, and
            // from 3 the missing row comes last. The part starts at column 1, so the zero row is
            // read from an offset too.
            for (const int top : {0, 2, 3}) {
                const ImageParams part = SubImage(image.params, 1, top, 3, 2);
                TestSurface got(3, 2), expected(3, 2);
                PlaneFillFor(mode, pane)(part, got.surface);
                PlaneFillFor(mode, pane)(SubImage(whole.params, 1, top, 3, 2), expected.surface);
                EXPECT_EQ(got.words, expected.words) << static_cast<int>(mode) << " " << static_cast<int>(pane) << " from row " << top;
            }
        }
    }
}

}  // namespace
