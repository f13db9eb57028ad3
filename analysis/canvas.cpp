// SPDX-License-Identifier: MIT
#include "canvas.h"

#include <cstdlib>

PenColor SurfaceCanvas::SelectPen(PenColor pen) {
    const PenColor previous = pen_;
    pen_ = pen;
    return previous;
}

void SurfaceCanvas::MoveTo(int x, int y) {
    x_ = x;
    y_ = y;
}

void SurfaceCanvas::Plot(int x, int y) const {
    // Clipping is per point, so a line may leave the surface and come back: a histogram's empty
    // bin has y = 256, one row below a 256-high canvas.
    if (x < 0 || y < 0 || x >= surface_.width || y >= surface_.height) return;
    surface_.Row(y)[x] = PackRgb(pen_.r, pen_.g, pen_.b);
}

// Bresenham's line, every point but the last.
void SurfaceCanvas::LineTo(int x, int y) {
    const int dx = std::abs(x - x_), sx = x_ < x ? 1 : -1;
    const int dy = -std::abs(y - y_), sy = y_ < y ? 1 : -1;
    int error = dx + dy;
    int px = x_, py = y_;
    while (px != x || py != y) {
        Plot(px, py);
        // Both tests use this one value, so a step can be diagonal: from (0, 0) to (3, 1) the
        // painted points are (0, 0), (1, 0) and (2, 1).
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += sx;
        }
        if (twice <= dx) {
            error += dx;
            py += sy;
        }
    }
    MoveTo(x, y);
}
