// SPDX-License-Identifier: MIT
// Every one of the 2^24 byte triples through every kernel set this processor
// runs and through the plain double arithmetic: the bytes must agree everywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unordered_set>

#include "histograms.h"
#include "color_models.h"
#include "hsv_planes.h"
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

    // Fills with `fill` and with each kernel set, and checks them against `reference`.
    template <typename Reference>
    static void ExpectPlane(PlaneFill fill, RowKernel RowKernels::*kernel, Reference reference) {
        TestSurface filled(kSide, kSide);
        fill(image_->params, filled.surface);
        Expect("the fill", filled, reference);
        for (const RowKernelSet& set : SupportedRowKernels()) {
            TestSurface out(kSide, kSide);
            for (int y = 0; y < kSide; ++y) (set.kernels.*kernel)(image_->bytes.data() + y * kSide * 3, out.surface.Row(y), kSide);
            Expect(set.name, out, reference);
        }
    }

    template <typename Reference>
    static void Expect(const char* what, const TestSurface& out, Reference reference) {
        int mismatches = 0;
        for (int i = 0; i < kSide * kSide && mismatches < 10; ++i) {
            const std::uint8_t r = static_cast<std::uint8_t>(i >> 16), g = static_cast<std::uint8_t>(i >> 8),
                               b = static_cast<std::uint8_t>(i);
            const std::uint32_t expected = reference(r, g, b);
            if (out.words[i] != expected) {
                ++mismatches;
                ADD_FAILURE() << what << ": (" << int(r) << ", " << int(g) << ", " << int(b) << "): expected " << std::hex
                              << expected << ", got " << out.words[i];
            }
        }
    }

    static TestImage* image_;
};

TestImage* AllColours::image_ = nullptr;

TEST_F(AllColours, KernelSetsOfThisProcessor) {
    std::string names;
    for (const RowKernelSet& set : SupportedRowKernels()) names += std::string(names.empty() ? "" : ", ") + set.name;
    std::printf("Kernel sets checked on this processor: %s\n", names.c_str());
    EXPECT_STREQ(SupportedRowKernels().front().name, "portable");
}

TEST_F(AllColours, HuePlaneMatchesTheDoubleArithmetic) {
    ExpectPlane(FillHuePlane, &RowKernels::hue, hsv_planes::Hue);
}

TEST_F(AllColours, SaturationPlaneMatchesTheDoubleArithmetic) {
    ExpectPlane(FillSaturationPlane, &RowKernels::saturation, hsv_planes::Saturation);
}

TEST_F(AllColours, ValuePlaneMatchesTheDoubleArithmetic) {
    ExpectPlane(FillValuePlane, &RowKernels::value, hsv_planes::Value);
}

TEST_F(AllColours, HuePlaneUsesOneThousandTwoHundredFortyTwoColours) {
    TestSurface out(kSide, kSide);
    FillHuePlane(image_->params, out.surface);
    EXPECT_EQ(std::unordered_set<std::uint32_t>(out.words.begin(), out.words.end()).size(), 1242u);
}

TEST_F(AllColours, BrightnessCountsMatchTheDoubleArithmetic) {
    HistogramBins expected{};
    for (int i = 0; i < kSide * kSide; ++i) {
        ++expected[hsv_planes::BrightnessByte(static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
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
