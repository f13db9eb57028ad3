// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "image_params.h"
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

// The colour model the panes show; the numbers are the command table's.
enum class ColorMode : std::int32_t { None = 0, Rgb = 1, Hsv = 2, Cmy = 3 };

// The three panes that show channel planes, in the order a command fills them.
enum class PlanePane { TopRight, BottomLeft, BottomRight };

using PlaneFill = void (*)(const ImageParams&, const PixelSurface&);

// Which fill a pane runs in a colour mode; null for none.
PlaneFill PlaneFillFor(ColorMode mode, PlanePane pane);
