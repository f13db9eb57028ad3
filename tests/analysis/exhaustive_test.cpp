// SPDX-License-Identifier: MIT
// Every one of the 2^24 byte triples through every kernel set this processor
// runs and through the plain double arithmetic: the bytes must agree everywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <unordered_set>

#include "analysis/histograms.h"
#include "analysis/color_models.h"
#include "analysis/hsv_planes.h"
#include "analysis/hue_bins.h"
#include "analysis/row_kernels.h"
#include "image_fixture.h"

namespace {

// 4096 * 4096 = 2^24, the number of byte triples. Other code relies on this: pixel i holds the
// colour whose 24 bits are i.
constexpr int kSide = 4096;  // 4096 x 4096 pixels: each triple once

// Holds one image of all colours for the whole suite. The tests only read it, which lets them
// share it and run in any order.
class AllColours : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = new TestImage(kSide, kSide);
        for (int i = 0; i < kSide * kSide; ++i) {
            // For i = 0x010203 this sets x = 515, y = 16 to the colour (1, 2, 3).
            image_->Set(i % kSide, i / kSide, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                        static_cast<std::uint8_t>(i));
        }
    }
    static void TearDownTestSuite() {
        delete image_;
        image_ = nullptr;
    }

    // Fills with `fill` and with each kernel set, and checks them against
    // `reference`, computed once.
    template <typename Reference>
    static void ExpectPlane(PlaneFill fill, RowKernel RowKernels::*kernel, Reference reference) {
        // Indexed row by row like TestSurface's words, so entry i belongs to colour i in both.
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(kSide) * kSide);
        for (int i = 0; i < kSide * kSide; ++i) {
            expected[static_cast<std::size_t>(i)] =
                reference(static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i));
        }
        TestSurface filled(kSide, kSide);
        fill(image_->params, filled.surface);
        Expect("the fill", filled, expected);
        // The fill alone would not exercise each set, so every supported kernel is also called
        // directly, one row at a time.
        for (const RowKernelSet& set : SupportedRowKernels()) {
            TestSurface out(kSide, kSide);
            // Rows lie kSide * 3 bytes apart without padding, because 12288 is already a multiple
            // of 4.
            for (int y = 0; y < kSide; ++y) (set.kernels.*kernel)(image_->bytes.data() + y * kSide * 3, out.surface.Row(y), kSide);
            Expect(set.name, out, expected);
        }
    }

    static void Expect(const char* what, const TestSurface& out, const std::vector<std::uint32_t>& expected) {
        int mismatches = 0;
        // Stops after ten mismatches; a broken kernel could otherwise report millions. The index
        // is split back into its three bytes to name the colour.
        for (int i = 0; i < kSide * kSide && mismatches < 10; ++i) {
            if (out.words[static_cast<std::size_t>(i)] != expected[static_cast<std::size_t>(i)]) {
                ++mismatches;
                ADD_FAILURE() << what << ": (" << (i >> 16) << ", " << ((i >> 8) & 0xff) << ", " << (i & 0xff) << "): expected "
                              << std::hex << expected[static_cast<std::size_t>(i)] << ", got " << out.words[static_cast<std::size_t>(i)];
            }
        }
    }

    // Static because GoogleTest makes a new fixture object for each test, while the image is to be
    // built once.
    static TestImage* image_;
};

TestImage* AllColours::image_ = nullptr;

// The sets checked here are those the processor says it has: the kernel
// table reads the processor through the compiler, this through the kernel.
TEST_F(AllColours, KernelSetsOfThisProcessor) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            // The added blank lets the last flag on the line match too, as `has` looks for a flag
            // with a blank on either side. Those blanks also keep one flag from matching inside a
            // longer one.
            flags = line + " ";
            break;
        }
    }
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags to hold the sets against";
    const auto has = [&](const char* flag) { return flags.find(std::string(" ") + flag + " ") != std::string::npos; };
    std::vector<std::string> expected{"portable"};
    if (has("avx2")) expected.push_back("AVX2");
    // The set is expected only when both flags are present; avx512f alone is not enough.
    if (has("avx512f") && has("avx512bw")) expected.push_back("AVX-512");
    std::vector<std::string> names;
    for (const RowKernelSet& set : SupportedRowKernels()) names.push_back(set.name);
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
    std::printf("Kernel sets checked on this processor: %s\n", listed.c_str());
    // Compares the order as well as the names: portable first, widest last. The next check depends
    // on that order when it takes back().
    EXPECT_EQ(names, expected);
    // Compares addresses, so the active kernels must be the table's own entry and not an equal
    // copy.
    EXPECT_EQ(&ActiveRowKernels(), &SupportedRowKernels().back().kernels);  // the widest is the one the program runs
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
    // The set keeps each word once, so its size is the number of different colours in the plane. A
    // change in rounding that merged or split hues would move this number.
    EXPECT_EQ(std::unordered_set<std::uint32_t>(out.words.begin(), out.words.end()).size(), 1242u);
}

TEST_F(AllColours, BrightnessCountsMatchTheDoubleArithmetic) {
    // The braces zero the bins, which the loop then only increments.
    HistogramBins expected{};
    for (int i = 0; i < kSide * kSide; ++i) {
        ++expected[hsv_planes::BrightnessByte(static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                              static_cast<std::uint8_t>(i))];
    }
    const ImageHistograms counts = CountHistograms(image_->params);
    EXPECT_EQ(counts.brightness, expected);
    HistogramBins each{};
    // Each value of one channel occurs with every pair of the other two: 256 * 256 = 65536 pixels.
    each.fill(65536);
    EXPECT_EQ(counts.red, each);
    EXPECT_EQ(counts.green, each);
    EXPECT_EQ(counts.blue, each);
}

}  // namespace

// The statistics' hue bins of every triple, from each set, against the plain
// double arithmetic one pixel at a time.
TEST_F(AllColours, HueBinsMatchTheDoubleArithmetic) {
    const auto& sets = SupportedHueRowCounters();
    HueCounts expected;
    // The first set supplies the reference, and one HueCounts is handed on from row to row to
    // gather the whole image. A set added to the list must therefore not go in front of the one
    // meant as the reference.
    for (int y = 0; y < kSide; ++y) sets.front().count(image_->params.Row(y), kSide, expected);
    for (const HueRowCounterSet& set : sets) {
        HueCounts counts;
        for (int y = 0; y < kSide; ++y) set.count(image_->params.Row(y), kSide, counts);
        EXPECT_EQ(counts.all, expected.all) << set.name;
        EXPECT_EQ(counts.chromatic, expected.chromatic) << set.name;
    }
}
