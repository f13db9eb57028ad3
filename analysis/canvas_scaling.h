// SPDX-License-Identifier: MIT
#pragma once

#include "pixel_surface.h"

// Scales `from` onto the whole of `to`, each axis on its own. Where `to` is
// smaller, a pixel is the bitwise AND of every source pixel that falls on it,
// so dark lines on white survive any shrinking; where larger, pixels repeat.
void StretchAndCombine(const PixelSurface& from, const PixelSurface& to);
