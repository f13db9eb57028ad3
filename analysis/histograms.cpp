// SPDX-License-Identifier: MIT
#include "histograms.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "extremes.h"
#include "work_pool.h"

namespace {
constexpr PenColor kBluePen{0, 0, 255};
constexpr PenColor kGreenPen{0, 255, 0};
constexpr PenColor kRedPen{255, 0, 0};
constexpr PenColor kBlackPen{0, 0, 0};

void PlotWith(Canvas& canvas, PenColor pen, const HistogramBins& bins) {
    // The caller's pen is put back after the curve, so no plot leaves its colour behind for the
    // next.
    const PenColor previous = canvas.SelectPen(pen);
    PlotHistogram(canvas, bins);
    canvas.SelectPen(previous);
}
}  // namespace

namespace {

using Bins = std::array<std::array<std::uint32_t, 256>, 4>;  // blue, green, red, brightness

// Rows [first, last) into `out`. Two tables per measure, taken by alternate
// pixels, so that runs of one colour do not wait on the same counter. Rows a
// short file lacks are black, counted without being read.
void CountRows(const ImageParams& image, std::int32_t first, std::int32_t last, Bins& out) {
    std::uint32_t bins[2][4][256] = {};
    std::uint32_t blackRows = 0;
    for (std::int32_t y = first; y < last; ++y) {
        if (!image.IsFileRow(y)) {
            ++blackRows;
            continue;
        }
        const std::uint8_t* p = image.Row(y);
        const std::uint8_t* const end = p + 3 * static_cast<std::ptrdiff_t>(image.width);
        // The lane restarts at 0 on each row, which changes no total, as the two tables are added
        // below.
        for (int lane = 0; p < end; p += 3, lane ^= 1) {
            const std::uint8_t b = p[0], g = p[1], r = p[2];
            ++bins[lane][0][b];
            ++bins[lane][1][g];
            ++bins[lane][2][r];
            ++bins[lane][3][Max3(b, g, r)];  // the value byte is the largest byte
        }
    }
    for (int m = 0; m < 4; ++m) {
        for (int k = 0; k < 256; ++k) out[m][k] = bins[0][m][k] + bins[1][m][k];
        // A black pixel measures 0 in all four, so the skipped rows go to bin 0 of every measure:
        // 3 such rows of width 100 add 300 to each.
        out[m][0] += blackRows * static_cast<std::uint32_t>(image.width);
    }
}

}  // namespace

ImageHistograms CountHistograms(const ImageParams& image, WorkPool* pool, int width) {
    ImageHistograms result;
    if (image.width <= 0 || image.height <= 0) return result;
    // A large image is counted in bands of rows, one per thread it may use.
    constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 21;
    const std::int64_t pixels = std::int64_t{image.width} * image.height;
    // The default width of 1 << 30 is clamped to the pool's whole thread count.
    const int threads = pool ? std::clamp(width, 1, pool->Threads()) : 1;
    // One band per full 2^21 pixels, within the thread count: 4000 x 3000 pixels give 5, or 4 on 4
    // threads. A small image gives 0, raised to 1, and the height limit leaves no band without a
    // row.
    const auto bands = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::min<std::int64_t>(pixels / kPixelsPerThread, threads), 1, image.height));
    std::vector<Bins> counted(static_cast<std::size_t>(bands));
    const auto band = [&](std::size_t i) {
        // Neighbouring bands compute the same boundary, so no row is missed or counted twice: 10
        // rows in 3 bands are [0, 3), [3, 6), [6, 10).
        const std::int32_t first = static_cast<std::int32_t>(std::int64_t{image.height} * static_cast<std::int64_t>(i) / bands);
        const std::int32_t last = static_cast<std::int32_t>(std::int64_t{image.height} * static_cast<std::int64_t>(i + 1) / bands);
        CountRows(image, first, last, counted[i]);
    };
    // Each task writes only its own counted[i], so the bands need no lock; the sums below rely on
    // all of them having finished.
    RunTasks(pool, counted.size(), band, threads);
    HistogramBins* const out[4] = {&result.blue, &result.green, &result.red, &result.brightness};
    for (const Bins& bins : counted) {
        for (int m = 0; m < 4; ++m) {
            for (int k = 0; k < 256; ++k) (*out[m])[k] += static_cast<std::int32_t>(bins[m][k]);
        }
    }
    return result;
}

void DrawChannelHistograms(Canvas& canvas, const ImageHistograms& counts) {
    PlotWith(canvas, kBluePen, counts.blue);
    PlotWith(canvas, kGreenPen, counts.green);
    PlotWith(canvas, kRedPen, counts.red);
}

void DrawBrightnessHistogram(Canvas& canvas, const ImageHistograms& counts) {
    PlotWith(canvas, kBlackPen, counts.brightness);
}

void PlotHistogram(Canvas& canvas, const HistogramBins& bins) {
    const std::int64_t max = *std::max_element(bins.begin(), bins.end());
    if (max <= 0) return;
    // Widened because a count over 8388607 times 256 overflows 32 bits. With a fullest bin of
    // 1000, a count of 250 is drawn at 192 and a count of 3 at 256, off the canvas like an empty
    // bin.
    const auto y = [&](int k) { return static_cast<int>(256 - std::int64_t{bins[k]} * 256 / max); };
    canvas.MoveTo(0, y(0));
    // Each line paints its start and leaves its end to the next, so a join is painted once.
    for (int k = 1; k < 256; ++k) canvas.LineTo(k, y(k));
}

void DrawHistogramCanvas(const ImageHistograms* counts, const PixelSurface& canvas) {
    // The fill comes before the null test, so a call without counts still leaves a white canvas.
    for (std::int32_t y = 0; y < canvas.height; ++y) std::fill_n(canvas.Row(y), canvas.width, PackRgb(255, 255, 255));
    if (!counts) return;
    SurfaceCanvas surface(canvas);
    DrawChannelHistograms(surface, *counts);
    DrawBrightnessHistogram(surface, *counts);
}
