// SPDX-License-Identifier: MIT
// The colour-mode commands and the histogram counts on a 3840 x 2160 image,
// single thread, beside a copy floor measured in the same run. The pane
// surfaces are allocated and touched once beforehand, as the program reuses
// them while the image size stays the same.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "analysis/histograms.h"
#include "natural_image.h"
#include "analysis/color_models.h"
#include "ratio_reporter.h"

namespace {

constexpr int kWidth = 3840, kHeight = 2160;

struct Panes {
    std::array<std::vector<std::uint32_t>, 4> words;
    std::array<PixelSurface, 4> surfaces;
    Panes() {
        for (int i = 0; i < 4; ++i) {
            words[i].assign(static_cast<std::size_t>(kWidth) * kHeight, 0xffffffffu);
            surfaces[i] = PixelSurface{words[i].data(), kWidth, kHeight, kWidth * 4};
        }
    }
};

const TestImage& Image() {
    static const TestImage image = MakeNaturalImage(kWidth, kHeight);
    return image;
}

Panes& PaneSurfaces() {
    static Panes panes;
    return panes;
}

// The floor: the image's 24-bit bytes expanded into four 32-bit surfaces by
// the tightest loop we have, the source image's vector kernel (faster here than
// a plain loop that the compiler vectorizes itself).
void CopyFloor(benchmark::State& state) {
    const ImageParams& image = Image().params;
    Panes& panes = PaneSurfaces();
    for (auto _ : state) {
        for (const PixelSurface& s : panes.surfaces) FillSourceImage(image, s);
        benchmark::ClobberMemory();
    }
}

// A colour-mode command's four fills, as the window runs them.
void ColourCommand(benchmark::State& state, ColorMode mode) {
    const ImageParams& image = Image().params;
    Panes& panes = PaneSurfaces();
    for (auto _ : state) {
        FillSourceImage(image, panes.surfaces[0]);
        PlaneFillFor(mode, PlanePane::TopRight)(image, panes.surfaces[1]);
        PlaneFillFor(mode, PlanePane::BottomLeft)(image, panes.surfaces[2]);
        PlaneFillFor(mode, PlanePane::BottomRight)(image, panes.surfaces[3]);
        benchmark::ClobberMemory();
    }
}

// Both histogram operations: the four counts and the four curves.
void Histograms(benchmark::State& state) {
    const ImageParams& image = Image().params;
    std::vector<std::uint32_t> canvasWords(256 * 256);
    const PixelSurface surface{canvasWords.data(), 256, 256, 256 * 4};
    for (auto _ : state) {
        SurfaceCanvas canvas(surface);
        const ImageHistograms counts = CountHistograms(image);
        DrawChannelHistograms(canvas, counts);
        DrawBrightnessHistogram(canvas, counts);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(CopyFloor)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(ColourCommand, RgbCommand, ColorMode::Rgb)->Name("RgbCommand")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(ColourCommand, HsvCommand, ColorMode::Hsv)->Name("HsvCommand")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(ColourCommand, CmyCommand, ColorMode::Cmy)->Name("CmyCommand")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Histograms)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Image();
    PaneSurfaces();
    RatioReporter reporter("CopyFloor");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
