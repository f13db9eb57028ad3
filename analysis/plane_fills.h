// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "document/record/image_params.h"
#include "pixel_surface.h"

// The ten pane fills. Each reads an image record (the view's snapshot) and writes
// every pixel of `target` inside width x height, nothing outside it; an image
// with no pixels writes nothing. `target` must be at least the image's size.
void FillSourceImage(const ImageParams& image, const PixelSurface& target);      // (R, G, B)
void FillRedPlane(const ImageParams& image, const PixelSurface& target);         // (R, 0, 0)
void FillGreenPlane(const ImageParams& image, const PixelSurface& target);       // (0, G, 0)
void FillBluePlane(const ImageParams& image, const PixelSurface& target);        // (0, 0, B)
void FillHuePlane(const ImageParams& image, const PixelSurface& target);         // HsvToRgb(H, 0.9, 0.9)
void FillSaturationPlane(const ImageParams& image, const PixelSurface& target);  // (S, 0, 0)
void FillValuePlane(const ImageParams& image, const PixelSurface& target);       // (V, V, V)
void FillCyanPlane(const ImageParams& image, const PixelSurface& target);        // (R, 255, 255)
void FillMagentaPlane(const ImageParams& image, const PixelSurface& target);     // (255, G, 255)
void FillYellowPlane(const ImageParams& image, const PixelSurface& target);      // (255, 255, B)

using PlaneFill = void (*)(const ImageParams&, const PixelSurface&);
