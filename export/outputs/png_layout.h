// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "analysis/color_models.h"

// How a picture is stored: the smallest PNG colour type that gives back every
// pixel exactly. A plane that varies in one byte only is a palette image whose
// entry k is the plane's colour for byte k; a grey plane is a grey image.
struct PngLayout {
    enum class Kind { Rgb, Grey, Palette };
    Kind kind = Kind::Rgb;
    int shift = 0;  // Grey, Palette: where the varying byte sits in 0xffRRGGBB (16, 8 or 0)
    // Grey, Palette: the colour of byte k, 0xffRRGGBB, is first + k * step.
    std::uint32_t first = 0, step = 0;
    std::uint32_t Entry(std::uint32_t k) const { return first + k * step; }
};

// The layout of a plane whose pixels are `fixed` with byte k at `shift`.
PngLayout PaletteLayout(std::uint32_t fixed, int shift);
PngLayout GreyLayout();

// The smallest layout that gives back every pixel a plane of `colours` can have.
PngLayout LayoutOf(const PlaneColours& colours);
