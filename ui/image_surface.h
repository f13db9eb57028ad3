// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include "analysis/pixel_surface.h"

// A 32-bit Qt image as a surface the fills and the plot write directly.
inline PixelSurface ImageSurface(QImage& image) {
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(), image.bytesPerLine()};
}
