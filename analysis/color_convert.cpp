// SPDX-License-Identifier: MIT
#include "color_convert.h"

#include <cmath>

#include "extremes.h"

void RgbToHsv(double r, double g, double b, double& h, double& s, double& v) {
    const double max = Max3(r, g, b);
    const double min = Min3(r, g, b);
    v = max;
    s = max == 0 ? 0 : (max - min) / max;
    const double d = max - min;
    double rd = 0, gd = 0, bd = 0;
    // A grey has d = 0 and skips the divisions; the zeros then give hue 0 through the red branch.
    if (d != 0) {
        rd = (max - r) / d;
        gd = (max - g) / d;
        bd = (max - b) / d;
    }
    double hue;
    if (r == max) {
        hue = bd - gd;
    } else if (g == max) {
        hue = (rd + 2) - bd;
    } else {
        hue = (gd + 4) - rd;
    }
    h = hue * 60;
    // Only the red branch goes negative, when blue exceeds green: (1, 0, 0.5) gives -0.5, so -30,
    // so 330.
    if (h < 0) h = h + 360;
}

void HsvToRgb(double h, double s, double v, double& r, double& g, double& b) {
    const double x = h / 60;
    const double sextant = std::floor(x);
    const double f = x - sextant;
    // The range test comes before the cast, which is undefined for a NaN or a value too large for
    // int; -1 reaches the default case.
    const int i = sextant >= 0 && sextant < 6 ? static_cast<int>(sextant) : -1;
    // The middle component rises in even sextants and falls in odd ones: with s = v = 1, h = 30
    // gives (1, 0.5, 0) and h = 75 gives (0.75, 1, 0).
    const double ff = (i % 2 == 1) ? f : 1 - f;
    const double p = (1 - s) * v;
    const double n = (1 - s * ff) * v;
    switch (i) {
        case 0: r = v; g = n; b = p; break;
        case 1: r = n; g = v; b = p; break;
        case 2: r = p; g = v; b = n; break;
        case 3: r = p; g = n; b = v; break;
        case 4: r = n; g = p; b = v; break;
        case 5: r = v; g = p; b = n; break;
        default: break;
    }
}
