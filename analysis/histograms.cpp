#include "histograms.h"

#include <algorithm>
#include <cstddef>

#include "extremes.h"

namespace {
constexpr PenColor kBluePen{0, 0, 255};
constexpr PenColor kGreenPen{0, 255, 0};
constexpr PenColor kRedPen{255, 0, 0};
constexpr PenColor kBlackPen{0, 0, 0};

void PlotWith(Canvas& canvas, PenColor pen, const HistogramBins& bins) {
    const PenColor previous = canvas.SelectPen(pen);
    PlotHistogram(canvas, bins);
    canvas.SelectPen(previous);
}
}  // namespace

ImageHistograms CountHistograms(const ImageParams& image) {
    ImageHistograms result;
    if (image.width <= 0 || image.height <= 0) return result;
    // Two tables per measure, taken by alternate pixels, so that runs of one
    // colour do not wait on the same counter.
    std::uint32_t bins[2][4][256] = {};
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.pixels + static_cast<std::ptrdiff_t>(y) * image.rowBytes;
        const std::uint8_t* const end = p + 3 * static_cast<std::ptrdiff_t>(image.width);
        for (int lane = 0; p < end; p += 3, lane ^= 1) {
            const std::uint8_t b = p[0], g = p[1], r = p[2];
            ++bins[lane][0][b];
            ++bins[lane][1][g];
            ++bins[lane][2][r];
            ++bins[lane][3][Max3(b, g, r)];  // the value byte is the largest byte
        }
    }
    HistogramBins* const out[4] = {&result.blue, &result.green, &result.red, &result.brightness};
    for (int m = 0; m < 4; ++m) {
        for (int k = 0; k < 256; ++k) (*out[m])[k] = static_cast<std::int32_t>(bins[0][m][k] + bins[1][m][k]);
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
    const auto y = [&](int k) { return static_cast<int>(256 - std::int64_t{bins[k]} * 256 / max); };
    canvas.MoveTo(0, y(0));
    for (int k = 1; k < 256; ++k) canvas.LineTo(k, y(k));
}

void RenderHistogramCanvas(const ImageParams& image, const PixelSurface& canvas) {
    for (std::int32_t y = 0; y < canvas.height; ++y) std::fill_n(canvas.Row(y), canvas.width, PackRgb(255, 255, 255));
    // A loaded record always holds its buffer; the check keeps it that way here too.
    if (image.loaded == 0 || !image.pixels) return;
    SurfaceCanvas surface(canvas);
    const ImageHistograms counts = CountHistograms(image);
    DrawChannelHistograms(surface, counts);
    DrawBrightnessHistogram(surface, counts);
}
