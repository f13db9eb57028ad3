// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "pixel_surface.h"

struct PenColor {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PenColor&) const = default;
};

// What the histogram plot draws with: a pen and a current position.
class Canvas {
public:
    virtual ~Canvas() = default;
    // Returns the pen that was selected before.
    virtual PenColor SelectPen(PenColor pen) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // A one-pixel line from the current position, which it paints, to (x, y),
    // which it does not; (x, y) becomes the current position.
    virtual void LineTo(int x, int y) = 0;
};

// A canvas over a pixel surface, clipped to it.
class SurfaceCanvas : public Canvas {
public:
    explicit SurfaceCanvas(const PixelSurface& surface) : surface_(surface) {}

    PenColor SelectPen(PenColor pen) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;

private:
    void Plot(int x, int y) const;

    PixelSurface surface_;
    PenColor pen_{};
    int x_ = 0, y_ = 0;
};
