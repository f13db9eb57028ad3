// Every one of the 2^24 byte triples through the fast paths and through the
// plain double arithmetic: the bytes must agree everywhere.
#include <gtest/gtest.h>

#include <unordered_set>

#include "histograms.h"
#include "plane_fills.h"
#include "plane_pixels.h"
#include "row_kernels.h"
#include "image_fixture.h"

namespace {

constexpr int kSide = 4096;  // 4096 x 4096 pixels: each triple once

class AllColours : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = new TestImage(kSide, kSide);
        for (int i = 0; i < kSide * kSide; ++i) {
            image_->Set(i % kSide, i / kSide, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                        static_cast<std::uint8_t>(i));
        }
    }
    static void TearDownTestSuite() {
        delete image_;
        image_ = nullptr;
    }

    // Fills with `fill` and with the portable kernel, and checks both against `reference`.
    template <typename Reference>
    static void ExpectPlane(PlaneFill fill, RowKernel RowKernels::*kernel, Reference reference) {
        TestSurface fast(kSide, kSide);
        fill(image_->params, fast.surface);
        TestSurface portable(kSide, kSide);
        for (int y = 0; y < kSide; ++y) {
            (PortableRowKernels().*kernel)(image_->bytes.data() + y * kSide * 3, portable.surface.Row(y), kSide);
        }
        int mismatches = 0;
        for (int i = 0; i < kSide * kSide && mismatches < 10; ++i) {
            const std::uint8_t r = static_cast<std::uint8_t>(i >> 16), g = static_cast<std::uint8_t>(i >> 8),
                               b = static_cast<std::uint8_t>(i);
            const std::uint32_t expected = reference(r, g, b);
            if (fast.words[i] != expected || portable.words[i] != expected) {
                ++mismatches;
                ADD_FAILURE() << "(" << int(r) << ", " << int(g) << ", " << int(b) << "): expected " << std::hex
                              << expected << ", vector " << fast.words[i] << ", portable " << portable.words[i];
            }
        }
    }

    static TestImage* image_;
};

TestImage* AllColours::image_ = nullptr;

TEST_F(AllColours, HuePlaneMatchesTheDoubleArithmetic) {
    ExpectPlane(FillHuePlane, &RowKernels::hue, plane_pixel::Hue);
}

TEST_F(AllColours, SaturationPlaneMatchesTheDoubleArithmetic) {
    ExpectPlane(FillSaturationPlane, &RowKernels::saturation, plane_pixel::Saturation);
}

TEST_F(AllColours, ValuePlaneMatchesTheDoubleArithmetic) {
    ExpectPlane(FillValuePlane, &RowKernels::value, plane_pixel::Value);
}

TEST_F(AllColours, HuePlaneUsesOneThousandTwoHundredFortyTwoColours) {
    TestSurface out(kSide, kSide);
    FillHuePlane(image_->params, out.surface);
    EXPECT_EQ(std::unordered_set<std::uint32_t>(out.words.begin(), out.words.end()).size(), 1242u);
}

TEST_F(AllColours, BrightnessCountsMatchTheDoubleArithmetic) {
    HistogramBins expected{};
    for (int i = 0; i < kSide * kSide; ++i) {
        ++expected[plane_pixel::BrightnessBin(static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                              static_cast<std::uint8_t>(i))];
    }
    const ImageHistograms counts = CountHistograms(image_->params);
    EXPECT_EQ(counts.brightness, expected);
    HistogramBins each{};
    each.fill(65536);
    EXPECT_EQ(counts.red, each);
    EXPECT_EQ(counts.green, each);
    EXPECT_EQ(counts.blue, each);
}

}  // namespace
