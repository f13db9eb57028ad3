// SPDX-License-Identifier: MIT
#include "plane_fills.h"

#include <cstddef>

#include "row_kernels.h"

namespace {
// Runs one row kernel over an image from top to bottom. The public fills below differ only in the
// RowKernels member they name, and the active set decides whether plain or vector code does the
// work. Source and target each find their own rows, so the target's bytesPerLine may include
// padding.
void FillRows(const ImageParams& image, const PixelSurface& target, RowKernel RowKernels::*kernel) {
    // Returns before target is touched, so its bits may be null for an empty image.
    if (image.width <= 0 || image.height <= 0) return;
    // Looked up once, so every row of the picture goes through the same kernel.
    const RowKernel row = ActiveRowKernels().*kernel;
    for (std::int32_t y = 0; y < image.height; ++y) {
        row(image.Row(y), target.Row(y), image.width);
    }
}
}  // namespace

void FillSourceImage(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::source); }
void FillRedPlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::red); }
void FillGreenPlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::green); }
void FillBluePlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::blue); }
void FillHuePlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::hue); }
void FillSaturationPlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::saturation); }
void FillValuePlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::value); }
void FillCyanPlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::cyan); }
void FillMagentaPlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::magenta); }
void FillYellowPlane(const ImageParams& i, const PixelSurface& t) { FillRows(i, t, &RowKernels::yellow); }
