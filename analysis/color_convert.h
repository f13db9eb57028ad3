// SPDX-License-Identifier: MIT
#pragma once

// RGB <-> HSV (hexcone) in IEEE double, one rounding per step in a fixed order:
// the planes and the brightness histogram are exact consequences of it.
// R, G, B, S, V in [0, 1]; H in degrees, [0, 360) from RgbToHsv.

void RgbToHsv(double r, double g, double b, double& h, double& s, double& v);

// Writes nothing when floor(h / 60) is outside 0..5.
void HsvToRgb(double h, double s, double v, double& r, double& g, double& b);
