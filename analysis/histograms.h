// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "canvas.h"
#include "document/record/image_params.h"

// Bin k counts the pixels whose measured byte is k.
using HistogramBins = std::array<std::int32_t, 256>;

struct ImageHistograms {
    HistogramBins blue{}, green{}, red{}, brightness{};  // brightness: the HSV value byte
};

class WorkPool;

// All four counts in one pass over the pixels; a large image in bands of rows
// on up to `width` of the pool's threads (no pool: on the calling thread). An
// image with no pixels gives empty bins.
ImageHistograms CountHistograms(const ImageParams& image, WorkPool* pool = nullptr, int width = 1 << 30);

// The blue, green and red curves, in that order, each in its own colour and
// scaled to its own fullest bin. The canvas's pen is restored on return.
void DrawChannelHistograms(Canvas& canvas, const ImageHistograms& counts);
// The brightness curve in black, drawn over whatever is there.
void DrawBrightnessHistogram(Canvas& canvas, const ImageHistograms& counts);

// One curve with the current pen on a 256 x 256 canvas: column k at
// 256 - floor(bin[k] * 256 / max), so the fullest bin touches the top row and
// an empty one falls just below the canvas. Draws nothing when every bin is 0.
void PlotHistogram(Canvas& canvas, const HistogramBins& bins);

// The distribution plot as the dialog draws it before scaling: a white
// 256 x 256 canvas with the channel curves and the brightness curve over
// them, when there are counts (null: no image loaded).
void DrawHistogramCanvas(const ImageHistograms* counts, const PixelSurface& canvas);
